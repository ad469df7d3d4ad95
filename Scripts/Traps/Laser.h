#pragma once

#include "platform/core/Registry.h"

/// A laser beam: one point of damage to the player on entering it (or when it switches on
/// around them). Staying inside does no more.
class Laser : public td::Component {
public:
    void onTriggerEnter(td::Collider& other) override;

    static void reflect(td::TypeBuilder<Laser>&) {}
};
