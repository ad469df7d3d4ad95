#pragma once

#include <limits>

#include "platform/core/Registry.h"

namespace td {
class Rigidbody;
}

/// Keeps its camera behind and above the running character, looking along the run (+x).
class CameraFollow : public td::Component {
public:
    /// What the camera follows; replaced at start by the entity tagged "Player" when there is one.
    td::EntityRef target;
    /// How far behind the target the camera sits, along -x.
    float distance = 10;
    /// How far above the target the camera sits, along +y.
    float height = 5;
    /// Downward tilt in degrees.
    float rotationX = 0;

    void start() override;
    void lateUpdate() override;

    static void reflect(td::TypeBuilder<CameraFollow>& t);

private:
    // The target's body as last looked for, with the target and the entity tree then.
    const td::Rigidbody* body_ = nullptr;
    const td::Entity* bodyOf_ = nullptr;
    uint64_t bodyAt_ = ~uint64_t{0};
    // The turn worked out for `rotationX`.
    float turnFor_ = std::numeric_limits<float>::quiet_NaN();
    td::Quat turn_;
};
