// The run's interface template: every element the run's components are wired to, the calls of
// its buttons, and those buttons working when a player taps them.
#include <memory>
#include <string>
#include <vector>

#include "GameWorld.h"
#include "Scripts/ControllerGameOver.h"
#include "Scripts/ControllerUI.h"
#include "Scripts/Settings/ButtonAnimation.h"
#include "Scripts/Sound/GameAudio.h"
#include "platform/audio/Audio.h"
#include "platform/tween/Module.h"
#include "platform/tween/Tween.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Module.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UiSystem.h"

using namespace gametest;

namespace {

/// The template placed the way the run scene places it, with a stand-in "Game" entity that
/// carries the components its buttons call and that shows what it is wired to.
constexpr const char* kRunUi = R"({"entities": [
  {"name": "Game", "components": [
    {"type": "ControllerUI", "cooldownDuration": 3, "invulnerabilityDuration": 0.5,
     "barShield": "Canvas/HUD/Powers/Shield/Count", "barHealth": "Canvas/HUD/Powers/Health/Count",
     "barDiamond": "Canvas/HUD/Powers/Double/Count",
     "barCoin1": "Canvas/HUD/Coins/Count", "barCoin2": "Canvas/HUD/Diamonds/Count",
     "scoreText": "Canvas/HUD/Score", "barTime": "Canvas/HUD/Time",
     "cooldownHealthBack": "Canvas/HUD/Powers/Health/Cooldown",
     "cooldownShieldBack": "Canvas/HUD/Powers/Shield/Cooldown",
     "cooldownCoinBack": "Canvas/HUD/Powers/Double/Cooldown",
     "cooldownHealthText": "Canvas/HUD/Powers/Health/Cooldown/Text",
     "cooldownShieldText": "Canvas/HUD/Powers/Shield/Cooldown/Text",
     "cooldownCoinText": "Canvas/HUD/Powers/Double/Cooldown/Text",
     "scoreDeadText": "Canvas/GameOver/Score", "timeDeadText": "Canvas/GameOver/Time"},
    {"type": "ControllerGameOver", "menuPause": "Canvas/Pause"}]},
  {"name": "Canvas", "template": "ui/RunCanvas"}
]})";

class RunUiWorld : public GameWorld {
public:
    td::UiSystem* ui = nullptr;
    td::Audio* audio = nullptr;
    RunUiWorld() {
        w.setAssetDir(TD_ASSET_DIR);
        audio = &w.addService(std::make_unique<td::Audio>(gameAudioOptions()));
        td::tween::install(w, testsupport::headlessOptions());
        td::ui::install(w, testsupport::headlessOptions());
        ui = w.service<td::UiSystem>();
    }
    /// Taps an element as a player would and fails the test when the tap lands elsewhere.
    void tap(const char* path) {
        td::LogCapture log(w.log());
        std::string error = ui->tap(at(path));
        EXPECT_EQ(error, "") << path;
        EXPECT_FALSE(log.contains("UI: "))
            << path << ": " << (log.lines().empty() ? "" : log.lines()[0].text);
        frames(1);
    }
    std::string text(const char* path) { return get<td::Text>(path).text; }
};

using RunCanvas = Fixture<RunUiWorld>;

/// The call of a button's click list that is not the click sound.
const td::UiCall* actionOf(const td::Button& b) {
    for (auto& c : b.onClick)
        if (c.component != "ButtonAnimation")
            return &c;
    return nullptr;
}

} // namespace

TEST_F(RunCanvas, HasEveryElementTheRunIsWiredTo) {
    load(kRunUi);
    td::Entity& canvas = at("Canvas");
    auto* c = canvas.getComponent<td::Canvas>();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->referenceWidth, 1920);
    EXPECT_EQ(c->referenceHeight, 1080);

    for (const char* p :
         {"Canvas/HUD/Score", "Canvas/HUD/Time", "Canvas/HUD/Coins/Count",
          "Canvas/HUD/Diamonds/Count", "Canvas/GameOver/Score", "Canvas/GameOver/Time"})
        EXPECT_NE(at(p).getComponent<td::Text>(), nullptr) << p;

    for (const char* p : {"Canvas/HUD/HealthBar/Total", "Canvas/HUD/HealthBar/Current"}) {
        auto* img = at(p).getComponent<td::Image>();
        ASSERT_NE(img, nullptr) << p;
        EXPECT_EQ(img->fillMethod, td::FillMethod::Horizontal) << p;
        EXPECT_EQ(img->fillOrigin, 0) << p; // fills from the left
    }
    EXPECT_EQ(get<td::Image>("Canvas/HUD/Coins/Icon").sprite, td::ImageSprite::Coin);
    EXPECT_EQ(get<td::Image>("Canvas/HUD/Diamonds/Icon").sprite, td::ImageSprite::Diamond);

    for (const char* power : {"Shield", "Health", "Double"}) {
        SCOPED_TRACE(power);
        std::string base = std::string("Canvas/HUD/Powers/") + power;
        EXPECT_NE(at(base).getComponent<td::Button>(), nullptr);
        EXPECT_NE(at(base + "/Count").getComponent<td::Text>(), nullptr);
        td::Entity& overlay = at(base + "/Cooldown");
        EXPECT_FALSE(overlay.activeSelf());
        auto* img = overlay.getComponent<td::Image>();
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(img->fillMethod, td::FillMethod::Radial360);
        EXPECT_FALSE(img->raycastTarget); // a cooling button still takes the tap (and refuses it)
        EXPECT_NE(at(base + "/Cooldown/Text").getComponent<td::Text>(), nullptr);
    }
    EXPECT_FALSE(at("Canvas/Pause").activeSelf());
    EXPECT_FALSE(at("Canvas/GameOver").activeSelf());
    EXPECT_TRUE(at("Canvas/HUD").activeSelf());
}

TEST_F(RunCanvas, ButtonsCallTheGameByAbsolutePathAndPlayTheirSounds) {
    load(kRunUi);
    struct Case {
        const char* path;
        const char* component;
        const char* method;
        bool inGame; // HUD buttons stay out of keyboard navigation: arrows and Space steer and jump
    } cases[] = {
        {"Canvas/HUD/Powers/Shield", "ControllerUI", "UseShield", true},
        {"Canvas/HUD/Powers/Health", "ControllerUI", "UseHealth", true},
        {"Canvas/HUD/Powers/Double", "ControllerUI", "UseDiamond", true},
        {"Canvas/HUD/PauseButton", "ControllerGameOver", "Pause", true},
        {"Canvas/Pause/Resume", "ControllerGameOver", "resume", false},
        {"Canvas/Pause/Restart", "ControllerGameOver", "Restart", false},
        {"Canvas/Pause/MainMenu", "ControllerGameOver", "MainMenu", false},
        {"Canvas/Pause/Quit", "ControllerGameOver", "Exit", false},
        {"Canvas/GameOver/Restart", "ControllerGameOver", "Restart", false},
        {"Canvas/GameOver/MainMenu", "ControllerGameOver", "MainMenu", false},
    };
    td::Entity* game = &at("Game");
    td::Entity* canvas = &at("Canvas");
    auto& sounds = get<ButtonAnimation>("Canvas");
    EXPECT_EQ(sounds.fx.get(), canvas->getComponent<td::AudioSource>());
    EXPECT_EQ(sounds.hoverFx.name, "button_hover");
    EXPECT_EQ(sounds.clicFx.name, "button_click");
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto* b = at(c.path).getComponent<td::Button>();
        ASSERT_NE(b, nullptr);
        const td::UiCall* action = actionOf(*b);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->target.get(), game);
        EXPECT_EQ(action->component, c.component);
        EXPECT_EQ(action->method, c.method);
        EXPECT_EQ(b->navigation, !c.inGame);
        ASSERT_EQ(b->onClick.size(), 2u);
        EXPECT_EQ(b->onClick[0].target.get(), canvas);
        EXPECT_EQ(b->onClick[0].method, "click");
        ASSERT_EQ(b->onPointerEnter.size(), 1u);
        EXPECT_EQ(b->onPointerEnter[0].target.get(), canvas);
        EXPECT_EQ(b->onPointerEnter[0].component, "ButtonAnimation");
        EXPECT_EQ(b->onPointerEnter[0].method, "Hover");
    }
}

TEST_F(RunCanvas, PauseAndResumeByTapping) {
    load(kRunUi);
    frames(2);
    tap("Canvas/HUD/PauseButton");
    EXPECT_EQ(w.time().timeScale, 0.0f);
    EXPECT_TRUE(at("Canvas/Pause").activeSelf());
    EXPECT_GT(audio->playingCount(), 0); // the click (and hover) sound
    // The dimmed panel covers the HUD: its pause button can no longer be reached.
    td::UiRect r = get<td::RectTransform>("Canvas/HUD/PauseButton").screenRect();
    EXPECT_NE(ui->selectableAt(r.center()),
              at("Canvas/HUD/PauseButton").getComponent<td::Selectable>());

    tap("Canvas/Pause/Resume");
    EXPECT_EQ(w.time().timeScale, 1.0f);
    EXPECT_FALSE(at("Canvas/Pause").activeSelf());

    tap("Canvas/HUD/PauseButton");
    tap("Canvas/Pause/Quit");
    EXPECT_TRUE(w.quitRequested());
}

TEST_F(RunCanvas, PowerButtonSpendsAPowerAndItsOverlayCountsDown) {
    w.store().setInt("shields", 2);
    load(kRunUi);
    frames(1);
    // The free shield of every run: its overlay shows the cooldown left, rounded up.
    EXPECT_TRUE(at("Canvas/HUD/Powers/Shield/Cooldown").activeSelf());
    EXPECT_EQ(text("Canvas/HUD/Powers/Shield/Cooldown/Text"), "3");
    EXPECT_EQ(text("Canvas/HUD/Powers/Shield/Count"), "2");
    seconds(3.1);
    EXPECT_FALSE(at("Canvas/HUD/Powers/Shield/Cooldown").activeSelf());

    tap("Canvas/HUD/Powers/Shield");
    EXPECT_EQ(text("Canvas/HUD/Powers/Shield/Count"), "1");
    EXPECT_EQ(w.store().getInt("shields"), 1);
    EXPECT_TRUE(at("Canvas/HUD/Powers/Shield/Cooldown").activeSelf());
    // Tapping the cooling button reaches it and is refused.
    tap("Canvas/HUD/Powers/Shield");
    EXPECT_EQ(text("Canvas/HUD/Powers/Shield/Count"), "1");
}

TEST_F(RunCanvas, GameOverPanelShowsTheRunAndTakesTaps) {
    load(kRunUi);
    seconds(2.5);
    at("Canvas/HUD").setActive(false);
    at("Canvas/GameOver").setActive(true);
    get<ControllerUI>("Game").UpdateDataDead();
    frames(1);
    EXPECT_EQ(text("Canvas/GameOver/Score"), "6");
    EXPECT_EQ(text("Canvas/GameOver/Time"), "00:02");
    td::LogCapture log(w.log());
    tap("Canvas/GameOver/MainMenu");
    // No build list in this fixture: the menu load is asked for and refused by name.
    EXPECT_TRUE(log.contains("build index 0"));
}

namespace {

class TouchWorld : public RunUiWorld {
public:
    int jumps = 0, swings = 0;
    explicit TouchWorld(bool mobile) {
        w.platform().mobile = mobile;
        withInput();
        input->action("jump").performed().add([this](const td::InputContext&) { ++jumps; });
        input->action("attack").performed().add([this](const td::InputContext&) { ++swings; });
    }
    td::Vec2 centreOf(const char* path) {
        ui->layout();
        return get<td::RectTransform>(path).screenRect().center();
    }
};

} // namespace

TEST(RunCanvasTouch, JumpAndAxeButtonsFireOnceAtThePressAndOnlyOnTouchScreens) {
    {
        TouchWorld desk(false);
        desk.load(kRunUi);
        desk.frames(1);
        EXPECT_FALSE(desk.at("Canvas/HUD/TouchControls/Jump").activeSelf());
        EXPECT_FALSE(desk.at("Canvas/HUD/TouchControls/Attack").activeSelf());
    }
    TouchWorld phone(true);
    phone.load(kRunUi);
    phone.frames(1);
    ASSERT_TRUE(phone.at("Canvas/HUD/TouchControls/Jump").activeInHierarchy());
    td::Vec2 jump = phone.centreOf("Canvas/HUD/TouchControls/Jump");

    phone.ui->pointer(jump, true, 0);
    phone.frames(2); // seen at the press, raised at the next poll
    EXPECT_EQ(phone.jumps, 1);
    phone.frames(10); // holding the finger down does not repeat it
    phone.ui->pointer(jump, false, 0);
    phone.frames(2);
    EXPECT_EQ(phone.jumps, 1); // nor does lifting it
    EXPECT_EQ(phone.swings, 0);

    // A tap quicker than a frame still counts, once.
    td::Vec2 axe = phone.centreOf("Canvas/HUD/TouchControls/Attack");
    phone.ui->pointer(axe, true, 1);
    phone.ui->pointer(axe, false, 1);
    phone.frames(2);
    EXPECT_EQ(phone.swings, 1);
    EXPECT_EQ(phone.jumps, 1);
    // No click sound for gameplay buttons.
    EXPECT_EQ(phone.audio->playingCount(), 0);
}

TEST(RunCanvasTouch, JumpAndAxeSitAtTheRightThumbClearOfEachOtherAndTheHud) {
    // The left half of the screen is all steering; JUMP and AXE wait above the powers, where
    // the right thumb rests. Phones come in many shapes: each keeps that.
    const char* const kOthers[] = {"Canvas/HUD/Powers/Shield", "Canvas/HUD/Powers/Health",
                                   "Canvas/HUD/Powers/Double", "Canvas/HUD/PauseButton"};
    struct Size {
        int w, h;
    } sizes[] = {{1280, 720}, {2400, 1080}, {1024, 768}, {2960, 1440}};
    auto overlap = [](td::UiRect a, td::UiRect b) {
        return a.xMin < b.xMax && b.xMin < a.xMax && a.yMin < b.yMax && b.yMin < a.yMax;
    };
    for (Size sz : sizes) {
        SCOPED_TRACE(std::to_string(sz.w) + "x" + std::to_string(sz.h));
        TouchWorld phone(true);
        phone.w.platform().screenWidth = sz.w;
        phone.w.platform().screenHeight = sz.h;
        phone.load(kRunUi);
        phone.frames(1);
        phone.ui->layout();
        auto rect = [&](const char* path) {
            return phone.get<td::RectTransform>(path).screenRect();
        };
        td::UiRect jump = rect("Canvas/HUD/TouchControls/Jump");
        td::UiRect axe = rect("Canvas/HUD/TouchControls/Attack");
        const float half = static_cast<float>(sz.w) / 2;
        for (td::UiRect b : {jump, axe}) {
            EXPECT_GE(b.xMin, half) << "a button in the left steering half";
            EXPECT_LE(b.xMax, static_cast<float>(sz.w));
            EXPECT_GE(b.yMin, 0.0f);
            // Big enough for a thumb: some 9 mm on a phone of 400 pixels per inch.
            EXPECT_GE(b.width(), 0.1f * static_cast<float>(sz.h));
            for (const char* other : kOthers)
                EXPECT_FALSE(overlap(b, rect(other))) << other;
        }
        EXPECT_FALSE(overlap(jump, axe));
    }
}
