// The run's components driven through the game binary's scenario player, as a player would.
#include <filesystem>

#include <gtest/gtest.h>

#include "RunScene.h"
#include "platform/core/Reflect.h"
#include "support/Process.h"

using testsupport::runBinary;
using testsupport::TempDir;
using testsupport::valueOf;

// One scripted session checks the whole chain in order, since each step builds on the state the
// earlier ones left: the clock runs, a pause holds it, a shield takes a hit, a second hit kills,
// and a restart begins again. The scene is runScene plus a pause menu, written to a temporary
// asset directory and played by the real binary.
TEST(RunScenario, ScoreTimerPauseShieldDeathAndRestart) {
    TempDir assets("run-assets");
    TempDir data("run-data");
    std::filesystem::create_directories(assets.path / "scenes");
    td::Json run = gametest::runScene();
    // runScene has no pause handling, so the two controllers are added here. Both refer to the
    // panel by its path, which the next statement has to create before the scene is written out.
    run["entities"].push_back(td::Json::parse(R"({"name": "Controls", "components": [
        {"type": "ControllerGameOver", "menuPause": "Canvas/Pause"},
        {"type": "MenuController", "menuPanel": "Canvas/Pause"}]})"));
    // entityJson returns a reference into run, so this push changes the scene itself. The panel
    // starts inactive, which lets the later "panel" print show that escape opened it.
    gametest::entityJson(run, "Canvas")["children"].push_back(
        {{"name", "Pause"}, {"active", false}});
    assets.file("scenes/1.json", run.dump());
    assets.file("scenes/Start.json", R"({"entities": [{"name": "Menu"}]})");
    assets.file("scenes/build.json", R"({"scenes": ["Start", "1"]})");
    // Escape is followed by one frame so that the key is acted on before anything is printed. The
    // 5.6 second wait is longer than the cooldownDuration of 5 set in runScene, so the second hit
    // of 6 lands after the shield has run out.
    std::string scenario = data.file("run.json", R"({
      "scene": "1", "seed": 1, "store": {"coins1": 10, "shields": 1},
      "steps": [
        {"seconds": 10.5},
        {"print": {"entity": "Canvas/Hud/Score", "component": "Text", "field": "text"}, "label": "score"},
        {"print": {"entity": "Canvas/Hud/Time", "component": "Text", "field": "text"}, "label": "time"},
        {"print": {"entity": "Canvas/Hud/Coins", "component": "Text", "field": "text"}, "label": "coins"},
        {"key": "escape"}, {"frames": 1},
        {"print": "timeScale", "label": "paused"},
        {"print": {"entity": "Canvas/Pause", "what": "active"}, "label": "panel"},
        {"seconds": 2},
        {"print": {"entity": "HUD", "component": "ControllerUI", "field": "score"}, "label": "pausedScore"},
        {"key": "escape"}, {"frames": 1},
        {"print": "timeScale", "label": "resumed"},
        {"call": {"entity": "HUD", "component": "ControllerUI", "method": "UseShield"}},
        {"print": {"store": "shields"}, "label": "shields"},
        {"call": {"entity": "tag:Player", "component": "Health", "method": "TakeDamage", "arg": 6}},
        {"print": {"entity": "tag:Player", "component": "Health", "field": "currentHealth"}, "label": "shielded"},
        {"seconds": 5.6},
        {"call": {"entity": "tag:Player", "component": "Health", "method": "TakeDamage", "arg": 6}},
        {"print": {"entity": "tag:Player", "component": "Health", "field": "dead"}, "label": "dead"},
        {"call": {"entity": "tag:Player", "component": "Health", "method": "GameOver"}},
        {"print": {"entity": "Canvas/Over/Score", "component": "Text", "field": "text"}, "label": "final"},
        {"print": {"entity": "Canvas/Over", "what": "active"}, "label": "over"},
        {"call": {"entity": "Controls", "component": "ControllerGameOver", "method": "Restart"}},
        {"frames": 2},
        {"print": {"entity": "HUD", "component": "ControllerUI", "field": "score"}, "label": "newScore"},
        {"print": {"entity": "tag:Player", "component": "Health", "field": "currentHealth"}, "label": "newHp"},
        {"print": {"store": "shields"}, "label": "keptShields"}
      ]})");
    auto r = runBinary("--scenario " + scenario + " --no-render --asset-dir " +
                       assets.path.string() + " --data-dir " + data.path.string());
    ASSERT_EQ(r.status, 0) << r.out;
    // The score is 2 at the start and grows by 2 a second: ten full seconds out of 10.5 give 2 +
    // 20.
    EXPECT_EQ(valueOf(r, "score"), "Score: 22");
    EXPECT_EQ(valueOf(r, "time"), "00:10");
    EXPECT_EQ(valueOf(r, "coins"), "10");
    EXPECT_EQ(valueOf(r, "paused"), 0);
    EXPECT_EQ(valueOf(r, "panel"), true);
    // Two more seconds were played at time scale 0; had the clock kept running, this would be 26.
    EXPECT_EQ(valueOf(r, "pausedScore"), 22);
    EXPECT_EQ(valueOf(r, "resumed"), 1);
    EXPECT_EQ(valueOf(r, "shields"), 0);
    // The hit of 6 would have used up all 3 points of health without the shield.
    EXPECT_EQ(valueOf(r, "shielded"), 3);
    EXPECT_EQ(valueOf(r, "dead"), true);
    // 10.5 and 5.6 seconds of unpaused play make 16 full seconds, so 2 + 32.
    EXPECT_EQ(valueOf(r, "final"), "34");
    EXPECT_EQ(valueOf(r, "over"), true);
    EXPECT_EQ(valueOf(r, "newScore"), 2);
    EXPECT_EQ(valueOf(r, "newHp"), 3);
    // The restart resets score and health but not the store, so the spent shield stays spent.
    EXPECT_EQ(valueOf(r, "keptShields"), 0);
}
