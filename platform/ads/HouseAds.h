#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ads/Ads.h"
#include "platform/core/Math.h"
#include "platform/core/Ref.h"
#include "platform/ui/Image.h"

namespace td {

/// How the house network answers; tests and the command line change it.
struct HouseAdOptions {
    /// Requests are filled (false: every request comes back with a no-fill error).
    bool fill = true;
    /// Showing an interstitial fails to open its full-screen content.
    bool failToOpen = false;
    /// Frames between a call and its answer, as a network round trip would take (at least 1).
    int answerFrames = 3;
    /// Real seconds before the interstitial's close button works.
    float closeDelay = 3.0f;
};

/// The screen height in pixels of a house banner of `size` on a screen of `width` x `height`
/// pixels. Menus keep their buttons out of this band at the top so a tap meant for them never
/// opens the advert.
float houseBannerPixelHeight(AdSize size, float width, float height);
/// The screen width in pixels of that banner; it sits centred at the top (or bottom) edge.
float houseBannerPixelWidth(AdSize size, float width, float height);

/// Reads a comma-separated switch: "fill", "nofill", "failopen", "frames=N", "close=S".
/// Returns false with `error` naming the bad item; `out` is changed only on success.
bool parseHouseAdSwitch(std::string_view text, HouseAdOptions& out, std::string& error);

/// One creative: a line of text, an optional second line, an icon and a colour.
struct HouseCreative {
    std::string text;
    std::string detail;
    ImageSprite icon = ImageSprite::Star;
    Color color{0.16f, 0.42f, 0.86f, 1};
};

/// The creatives to serve (the game's own adverts for its shops).
struct HouseCreatives {
    std::vector<HouseCreative> banners;
    std::vector<HouseCreative> interstitials;
};

/// Reads creatives from JSON text: {"banners": [CREATIVE...], "interstitials": [...]}, each
/// {"text": ..., "detail": ..., "icon": SPRITE, "color": [r, g, b, a]}. Returns false with an
/// error naming `label` and the item.
bool parseHouseCreatives(std::string_view json, const std::string& label, HouseCreatives& out,
                         std::string& error);

/// A request as the network saw it.
struct RecordedRequest {
    enum class Kind { Banner, Interstitial } kind = Kind::Banner;
    std::string unitId;
    std::vector<std::string> keywords;
    bool childDirected = false;
    uint64_t frame = 0;
};

/// The offline house-ad network: no connection needed, it serves the game's own creatives and
/// draws them with the interface module: banners at the top or bottom of the screen (the
/// standard banner size scaled to the screen), interstitials full screen above everything with
/// a close button that works after a short countdown (also Escape, the back button and a
/// controller's back or B button). While an interstitial shows, the game is paused and reads no
/// input. Events follow a real network: opened and impression when shown, clicked on a tap,
/// closed. House adverts earn nothing, so the paid event is never raised.
class HouseAdNetwork : public AdNetwork {
public:
    explicit HouseAdNetwork(World& world, HouseAdOptions options = {});
    ~HouseAdNetwork() override;

    void setRequestConfiguration(const RequestConfiguration& config) override;
    void initialize(std::function<void()> done) override;
    std::unique_ptr<BannerView> createBannerView(const std::string& unitId, AdSize size,
                                                 AdPosition position) override;
    void loadInterstitial(const std::string& unitId, const AdRequest& request,
                          InterstitialLoadCallback done) override;

    Phases phases() const override { return {Phase::Input}; }
    void pollInput(World& world) override;
    /// {"ads": {"fill": B, "failToOpen": B, "frames": N, "closeDelay": S}} changes the answers;
    /// {"ads": "close"} presses the interstitial's close button, {"ads": "click"} taps it.
    bool scenarioStep(World& world, const Json& step, std::string& error) override;

    // --- test controls and facts
    HouseAdOptions& options() { return options_; }
    /// Replaces the creatives (otherwise read from assets/ads/house-ads.json on first use).
    void setCreatives(HouseCreatives creatives);
    /// Every request sent, in order.
    const std::vector<RecordedRequest>& requests() const { return requests_; }
    /// Banner views created and not destroyed.
    int liveBannerViews() const;
    /// Banners drawn on the screen now.
    int bannersOnScreen() const;
    /// The root entity of the banner on screen (the first one), or null.
    Entity* bannerEntity() const;
    bool initialized() const { return initialized_; }
    /// An interstitial is on the screen.
    bool interstitialShowing() const { return showing_ != nullptr; }
    /// The root entity of the interstitial on screen, or null.
    Entity* interstitialEntity() const { return overlay_.get(); }
    /// The close button works (the countdown ended).
    bool closeEnabled() const;
    /// Presses the close button; false while the countdown runs or nothing shows.
    bool pressClose();
    /// Taps the advert's content (raises clicked).
    void click();

    class Banner;
    class Interstitial;

private:
    struct Pending {
        int frames;
        std::function<void()> fn;
    };
    struct BannerSlot {
        int id;
        std::string unitId;
        AdSize size;
        AdPosition position;
        bool destroyed = false;
        EntityRef entity;
    };

    void later(std::function<void()> fn);
    void record(RecordedRequest::Kind kind, const std::string& unit, const AdRequest& request);
    const HouseCreatives& creatives();
    BannerSlot* slot(int id);
    void bannerLoad(int id, const AdRequest& request);
    void bannerDestroy(int id);
    void drawBanner(BannerSlot& s);
    void show(const std::shared_ptr<Interstitial>& ad);
    void closeOverlay(bool raiseClosed);
    void buildOverlay(const HouseCreative& c);
    void holdGame(bool on);
    void updateCountdown(float realDt);

    World& world_;
    HouseAdOptions options_;
    RequestConfiguration config_;
    bool initialized_ = false;
    bool creativesRead_ = false;
    HouseCreatives creatives_;
    std::vector<RecordedRequest> requests_;
    std::vector<Pending> pending_;
    std::vector<Pending> ready_;
    std::vector<BannerSlot> banners_;
    int nextBanner_ = 1;
    int servedBanners_ = 0;
    int servedInterstitials_ = 0;

    std::shared_ptr<Interstitial> showing_;
    EntityRef overlay_;
    EntityRef closeButton_;
    EntityRef closeLabel_;
    EntityRef closeIcon_;
    float countdown_ = 0;
    float savedTimeScale_ = 1;
    bool closeAsked_ = false;
    bool releaseAsked_ = false;
    bool hooked_ = false;
    int inputHook_ = 0;
};

/// Adds the house network as the world's advertising service.
HouseAdNetwork& installAds(World& world, const HouseAdOptions& options = {});

} // namespace td
