#pragma once

#include "platform/core/Registry.h"
#include "platform/input/ActionRef.h"

/// An on-screen button that fires an input action (jump, attack) the moment a finger lands on
/// it, the way a key would. Shown only on touch platforms unless told otherwise.
class TouchActionButton : public td::Component {
public:
    /// The action fired on each press.
    td::ActionRef action;
    /// Hide the button where there is no touch screen.
    bool touchOnly = true;

    void start() override;
    void update() override;
    void onEnable() override;
    void onDisable() override;

    static void reflect(td::TypeBuilder<TouchActionButton>& t);

private:
    void fire();
    int clickedHandler_ = 0;
    bool firedForPress_ = false;
};
