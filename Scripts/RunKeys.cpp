/*
 * Turns controller, focus and keyboard input into calls on the HUD and the game-over controller.
 * The event hook only translates events into presses and queues them; update plays the queue
 * first, then polls the keys, and both end in apply. Which panel is showing decides what a press
 * may do, and apply tests it again because a panel may have opened since the press was queued.
 */
#include "Scripts/RunKeys.h"

#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/input/Input.h"

void RunKeys::reflect(td::TypeBuilder<RunKeys>& t) {
    t.field("hud", &RunKeys::hud)
        .field("gameOver", &RunKeys::gameOver)
        .field("pausePanel", &RunKeys::pausePanel)
        .field("gameOverPanel", &RunKeys::gameOverPanel);
}

void RunKeys::onEnable() {
    auto* input = world().service<td::Input>();
    if (!input)
        return;
    // Controller buttons and window focus arrive as events; they are kept for the next update,
    // so they act in the frame order every other input does.
    hook_ = input->sdlEvents().add([this, input](const SDL_Event& e) {
        // pending_ has room for 8 presses, indexes 0 to 7; a ninth before the next update is
        // dropped instead of written past the end.
        if (input->gameInputHeld() || pendingCount_ >= 8)
            return;
        Press p = Press::None;
        if (e.type == SDL_CONTROLLERBUTTONDOWN) {
            switch (e.cbutton.button) {
            case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
                p = Press::Shield;
                break;
            case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
                p = Press::Health;
                break;
            case SDL_CONTROLLER_BUTTON_Y:
                p = Press::Double;
                break;
            case SDL_CONTROLLER_BUTTON_START:
                p = over() ? Press::Again : Press::Pause;
                break;
            case SDL_CONTROLLER_BUTTON_A:
                p = over() ? Press::Again : Press::None;
                break;
            default:
                break;
            }
        } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST &&
                   !world().platform().headless && !world().platform().mobile) {
            // A desktop player who clicks away is not playing: stop the run for them.
            if (!paused() && !over())
                p = Press::Pause;
        }
        if (p != Press::None)
            pending_[pendingCount_++] = p;
    });
}

void RunKeys::onDisable() {
    if (auto* input = world().service<td::Input>(); input && hook_)
        input->sdlEvents().remove(hook_);
    hook_ = 0;
    // Presses queued before the disable must not act when the component is enabled again.
    pendingCount_ = 0;
}

bool RunKeys::over() const {
    td::Entity* e = gameOverPanel.get();
    return e && e->activeInHierarchy();
}

bool RunKeys::paused() const {
    td::Entity* e = pausePanel.get();
    return e && e->activeInHierarchy();
}

void RunKeys::apply(Press p) {
    ControllerUI* ui = hud.get();
    ControllerGameOver* go = gameOver.get();
    switch (p) {
    case Press::Shield:
    case Press::Health:
    case Press::Double:
        if (!ui || over() || paused())
            return;
        if (p == Press::Shield)
            ui->UseShield();
        else if (p == Press::Health)
            ui->UseHealth();
        else
            ui->UseDiamond();
        break;
    case Press::Again:
        // R is sent here whatever is showing, so this test is what keeps it from restarting a run
        // in progress.
        if (go && over())
            go->Restart();
        break;
    case Press::Pause:
        if (!go || over())
            return;
        // The same press pauses and resumes, so a focus loss is queued only when the run is not
        // already paused; otherwise clicking away would resume it.
        if (paused())
            go->resume();
        else
            go->Pause();
        break;
    case Press::None:
        break;
    }
}

void RunKeys::update() {
    auto* input = world().service<td::Input>();
    if (!input)
        return;
    for (int i = 0; i < pendingCount_; ++i)
        apply(pending_[i]);
    pendingCount_ = 0;
    // Both keys share one test, so the row key and the keypad key pressed in the same frame spend
    // one shield.
    if (input->keyDown(SDL_SCANCODE_1) || input->keyDown(SDL_SCANCODE_KP_1))
        apply(Press::Shield);
    if (input->keyDown(SDL_SCANCODE_2) || input->keyDown(SDL_SCANCODE_KP_2))
        apply(Press::Health);
    if (input->keyDown(SDL_SCANCODE_3) || input->keyDown(SDL_SCANCODE_KP_3))
        apply(Press::Double);
    if (input->keyDown(SDL_SCANCODE_R))
        apply(Press::Again);
}
