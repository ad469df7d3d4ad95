/*
 * Tests pausing, resuming, restarting, leaving to the menu and quitting, through direct calls to
 * the button methods and through injected Escape taps. The two controllers share no more than the
 * time scale and the active flags of the panels, so the tests read exactly those. ControlsWorld
 * adds input to the plain world. BuildWorld extends it with scene files in a temporary folder,
 * which restarting and returning to the menu need in order to load by build list.
 */
#include <memory>

#include "GameWorld.h"
#include "RunScene.h"
#include "Scripts/ControllerGameOver.h"
#include "Scripts/ControllerUI.h"
#include "Scripts/MenuController.h"
#include "platform/core/Reflect.h"
#include "support/Process.h"

using namespace gametest;

namespace {

// Both components point at the same Pause panel. "Other" is there for the test that separates
// them, and "Over" sits below "Canvas" so that it can be hidden by its parent.
const char* kPanels = R"({"entities": [
  {"name": "Controls", "components": [
    {"type": "ControllerGameOver", "menuPause": "Pause"},
    {"type": "MenuController", "menuPanel": "Pause", "gameOverPanel": "Canvas/Over"}]},
  {"name": "Pause", "active": false},
  {"name": "Other", "active": false},
  {"name": "Canvas", "children": [{"name": "Over", "active": false}]}
]})";

class ControlsWorld : public GameWorld {
public:
    ControlsWorld() { withInput(); }
    ControllerGameOver& buttons() { return get<ControllerGameOver>("Controls"); }
    // The two frames give the tap time to be read, so a caller can check the panels straight away.
    void escape() {
        input->injectKeyTap(SDL_SCANCODE_ESCAPE);
        frames(2);
    }
    // Reads the entity's own flag, whatever the state of its parents.
    bool shown(std::string_view path) { return at(path).activeSelf(); }
};

using Controls = Fixture<ControlsWorld>;

} // namespace

TEST_F(Controls, PauseAndResumeDriveTheTimeScaleAndThePanel) {
    load(kPanels);
    frames(1);
    buttons().Pause();
    EXPECT_EQ(w.time().timeScale, 0);
    EXPECT_TRUE(shown("Pause"));
    double t = w.time().time;
    frames(30);
    EXPECT_EQ(w.time().time, t);
    buttons().resume();
    EXPECT_EQ(w.time().timeScale, 1);
    EXPECT_FALSE(shown("Pause"));
}

TEST_F(Controls, EscapeTwiceShowsAndHidesThePanelWhileInputKeepsRunning) {
    load(kPanels);
    frames(1);
    escape();
    EXPECT_TRUE(shown("Pause"));
    EXPECT_EQ(w.time().timeScale, 0);
    // Game time stands still, yet the second press is still read.
    escape();
    EXPECT_FALSE(shown("Pause"));
    EXPECT_EQ(w.time().timeScale, 1);
}

TEST_F(Controls, EscapeAfterThePauseButtonDependsOnWhichPanelItToggles) {
    load(kPanels);
    frames(1);
    buttons().Pause();
    escape();
    EXPECT_FALSE(shown("Pause"));
    EXPECT_EQ(w.time().timeScale, 1);

    // Escape goes by whether its own panel is showing, not by the time scale. "Other" is hidden,
    // so the tap opens it although the game is already paused, and the Pause panel stays up.
    get<MenuController>("Controls").menuPanel = &at("Other");
    buttons().Pause();
    escape();
    EXPECT_TRUE(shown("Other"));
    EXPECT_TRUE(shown("Pause"));
    EXPECT_EQ(w.time().timeScale, 0);
}

TEST_F(Controls, EscapeDoesNothingWhileTheGameOverPanelIsUp) {
    // It used to open the pause panel behind the game-over panel and freeze the game there.
    load(kPanels);
    frames(1);
    at("Canvas/Over").setActive(true);
    escape();
    EXPECT_FALSE(shown("Pause"));
    EXPECT_EQ(w.time().timeScale, 1);
    // A second tap would reveal a toggle that the first one had flipped unseen.
    escape();
    EXPECT_FALSE(shown("Pause"));
    EXPECT_EQ(w.time().timeScale, 1);
    // A panel hidden by its parent is not up.
    at("Canvas").setActive(false);
    // The game-over panel's own flag is still true at this point, so the check behind Escape has
    // to take the parents into account.
    escape();
    EXPECT_TRUE(shown("Pause"));
    EXPECT_EQ(w.time().timeScale, 0);
}

TEST_F(Controls, ExitAsksTheApplicationToQuit) {
    load(kPanels);
    buttons().Exit();
    EXPECT_TRUE(w.quitRequested());
}

namespace {

/// A build list on disk: "Start" (index 0) and the run scene "1" with a pause control.
class BuildWorld : public ControlsWorld {
public:
    testsupport::TempDir dir{"game-restart"};

    BuildWorld() {
        std::filesystem::create_directories(dir.path / "scenes");
        td::Json run = runScene();
        run["entities"].push_back(td::Json::parse(R"({"name": "Controls", "components": [
            {"type": "ControllerGameOver", "menuPause": "Canvas/Pause"}]})"));
        entityJson(run, "Canvas")["children"].push_back({{"name", "Pause"}, {"active", false}});
        dir.file("scenes/1.json", run.dump());
        dir.file("scenes/Start.json", R"({"entities": [{"name": "Menu"}]})");
        w.setAssetDir(dir.path.string());
        // Order gives the build index, so "Start" must stay first for the main menu. The file
        // names are relative to the scenes folder below the asset folder.
        w.setBuildScenes({{"Start", "Start.json"}, {"1", "1.json"}});
    }
};

using Restart = Fixture<BuildWorld>;

} // namespace

TEST_F(Restart, RestartingAPausedRunStartsAFreshRunAndKeepsTheStore) {
    ASSERT_TRUE(w.loadSceneNow("1"));
    seconds(3);
    w.store().setInt("coins1", 42);
    // The reference empties when its entity is destroyed, which proves below that the scene was
    // rebuilt and not just reset.
    td::EntityRef oldHud = &at("HUD");
    buttons().Pause();
    buttons().Restart();
    frames(1); // the load happens at the end of this frame
    EXPECT_FALSE(oldHud.get());
    EXPECT_EQ(w.activeSceneName(), "1");
    EXPECT_EQ(w.time().timeScale, 1);
    // The new HUD needs its first frame before it has a score: 2 shows a fresh run, and the 42
    // coins show that the store was read again.
    frames(1);
    auto& hud = get<ControllerUI>("HUD");
    EXPECT_EQ(hud.score, 2);
    EXPECT_LT(hud.currentTime, 0.05f);
    EXPECT_EQ(hud.coins1, 42);
    EXPECT_FALSE(at("Canvas/Pause").activeSelf());
}

TEST_F(Restart, MainMenuLoadsBuildIndexZeroAtNormalSpeed) {
    ASSERT_TRUE(w.loadSceneNow("1"));
    frames(1);
    buttons().Pause();
    buttons().MainMenu();
    frames(1);
    EXPECT_EQ(w.activeSceneIndex(), 0);
    EXPECT_EQ(w.activeSceneName(), "Start");
    EXPECT_EQ(w.time().timeScale, 1);
}
