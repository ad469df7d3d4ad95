#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ads/Ads.h"
#include "platform/core/Registry.h"

/// The one component that talks to the advertising network: a banner at the top of the screen
/// while the main menu shows, and an interstitial tried at every scene load while the count of
/// run loads is even. It survives scene loads; a second controller (made when the menu scene
/// loads again) creates no adverts and removes itself.
class AdsController : public td::Component {
public:
    /// A handler of `OnAdClosed`.
    using AdClosedEventHandler = std::function<void()>;

    /// Banner unit; set per build.
    std::string idBanner = "trapdash-house-banner";
    /// Interstitial unit; set per build.
    std::string idInterticial = "trapdash-house-interstitial";

    /// The controller that survives scene loads (null once it is gone).
    static AdsController* Instance;

    /// `OnAdClosed`: handlers run when an interstitial's full-screen content closes. Safe from
    /// any thread. Returns an id for `unsubscribeOnAdClosed`.
    static int subscribeOnAdClosed(AdClosedEventHandler handler);
    static void unsubscribeOnAdClosed(int id);
    /// Number of handlers subscribed.
    static size_t onAdClosedCount();

    void onCreate() override;
    void onEnable() override;
    void onDisable() override;
    void start() override;
    void onDestroy() override;

    /// Creates a fresh banner view.
    void LoadBannerAd();
    /// Requests a banner, creating the view first when there is none.
    void ShowBannerAd();
    /// Removes the banner.
    void DestroyAddBanner();
    /// Loads a fresh interstitial; `callback` gets true when one was loaded.
    void LoadInterstitialAd(std::function<void(bool)> callback);
    /// Removes the banner and shows the loaded interstitial when the network says it can.
    void ShowInterstitialAd();
    /// Destroys the loaded interstitial.
    void DestroyAd();

    // --- facts for tests
    int getCompletedLevels() const { return completedLevels; }
    bool hasBannerView() const { return _bannerView != nullptr; }
    bool hasInterstitial() const { return interstitialAd != nullptr; }
    td::AdPosition getBannerPosition() const { return bannerPosition; }

    static void reflect(td::TypeBuilder<AdsController>& t);

private:
    using HandlerList = std::vector<std::pair<int, AdClosedEventHandler>>;

    td::AdNetwork* network() const;
    bool isDuplicate() const { return Instance && Instance != this; }
    void OnSceneLoaded();
    void RegisterEventHandlers(td::InterstitialAd& ad);
    static void RaiseAdClosed();
    void LogLoadResult(bool ok);

    std::shared_ptr<td::InterstitialAd> interstitialAd;
    std::unique_ptr<td::BannerView> _bannerView;
    std::shared_ptr<td::InterstitialAd> rewardedInterstitialAd; // declared; nothing uses it
    bool isInterstitialShowing = false;
    td::AdPosition bannerPosition = td::AdPosition::Top;
    int completedLevels = 0;
    int sceneHook_ = 0;

    static std::atomic<std::shared_ptr<const HandlerList>> onAdClosed_;
    static std::atomic<int> nextHandlerId_;
};
