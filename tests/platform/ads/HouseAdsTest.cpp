// The offline house network: answers come later, on the frame; banners and interstitials are
// drawn with interface entities; an interstitial holds the game and can always be closed.
#include <algorithm>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/ads/HouseAds.h"
#include "platform/core/Reflect.h"
#include "platform/input/Input.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiSystem.h"

namespace {

using td::AdRequest;
using td::HouseAdNetwork;

// One advert of each kind, set from code, so the tests need no file and it is certain which advert
// is shown.
td::HouseCreatives someCreatives() {
    td::HouseCreatives c;
    c.banners.push_back({"Banner one", "", td::ImageSprite::Cart, {0.2f, 0.4f, 0.8f, 1}});
    c.interstitials.push_back({"Full one", "detail", td::ImageSprite::Star, {0.2f, 0.3f, 0.7f, 1}});
    return c;
}

// Sets up a world with input, interface and the advert network, using short waits so that tests
// can count frames. The plain pointers refer to objects set up in the constructor and are not
// freed here.
class HouseAds : public ::testing::Test {
protected:
    HouseAds() {
        w.log().setEchoToStderr(false);
        input = &w.addService(std::make_unique<td::Input>());
        ui = &w.addService(std::make_unique<td::UiSystem>(w));
        td::HouseAdOptions o;
        // The frame counts in the tests come from these two values: an answer takes 3 frames, and
        // the close countdown of 1 s takes about 60.
        o.answerFrames = 3;
        o.closeDelay = 1.0f;
        net = &td::installAds(w, o);
        net->setCreatives(someCreatives());
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            w.frame(1.0 / 60.0);
    }
    /// Loads an interstitial and returns it (null on no fill), after the answer came.
    std::shared_ptr<td::InterstitialAd> loadOne() {
        std::shared_ptr<td::InterstitialAd> got;
        bool answered = false;
        // The callback writes to local variables, so the answer has to arrive before this method
        // returns. The frames run below see to that.
        net->loadInterstitial("unit", AdRequest{}.addKeyword("games"),
                              [&](std::shared_ptr<td::InterstitialAd> ad, const td::AdError*) {
                                  got = ad;
                                  answered = true;
                              });
        // Reads the current setting, so this still waits long enough after a test has changed
        // answerFrames.
        frames(net->options().answerFrames);
        EXPECT_TRUE(answered);
        return got;
    }

    td::World w;
    td::Input* input = nullptr;
    td::UiSystem* ui = nullptr;
    HouseAdNetwork* net = nullptr;
};

TEST(HouseAdSwitch, ReadsEachItemAndRefusesBadOnesWithoutChangingAnything) {
    struct Case {
        const char* text;
        bool ok;
        bool fill;
        bool failToOpen;
        int frames;
        float close;
        const char* errorPart;
    };
    // After the text and the expected result come the expected fill, failToOpen, frames and close
    // values. Rows that fail expect the defaults, even where a good item comes first: in
    // "nofill,loud" the nofill must not stick. In "nofill,fill" the later item wins, and a
    // trailing comma is accepted.
    const Case cases[] = {
        {"", true, true, false, 3, 3.0f, ""},
        {"nofill", true, false, false, 3, 3.0f, ""},
        {"nofill,fill", true, true, false, 3, 3.0f, ""},
        {"failopen,frames=10", true, true, true, 10, 3.0f, ""},
        {"close=0.5,", true, true, false, 3, 0.5f, ""},
        {"frames=0", false, true, false, 3, 3.0f, "frames is a whole number"},
        {"frames=2.5", false, true, false, 3, 3.0f, "frames is a whole number"},
        {"close=-1", false, true, false, 3, 3.0f, "close is 0 to 60"},
        {"nofill,loud", false, true, false, 3, 3.0f, "unknown advert switch 'loud'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Fresh options for each row, so nothing set by one text carries over to the next.
        td::HouseAdOptions o;
        std::string error;
        EXPECT_EQ(td::parseHouseAdSwitch(c.text, o, error), c.ok);
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        EXPECT_EQ(o.fill, c.fill);
        EXPECT_EQ(o.failToOpen, c.failToOpen);
        EXPECT_EQ(o.answerFrames, c.frames);
        EXPECT_FLOAT_EQ(o.closeDelay, c.close);
    }
}

TEST(HouseAdCreatives, BadFilesNameTheItemAndKeepNothing) {
    struct Case {
        const char* json;
        const char* errorPart;
    };
    const Case cases[] = {
        {"{", "ads.json"},
        {"[]", "expected an object"},
        {R"({"banners": {}})", "\"banners\" is a list"},
        {R"({"banners": [{"detail": "x"}]})", "banners[0] needs a \"text\""},
        {R"({"interstitials": [{"text": "a", "icon": "robot"}]})", "interstitials[0]: \"icon\""},
        {R"({"banners": [{"text": "a", "color": [1, 0, 0]}]})", "\"color\" is a list of 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        td::HouseCreatives out;
        // Filled in beforehand to show that a failed parse leaves the caller's list as it was,
        // including when the fault lies inside an item.
        out.banners.push_back({"kept", "", td::ImageSprite::Star, {}});
        std::string error;
        EXPECT_FALSE(td::parseHouseCreatives(c.json, "ads.json", out, error));
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        ASSERT_EQ(out.banners.size(), 1u);
    }
    // The accepting case: a complete item parses, and its icon name becomes the matching sprite.
    td::HouseCreatives out;
    std::string error;
    ASSERT_TRUE(td::parseHouseCreatives(
        R"({"banners": [{"text": "a", "icon": "shield", "color": [1, 0, 0, 1]}]})", "x", out,
        error));
    EXPECT_EQ(out.banners[0].icon, td::ImageSprite::Shield);
}

TEST_F(HouseAds, AnswersComeOnALaterFrameNeverInsideTheCall) {
    bool ready = false;
    net->initialize([&] { ready = true; });
    EXPECT_FALSE(ready);
    // One frame short of the 3 that an answer takes.
    frames(2);
    EXPECT_FALSE(ready);
    frames(1);
    EXPECT_TRUE(ready);
    EXPECT_TRUE(net->initialized());

    // A changed delay applies to the next request: no answer after 5 frames, an answer on the
    // sixth.
    net->options().answerFrames = 6;
    bool answered = false;
    net->loadInterstitial("unit", AdRequest{}, [&](auto, const td::AdError*) { answered = true; });
    frames(5);
    EXPECT_FALSE(answered);
    frames(1);
    EXPECT_TRUE(answered);
}

TEST_F(HouseAds, EveryRequestIsRecordedWithItsKeywordsAndTheTagInForceThen) {
    auto banner = net->createBannerView("b", td::AdSize::banner(), td::AdPosition::Top);
    banner->loadAd(AdRequest{}.addKeyword("games"));
    // Set between the two requests, so the first must keep the old value. A record therefore holds
    // the setting at the time of the call, not the latest one.
    net->setRequestConfiguration({true});
    // Passing no callback is allowed. The request is recorded at once, so no frame has to run
    // before the checks.
    net->loadInterstitial("i", AdRequest{}.addKeyword("games").addKeyword("runner"), nullptr);
    ASSERT_EQ(net->requests().size(), 2u);
    EXPECT_EQ(net->requests()[0].kind, td::RecordedRequest::Kind::Banner);
    EXPECT_EQ(net->requests()[0].unitId, "b");
    EXPECT_FALSE(net->requests()[0].childDirected);
    EXPECT_EQ(net->requests()[1].kind, td::RecordedRequest::Kind::Interstitial);
    EXPECT_EQ(net->requests()[1].keywords, (std::vector<std::string>{"games", "runner"}));
    EXPECT_TRUE(net->requests()[1].childDirected);
}

TEST_F(HouseAds, ABannerShowsAtTheTopOnceFilledAndGoesWithItsView) {
    auto banner = net->createBannerView("b", td::AdSize::banner(), td::AdPosition::Top);
    // A view counts as live from its creation, apart from whether it has an advert to show.
    EXPECT_EQ(net->liveBannerViews(), 1);
    EXPECT_EQ(net->bannersOnScreen(), 0); // nothing until a request is loaded into it
    banner->loadAd(AdRequest{});
    frames(3);
    ASSERT_EQ(net->bannersOnScreen(), 1);
    // The standard banner, scaled with the screen, at the top middle.
    ui->layout();
    auto* box = net->bannerEntity()->find("Banner")->getComponent<td::RectTransform>();
    td::UiRect r = box->screenRect();
    // The scale of the screen against a height of 1080. At exactly 1080 it is 1, and the banner
    // must then be wider than 320.
    float s = static_cast<float>(w.platform().screenHeight) / 1080.0f;
    // Screen y grows upward here, so a top edge equal to the screen height means the banner
    // touches the top.
    EXPECT_NEAR(r.yMax, static_cast<float>(w.platform().screenHeight), 1.0f);
    EXPECT_NEAR(r.width() / r.height(), 320.0f / 50.0f, 0.01f);
    EXPECT_GT(r.width(), 320.0f * s);
    EXPECT_NEAR(r.center().x, static_cast<float>(w.platform().screenWidth) * 0.5f, 1.0f);

    // A second request into the same view replaces its advert.
    banner->loadAd(AdRequest{});
    frames(3);
    EXPECT_EQ(net->bannersOnScreen(), 1);
    // The view is given up now, and one frame later the banner, the count and the entity are all
    // gone.
    banner->destroy();
    frames(1);
    EXPECT_EQ(net->bannersOnScreen(), 0);
    EXPECT_EQ(net->liveBannerViews(), 0);
    EXPECT_EQ(w.find("HouseBanner"), nullptr);
}

TEST_F(HouseAds, NoFillAndAViewDestroyedBeforeTheAnswerShowNothing) {
    // With no fill an answer still comes, but it brings an error in place of an advert.
    net->options().fill = false;
    auto a = net->createBannerView("b", td::AdSize::banner(), td::AdPosition::Top);
    a->loadAd(AdRequest{});
    frames(3);
    EXPECT_EQ(net->bannersOnScreen(), 0);
    const td::AdError* seen = nullptr;
    std::string text;
    net->loadInterstitial("i", AdRequest{}, [&](auto ad, const td::AdError* e) {
        EXPECT_EQ(ad, nullptr);
        seen = e;
        // Turned into text while the callback runs, so the later check does not depend on how long
        // the error object lives.
        text = e ? e->toString() : "";
    });
    frames(3);
    EXPECT_NE(text.find("No fill"), std::string::npos);

    net->options().fill = true;
    auto b = net->createBannerView("b", td::AdSize::banner(), td::AdPosition::Top);
    b->loadAd(AdRequest{});
    // Destroyed while the answer is still pending. Five frames are more than the 3 it takes, so a
    // banner that ignored the destroyed view would have appeared by then.
    b->destroy();
    frames(5);
    EXPECT_EQ(net->bannersOnScreen(), 0);
}

TEST_F(HouseAds, AnInterstitialPausesAndHoldsTheGameAndClosesOnlyAfterItsCountdown) {
    auto ad = loadOne();
    ASSERT_NE(ad, nullptr);
    std::vector<std::string> events;
    ad->onAdFullScreenContentOpened.add([&] { events.push_back("opened"); });
    ad->onAdImpressionRecorded.add([&] { events.push_back("impression"); });
    ad->onAdFullScreenContentClosed.add([&] { events.push_back("closed"); });
    ad->onAdPaid.add([&](const td::AdValue&) { events.push_back("paid"); });
    int jumps = 0;
    input->action("jump").performed().add([&](const td::InputContext&) { ++jumps; });

    EXPECT_TRUE(ad->canShowAd());
    ad->show();
    // Showing uses the advert up at once, and the game's time stops in the same call, before any
    // frame has run.
    EXPECT_FALSE(ad->canShowAd());
    EXPECT_TRUE(net->interstitialShowing());
    EXPECT_EQ(w.time().timeScale, 0.0f);
    // The events arrive on later frames, the opening before the impression.
    frames(3);
    EXPECT_EQ(events, (std::vector<std::string>{"opened", "impression"}));

    // Held: keys, escape and actions do not reach the game; escape during the countdown
    // leaves the advert up.
    input->injectKeyTap(SDL_SCANCODE_ESCAPE);
    input->injectPerformed("jump");
    frames(1);
    EXPECT_EQ(jumps, 0);
    EXPECT_FALSE(input->escapePressed());
    EXPECT_TRUE(net->interstitialShowing());
    // The close button obeys the countdown too: a press that comes too early is refused.
    EXPECT_FALSE(net->pressClose());
    // Presses land on the advert, never on what is under it.
    ui->layout();
    // A point a tenth of the way in from two edges, away from the advert's content, where only the
    // backdrop can catch the press.
    td::Vec2 middle{static_cast<float>(w.platform().screenWidth) * 0.1f,
                    static_cast<float>(w.platform().screenHeight) * 0.1f};
    EXPECT_EQ(ui->hitEntity(middle)->name(), "Backdrop");

    frames(60); // the one-second countdown, in real time while the game stands still
    EXPECT_EQ(w.time().timeScale, 0.0f);
    EXPECT_TRUE(net->closeEnabled());
    input->injectKeyTap(SDL_SCANCODE_ESCAPE);
    frames(1);
    EXPECT_FALSE(net->interstitialShowing());
    EXPECT_EQ(events.back(), "closed");
    // The escape that closed the advert was not the game's, and the game comes back at the
    // next frame.
    EXPECT_FALSE(input->escapePressed());
    frames(1);
    EXPECT_EQ(w.time().timeScale, 1.0f);
    input->injectPerformed("jump");
    frames(1);
    // Exactly one: the jump made during the advert was dropped, not saved up for later.
    EXPECT_EQ(jumps, 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "paid"), 0); // house adverts earn nothing
    EXPECT_EQ(w.find("HouseInterstitial"), nullptr);
}

TEST_F(HouseAds, TheCloseButtonTheBackButtonsAndEnterCloseIt) {
    // All four ways run in the same world, so each round also needs the one before it to have
    // cleaned up fully.
    for (const char* how : {"button", "back", "controller", "enter"}) {
        SCOPED_TRACE(how);
        auto ad = loadOne();
        ASSERT_NE(ad, nullptr);
        bool closed = false;
        ad->onAdFullScreenContentClosed.add([&] { closed = true; });
        ad->show();
        // One frame more than the countdown's 60, so that rounding in the summed frame times
        // cannot leave it just short.
        frames(61);
        ASSERT_TRUE(net->closeEnabled());
        std::string h = how;
        if (h == "button") {
            // The button needs its place on the screen worked out before a tap can hit it.
            ui->layout();
            EXPECT_EQ(ui->tap(*net->interstitialEntity()->find("Close")), "");
        } else if (h == "back") {
            input->injectKeyTap(SDL_SCANCODE_AC_BACK);
        } else if (h == "enter") {
            input->injectKeyTap(SDL_SCANCODE_RETURN);
        } else {
            SDL_Event e{};
            // The controller's back button is sent as a raw SDL event, the path a real device
            // would take. The rest of the event stays zero.
            e.type = SDL_CONTROLLERBUTTONDOWN;
            e.cbutton.button = SDL_CONTROLLER_BUTTON_BACK;
            input->sdlEvents().raise(e);
        }
        // One frame handles the press and closes the advert; the game's time comes back on the
        // next.
        frames(2);
        EXPECT_TRUE(closed);
        EXPECT_FALSE(net->interstitialShowing());
        EXPECT_EQ(w.time().timeScale, 1.0f);
        EXPECT_FALSE(input->gameInputHeld());
    }
}

TEST_F(HouseAds, ATapOnTheContentIsAClickAndFailingToOpenIsAnEvent) {
    auto ad = loadOne();
    ASSERT_NE(ad, nullptr);
    int clicks = 0;
    ad->onAdClicked.add([&] { ++clicks; });
    ad->show();
    ui->layout();
    EXPECT_EQ(ui->tap(*net->interstitialEntity()->find("Content")), "");
    // The click, like the other events, is delivered on a later frame.
    frames(3);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(net->interstitialShowing()); // a click does not close it
    // With the 3 frames above this makes 63, past the countdown, so the press on close is
    // accepted.
    frames(60);
    EXPECT_TRUE(net->pressClose());

    net->options().failToOpen = true;
    // Loading still succeeds with failToOpen set; the failure comes only at show(). The frames run
    // while loading also let the first advert finish closing, so time is running again.
    auto second = loadOne();
    std::string failed;
    second->onAdFullScreenContentFailed.add([&](const td::AdError& e) { failed = e.toString(); });
    second->show();
    // A failed opening must not pause the game even for a moment, so this is checked before any
    // frame runs. The event itself follows within 3 frames.
    EXPECT_FALSE(net->interstitialShowing());
    EXPECT_EQ(w.time().timeScale, 1.0f);
    frames(3);
    EXPECT_FALSE(failed.empty());
}

TEST_F(HouseAds, DestroyingAShowingAdvertGivesTheGameBack) {
    auto ad = loadOne();
    ad->show();
    // Destroyed without being closed and before its countdown has run. The pause and the hold on
    // input must both be released all the same.
    ad->destroy();
    frames(1);
    EXPECT_FALSE(net->interstitialShowing());
    EXPECT_EQ(w.time().timeScale, 1.0f);
    EXPECT_FALSE(input->gameInputHeld());
}

TEST_F(HouseAds, ScenarioStepsChangeTheAnswersAndRefuseBadOnes) {
    std::string error;
    // The result tells whether the step was meant for the adverts, not whether it worked. A
    // refused value also returns true and gives its reason in error.
    ASSERT_TRUE(
        net->scenarioStep(w, td::Json::parse(R"({"ads": {"fill": false, "frames": 5}})"), error));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(net->options().fill);
    EXPECT_EQ(net->options().answerFrames, 5);
    ASSERT_TRUE(net->scenarioStep(w, td::Json::parse(R"({"ads": {"frames": 0}})"), error));
    EXPECT_NE(error.find("frames"), std::string::npos);
    // The refused value left the earlier setting of 5 in place.
    EXPECT_EQ(net->options().answerFrames, 5);
    // Cleared so that the next check cannot pass on the text left by the refused step.
    error.clear();
    // Closing is refused here because no advert is showing.
    ASSERT_TRUE(net->scenarioStep(w, td::Json::parse(R"({"ads": "close"})"), error));
    EXPECT_NE(error.find("no advert"), std::string::npos);
    // A step without an "ads" member is not for the network, so it returns false.
    EXPECT_FALSE(net->scenarioStep(w, td::Json::parse(R"({"frames": 1})"), error));
}

} // namespace
