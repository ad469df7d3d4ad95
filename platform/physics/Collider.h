#pragma once

#include <cstdint>

#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/core/Registry.h"

namespace td {

class Rigidbody;
class PhysicsWorld;

/// What a solid-contact callback learns about the other party.
struct Collision {
    /// The other party's collider.
    Collider* collider = nullptr;
    /// The entity carrying the other party's rigid body, else the other collider's entity.
    Entity* entity = nullptr;
    /// The other party's rigid body, or null when it is a static collider.
    Rigidbody* rigidbody = nullptr;
    /// A contact point in world space.
    Vec3 point;
    /// Unit contact normal, pointing from the other party toward the receiver.
    Vec3 normal;
    /// The other party's velocity minus the receiver's, as they were before the step.
    Vec3 relativeVelocity;
};

/// A collider's shape in world units, with the entity's world scale applied.
struct ColliderShape {
    enum class Kind : uint8_t { Box, Sphere, Capsule };
    Kind kind = Kind::Box;
    Vec3 halfExtents;
    float radius = 0;
    /// Capsule: full height, end caps included.
    float height = 0;
    /// Capsule axis: 0 = x, 1 = y, 2 = z.
    int direction = 1;
    bool operator==(const ColliderShape&) const = default;
};

/// Base of every collider: a solid shape, or a trigger volume when `isTrigger` is set. A collider
/// belongs to the rigid body on its entity or the nearest ancestor; without one it is static,
/// yet it follows its transform when code moves it.
///
/// Fields are set through setters so that the physics world hears of each change: it looks
/// only at colliders that changed or moved since its last step.
class Collider : public Component {
public:
    bool isTrigger() const { return isTrigger_; }
    void setTrigger(bool on) { set(isTrigger_, on); }
    /// Centre of the shape in the entity's local space (scaled with the entity).
    Vec3 center() const { return center_; }
    void setCenter(Vec3 c) { set(center_, c); }
    /// Surface friction; a contact's friction is the product of both sides' (0 on either side:
    /// they slide freely). A body with several colliders takes the lowest of theirs.
    float friction() const { return friction_; }
    void setFriction(float f) { set(friction_, f); }

    /// The enabled rigid body on this entity or the nearest ancestor, or null.
    Rigidbody* attachedRigidbody() const;
    /// The shape for an entity whose world scale is `worldScale`.
    virtual ColliderShape shapeFor(Vec3 worldScale) const = 0;
    /// True while the collider takes part in the simulation.
    bool inPhysicsWorld() const { return physics_ != nullptr; }
    /// What is wrong with the collider's fields, or null when they are fine.
    virtual const char* fieldProblem() const { return nullptr; }

    void onEnable() override;
    void onDisable() override;

protected:
    template <class T> static void reflectCollider(TypeBuilder<T>& t) {
        t.field("isTrigger", &Collider::isTrigger_, &Collider::fieldsChanged)
            .field("center", &Collider::center_, &Collider::fieldsChanged)
            .field("friction", &Collider::friction_, &Collider::fieldsChanged);
    }
    template <class F> void set(F& field, const F& value) {
        field = value;
        fieldsChanged();
    }
    /// Tells the physics world that a field of this collider changed.
    void fieldsChanged();

private:
    friend class PhysicsWorld;
    bool isTrigger_ = false;
    Vec3 center_;
    float friction_ = 0.5f;
    PhysicsWorld* physics_ = nullptr;
    int slot_ = -1;
};

} // namespace td
