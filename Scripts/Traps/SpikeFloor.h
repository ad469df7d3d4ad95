#pragma once

#include "platform/core/Registry.h"

/// A fixed spike floor: one point of damage to the player whenever a solid contact or a
/// trigger entry with it begins.
class SpikeFloor : public td::Component {
public:
    void onCollisionEnter(const td::Collision& collision) override;
    void onTriggerEnter(td::Collider& other) override;

    static void reflect(td::TypeBuilder<SpikeFloor>&) {}
};
