#pragma once

#include "platform/core/Registry.h"

/// The pause and game-over panels' buttons: pause, resume, restart, main menu, quit.
class ControllerGameOver : public td::Component {
public:
    /// The pause panel.
    td::EntityRef menuPause;

    /// Freezes game time and shows the pause panel.
    void Pause();
    /// Restores game time and hides the pause panel.
    void resume();
    /// Starts the run over by reloading the active scene.
    void Restart();
    /// Leaves for the main menu (build index 0).
    void MainMenu();
    /// Quits the application.
    void Exit();

    static void reflect(td::TypeBuilder<ControllerGameOver>& t);
};
