/*
 * Scales the sphere's radius into world units and reflects it as a field.
 */
#include "platform/physics/SphereCollider.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Reflect.h"

namespace td {

ColliderShape SphereCollider::shapeFor(Vec3 s) const {
    ColliderShape out;
    out.kind = ColliderShape::Kind::Sphere;
    // Absolute values keep mirrored scales positive: radius 0.5 at scale (1, -3, 2) gives 1.5.
    out.radius = std::fabs(radius_) * std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
    return out;
}

void SphereCollider::reflect(TypeBuilder<SphereCollider>& t) {
    reflectCollider(t);
    t.field("radius", &SphereCollider::radius_, &SphereCollider::fieldsChanged);
}

} // namespace td
