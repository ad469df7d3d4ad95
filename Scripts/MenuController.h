#pragma once

#include "platform/core/Registry.h"

/// Toggles the pause panel with the escape key (the phone's back button) and pauses or resumes
/// game time with it. While the game-over panel is up the key does nothing.
class MenuController : public td::Component {
public:
    /// The panel the escape key shows and hides.
    td::EntityRef menuPanel;
    /// The game-over panel (optional): escape is ignored while it is shown.
    td::EntityRef gameOverPanel;

    void update() override;

    static void reflect(td::TypeBuilder<MenuController>& t);
};
