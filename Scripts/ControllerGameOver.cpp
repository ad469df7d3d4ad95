/*
 * Button actions that work on two shared things, the world's time scale and the menuPause panel.
 * Pause and resume set the scale before they look up the panel, so an unset panel is reported but
 * time still stops or runs again. Restart and MainMenu set the scale back to 1 before they load a
 * scene.
 */
#include "Scripts/ControllerGameOver.h"

#include "Scripts/SceneRefs.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"

void ControllerGameOver::Pause() {
    world().setTimeScale(0);
    if (td::Entity* e = menuPause.get())
        e->setActive(true);
    else
        reportMissing(*this, "menuPause");
}

void ControllerGameOver::resume() {
    world().setTimeScale(1);
    if (td::Entity* e = menuPause.get())
        e->setActive(false);
    else
        reportMissing(*this, "menuPause");
}

void ControllerGameOver::Restart() {
    // The time scale outlives scene loads, so the new run must not start frozen.
    world().setTimeScale(1);
    world().loadScene(world().activeSceneName());
}

void ControllerGameOver::MainMenu() {
    // Needed for the same reason as in Restart: a paused run would otherwise hand a scale of 0 to
    // the menu.
    world().setTimeScale(1);
    world().loadScene(0);
}

void ControllerGameOver::Exit() {
    world().quit();
}

void ControllerGameOver::reflect(td::TypeBuilder<ControllerGameOver>& t) {
    t.field("menuPause", &ControllerGameOver::menuPause)
        .method("Pause", &ControllerGameOver::Pause)
        .method("resume", &ControllerGameOver::resume)
        .method("Restart", &ControllerGameOver::Restart)
        .method("MainMenu", &ControllerGameOver::MainMenu)
        .method("Exit", &ControllerGameOver::Exit);
}
