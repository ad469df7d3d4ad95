#pragma once

// The advertising interface the game's advert scheduler talks to. It has the shape of a mobile
// advertising SDK (request configuration, initialisation, requests with keywords, banner views,
// interstitials and their events) so a real network can sit behind it later; the one built in
// is the offline house-ad network (HouseAds.h). Every callback and event arrives on the main
// thread, during a frame, never inside the call that asked for it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Event.h"
#include "platform/core/World.h"

namespace td {

/// Settings that apply to every request sent after they are set.
struct RequestConfiguration {
    /// Mark requests as directed at children (no personalised adverts, no tracking).
    bool tagForChildDirectedTreatment = false;
};

/// What one advert request asks for.
struct AdRequest {
    std::vector<std::string> keywords;
    /// Adds a keyword; returns the request for chaining.
    AdRequest& addKeyword(std::string keyword) {
        keywords.push_back(std::move(keyword));
        return *this;
    }
};

/// Why a load or a show failed.
struct AdError {
    int code = 0;
    std::string message;
    /// The text that is logged.
    const std::string& toString() const { return message; }
};

/// Which network answered a request, as text for the log.
struct ResponseInfo {
    std::string text;
    const std::string& toString() const { return text; }
};

/// Money an advert earned: an amount in millionths of the currency, and the currency code.
struct AdValue {
    int64_t value = 0;
    std::string currencyCode;
};

/// Where a banner sits on the screen.
enum class AdPosition { Top, Bottom };

/// A banner's size in density-independent points.
struct AdSize {
    int width = 320;
    int height = 50;
    /// The standard banner, 320 x 50.
    static constexpr AdSize banner() { return {320, 50}; }
};

/// A banner slot on the screen. It shows once a request has been loaded into it and an advert
/// came back; `destroy` removes it for good.
class BannerView {
public:
    virtual ~BannerView() = default;
    /// Requests an advert for this view.
    virtual void loadAd(const AdRequest& request) = 0;
    /// Removes the banner from the screen and releases it; later calls do nothing.
    virtual void destroy() = 0;
};

/// A loaded full-screen advert and its events.
class InterstitialAd {
public:
    virtual ~InterstitialAd() = default;
    /// True only when the advert can be shown now (loaded, not shown yet, not destroyed).
    virtual bool canShowAd() const = 0;
    /// Opens the full-screen content; the events below follow.
    virtual void show() = 0;
    /// Releases the advert (and closes it without events if it is showing).
    virtual void destroy() = 0;
    /// Which network filled the request, or null.
    virtual const ResponseInfo* getResponseInfo() const = 0;

    Event<const AdValue&> onAdPaid;
    Event<> onAdImpressionRecorded;
    Event<> onAdClicked;
    Event<> onAdFullScreenContentOpened;
    Event<> onAdFullScreenContentClosed;
    Event<const AdError&> onAdFullScreenContentFailed;
};

/// The answer to an interstitial load: an advert and no error, or no advert and an error.
using InterstitialLoadCallback =
    std::function<void(std::shared_ptr<InterstitialAd> ad, const AdError* error)>;

/// An advertising network, as a world service (`world.service<AdNetwork>()`).
class AdNetwork : public Service {
public:
    /// Applies to every request sent from now on.
    virtual void setRequestConfiguration(const RequestConfiguration& config) = 0;
    /// Starts the network; `done` runs once it is ready (a few frames later).
    virtual void initialize(std::function<void()> done) = 0;
    /// A banner view for the unit, not showing anything until a request is loaded into it.
    virtual std::unique_ptr<BannerView> createBannerView(const std::string& unitId, AdSize size,
                                                         AdPosition position) = 0;
    /// Loads an interstitial; `done` gets the advert or an error a few frames later.
    virtual void loadInterstitial(const std::string& unitId, const AdRequest& request,
                                  InterstitialLoadCallback done) = 0;
};

} // namespace td
