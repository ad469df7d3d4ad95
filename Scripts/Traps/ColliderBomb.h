#pragma once

#include <vector>

#include "platform/core/Registry.h"

/// The arming trigger of a bomb field: the player entering it starts every listed bomb's
/// count-down.
class ColliderBomb : public td::Component {
public:
    /// The bombs this trigger arms.
    std::vector<td::EntityRef> bombas;

    void onTriggerEnter(td::Collider& other) override;

    static void reflect(td::TypeBuilder<ColliderBomb>& t);
};
