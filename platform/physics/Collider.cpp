/*
 * Carries a collider's enabling, disabling and field changes to the physics world, and finds the
 * body it belongs to.
 */
#include "platform/physics/Collider.h"

#include "platform/core/World.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"

namespace td {

Rigidbody* Collider::attachedRigidbody() const {
    // Starts at the collider's own entity, so a body there wins over a parent's.
    for (const Entity* e = &entity(); e; e = e->parent())
        for (auto& c : e->components())
            if (auto* rb = dynamic_cast<Rigidbody*>(c.get()); rb && rb->isActiveAndEnabled())
                return rb;
    return nullptr;
}

void Collider::fieldsChanged() {
    // Null while unregistered: the new value is just stored, and read when the collider is bound.
    if (physics_)
        physics_->colliderChanged(*this);
}

void Collider::onEnable() {
    if (auto* pw = world().service<PhysicsWorld>())
        pw->addCollider(*this);
}

void Collider::onDisable() {
    if (physics_)
        physics_->removeCollider(*this);
}

} // namespace td
