/*
 * Runs a banner and an interstitial through the td::AdNetwork service and tells subscribers when
 * an interstitial closes. onCreate settles which controller is Instance; start then either removes
 * a duplicate or initializes the network, whose callback requests the first banner and
 * interstitial. Later scene loads drop the banner and decide from completedLevels whether to try
 * the interstitial. Network callbacks hold a td::Ref and check it, since they can arrive after the
 * controller is gone. The subscriber list is static, so it outlives a controller.
 */
#include "Scripts/AdsController.h"

#include "platform/core/Reflect.h"
#include "platform/core/World.h"

AdsController* AdsController::Instance = nullptr;
// Holds null until the first subscription, so readers treat null as an empty list.
std::atomic<std::shared_ptr<const AdsController::HandlerList>> AdsController::onAdClosed_;
std::atomic<int> AdsController::nextHandlerId_{1};

void AdsController::reflect(td::TypeBuilder<AdsController>& t) {
    t.field("idBanner", &AdsController::idBanner)
        .field("idInterticial", &AdsController::idInterticial)
        .method("LoadBannerAd", &AdsController::LoadBannerAd)
        .method("ShowBannerAd", &AdsController::ShowBannerAd)
        .method("DestroyAddBanner", &AdsController::DestroyAddBanner)
        .method("ShowInterstitialAd", &AdsController::ShowInterstitialAd)
        .method("DestroyAd", &AdsController::DestroyAd);
}

// --- OnAdClosed: the list is replaced whole, so a raise on one thread never sees a half-made
// change from another.

int AdsController::subscribeOnAdClosed(AdClosedEventHandler handler) {
    // Taken once, before the loop, so a retry adds the handler under the same id.
    int id = nextHandlerId_++;
    auto old = onAdClosed_.load();
    for (;;) {
        auto next = std::make_shared<HandlerList>(old ? *old : HandlerList{});
        next->emplace_back(id, handler);
        // On failure the exchange puts the current list in `old` and the loop copies again from
        // that; otherwise a handler added meanwhile by another thread would be lost.
        if (onAdClosed_.compare_exchange_weak(old, std::shared_ptr<const HandlerList>(next)))
            return id;
    }
}

// Swaps in a copy without the entry, retrying as subscribeOnAdClosed does. An unknown id leaves
// the contents the same. A raise already under way keeps its own list, so the handler can still
// run after this returns.
void AdsController::unsubscribeOnAdClosed(int id) {
    auto old = onAdClosed_.load();
    for (;;) {
        if (!old)
            return;
        auto next = std::make_shared<HandlerList>(*old);
        std::erase_if(*next, [id](const auto& h) { return h.first == id; });
        if (onAdClosed_.compare_exchange_weak(old, std::shared_ptr<const HandlerList>(next)))
            return;
    }
}

size_t AdsController::onAdClosedCount() {
    auto list = onAdClosed_.load();
    return list ? list->size() : 0;
}

// Runs the handlers on the calling thread, from the list as it stood at the load. A handler may
// subscribe or unsubscribe without disturbing the loop; the change counts from the next raise.
void AdsController::RaiseAdClosed() {
    auto list = onAdClosed_.load();
    if (!list)
        return;
    // Calling an empty std::function throws, so such entries are passed over.
    for (auto& h : *list)
        if (h.second)
            h.second();
}

// --- lifecycle

td::AdNetwork* AdsController::network() const {
    return world().service<td::AdNetwork>();
}

void AdsController::onCreate() {
    // Claimed at creation, not at start: the scene-load notice of the scene that made a second
    // controller reaches it before its start, and it must already know it is the second.
    if (!Instance)
        Instance = this;
    // Set before anything can ask for an advert: the first menu load requests a banner before
    // the start runs, and every request must carry the child-directed tag.
    if (!isDuplicate())
        if (td::AdNetwork* net = network())
            net->setRequestConfiguration({true});
}

void AdsController::onEnable() {
    // The lambda captures a raw `this`, so onDisable must remove the hook by the id kept here.
    sceneHook_ = world().sceneLoaded().add([this](const std::string&, int) { OnSceneLoaded(); });
}

void AdsController::onDisable() {
    world().sceneLoaded().remove(sceneHook_);
    sceneHook_ = 0;
}

void AdsController::onDestroy() {
    // A duplicate being destroyed must leave the survivor's claim alone.
    if (Instance == this)
        Instance = nullptr;
}

void AdsController::start() {
    world().dontDestroyOnLoad(entity());
    if (isDuplicate()) {
        // The surviving controller already owns the adverts; a second one would put up a
        // second banner it could never remove.
        world().destroy(entity());
        return;
    }
    // Matters when this one was created as a duplicate but the holder was destroyed before this
    // start: Instance is null by then, so it takes over here. It also skipped the request
    // configuration in onCreate, hence the call below.
    Instance = this;
    td::AdNetwork* net = network();
    if (!net)
        return;
    net->setRequestConfiguration({true});
    td::Ref<AdsController> self(this);
    net->initialize([self] {
        AdsController* c = self.get();
        if (!c)
            return;
        c->LoadBannerAd();
        c->ShowBannerAd();
        c->LoadInterstitialAd([self](bool ok) {
            if (AdsController* cc = self.get())
                cc->LogLoadResult(ok);
        });
    });
}

void AdsController::LogLoadResult(bool ok) {
    world().log().info(ok ? "Cargado correctamente" : "Error al cargar");
}

void AdsController::OnSceneLoaded() {
    if (isDuplicate() || !network())
        return;
    DestroyAddBanner();
    if (world().activeSceneIndex() != 0) {
        DestroyAddBanner();
        completedLevels += 1;
    } else {
        bannerPosition = td::AdPosition::Top;
        ShowBannerAd();
    }
    // Run loads 1, 2 and 3 bring the count to 1, 2 and 3, so only the second tries an
    // interstitial. A menu load (index 0) adds nothing and goes by the count as it stands; zero is
    // even, so a menu load before the first run tries too.
    if (completedLevels % 2 == 0)
        ShowInterstitialAd();
}

// --- banners

void AdsController::ShowBannerAd() {
    if (!_bannerView)
        LoadBannerAd();
    td::AdRequest request;
    request.addKeyword("games");
    world().log().info("Loading banner ad.");
    // Still null when LoadBannerAd found no network.
    if (_bannerView)
        _bannerView->loadAd(request);
}

void AdsController::LoadBannerAd() {
    world().log().info("Creating banner view");
    // The old view is destroyed through its own call before the pointer is replaced, so the
    // controller holds one banner at most.
    if (_bannerView)
        DestroyAddBanner();
    if (td::AdNetwork* net = network())
        _bannerView = net->createBannerView(idBanner, td::AdSize::banner(), bannerPosition);
}

void AdsController::DestroyAddBanner() {
    if (!_bannerView)
        return;
    world().log().info("Destroying banner ad.");
    _bannerView->destroy();
    _bannerView.reset();
}

// --- interstitials

void AdsController::ShowInterstitialAd() {
    DestroyAddBanner();
    if (interstitialAd && interstitialAd->canShowAd()) {
        world().log().info("Showing interstitial ad.");
        interstitialAd->show();
    } else {
        world().log().error("Interstitial ad is not ready yet.");
    }
}

void AdsController::LoadInterstitialAd(std::function<void(bool)> callback) {
    // The old advert goes before the request, so until a new one arrives interstitialAd is null
    // and ShowInterstitialAd takes its not-ready branch.
    if (interstitialAd) {
        interstitialAd->destroy();
        interstitialAd.reset();
    }
    world().log().info("Loading the interstitial ad.");
    td::AdRequest request;
    request.addKeyword("games");
    td::AdNetwork* net = network();
    if (!net)
        return;
    td::Ref<AdsController> self(this);
    net->loadInterstitial(
        idInterticial, request,
        [self, callback = std::move(callback)](std::shared_ptr<td::InterstitialAd> ad,
                                               const td::AdError* error) {
            AdsController* c = self.get();
            // With the controller gone nothing would keep the new advert, so it is destroyed here.
            if (!c) {
                if (ad)
                    ad->destroy();
                return;
            }
            if (ad && !error) {
                const td::ResponseInfo* info = ad->getResponseInfo();
                c->world().log().info("Interstitial ad loaded with response : " +
                                      (info ? info->toString() : std::string()));
                c->interstitialAd = ad;
                c->RegisterEventHandlers(*ad);
                if (callback)
                    callback(true);
                return;
            }
            c->world().log().error("interstitial ad failed to load an ad with error : " +
                                   (error ? error->toString() : std::string()));
            if (callback)
                callback(false);
        });
}

// Handlers are attached to one advert object, so LoadInterstitialAd calls this again for each
// advert it stores.
void AdsController::RegisterEventHandlers(td::InterstitialAd& ad) {
    td::Ref<AdsController> self(this);
    ad.onAdPaid.add([self](const td::AdValue& v) {
        if (AdsController* c = self.get())
            c->world().log().info("Interstitial ad paid " + std::to_string(v.value) + " " +
                                  v.currencyCode + ".");
    });
    ad.onAdImpressionRecorded.add([self] {
        if (AdsController* c = self.get())
            c->world().log().info("Interstitial ad recorded an impression.");
    });
    ad.onAdClicked.add([self] {
        if (AdsController* c = self.get())
            c->world().log().info("Interstitial ad was clicked.");
    });
    ad.onAdFullScreenContentOpened.add([self] {
        if (AdsController* c = self.get())
            c->world().log().info("Interstitial ad full screen content opened.");
    });
    ad.onAdFullScreenContentClosed.add([self] {
        AdsController* c = self.get();
        if (!c)
            return;
        c->world().log().info("Interstitial ad full screen content closed.");
        c->isInterstitialShowing = false;
        RaiseAdClosed();
    });
    ad.onAdFullScreenContentFailed.add([self](const td::AdError& e) {
        AdsController* c = self.get();
        if (!c)
            return;
        c->world().log().error("Interstitial ad failed to open full screen content with error : " +
                               e.toString());
        c->LoadInterstitialAd([self](bool ok) {
            AdsController* cc = self.get();
            if (!cc)
                return;
            cc->LogLoadResult(ok);
            // ShowInterstitialAd took the banner down before trying, so when the reload fails as
            // well a banner is requested again.
            if (!ok) {
                cc->LoadBannerAd();
                cc->ShowBannerAd();
            }
        });
    });
}

void AdsController::DestroyAd() {
    if (!interstitialAd)
        return;
    world().log().info("Destroying interstitial ad.");
    interstitialAd->destroy();
    interstitialAd.reset();
}
