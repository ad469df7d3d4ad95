#pragma once

#include "platform/core/Registry.h"

/// Removes its entity `seconds` of game time after each activation: explosions and other
/// one-off effects clear themselves away once they have played.
class Lifetime : public td::Component {
public:
    /// Seconds of game time the entity lives after it is activated.
    float seconds = 1.5f;

    void onEnable() override;

    static void reflect(td::TypeBuilder<Lifetime>& t);

private:
    td::Routine Expire();
};
