#pragma once

#include <vector>

#include "platform/core/Registry.h"

/// A spinning spike that wanders between target points, keeping its own height.
class Spike2Controller : public td::Component {
public:
    /// The points it wanders between; at least one.
    std::vector<td::EntityRef> targetPoints;
    /// Speed in world units per second.
    float movementSpeed = 5;
    /// Spin in degrees per second about its own z axis.
    float rotationSpeed = 60;
    /// The point it is heading for.
    td::EntityRef currentTarget;

    void start() override;
    void update() override;
    void onCollisionEnter(const td::Collision& collision) override;

    static void reflect(td::TypeBuilder<Spike2Controller>& t);

private:
    void ChooseRandomTarget();
};
