#pragma once

#include "platform/physics/Collider.h"

namespace td {

/// A sphere collider; a non-uniform scale takes its largest axis.
class SphereCollider : public Collider {
public:
    float radius = 0.5f;

    ColliderShape shapeFor(Vec3 worldScale) const override;
    static void reflect(TypeBuilder<SphereCollider>& t);
};

} // namespace td
