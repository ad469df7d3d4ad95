#pragma once

#include "platform/core/Registry.h"

/// A physical box that hurts the player by one point at every new contact; the ground it
/// lands on is left alone.
class Box : public td::Component {
public:
    void onCollisionEnter(const td::Collision& collision) override;

    static void reflect(td::TypeBuilder<Box>&) {}
};
