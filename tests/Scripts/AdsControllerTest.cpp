// The advert scheduler on the house network: the schedule over menu and run loads, the first
// menu load, failed loads and failed opens, the tag and keyword on every request, and one
// banner at most whatever the order of loads.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GameWorld.h"
#include "Scripts/AdsController.h"
#include "platform/ads/HouseAds.h"
#include "platform/core/Log.h"
#include "platform/ui/UiSystem.h"

namespace {

const char* kMenu = R"({"entities": [{"name": "Ads", "components": [{"type": "AdsController"}]}]})";
// No controller here, so the one from a menu must survive the load for the schedule to go on.
const char* kRun = R"({"entities": [{"name": "Runner"}]})";

class AdsWorld : public gametest::GameWorld {
public:
    AdsWorld() {
        withInput();
        w.addService(std::make_unique<td::UiSystem>(w));
        td::HouseAdOptions o;
        o.answerFrames = 2;
        o.closeDelay = 0.5f;
        net = &td::installAds(w, o);
        td::HouseCreatives c;
        c.banners.push_back({"Banner", "", td::ImageSprite::Cart, {0.2f, 0.4f, 0.8f, 1}});
        c.interstitials.push_back({"Full", "", td::ImageSprite::Star, {0.2f, 0.3f, 0.7f, 1}});
        net->setCreatives(c);
    }
    // A failed ASSERT here only leaves the helper; the calling test runs on, with the failure
    // recorded.
    void menu() { ASSERT_TRUE(w.loadSceneFromText(kMenu, "Start", 0)) << w.lastLoadError(); }
    void run() { ASSERT_TRUE(w.loadSceneFromText(kRun, "1", 1)) << w.lastLoadError(); }
    /// Closes an interstitial on the screen once its countdown allows it.
    void closeAdvert() {
        // Close is pressed again each frame until the advert goes; the limit of 120 ends the loop
        // if it never does. With nothing showing, only the single frame below runs.
        for (int i = 0; i < 120 && net->interstitialShowing(); ++i) {
            net->pressClose();
            frames(1);
        }
        frames(1);
    }
    td::HouseAdNetwork* net = nullptr;
};

using AdsSchedule = gametest::Fixture<AdsWorld>;

TEST_F(AdsSchedule, FollowsTheTableOverAlternatingMenuAndRunLoads) {
    // The count goes up on run loads and stays on menu loads. Attempts fall on even counts, and a
    // banner is asked for on menu loads only. So the menu at count 1 keeps its banner, while the
    // menu at count 2 asks for one, makes an attempt and ends without it.
    struct Row {
        const char* load;
        int count;
        bool bannerRequested;
        bool attempt;
        bool bannerAfter; // a banner on the screen once the answers came
    };
    const Row rows[] = {
        {"menu", 0, true, true, true}, // the start-up steps put a banner back up
        {"run", 1, false, false, false}, {"menu", 1, true, false, true},
        {"run", 2, false, true, false},  {"menu", 2, true, true, false},
        {"run", 3, false, false, false}, {"menu", 3, true, false, true},
        {"run", 4, false, true, false},  {"run", 5, false, false, false},
        {"run", 6, false, true, false},
    };
    td::LogCapture log(w.log());
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.load) + " " + std::to_string(r.count));
        log.clear();
        // string_view compares the text; == on two char pointers would compare addresses.
        std::string_view(r.load) == "menu" ? menu() : run();
        // What the load itself did, before the answers came.
        EXPECT_EQ(log.count("Loading banner ad."), r.bannerRequested ? 1 : 0);
        // Either message marks an attempt, so the table holds whether or not an advert is loaded.
        int attempts =
            log.count("Showing interstitial ad.") + log.count("Interstitial ad is not ready yet.");
        EXPECT_EQ(attempts, r.attempt ? 1 : 0);
        frames(4);
        closeAdvert();
        ASSERT_NE(AdsController::Instance, nullptr);
        EXPECT_EQ(AdsController::Instance->getCompletedLevels(), r.count);
        EXPECT_EQ(net->bannersOnScreen(), r.bannerAfter ? 1 : 0);
        EXPECT_LE(net->liveBannerViews(), 1);
    }
}

TEST_F(AdsSchedule, TheFirstMenuLoadSaysNotReadyThenStartUpPutsUpABannerAndLoads) {
    td::LogCapture log(w.log());
    menu();
    std::vector<std::string> first;
    for (auto& l : log.lines())
        first.push_back(l.text);
    // The whole list is compared, so an extra line or another order fails too. The banner just
    // asked for is destroyed before the interstitial attempt, which finds nothing loaded.
    EXPECT_EQ(first, (std::vector<std::string>{"Creating banner view", "Loading banner ad.",
                                               "Destroying banner ad.",
                                               "Interstitial ad is not ready yet."}));
    EXPECT_EQ(log.lines().back().level, td::LogLevel::Error);
    log.clear();
    frames(5);
    EXPECT_EQ(log.count("Creating banner view"), 1);
    EXPECT_EQ(log.count("Loading banner ad."), 1);
    EXPECT_EQ(log.count("Loading the interstitial ad."), 1);
    EXPECT_TRUE(log.contains("Interstitial ad loaded with response : house adverts"));
    EXPECT_EQ(log.count("Cargado correctamente"), 1);
    EXPECT_EQ(net->bannersOnScreen(), 1);
    EXPECT_TRUE(AdsController::Instance->hasInterstitial());
    EXPECT_EQ(AdsController::Instance->getBannerPosition(), td::AdPosition::Top);
}

TEST_F(AdsSchedule, AShownInterstitialLogsItsEventsRaisesOnAdClosedAndIsNotReplaced) {
    int closed = 0;
    // Subscribing goes through the class, not an instance, and the callback holds a reference to a
    // local, so it must be removed before the test ends.
    int id = AdsController::subscribeOnAdClosed([&] { ++closed; });
    menu();
    frames(5);
    run();
    run(); // count 2: the attempt shows the advert loaded at start-up
    // Capturing starts after the start-up request, so the check for no new load below sees only
    // what follows the attempt.
    td::LogCapture log(w.log());
    frames(3);
    EXPECT_TRUE(net->interstitialShowing());
    EXPECT_TRUE(log.contains("Interstitial ad full screen content opened."));
    EXPECT_TRUE(log.contains("Interstitial ad recorded an impression."));
    net->click();
    frames(3);
    EXPECT_TRUE(log.contains("Interstitial ad was clicked."));
    closeAdvert();
    EXPECT_TRUE(log.contains("Interstitial ad full screen content closed."));
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(log.contains("Interstitial ad paid"));
    EXPECT_FALSE(log.contains("Loading the interstitial ad.")); // no new one after a close
    AdsController::unsubscribeOnAdClosed(id);
    EXPECT_EQ(AdsController::onAdClosedCount(), 0u);
    log.clear();
    run();
    run(); // count 4: nothing loaded since
    EXPECT_EQ(log.count("Interstitial ad is not ready yet."), 1);
}

TEST_F(AdsSchedule, AFailedLoadLeavesTheSlotEmptySoTheNextAttemptIsNotReady) {
    // Set before the menu loads, so the start-up request is the one that fails.
    net->options().fill = false;
    td::LogCapture log(w.log());
    menu();
    frames(5);
    EXPECT_TRUE(log.contains("interstitial ad failed to load an ad with error : No fill"));
    EXPECT_EQ(log.count("Error al cargar"), 1);
    EXPECT_FALSE(AdsController::Instance->hasInterstitial());
    // Adverts are available again, yet the slot stays empty: the failed load is not repeated
    // before the attempt at count 2.
    net->options().fill = true;
    log.clear();
    run();
    run();
    EXPECT_EQ(log.count("Interstitial ad is not ready yet."), 1);
    EXPECT_FALSE(net->interstitialShowing());
}

TEST_F(AdsSchedule, FailingToOpenLoadsAgainAndABannerFollowsWhenThatLoadFailsToo) {
    for (bool secondLoadFills : {true, false}) {
        SCOPED_TRACE(secondLoadFills ? "reload fills" : "reload fails");
        // A fresh world per pass starts the count at 0 again, so the second run is the attempt
        // both times.
        AdsWorld aw;
        td::LogCapture log(aw.w.log());
        aw.menu();
        aw.frames(5);
        // Switched on after the start-up load, so an advert is ready and the failure comes at
        // opening.
        aw.net->options().failToOpen = true;
        aw.run();
        aw.run();
        // Set after the attempt but before another frame runs: the failure and the reload it
        // causes come during the six frames below.
        aw.net->options().fill = secondLoadFills;
        EXPECT_EQ(log.count("Showing interstitial ad."), 1);
        log.clear();
        aw.frames(6);
        EXPECT_FALSE(aw.net->interstitialShowing());
        EXPECT_TRUE(
            log.contains("Interstitial ad failed to open full screen content with error : "));
        EXPECT_EQ(log.count("Loading the interstitial ad."), 1);
        EXPECT_EQ(log.count("Cargado correctamente"), secondLoadFills ? 1 : 0);
        EXPECT_EQ(log.count("Error al cargar"), secondLoadFills ? 0 : 1);
        EXPECT_EQ(log.count("Creating banner view"), secondLoadFills ? 0 : 1);
        EXPECT_EQ(log.count("Loading banner ad."), secondLoadFills ? 0 : 1);
        EXPECT_EQ(aw.net->liveBannerViews(), secondLoadFills ? 0 : 1);
    }
}

TEST_F(AdsSchedule, EveryRequestCarriesGamesAndTheChildTag) {
    menu();
    frames(5);
    for (int i = 0; i < 3; ++i) {
        run();
        frames(3);
        closeAdvert();
        menu();
        frames(3);
        closeAdvert();
    }
    // The first menu and its start-up give two banner requests and one interstitial, and the three
    // later menus one banner each: 3 + 3 = 6. The bound also keeps the loop below from passing on
    // an empty list.
    ASSERT_GE(net->requests().size(), 6u);
    for (const auto& r : net->requests()) {
        EXPECT_EQ(r.keywords, std::vector<std::string>{"games"});
        EXPECT_TRUE(r.childDirected);
        EXPECT_EQ(r.unitId, r.kind == td::RecordedRequest::Kind::Banner
                                ? "trapdash-house-banner"
                                : "trapdash-house-interstitial");
    }
}

TEST_F(AdsSchedule, AReloadedMenuNeverShowsTwoBannersWhateverTheOrderOfLoads) {
    // Menus in a row (each makes a second controller), quick loads before answers come, runs.
    const char* sequence = "MmMMrMmrrMMmrM";
    menu();
    frames(1); // started: from here on it survives loads
    AdsController* first = AdsController::Instance;
    // Here r is a run and five frames, m a menu and one frame, M a menu and five frames.
    for (const char* p = sequence; *p; ++p) {
        SCOPED_TRACE(std::string("at ") + std::to_string(p - sequence));
        char c = *p;
        (c == 'r') ? run() : menu();
        frames(c == 'm' ? 1 : 5); // lower case: the next load comes before the answers
        closeAdvert();
        EXPECT_LE(net->bannersOnScreen(), 1);
        EXPECT_LE(net->liveBannerViews(), 1);
        // The pointer must stay the same: the controller of a reloaded menu goes, not the one
        // already running.
        EXPECT_EQ(AdsController::Instance, first);
        std::vector<AdsController*> all;
        w.findObjectsOfType(all);
        EXPECT_EQ(all.size(), 1u);
    }
}

TEST_F(AdsSchedule, WithoutAnAdvertNetworkTheControllerStaysQuiet) {
    gametest::GameWorld bare;
    // Capture begins before the load, so a line logged by the load itself would fail the test as
    // well. installAds is not called for this world.
    td::LogCapture log(bare.w.log());
    ASSERT_TRUE(bare.w.loadSceneFromText(kMenu, "Start", 0));
    bare.frames(5);
    EXPECT_TRUE(log.lines().empty());
}

} // namespace
