/*
 * Turns the box's local size and a world scale into the half extents its physics shape is built
 * from.
 */
#include "platform/physics/BoxCollider.h"

#include <cmath>

#include "platform/core/Reflect.h"

namespace td {

ColliderShape BoxCollider::shapeFor(Vec3 s) const {
    ColliderShape out;
    out.kind = ColliderShape::Kind::Box;
    // A mirrored scale still gives positive extents: size 2 at scale -3 gives 3.
    out.halfExtents = {std::fabs(size_.x * s.x) * 0.5f, std::fabs(size_.y * s.y) * 0.5f,
                       std::fabs(size_.z * s.z) * 0.5f};
    return out;
}

void BoxCollider::reflect(TypeBuilder<BoxCollider>& t) {
    reflectCollider(t);
    t.field("size", &BoxCollider::size_, &BoxCollider::fieldsChanged);
}

} // namespace td
