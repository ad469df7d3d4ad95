#pragma once

#include "platform/core/Registry.h"

/// Toggles the pause panel with the escape key (the phone's back button) and pauses or resumes
/// game time with it.
class MenuController : public td::Component {
public:
    /// The panel the escape key shows and hides.
    td::EntityRef menuPanel;

    void update() override;

    static void reflect(td::TypeBuilder<MenuController>& t);
};
