#pragma once

#include "platform/core/Math.h"

namespace td {

class Entity;

enum class Space { Self, World };

/// Position, rotation and scale of an entity, relative to its parent. World values are worked
/// out from the parent chain when asked for.
class Transform {
public:
    explicit Transform(Entity& owner) : owner_(owner) {}

    /// The entity this transform belongs to.
    Entity& entity() const { return owner_; }

    Vec3 localPosition() const { return localPos_; }
    void setLocalPosition(Vec3 p) { localPos_ = p; }
    Quat localRotation() const { return localRot_; }
    void setLocalRotation(Quat q) { localRot_ = q.normalized(); }
    Vec3 localScale() const { return localScale_; }
    void setLocalScale(Vec3 s) { localScale_ = s; }

    /// World position.
    Vec3 position() const;
    void setPosition(Vec3 p);
    /// World rotation.
    Quat rotation() const;
    void setRotation(Quat q);
    /// World Euler angles in degrees, each in [0, 360).
    Vec3 eulerAngles() const { return rotation().eulerAngles(); }
    void setEulerAngles(Vec3 deg) { setRotation(Quat::euler(deg)); }
    Vec3 localEulerAngles() const { return localRot_.eulerAngles(); }
    void setLocalEulerAngles(Vec3 deg) { setLocalRotation(Quat::euler(deg)); }
    /// Product of the scales up the parent chain (ignores rotation skew).
    Vec3 lossyScale() const;

    /// Unit axes of the world rotation.
    Vec3 forward() const { return rotation() * Vec3::forward(); }
    Vec3 up() const { return rotation() * Vec3::up(); }
    Vec3 right() const { return rotation() * Vec3::right(); }

    /// Rotates by Euler angles (degrees) about the own axes (Self) or the world axes (World).
    void rotate(Vec3 eulerDeg, Space space = Space::Self);
    /// Rotates by `degrees` about `axis`, given in own or world space.
    void rotate(Vec3 axis, float degrees, Space space);
    /// Moves by `delta` in own or world space.
    void translate(Vec3 delta, Space space = Space::Self);

    /// Local-to-world matrix.
    Mat4 localToWorld() const;
    Vec3 transformPoint(Vec3 p) const;
    Vec3 inverseTransformPoint(Vec3 p) const;
    Vec3 transformDirection(Vec3 d) const { return rotation() * d; }

private:
    friend class Entity;
    friend class World;
    Entity& owner_;
    Vec3 localPos_{};
    Quat localRot_{};
    Vec3 localScale_{1, 1, 1};
};

} // namespace td
