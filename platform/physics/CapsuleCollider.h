#pragma once

#include "platform/physics/Collider.h"

namespace td {

/// A capsule collider: `height` is the full length with both end caps, along the local axis
/// `direction` (0 = x, 1 = y, 2 = z).
class CapsuleCollider : public Collider {
public:
    float radius() const { return radius_; }
    void setRadius(float r) { set(radius_, r); }
    float height() const { return height_; }
    void setHeight(float h) { set(height_, h); }
    int direction() const { return direction_; }
    void setDirection(int d) { set(direction_, d); }

    ColliderShape shapeFor(Vec3 worldScale) const override;
    const char* fieldProblem() const override;
    static void reflect(TypeBuilder<CapsuleCollider>& t);

private:
    float radius_ = 0.5f;
    float height_ = 2.0f;
    int direction_ = 1;
};

} // namespace td
