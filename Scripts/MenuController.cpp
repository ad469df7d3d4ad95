#include "Scripts/MenuController.h"

#include "Scripts/SceneRefs.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/input/Input.h"

void MenuController::update() {
    // Runs while paused too: frame callbacks go on at time scale 0, only game time stops.
    auto* input = world().service<td::Input>();
    if (!input || !input->escapePressed())
        return;
    // The run is over: pausing behind the game-over panel would freeze it with no way back but
    // the panel's own buttons, which stay the only way on.
    if (td::Entity* over = gameOverPanel.get(); over && over->activeInHierarchy())
        return;
    td::Entity* panel = menuPanel.get();
    if (!panel) {
        reportMissing(*this, "menuPanel");
        return;
    }
    panel->setActive(!panel->activeSelf());
    world().setTimeScale(panel->activeSelf() ? 0.0f : 1.0f);
}

void MenuController::reflect(td::TypeBuilder<MenuController>& t) {
    t.field("menuPanel", &MenuController::menuPanel)
        .field("gameOverPanel", &MenuController::gameOverPanel);
}
