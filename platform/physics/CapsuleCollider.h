#pragma once

#include "platform/physics/Collider.h"

namespace td {

/// A capsule collider: `height` is the full length with both end caps, along the local axis
/// `direction` (0 = x, 1 = y, 2 = z).
class CapsuleCollider : public Collider {
public:
    float radius = 0.5f;
    float height = 2.0f;
    int direction = 1;

    ColliderShape shapeFor(Vec3 worldScale) const override;
    const char* fieldProblem() const override;
    static void reflect(TypeBuilder<CapsuleCollider>& t);
};

} // namespace td
