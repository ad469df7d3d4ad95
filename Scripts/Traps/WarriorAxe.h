#pragma once

#include "platform/core/Registry.h"

/// A blade that hurts: one point of damage every time a solid contact with the player begins,
/// whatever the blade is doing.
class WarriorAxe : public td::Component {
public:
    void onCollisionEnter(const td::Collision& collision) override;

    static void reflect(td::TypeBuilder<WarriorAxe>&) {}
};
