/*
 * Switches between the home window and three others by pairing entity activation with a scale
 * tween. Opening hides home first and then grows the window; closing shrinks the window, and only
 * the completion deactivates it and brings home back. Between those two moments the window is
 * still active, so `closing_` marks it as on its way out. Back presses come from the input
 * service's escape state or from an SDL event hook that sets a flag, and update() turns either
 * into a close.
 */
#include "Scripts/Settings/MovePanels.h"

#include "Scripts/SceneRefs.h"
#include "Scripts/Settings/FitBelowBanner.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/input/Input.h"
#include "platform/tween/Tween.h"

void MovePanels::openWindow(const td::EntityRef& window, const char* field) {
    td::Entity* w = window.get();
    // Checked before home is hidden, so an unassigned window leaves the home window on screen.
    if (!w) {
        reportMissing(*this, field);
        return;
    }
    if (td::Entity* home = homeWindow.get())
        home->setActive(false);
    else
        reportMissing(*this, "homeWindow");
    w->setActive(true);
    // A window reopened while it shrinks is no longer closing; with the mark left in place,
    // update() would skip it on the next back press.
    if (closing_.get() == w)
        closing_.reset();
    // A window kept clear of the advert banner may open smaller on a short screen.
    float s = 1;
    if (auto* fit = w->getComponent<FitBelowBanner>())
        s = fit->openScale();
    // Real time: the menu must animate even if something left the game paused.
    if (auto* tw = world().service<td::Tweener>())
        tw->scale(*w, {s, s, s}, kAnimationSeconds, td::Ease::OutBack, {}, true);
    else
        w->transform().setLocalScale({s, s, s});
}

void MovePanels::closeWindow(const td::EntityRef& window, const char* field) {
    td::Entity* w = window.get();
    if (!w) {
        reportMissing(*this, field);
        return;
    }
    // Handles, not `this`: the completion may come after the menu scene changed.
    td::EntityRef closing = w;
    td::EntityRef home = homeWindow;
    // Set before the animation starts, because without a tweener done() runs inside this call and
    // has to find the mark to clear it.
    closing_ = w;
    td::Ref<MovePanels> self = this;
    auto done = [closing, home, self] {
        if (td::Entity* c = closing.get())
            c->setActive(false);
        if (td::Entity* h = home.get())
            h->setActive(true);
        // Another window may have begun to close in the meantime, so only this window's own mark
        // is cleared.
        if (MovePanels* p = self.get(); p && p->closing_ == closing)
            p->closing_.reset();
    };
    if (auto* tw = world().service<td::Tweener>()) {
        tw->scale(*w, {0, 0, 0}, kAnimationSeconds, td::Ease::InBack, done, true);
    } else {
        w->transform().setLocalScale({0, 0, 0});
        done();
    }
}

void MovePanels::OpenShopWindow() {
    openWindow(shopWindow, "shopWindow");
}
void MovePanels::CloseShopWindow() {
    closeWindow(shopWindow, "shopWindow");
}
void MovePanels::OpenSettingsWindow() {
    openWindow(settingsWindow, "settingsWindow");
}
void MovePanels::CloseSettingsWindow() {
    closeWindow(settingsWindow, "settingsWindow");
}
void MovePanels::OpenCreditsWindow() {
    openWindow(creditsWindow, "creditsWindow");
}
void MovePanels::CloseCreditsWindow() {
    closeWindow(creditsWindow, "creditsWindow");
}

void MovePanels::onEnable() {
    // The start button loads the run: its files are parsed while the menu idles.
    world().prepareScene(1);
    auto* input = world().service<td::Input>();
    if (!input)
        return;
    // The controller's east button (B) is "back" on a menu, as Escape is; in the run it stays
    // free, so it is heard here rather than made an escape press for everyone.
    backHook_ = input->sdlEvents().add([this, input](const SDL_Event& e) {
        // The hook only records the press; update() acts on it. A press made while game input is
        // held is ignored.
        if (e.type == SDL_CONTROLLERBUTTONDOWN && e.cbutton.button == SDL_CONTROLLER_BUTTON_B &&
            !input->gameInputHeld())
            backPressed_ = true;
    });
}

void MovePanels::onDisable() {
    // The hook captures `this`, so it must not outlive the enabled component. Zero stands for no
    // hook, as when onEnable() found no input service.
    if (auto* input = world().service<td::Input>(); input && backHook_)
        input->sdlEvents().remove(backHook_);
    backHook_ = 0;
    // A press not yet handled is dropped, so it cannot close a window after the component is
    // enabled again.
    backPressed_ = false;
}

void MovePanels::update() {
    auto* input = world().service<td::Input>();
    // Taken and cleared before any return, so a press counts for one update only, even when no
    // window is open.
    const bool back = backPressed_;
    backPressed_ = false;
    if (!input || !(input->escapePressed() || back))
        return;
    struct Open {
        td::EntityRef* window;
        const char* field;
    } windows[] = {{&shopWindow, "shopWindow"},
                   {&settingsWindow, "settingsWindow"},
                   {&creditsWindow, "creditsWindow"}};
    // At most one window closes per press, the first active one in this order. A window already
    // shrinking is passed over, so its animation is not restarted.
    for (const Open& o : windows) {
        td::Entity* w = o.window->get();
        if (w && w->activeSelf() && closing_.get() != w) {
            closeWindow(*o.window, o.field);
            return;
        }
    }
}

void MovePanels::StartGame() {
    // The same index that onEnable() prepares; change both together.
    world().loadScene(1);
}

void MovePanels::ExitGame() {
    world().quit();
}

void MovePanels::reflect(td::TypeBuilder<MovePanels>& t) {
    t.field("shopWindow", &MovePanels::shopWindow)
        .field("homeWindow", &MovePanels::homeWindow)
        .field("settingsWindow", &MovePanels::settingsWindow)
        .field("creditsWindow", &MovePanels::creditsWindow)
        .method("OpenShopWindow", &MovePanels::OpenShopWindow)
        .method("CloseShopWindow", &MovePanels::CloseShopWindow)
        .method("OpenSettingsWindow", &MovePanels::OpenSettingsWindow)
        .method("CloseSettingsWindow", &MovePanels::CloseSettingsWindow)
        .method("OpenCreditsWindow", &MovePanels::OpenCreditsWindow)
        .method("CloseCreditsWindow", &MovePanels::CloseCreditsWindow)
        .method("StartGame", &MovePanels::StartGame)
        .method("ExitGame", &MovePanels::ExitGame);
}
