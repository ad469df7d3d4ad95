// The run's shortcuts: power keys, play again, the controller's Start, focus loss.
#include <string>

#include "GameWorld.h"
#include "RunScene.h"
#include "Scripts/ControllerUI.h"
#include "Scripts/Health.h"
#include "platform/core/Reflect.h"

using namespace gametest;

namespace {

// Adds a pause panel and an entity with the shortcut component to the run scene, then feeds it key
// taps and raw SDL events. Results are read from the HUD's power counters, the panels and the time
// scale. The stored powers are set before the load so that the run begins with two of each, and
// the constructor then waits until no shield or cooldown can block a power.
class KeysWorld : public GameWorld {
public:
    td::Json scene = runScene();
    KeysWorld() {
        withPhysics();
        withInput();
        entityJson(scene, "Canvas")["children"].push_back(
            td::Json::parse(R"({"name": "Pause", "active": false})"));
        // RunKeys gets its own entity as "gameOver", because ControllerGameOver sits beside it
        // there.
        scene["entities"].push_back(td::Json::parse(R"({"name": "Keys", "components": [
            {"type": "ControllerGameOver", "menuPause": "Canvas/Pause"},
            {"type": "RunKeys", "hud": "HUD", "gameOver": "Keys", "pausePanel": "Canvas/Pause",
             "gameOverPanel": "Canvas/Over"}]})"));
        w.store().setInt("shields", 2);
        w.store().setInt("healthPacks", 2);
        w.store().setInt("diamonds", 2);
        load(scene.dump());
        seconds(12); // the free shield and its cooldown are over
    }
    ControllerUI& hud() { return get<ControllerUI>("HUD"); }
    void tap(SDL_Scancode k) {
        input->injectKeyTap(k);
        frames(2);
    }
    // Sends the press straight to the SDL event signal, so no controller has to be connected. No
    // release follows.
    void button(SDL_GameControllerButton b) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERBUTTONDOWN;
        e.cbutton.button = static_cast<Uint8>(b);
        input->sdlEvents().raise(e);
        frames(1);
    }
    bool pausedPanel() { return at("Canvas/Pause").activeSelf(); }
};

using RunKeysTest = Fixture<KeysWorld>;

} // namespace

TEST_F(RunKeysTest, PowerKeysAndButtonsSpendTheirPower) {
    struct Case {
        const char* what;
        SDL_Scancode key;
        SDL_GameControllerButton button;
        // A pointer to member, so each row can name the counter that its key or button must lower.
        int ControllerUI::*count;
    } cases[] = {
        {"1", SDL_SCANCODE_1, SDL_CONTROLLER_BUTTON_INVALID, &ControllerUI::playerShields},
        {"2", SDL_SCANCODE_2, SDL_CONTROLLER_BUTTON_INVALID, &ControllerUI::playerHealthPacks},
        {"3", SDL_SCANCODE_3, SDL_CONTROLLER_BUTTON_INVALID, &ControllerUI::playerDiamonds},
        {"left shoulder", SDL_SCANCODE_UNKNOWN, SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
         &ControllerUI::playerShields},
        {"right shoulder", SDL_SCANCODE_UNKNOWN, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
         &ControllerUI::playerHealthPacks},
        {"Y", SDL_SCANCODE_UNKNOWN, SDL_CONTROLLER_BUTTON_Y, &ControllerUI::playerDiamonds},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new run per case: two rows spend the same power, and a cooldown left by the first
        // would block the second.
        KeysWorld run;
        run.get<Health>("Player").TakeDamage(1); // so a health pack has something to do
        run.seconds(2);
        int before = run.hud().*c.count;
        ASSERT_GT(before, 0);
        // SDL_SCANCODE_UNKNOWN marks the rows that use a controller button instead of a key.
        if (c.key != SDL_SCANCODE_UNKNOWN)
            run.tap(c.key);
        else
            run.button(c.button);
        EXPECT_EQ(run.hud().*c.count, before - 1);
    }
}

TEST_F(RunKeysTest, StartPausesAndResumesAndPowersWaitWhilePaused) {
    button(SDL_CONTROLLER_BUTTON_START);
    EXPECT_TRUE(pausedPanel());
    EXPECT_EQ(w.time().timeScale, 0.0f);
    int shields = hud().playerShields;
    // Two shields are in stock and no cooldown is running, so the pause alone can be what refuses
    // the key.
    tap(SDL_SCANCODE_1);
    EXPECT_EQ(hud().playerShields, shields);
    button(SDL_CONTROLLER_BUTTON_START);
    EXPECT_FALSE(pausedPanel());
    EXPECT_EQ(w.time().timeScale, 1.0f);
}

TEST_F(RunKeysTest, RPlaysAgainOnlyOnTheGameOverPanel) {
    // Playing again sets the time scale back to 1 as it reloads the run.
    w.setTimeScale(0.5f);
    tap(SDL_SCANCODE_R);
    // 0.5 is a marker: a restart would have reset it to 1, so finding it unchanged shows that R
    // did nothing.
    EXPECT_EQ(w.time().timeScale, 0.5f);
    at("Canvas/Over").setActive(true);
    tap(SDL_SCANCODE_R);
    EXPECT_EQ(w.time().timeScale, 1.0f);
}

TEST_F(RunKeysTest, LosingFocusPausesOnADesktopWindowOnly) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    input->sdlEvents().raise(e); // headless: no window to leave
    frames(1);
    EXPECT_FALSE(pausedPanel());
    // The same event is raised again with only this flag changed, so the flag decides whether
    // losing focus pauses.
    w.platform().headless = false;
    input->sdlEvents().raise(e);
    frames(1);
    EXPECT_TRUE(pausedPanel());
    // Unlike Start, which switches between pause and play, a second focus loss must not resume the
    // run.
    input->sdlEvents().raise(e); // already paused: stays paused
    frames(1);
    EXPECT_TRUE(pausedPanel());
}
