#pragma once

#include "platform/physics/Collider.h"

namespace td {

/// A sphere collider; a non-uniform scale takes its largest axis.
class SphereCollider : public Collider {
public:
    float radius() const { return radius_; }
    void setRadius(float r) { set(radius_, r); }

    ColliderShape shapeFor(Vec3 worldScale) const override;
    static void reflect(TypeBuilder<SphereCollider>& t);

private:
    float radius_ = 0.5f;
};

} // namespace td
