/*
 * Turns radius, height and axis into a capsule in world units, and puts an axis outside 0 to 2
 * into words for the log.
 */
#include "platform/physics/CapsuleCollider.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Reflect.h"

namespace td {

ColliderShape CapsuleCollider::shapeFor(Vec3 s) const {
    ColliderShape out;
    out.kind = ColliderShape::Kind::Capsule;
    // Falls back to y, as the text from fieldProblem says.
    int axis = direction_ < 0 || direction_ > 2 ? 1 : direction_;
    float sc[3] = {std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)};
    // The caps stay round, so the larger cross-axis scale wins: axis 1 at scale (2, 1, 3) takes 3,
    // radius 0.5 becomes 1.5, and height 2 is then raised to 3.
    float radial = std::max(sc[(axis + 1) % 3], sc[(axis + 2) % 3]);
    out.direction = axis;
    out.radius = std::fabs(radius_) * radial;
    // The caps never overlap: a capsule shorter than its diameter is a sphere.
    out.height = std::max(std::fabs(height_) * sc[axis], 2.0f * out.radius);
    return out;
}

const char* CapsuleCollider::fieldProblem() const {
    if (direction_ < 0 || direction_ > 2)
        return "'direction' must be 0 (x), 1 (y) or 2 (z); using 1";
    return nullptr;
}

void CapsuleCollider::reflect(TypeBuilder<CapsuleCollider>& t) {
    reflectCollider(t);
    t.field("radius", &CapsuleCollider::radius_, &CapsuleCollider::fieldsChanged)
        .field("height", &CapsuleCollider::height_, &CapsuleCollider::fieldsChanged)
        .field("direction", &CapsuleCollider::direction_, &CapsuleCollider::fieldsChanged);
}

} // namespace td
