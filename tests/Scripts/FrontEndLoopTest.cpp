// The whole loop through the game binary, as a player plays it: shop in the menu, run, game
// over, back to the menu with the new balances, and all of it still there in a new process.
#include <string>

#include <gtest/gtest.h>

#include "support/Process.h"

using testsupport::runBinary;
using testsupport::TempDir;
using testsupport::valueOf;

namespace {

/// Prints the shop's balance and power labels after opening the shop from the home window.
constexpr const char* kOpenShopAndLook = R"(
  {"click": "Canvas/Home/ShopButton"}, {"seconds": 0.6},
  {"print": {"entity": "Canvas/Shop/Coins/Count", "component": "Text", "field": "text"}, "label": "coins"},
  {"print": {"entity": "Canvas/Shop/Diamonds/Count", "component": "Text", "field": "text"}, "label": "diamonds"},
  {"print": {"entity": "Canvas/Shop/Powers/Shield/Owned/Count", "component": "Text", "field": "text"}, "label": "shields"},
  {"print": {"entity": "Canvas/Shop/Action/Label", "component": "Text", "field": "text"}, "label": "action"},
  {"print": {"entity": "Canvas/Shop/Stage/Skin2", "what": "active"}, "label": "preview"})";

} // namespace

// Ties menu, run and save data together by checking that what is bought in the shop reaches the
// run, comes back to the menu and survives a second process.
TEST(FrontEndLoop, MenuRunGameOverMenuAndARestartKeepEverything) {
    // One folder holds both the scenario files and the saved data, and both processes are pointed
    // at it.
    TempDir data("loop-data");
    // The first click on Action buys the skin and the second equips it, taking coins2 from 70 to
    // 10, while the shield takes coins1 from 120 to 70. The 0.6 s waits let the windows open and
    // close before the next click. The six seconds of running outlast the free shield at the
    // start, so the hit that follows gets through.
    std::string first = data.file("first.json", std::string(R"({"scene": 0, "seed": 3,
      "store": {"coins1": 120, "coins2": 70},
      "steps": [
        {"frames": 2},
        {"click": "Canvas/Home/ShopButton"}, {"seconds": 0.6},
        {"click": "Canvas/Shop/Skins/Skin2"}, {"click": "Canvas/Shop/Action"},
        {"click": "Canvas/Shop/Action"},
        {"click": "Canvas/Shop/Powers/Shield/Buy"},
        {"click": "Canvas/Shop/Close"}, {"seconds": 0.6},
        {"click": "Canvas/Home/Start"}, {"frames": 2},
        {"print": "scene", "label": "run"},
        {"print": {"entity": "Robot", "what": "active"}, "label": "robot"},
        {"print": {"entity": "Knight", "what": "active"}, "label": "knight"},
        {"print": {"entity": "Canvas/HUD/Coins/Count", "component": "Text", "field": "text"}, "label": "hudCoins"},
        {"seconds": 6},
        {"print": {"store": "coins1"}, "label": "afterRun"},
        {"call": {"entity": "tag:Player", "component": "Health", "method": "TakeDamage", "arg": 6}},
        {"call": {"entity": "tag:Player", "component": "Health", "method": "GameOver"}},
        {"frames": 1},
        {"click": "Canvas/GameOver/MainMenu"}, {"frames": 2},
        {"print": "scene", "label": "back"},)") + kOpenShopAndLook +
                                                    "]}");
    auto r1 = runBinary("--scenario " + first + " --no-render --data-dir " + data.path.string());
    // Stops here on failure, because the values read below would not have been printed.
    ASSERT_EQ(r1.status, 0) << r1.out;
    // A click that reaches no usable button is reported in the output, so these two messages are
    // searched for besides the exit status.
    EXPECT_EQ(r1.out.find("UI: a tap on"), std::string::npos) << r1.out;
    EXPECT_EQ(r1.out.find("not interactable"), std::string::npos) << r1.out;
    EXPECT_EQ(valueOf(r1, "run")["index"], 1);
    EXPECT_EQ(valueOf(r1, "robot"), true); // the skin bought and equipped in the menu
    EXPECT_EQ(valueOf(r1, "knight"), false);
    EXPECT_EQ(valueOf(r1, "hudCoins"), "70"); // 120 less the shield's 50
    // The number of coins picked up is not fixed by the test, so it is read once and becomes the
    // expected balance for the menu and for the second process.
    const int afterRun = valueOf(r1, "afterRun").get<int>();
    EXPECT_GT(afterRun, 70) << "the run's first stretch has coins on the runner's line";
    EXPECT_EQ(valueOf(r1, "back")["index"], 0);
    // Labels are compared as text, while values read from the store are compared as numbers.
    EXPECT_EQ(valueOf(r1, "coins"), std::to_string(afterRun));
    EXPECT_EQ(valueOf(r1, "diamonds"), "10");
    EXPECT_EQ(valueOf(r1, "shields"), "1");
    EXPECT_EQ(valueOf(r1, "action"), "EQUIPPED");
    EXPECT_EQ(valueOf(r1, "preview"), true);

    // A new process on the same data folder: the same balances, skin and powers.
    std::string second = data.file("second.json", std::string(R"({"scene": 0, "steps": [
        {"frames": 2},)") + kOpenShopAndLook + R"(,
        {"print": {"store": "equipedSkin"}, "label": "equipped"},
        {"print": {"store": "ownSkin2"}, "label": "owned"}]})");
    // This scenario has no "store" block, so the balances can come only from what the first
    // process saved.
    auto r2 = runBinary("--scenario " + second + " --no-render --data-dir " + data.path.string());
    ASSERT_EQ(r2.status, 0) << r2.out;
    EXPECT_EQ(valueOf(r2, "coins"), std::to_string(afterRun));
    EXPECT_EQ(valueOf(r2, "diamonds"), "10");
    EXPECT_EQ(valueOf(r2, "shields"), "1");
    EXPECT_EQ(valueOf(r2, "action"), "EQUIPPED");
    EXPECT_EQ(valueOf(r2, "equipped"), 2);
    EXPECT_EQ(valueOf(r2, "owned"), 1);
}

TEST(FrontEndLoop, TheBestScoreShowsOnTheGameOverPanelAndTheHomeWindowAndOutlivesTheProcess) {
    TempDir data("loop-best");
    // Ends inside an open string on purpose: each use appends the label's name and the closing
    // brackets.
    const char* home =
        R"({"print": {"entity": "Canvas/Home/Best/Count", "component": "Text", "field": "text"}, "label": ")";
    // A negative value leaves the "store" block out, so the process works with what is already on
    // disk. The hit comes after four seconds, while the free shield is still up, so the scenario
    // first clears isInvulnerable. The 1.5 s after it give the game-over panel time to appear.
    auto run = [&](const std::string& name, int stored) {
        std::string steps =
            std::string(R"({"scene": 0, "seed": 5, )") +
            (stored >= 0 ? R"("store": {"bestScore": )" + std::to_string(stored) + "}, " : "") +
            R"("steps": [{"frames": 2}, )" + home + R"(before"},
            {"key": "enter"}, {"seconds": 4},
            {"set": {"entity": "type:ControllerUI", "component": "ControllerUI", "field": "isInvulnerable", "value": false}},
            {"call": {"entity": "tag:Player", "component": "Health", "method": "TakeDamage", "arg": 6}},
            {"seconds": 1.5},
            {"print": {"entity": "type:ControllerUI", "component": "ControllerUI", "field": "score"}, "label": "score"},
            {"print": {"entity": "Canvas/GameOver/NewBest", "what": "activeSelf"}, "label": "mark"},
            {"print": {"entity": "Canvas/GameOver/Best", "component": "Text", "field": "text"}, "label": "panel"},
            {"click": "Canvas/GameOver/MainMenu"}, {"frames": 2}, )" +
            home + R"(after"}]})";
        auto r = runBinary("--scenario " + data.file(name, steps) + " --no-render --data-dir " +
                           data.path.string());
        // An ASSERT would not compile here, since it returns nothing and this lambda returns a
        // value.
        EXPECT_EQ(r.status, 0) << r.out;
        return r;
    };
    auto first = run("first.json", -1);
    const int score = valueOf(first, "score").get<int>();
    // Needed for the checks on the mark: a first run with no points would not count as a new best.
    ASSERT_GT(score, 0);
    EXPECT_EQ(valueOf(first, "before"), "BEST 0");
    EXPECT_EQ(valueOf(first, "mark"), true);
    EXPECT_EQ(valueOf(first, "panel"), std::to_string(score));
    EXPECT_EQ(valueOf(first, "after"), "BEST " + std::to_string(score));

    // A new process on the same data: the best is still there; a lower run leaves it.
    auto second = run("second.json", score + 100);
    // The best is set 100 above the first score, out of reach for a run of the same length and
    // seed, so the mark has to stay off.
    EXPECT_EQ(valueOf(second, "before"), "BEST " + std::to_string(score + 100));
    EXPECT_EQ(valueOf(second, "mark"), false);
    EXPECT_EQ(valueOf(second, "panel"), std::to_string(score + 100));
    EXPECT_EQ(valueOf(second, "after"), "BEST " + std::to_string(score + 100));
    // Nothing is set in the store this time, so the higher best must have been saved by the
    // process before.
    auto third = run("third.json", -1);
    EXPECT_EQ(valueOf(third, "before"), "BEST " + std::to_string(score + 100));
}
