#pragma once

#include "platform/core/Registry.h"

/// A debris piece of a broken wall: one point of damage to the player entering it.
class WallParts : public td::Component {
public:
    void onTriggerEnter(td::Collider& other) override;

    static void reflect(td::TypeBuilder<WallParts>&) {}
};
