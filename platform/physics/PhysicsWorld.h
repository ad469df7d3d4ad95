#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Ref.h"
#include "platform/core/World.h"

namespace td {

class Collider;
class Rigidbody;

/// The nearest hit of a ray.
struct RaycastHit {
    Collider* collider = nullptr;
    Vec3 point;
    Vec3 normal;
    float distance = 0;
};

/// A collider as `PhysicsWorld::overlapAabb` found it: its solid in world space, exactly as the
/// simulation holds it, so that more questions about it need no further query.
struct ColliderSolid {
    enum class Kind : uint8_t { Box, Sphere, Capsule };
    Collider* collider = nullptr;
    Kind kind = Kind::Box;
    /// Centre of the box or sphere, or the middle of the capsule's axis.
    Vec3 center;
    /// Box: its unit axes. Capsule: `axes[0]` is the unit direction of its axis.
    Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    /// Box half extents.
    Vec3 half;
    /// Sphere and capsule radius; capsule: the distance from its middle to either cap's centre.
    float radius = 0, halfLength = 0;
    /// Tight world bounds.
    Vec3 min, max;
    /// True when the solid touches the axis-aligned box [lo, hi] (touching counts).
    bool overlaps(Vec3 lo, Vec3 hi) const;
};

/// The 3D physics world (Bullet underneath). Rigid bodies and colliders enter it when they are
/// enabled and leave it at once when they are disabled, deactivated or destroyed. Each physics
/// step syncs moved transforms into the simulation, steps it, writes dynamic bodies back to
/// their entities and then delivers solid-contact-begin, trigger-enter, trigger-stay and
/// trigger-exit callbacks, collected during the step.
class PhysicsWorld : public Service {
public:
    PhysicsWorld();
    ~PhysicsWorld() override;
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    /// Acceleration of bodies with `useGravity`, read at every step.
    Vec3 gravity{0, -9.81f, 0};

    /// Lets colliders on layers a and b touch (true) or pass through each other (false).
    void setLayerCollision(int a, int b, bool collide);
    /// Whether layers a and b touch (true for every pair until changed).
    bool layersCollide(int a, int b) const;
    /// Records the 2D physics world's layer-collision switch; there is no 2D simulation.
    void ignoreLayerCollision2D(int a, int b, bool ignore);
    bool isLayerCollision2DIgnored(int a, int b) const;

    /// Replaces `out` with the colliders on layers in `mask` that overlap the oriented box.
    /// Trigger volumes count unless `hitTriggers` is false. Each collider appears once.
    void overlapBox(Vec3 center, Vec3 halfExtents, Quat rotation, LayerMask mask,
                    std::vector<Collider*>& out, bool hitTriggers = true);
    /// Replaces `out` with the colliders on layers in `mask` whose solids touch the axis-aligned
    /// box [lo, hi], each with its solid, in the order `overlapBox` would list them. It tests
    /// the shapes itself instead of running Bullet's contact tests: for a caller that asks many
    /// small questions about one neighbourhood every frame, one wide query and then
    /// `ColliderSolid::overlaps` on what it found.
    void overlapAabb(Vec3 lo, Vec3 hi, LayerMask mask, std::vector<ColliderSolid>& out,
                     bool hitTriggers = true);
    /// The nearest collider on a layer in `mask` that the ray meets within `maxDistance`.
    bool raycast(Vec3 origin, Vec3 direction, float maxDistance, RaycastHit& hit,
                 LayerMask mask = LayerMask{~0u}, bool hitTriggers = true);

    /// Makes the memory ahead for the colliders and rigid bodies below `roots` (live or not)
    /// joining the simulation beside everything it holds or is about to take in: Bullet's
    /// blocks for their shapes, objects and tree nodes, and room in this world's own lists.
    /// Entities like them then join later without touching the heap. The simulation is left
    /// exactly as it was.
    void rehearse(const std::vector<const Entity*>& roots);

    /// Colliders and rigid bodies in the simulation.
    int colliderCount() const;
    int bodyCount() const;

    /// Bullet walks its broadphase trees after every static collider that code moved; the
    /// walks that can change nothing are left out (on by default). Tests switch it off to
    /// compare the simulation with Bullet's own walks.
    void setSkipIdleWalks(bool skip);
    /// Walks left out so far.
    uint64_t idleWalksSkipped() const;

    Phases phases() const override {
        return {Phase::Simulate, Phase::DeliverContacts, Phase::Animate, Phase::EndOfFrame};
    }
    /// Syncs moved colliders into Bullet and steps it by `dt`; contacts are collected.
    void simulate(World& world, float dt) override;
    /// Calls the contact and trigger callbacks collected by the last step, in a stable order.
    void deliverContacts(World& world) override;
    /// One whole step: `simulate`, then `deliverContacts`.
    void physicsStep(World& world, float dt) {
        simulate(world, dt);
        deliverContacts(world);
    }
    /// Before drawing: moving bodies' entities take their pose between the last two physics
    /// states (by the world's step fraction), so that they advance every frame on screen.
    void animate(World& world, float dt) override;
    /// After drawing: the entities are back at their physics state, which game code reads.
    void endFrame(World& world) override;
    /// Where the rendered frame shows the body's entity: between its last two physics states,
    /// or where it stands when code placed it since the last step.
    Vec3 interpolatedPosition(const Rigidbody& rb) const;

private:
    friend class Collider;
    friend class Rigidbody;
    struct Impl;

    void addCollider(Collider& c);
    void removeCollider(Collider& c);
    void colliderChanged(Collider& c);
    void addBody(Rigidbody& rb);
    void removeBody(Rigidbody& rb);
    Vec3 bodyVelocity(const Rigidbody& rb) const;
    void setBodyVelocity(Rigidbody& rb, Vec3 v);
    Vec3 bodyAngularVelocity(const Rigidbody& rb) const;
    void setBodyAngularVelocity(Rigidbody& rb, Vec3 w);

    std::unique_ptr<Impl> impl_;
    uint32_t layerMatrix_[32];
    uint32_t ignored2D_[32] = {};
};

} // namespace td
