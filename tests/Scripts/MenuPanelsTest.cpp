// The main menu's window switching, the start and quit buttons, the button sounds and the
// credit links.
#include <filesystem>
#include <memory>

#include "GameWorld.h"
#include "Scripts/Settings/ButtonAnimation.h"
#include "Scripts/Settings/MovePanels.h"
#include "Scripts/Sound/GameAudio.h"
#include "Scripts/Website.h"
#include "platform/audio/Audio.h"
#include "platform/core/Reflect.h"
#include "platform/tween/Module.h"
#include "platform/tween/Tween.h"
#include "support/Process.h"

using namespace gametest;

namespace {

/// A home window and the three windows it opens, which rest shut at scale zero.
constexpr const char* kMenu = R"({"entities": [
  {"name": "Menu", "components": [{"type": "MovePanels", "homeWindow": "Menu/Home",
    "shopWindow": "Menu/Shop", "settingsWindow": "Menu/Settings", "creditsWindow": "Menu/Credits"},
    {"type": "Website"}],
   "children": [
    {"name": "Home"},
    {"name": "Shop", "active": false, "scale": 0},
    {"name": "Settings", "active": false, "scale": 0},
    {"name": "Credits", "active": false, "scale": 0}]}
]})";

// A world with the tween module installed before any scene loads, since the windows open and close
// through animations.
class MenuWorld : public GameWorld {
public:
    MenuWorld() { td::tween::install(w, testsupport::headlessOptions()); }
    MovePanels& panels() { return get<MovePanels>("Menu"); }
    // Reads x alone, which is enough while the windows scale evenly on all axes.
    float scaleOf(const char* path) { return at(path).transform().localScale().x; }
};

using MenuPanels = Fixture<MenuWorld>;

// Pairs a window with the methods that open and close it, so one loop can put all three through
// the same steps.
struct Window {
    const char* path;
    void (MovePanels::*open)();
    void (MovePanels::*close)();
};
const Window kWindows[] = {
    {"Menu/Shop", &MovePanels::OpenShopWindow, &MovePanels::CloseShopWindow},
    {"Menu/Settings", &MovePanels::OpenSettingsWindow, &MovePanels::CloseSettingsWindow},
    {"Menu/Credits", &MovePanels::OpenCreditsWindow, &MovePanels::CloseCreditsWindow},
};

} // namespace

TEST_F(MenuPanels, HomeHidesAtOnceAndComesBackWhenTheClosedWindowReachesZero) {
    for (const Window& win : kWindows) {
        SCOPED_TRACE(win.path);
        // A fresh world for each window keeps one window's animation from affecting the next case.
        MenuWorld m;
        m.load(kMenu, "Start");
        m.frames(1);
        // These references stay good through the test because windows are switched off, not
        // destroyed.
        td::Entity& home = m.at("Menu/Home");
        td::Entity& window = m.at(win.path);

        (m.panels().*win.open)();
        // No frame has run since the call, so the switch happens inside the open method itself.
        EXPECT_FALSE(home.activeSelf());
        EXPECT_TRUE(window.activeSelf());
        m.seconds(0.6);
        EXPECT_FLOAT_EQ(m.scaleOf(win.path), 1.0f);

        (m.panels().*win.close)();
        // Both stay as they are while the window shrinks.
        m.seconds(0.45);
        // The close is still running at 0.45 s and done by 0.55 s, which brackets its length.
        // Changing the animation's duration means moving these two waits.
        EXPECT_TRUE(window.activeSelf());
        EXPECT_FALSE(home.activeSelf());
        EXPECT_GT(m.scaleOf(win.path), 0.0f);
        m.seconds(0.1);
        EXPECT_FALSE(window.activeSelf());
        EXPECT_TRUE(home.activeSelf());
        // Exactly zero on all three axes, so that the next opening starts from nothing.
        EXPECT_EQ(window.transform().localScale(), td::Vec3(0, 0, 0));
        // The other windows were never touched.
        for (const Window& other : kWindows) {
            // This compares pointers, not text. It works because both sides come from the same
            // table, where an entry's path is the same pointer each time.
            if (other.path != win.path) {
                EXPECT_FALSE(m.at(other.path).activeSelf()) << other.path;
            }
        }
    }
}

TEST_F(MenuPanels, OpeningGrowsFromZeroWithAnOvershootAndClosingPullsBackFirst) {
    load(kMenu, "Start");
    frames(1);
    // The second round shows that a close leaves the window ready to open in the same way again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        panels().OpenShopWindow();
        frames(1);
        float first = scaleOf("Menu/Shop");
        EXPECT_GT(first, 0.0f);
        EXPECT_LT(first, 0.35f);
        // The highest scale is tracked frame by frame, because the overshoot is over by the time
        // the window settles at 1.
        float peak = first;
        for (int i = 0; i < 40; ++i) {
            frames(1);
            peak = std::max(peak, scaleOf("Menu/Shop"));
        }
        EXPECT_GT(peak, 1.05f); // ease-out-back overshoots before it settles
        EXPECT_FLOAT_EQ(scaleOf("Menu/Shop"), 1.0f);

        panels().CloseShopWindow();
        frames(5);
        EXPECT_GT(scaleOf("Menu/Shop"), 1.0f); // ease-in-back swells a little before shrinking
        seconds(0.6);
        // Asserted, not just expected: the next round's first-frame check means nothing unless the
        // window is shut at zero.
        ASSERT_FALSE(at("Menu/Shop").activeSelf());
        ASSERT_FLOAT_EQ(scaleOf("Menu/Shop"), 0.0f);
    }
}

TEST_F(MenuPanels, ReopeningDuringTheCloseKeepsTheWindowOpen) {
    load(kMenu, "Start");
    frames(1);
    panels().OpenSettingsWindow();
    seconds(0.6);
    panels().CloseSettingsWindow();
    // About halfway through the close, which takes roughly half a second.
    seconds(0.25);
    panels().OpenSettingsWindow();
    // Long enough for both the new opening and the rest of the old close, had it gone on running.
    seconds(1.0);
    // The interrupted close never completes, so it cannot bring the home window back.
    EXPECT_TRUE(at("Menu/Settings").activeSelf());
    EXPECT_FALSE(at("Menu/Home").activeSelf());
    EXPECT_FLOAT_EQ(scaleOf("Menu/Settings"), 1.0f);
}

TEST_F(MenuPanels, AnimationsRunWhileTheGameIsPaused) {
    load(kMenu, "Start");
    frames(1);
    // A time scale of zero stops scaled game time, so the windows can only finish if their
    // animations run on unscaled time.
    w.setTimeScale(0);
    panels().OpenCreditsWindow();
    seconds(0.6);
    EXPECT_FLOAT_EQ(scaleOf("Menu/Credits"), 1.0f);
    panels().CloseCreditsWindow();
    seconds(0.6);
    EXPECT_FALSE(at("Menu/Credits").activeSelf());
    EXPECT_TRUE(at("Menu/Home").activeSelf());
}

TEST_F(MenuPanels, AMissingWindowIsReportedAndChangesNothing) {
    td::Json scene = td::Json::parse(kMenu);
    // With the key removed, the field keeps no reference after loading.
    scene["entities"][0]["components"][0].erase("creditsWindow");
    load(scene.dump(), "Start");
    frames(1);
    td::LogCapture log(w.log());
    panels().OpenCreditsWindow();
    panels().CloseCreditsWindow();
    seconds(0.6);
    EXPECT_TRUE(at("Menu/Home").activeSelf());
    // Opening and closing each report the gap, hence two. ButtonAnimation, tested below, reports
    // its gap only once.
    EXPECT_EQ(log.count("MovePanels on 'Menu': 'creditsWindow' is not set"), 2);
}

TEST_F(MenuPanels, LinksOpenTheirPagesAndLeaveTheMenuAsItWas) {
    // The docs addresses are worked out from the asset folder, so it has to be set before the
    // links are used.
    w.setAssetDir(TD_ASSET_DIR);
    load(kMenu, "Start");
    frames(1);
    td::LogCapture log(w.log());
    auto& site = get<Website>("Menu");
    site.Developer();
    site.Composer();
    site.Artist();
    site.Font();
    frames(2);
    // What the project made opens its own docs pages as file addresses; the font, its site.
    const std::string docs =
        "file://" + std::filesystem::canonical(std::filesystem::path(TD_ASSET_DIR) / ".." / "docs")
                        .generic_string();
    const std::string urls[] = {docs + "/credits.md", docs + "/audio.md", docs + "/models.md",
                                "https://dejavu-fonts.github.io/"};
    // Exactly four lines: one for each link, and no warnings among them.
    ASSERT_EQ(log.lines().size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(log.lines()[i].text, "Opening URL: " + urls[i]);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(std::filesystem::is_regular_file(urls[i].substr(7))) << urls[i];
    EXPECT_EQ(w.activeSceneName(), "Start");
    EXPECT_TRUE(at("Menu/Home").activeSelf());
    EXPECT_FALSE(at("Menu/Shop").activeSelf());
    EXPECT_FALSE(w.quitRequested());
}

TEST_F(MenuPanels, ALinkWithoutItsDocsPageSaysSoAndOpensNothing) {
    testsupport::TempDir bare("no-docs");
    // The temporary folder is empty, so there is no docs folder beside this asset path.
    w.setAssetDir((bare.path / "assets").string());
    load(kMenu, "Start");
    frames(1);
    td::LogCapture log(w.log());
    get<Website>("Menu").Composer();
    EXPECT_FALSE(log.contains("Opening URL: "));
    EXPECT_TRUE(log.contains("Website: no page docs/audio.md beside the assets in "));
    // The lookup itself answers a missing page with an empty address, which is what lets the
    // caller open nothing.
    EXPECT_EQ(Website::docsAddress("/no/such/assets", "credits.md"), "");
}

TEST_F(MenuPanels, EscapeClosesTheOpenWindowOnce) {
    withInput();
    load(kMenu, "Start");
    frames(1);
    panels().OpenSettingsWindow();
    seconds(0.6);
    input->injectKeyTap(SDL_SCANCODE_ESCAPE);
    frames(2);
    EXPECT_TRUE(at("Menu/Settings").activeSelf()); // shrinking
    // The limit is above 1 because a closing window swells a little before it shrinks.
    EXPECT_LT(scaleOf("Menu/Settings"), 1.1f);
    // A second press while it shrinks does not start the animation again.
    seconds(0.3);
    input->injectKeyTap(SDL_SCANCODE_ESCAPE);
    // By now a little over 0.55 s has passed since the first press, enough for one close. A close
    // restarted by the second press would be only 0.25 s in, and the window would still be active.
    seconds(0.25);
    EXPECT_FALSE(at("Menu/Settings").activeSelf());
    EXPECT_TRUE(at("Menu/Home").activeSelf());
    // With every window shut, escape does nothing here.
    input->injectKeyTap(SDL_SCANCODE_ESCAPE);
    frames(2);
    EXPECT_TRUE(at("Menu/Home").activeSelf());
    EXPECT_FALSE(w.quitRequested());
}

TEST_F(MenuPanels, StartGameLoadsTheRunAndExitGameQuits) {
    testsupport::TempDir assets("menu-start");
    std::filesystem::create_directories(assets.path / "scenes");
    assets.file("scenes/Start.json", kMenu);
    assets.file("scenes/1.json", R"({"entities": [{"name": "RunMarker"}]})");
    w.setAssetDir(assets.path.string());
    // The list order gives the build indices: 0 is the menu and 1 the run.
    w.setBuildScenes({{"Start", "Start.json"}, {"1", "1.json"}});
    ASSERT_TRUE(w.loadSceneNow(0)) << w.lastLoadError();
    frames(1);

    panels().StartGame();
    EXPECT_EQ(w.activeSceneIndex(), 0); // loads happen at the end of the frame
    frames(1);
    EXPECT_EQ(w.activeSceneIndex(), 1);
    EXPECT_EQ(w.activeSceneName(), "1");
    // The marker proves that the new scene's contents arrived, and the missing Menu that the old
    // scene was unloaded.
    EXPECT_NE(w.find("RunMarker"), nullptr);
    EXPECT_EQ(w.find("Menu"), nullptr);

    // The menu was unloaded with its scene, so it must be loaded again before its quit method can
    // be called. panels() looks the component up anew, so no stale reference is used.
    ASSERT_TRUE(w.loadSceneNow(0));
    EXPECT_FALSE(w.quitRequested());
    panels().ExitGame();
    EXPECT_TRUE(w.quitRequested());
}

namespace {

/// A button-sound component on a source whose own clip loops, with two clips of known length.
class SoundWorld : public GameWorld {
public:
    // The world owns the audio service; this pointer only borrows it.
    td::Audio* audio = nullptr;
    SoundWorld() {
        td::AudioOptions o = gameAudioOptions();
        audio = &w.addService(std::make_unique<td::Audio>(o));
        addClip("test_short", 0.5);
        addClip("test_long", 3.0);
        addClip("test_loop", 1.0);
    }
    // Makes a mono clip of constant level whose length is seconds times the sample rate: 0.5 s at
    // 48000 Hz would be 24000 samples. The tests count playing sounds at set times, so the lengths
    // matter and the content does not.
    void addClip(const char* name, double seconds) {
        int frames = static_cast<int>(seconds * audio->sampleRate());
        audio->addClip(std::make_unique<td::AudioClip>(
            name, 1, audio->sampleRate(), std::vector<float>(static_cast<size_t>(frames), 0.1f)));
    }
    ButtonAnimation& buttons() { return get<ButtonAnimation>("Canvas"); }
    int playing() const { return audio->playingCount(); }
};

using ButtonSounds = Fixture<SoundWorld>;

// The button component's "fx" names the entity that holds the audio source, here the canvas
// itself.
constexpr const char* kCanvas = R"({"entities": [
  {"name": "Canvas", "components": [
    {"type": "AudioSource", "clip": "test_loop", "loop": true},
    {"type": "ButtonAnimation", "fx": "Canvas", "hoverFx": "test_short", "clicFx": "test_long"}]}
]})";

} // namespace

TEST_F(ButtonSounds, HoverAndClickPlayTheirClipsOnTopOfEachOtherAndOfTheSource) {
    load(kCanvas, "Start");
    frames(1);
    get<td::AudioSource>("Canvas").play();
    frames(1);
    // The looping source alone, which is the base for the counts below.
    ASSERT_EQ(playing(), 1);

    buttons().Hover();
    buttons().Hover();
    buttons().click();
    frames(1);
    // One loop, two hovers and one click.
    EXPECT_EQ(playing(), 4); // nothing cut off: one-shots overlap the source and each other
    seconds(1.0);
    EXPECT_EQ(playing(), 2); // the two short hovers ended, the long click rings on
    // That makes 3.5 s in all, past the 3 s click, so only the loop is left.
    seconds(2.5);
    EXPECT_EQ(playing(), 1);
    EXPECT_TRUE(get<td::AudioSource>("Canvas").isPlaying());
}

TEST_F(ButtonSounds, WithoutASourceNothingPlaysAndTheGapIsReportedOnce) {
    td::Json scene = td::Json::parse(kCanvas);
    // Clears the reference to the source while both clips stay set.
    scene["entities"][0]["components"][1]["fx"] = nullptr;
    load(scene.dump(), "Start");
    frames(1);
    td::LogCapture log(w.log());
    buttons().Hover();
    buttons().click();
    buttons().Hover();
    frames(1);
    EXPECT_EQ(playing(), 0);
    // Three calls but a single report, so moving over buttons does not flood the log.
    EXPECT_EQ(log.count("ButtonAnimation on 'Canvas': 'fx' is not set"), 1);
}

TEST_F(ButtonSounds, AnEmptyClipIsSilent) {
    td::Json scene = td::Json::parse(kCanvas);
    scene["entities"][0]["components"][1]["hoverFx"] = nullptr;
    load(scene.dump(), "Start");
    frames(1);
    buttons().Hover();
    frames(1);
    // The source does not start by itself either, or it would be counted here.
    EXPECT_EQ(playing(), 0);
    // The click still sounds, so the silence above came from the empty clip and not from the
    // source.
    buttons().click();
    frames(1);
    EXPECT_EQ(playing(), 1);
}
