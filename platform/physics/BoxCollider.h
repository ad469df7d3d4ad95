#pragma once

#include "platform/physics/Collider.h"

namespace td {

/// A box collider; `size` is the full size along the entity's local axes.
class BoxCollider : public Collider {
public:
    Vec3 size{1, 1, 1};

    ColliderShape shapeFor(Vec3 worldScale) const override;
    static void reflect(TypeBuilder<BoxCollider>& t);
};

} // namespace td
