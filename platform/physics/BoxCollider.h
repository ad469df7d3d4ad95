#pragma once

#include "platform/physics/Collider.h"

namespace td {

/// A box collider; `size` is the full size along the entity's local axes.
class BoxCollider : public Collider {
public:
    Vec3 size() const { return size_; }
    void setSize(Vec3 s) { set(size_, s); }

    ColliderShape shapeFor(Vec3 worldScale) const override;
    static void reflect(TypeBuilder<BoxCollider>& t);

private:
    Vec3 size_{1, 1, 1};
};

} // namespace td
