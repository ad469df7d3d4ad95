#pragma once

#include <vector>

#include "platform/core/Registry.h"

/// The defuse button of a bomb field: the player touching it stops every listed bomb.
class ButtonBomb : public td::Component {
public:
    /// The bombs this button stops.
    std::vector<td::EntityRef> bombas;

    void onCollisionEnter(const td::Collision& collision) override;

    static void reflect(td::TypeBuilder<ButtonBomb>& t);
};
