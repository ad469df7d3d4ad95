#pragma once

#include "platform/core/Registry.h"

/// A wall of fog that advances along its own x axis without end and takes six points from the
/// player at every contact or entry.
class Neblina : public td::Component {
public:
    /// Advance in units per second.
    float speed = 5;

    void update() override;
    void onCollisionEnter(const td::Collision& collision) override;
    void onTriggerEnter(td::Collider& other) override;

    static void reflect(td::TypeBuilder<Neblina>& t);
};
