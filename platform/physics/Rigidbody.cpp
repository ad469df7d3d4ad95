/*
 * Lets a body's velocities be read and set whether or not it is being simulated. While physics_ is
 * null the component's own fields hold them; once it is set, reads come from the physics world and
 * writes go to both. Enabling asks the world's PhysicsWorld to take the body in, and disabling
 * asks it to let go.
 */
#include "platform/physics/Rigidbody.h"

#include <algorithm>

#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/physics/PhysicsWorld.h"

namespace td {

namespace {
// Bullet treats a zero mass as static; a body is never lighter than this.
constexpr float kMinMass = 1e-4f;
} // namespace

Vec3 Rigidbody::interpolatedPosition() const {
    return physics_ ? physics_->interpolatedPosition(*this) : transform().position();
}

Vec3 Rigidbody::velocity() const {
    return physics_ ? physics_->bodyVelocity(*this) : velocity_;
}

void Rigidbody::setVelocity(Vec3 v) {
    velocity_ = v;
    if (physics_)
        physics_->setBodyVelocity(*this, v);
}

Vec3 Rigidbody::angularVelocity() const {
    return physics_ ? physics_->bodyAngularVelocity(*this) : angularVelocity_;
}

void Rigidbody::setAngularVelocity(Vec3 w) {
    angularVelocity_ = w;
    if (physics_)
        physics_->setBodyAngularVelocity(*this, w);
}

void Rigidbody::addForce(Vec3 force, ForceMode mode) {
    if (isKinematic)
        return;
    // The floor keeps the impulse division finite when mass is zero or negative.
    float m = std::max(mass, kMinMass);
    switch (mode) {
    case ForceMode::Force:
        pendingForce_ += force;
        break;
    case ForceMode::Acceleration:
        // Stored as a force so both continuous modes share one sum: acceleration 3 on mass 2 adds
        // 6.
        pendingForce_ += force * m;
        break;
    case ForceMode::Impulse:
        // Builds on velocity(), since velocity_ can be stale during simulation.
        setVelocity(velocity() + force / m);
        break;
    case ForceMode::VelocityChange:
        setVelocity(velocity() + force);
        break;
    }
}

void Rigidbody::onEnable() {
    if (auto* pw = world().service<PhysicsWorld>())
        pw->addBody(*this);
}

void Rigidbody::onDisable() {
    if (physics_)
        physics_->removeBody(*this);
}

void Rigidbody::reflect(TypeBuilder<Rigidbody>& t) {
    t.field("mass", &Rigidbody::mass)
        .field("useGravity", &Rigidbody::useGravity)
        .field("isKinematic", &Rigidbody::isKinematic)
        .field("drag", &Rigidbody::drag)
        .field("angularDrag", &Rigidbody::angularDrag)
        .field("freezeRotationX", &Rigidbody::freezeRotationX)
        .field("freezeRotationY", &Rigidbody::freezeRotationY)
        .field("freezeRotationZ", &Rigidbody::freezeRotationZ);
}

} // namespace td
