#pragma once

#include <utility>

#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/core/Registry.h"

namespace td {

class PhysicsWorld;

/// How `Rigidbody::addForce` acts.
enum class ForceMode {
    /// A continuous force (newtons): integrated over the next physics step, divided by the mass.
    Force,
    /// An instant change of momentum: the velocity changes by force / mass at once.
    Impulse,
    /// An instant change of velocity, ignoring the mass.
    VelocityChange,
    /// A continuous acceleration over the next physics step, ignoring the mass.
    Acceleration,
};

template <> struct EnumNames<ForceMode> {
    static constexpr std::pair<ForceMode, const char*> items[] = {
        {ForceMode::Force, "Force"},
        {ForceMode::Impulse, "Impulse"},
        {ForceMode::VelocityChange, "VelocityChange"},
        {ForceMode::Acceleration, "Acceleration"},
    };
};

/// A simulated body. Dynamic bodies move under gravity, forces and contacts and carry their
/// entity with them; kinematic ones follow their transform and push dynamic bodies aside. The
/// colliders on the entity and its descendants (down to another rigid body) make its shape.
class Rigidbody : public Component {
public:
    float mass = 1.0f;
    bool useGravity = true;
    bool isKinematic = false;
    /// Linear damping per second (0: none).
    float drag = 0.0f;
    /// Angular damping per second.
    float angularDrag = 0.05f;
    /// Locks rotation about the world axes.
    bool freezeRotationX = false;
    bool freezeRotationY = false;
    bool freezeRotationZ = false;

    /// Linear velocity in world units per second.
    Vec3 velocity() const;
    void setVelocity(Vec3 v);
    /// Angular velocity in radians per second about the world axes.
    Vec3 angularVelocity() const;
    void setAngularVelocity(Vec3 w);
    /// Adds a force through the centre of mass; see ForceMode. Kinematic bodies ignore forces.
    void addForce(Vec3 force, ForceMode mode = ForceMode::Force);
    /// Continuous force (mass applied) that the next physics step will integrate.
    Vec3 pendingForce() const { return pendingForce_; }
    /// True while the body takes part in the simulation.
    bool inPhysicsWorld() const { return physics_ != nullptr; }
    /// Where this frame draws the entity: between its last two physics states (see
    /// `PhysicsWorld::interpolatedPosition`). Game rules read `transform()` instead.
    Vec3 interpolatedPosition() const;

    void onEnable() override;
    void onDisable() override;
    static void reflect(TypeBuilder<Rigidbody>& t);

private:
    friend class PhysicsWorld;
    PhysicsWorld* physics_ = nullptr;
    int slot_ = -1;
    // Kept while the body is outside the simulation (and handed to it on entry).
    Vec3 velocity_;
    Vec3 angularVelocity_;
    Vec3 pendingForce_;
};

} // namespace td
