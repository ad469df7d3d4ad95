#pragma once

#include <cstdint>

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
    void setLocalPosition(Vec3 p) {
        localPos_ = p;
        touch();
    }
    Quat localRotation() const { return localRot_; }
    void setLocalRotation(Quat q) {
        localRot_ = q.normalized();
        touch();
    }
    Vec3 localScale() const { return localScale_; }
    void setLocalScale(Vec3 s) {
        localScale_ = s;
        touch();
    }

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

    /// Change stamps, so that a system can tell cheaply whether a world pose may have moved
    /// since it last read it. Every change of local values or of the parent takes a fresh
    /// stamp from one counter that only grows.
    /// The newest stamp on this transform and its ancestors: no greater than a `lastStamp()`
    /// read earlier means the world pose, rotation and scale are as they were then.
    uint64_t worldStamp() const;
    /// The newest stamp handed out so far.
    static uint64_t lastStamp() { return counter_; }

    /// Following changes without looking: a system that keeps copies of world poses (the
    /// physics world) marks the transforms it reads with `watch`, which marks every ancestor
    /// too. A marked transform that changes is then listed once in its world's
    /// `World::takeMovedTransforms`; what is below it moved with it.
    void watch();
    /// True while this transform or one below it is marked.
    bool watched() const { return watched_; }
    /// Drops the mark, for the watcher that found nothing of its own at or below it.
    void unwatch() { watched_ = false; }
    /// The watcher's own number for this transform, -1 until it sets one.
    int watchTag() const { return watchTag_; }
    void setWatchTag(int tag) { watchTag_ = tag; }

private:
    friend class Entity;
    friend class World;
    void touch() {
        stamp_ = ++counter_;
        if (watched_ && !listed_)
            list();
    }
    void list();
    const Mat4& world() const;
    // Transforms live on the game thread only.
    static inline uint64_t counter_ = 0;
    Entity& owner_;
    uint64_t stamp_ = ++counter_;
    bool watched_ = false;
    bool listed_ = false;
    int watchTag_ = -1;
    Vec3 localPos_{};
    Quat localRot_{};
    Vec3 localScale_{1, 1, 1};
    // World matrix and rotation as last worked out, and the newest stamp handed out then:
    // they hold while nothing on the chain has taken a newer one.
    mutable uint64_t worldAt_ = 0;
    mutable uint64_t rotationAt_ = 0;
    mutable Mat4 world_;
    mutable Quat rotation_;
};

} // namespace td
