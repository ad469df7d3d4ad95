// The floor for the run frame: a bare Bullet world holding a snapshot of the run scene's
// colliders (the same shapes at the same poses, the same rigid bodies with the same mass,
// velocity, gravity and sweep against tunnelling, triggers as contact-free objects that follow
// their body) and stepped as the game steps its own. Nothing of the game is in the way: no
// entities, no transforms to sync, no contact lists, no scripts.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include <btBulletDynamicsCommon.h>

namespace physfloor {

/// A shape and where it stands: in the world for a static object, relative to its body's
/// frame for a body's child.
struct Shape {
    enum Kind { Box, Sphere, Capsule } kind = Box;
    btVector3 halfExtents{0.5f, 0.5f, 0.5f};
    float radius = 0.5f;
    float height = 1; // capsule, end caps included
    int direction = 1;
    btTransform pose = btTransform::getIdentity();
};

/// What the simulation held at one moment, copied out of the game's world.
struct Snapshot {
    struct Body {
        btTransform pose = btTransform::getIdentity();
        btVector3 velocity{0, 0, 0};
        btVector3 gravity{0, 0, 0};
        btVector3 angularFactor{1, 1, 1};
        float mass = 1;
        bool kinematic = false;
        int layer = 0;
        std::vector<Shape> shapes; // solid colliders, relative to `pose`
    };
    struct Object {
        Shape shape;   // world pose, or relative to its body's pose when it follows one
        int body = -1; // the body a trigger follows, or -1 for a static object
        bool trigger = false;
        int layer = 0;
    };
    std::vector<Body> bodies;
    std::vector<Object> objects;
    /// Which layers touch (the game's layer matrix).
    uint32_t layers[32] = {};
};

class World {
public:
    explicit World(const Snapshot& s)
        : dispatcher_(&config_), world_(&dispatcher_, &broadphase_, &solver_, &config_),
          filter_(*this) {
        world_.setGravity(btVector3(0, 0, 0));
        world_.setForceUpdateAllAabbs(false);
        world_.getPairCache()->setOverlapFilterCallback(&filter_);
        std::copy(std::begin(s.layers), std::end(s.layers), std::begin(layers_));
        for (const auto& b : s.bodies)
            addBody(b);
        for (const auto& o : s.objects)
            addObject(o);
    }
    ~World() {
        for (auto& f : followers_)
            world_.removeCollisionObject(f.object.get());
        for (auto& o : statics_)
            world_.removeCollisionObject(o.get());
        for (auto& b : bodies_)
            world_.removeRigidBody(b.get());
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    /// One physics step of `dt`, as the game takes it: triggers follow their bodies first.
    void step(float dt) {
        for (auto& f : followers_) {
            f.object->setWorldTransform(bodies_[static_cast<size_t>(f.body)]->getWorldTransform() *
                                        f.offset);
            world_.updateSingleAabb(f.object.get());
        }
        world_.stepSimulation(dt, 0, dt);
    }

    /// Contact manifolds holding points after the last step.
    int touchingPairs() {
        int n = 0;
        for (int i = 0; i < dispatcher_.getNumManifolds(); ++i)
            n += dispatcher_.getManifoldByIndexInternal(i)->getNumContacts() > 0;
        return n;
    }

private:
    struct Filter : btOverlapFilterCallback {
        World& w;
        explicit Filter(World& world) : w(world) {}
        bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
            auto* a = static_cast<const btCollisionObject*>(p0->m_clientObject);
            auto* b = static_cast<const btCollisionObject*>(p1->m_clientObject);
            // user index: owning body (-1 static); user index 2: layer.
            if (a->getUserIndex() < 0 && b->getUserIndex() < 0)
                return false;
            if (a->getUserIndex() == b->getUserIndex())
                return false;
            auto la = static_cast<unsigned>(a->getUserIndex2()),
                 lb = static_cast<unsigned>(b->getUserIndex2());
            return (w.layers_[la] >> lb) & 1u;
        }
    };
    struct Follower {
        std::unique_ptr<btCollisionObject> object;
        int body;
        btTransform offset;
    };

    static std::unique_ptr<btCollisionShape> makeShape(const Shape& s) {
        switch (s.kind) {
        case Shape::Box:
            return std::make_unique<btBoxShape>(s.halfExtents);
        case Shape::Sphere:
            return std::make_unique<btSphereShape>(s.radius);
        case Shape::Capsule: {
            float h = std::max(0.0f, s.height - 2 * s.radius);
            if (s.direction == 0)
                return std::make_unique<btCapsuleShapeX>(s.radius, h);
            if (s.direction == 2)
                return std::make_unique<btCapsuleShapeZ>(s.radius, h);
            return std::make_unique<btCapsuleShape>(s.radius, h);
        }
        }
        return std::make_unique<btSphereShape>(0.5f);
    }

    btCollisionShape* keep(std::unique_ptr<btCollisionShape> s) {
        shapes_.push_back(std::move(s));
        return shapes_.back().get();
    }

    void addBody(const Snapshot::Body& b) {
        const int index = static_cast<int>(bodies_.size());
        btCollisionShape* shape = nullptr;
        btTransform pose = b.pose;
        if (b.shapes.size() == 1) {
            shape = keep(makeShape(b.shapes[0]));
            pose = b.pose * b.shapes[0].pose;
        } else if (b.shapes.empty()) {
            shape = keep(std::make_unique<btSphereShape>(0.5f));
        } else {
            auto compound = std::make_unique<btCompoundShape>(false);
            for (const Shape& s : b.shapes)
                compound->addChildShape(s.pose, keep(makeShape(s)));
            shape = compound.get();
            shapes_.push_back(std::move(compound));
        }
        btVector3 inertia(0, 0, 0);
        const float mass = b.kinematic ? 0.0f : std::max(b.mass, 1e-4f);
        if (mass > 0)
            shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        info.m_startWorldTransform = pose;
        auto body = std::make_unique<btRigidBody>(info);
        body->setUserIndex(index);
        body->setUserIndex2(b.layer);
        body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        body->setActivationState(DISABLE_DEACTIVATION);
        if (b.kinematic)
            body->setCollisionFlags(
                (body->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                btCollisionObject::CF_KINEMATIC_OBJECT);
        body->setGravity(b.gravity);
        body->setAngularFactor(b.angularFactor);
        body->setLinearVelocity(b.velocity);
        if (!b.shapes.empty()) {
            // The game's bodies sweep against tunnelling once a step moves them further than
            // their thinnest half; so does the floor's, with the same threshold.
            btVector3 lo, hi;
            shape->getAabb(btTransform::getIdentity(), lo, hi);
            const btVector3 half = (hi - lo) * 0.5f;
            const float reach = std::max(std::min({half.x(), half.y(), half.z()}), 1e-3f);
            body->setCcdMotionThreshold(reach);
            body->setCcdSweptSphereRadius(reach * 0.8f);
        }
        world_.addRigidBody(body.get());
        bodies_.push_back(std::move(body));
    }

    void addObject(const Snapshot::Object& o) {
        auto obj = std::make_unique<btCollisionObject>();
        obj->setCollisionShape(keep(makeShape(o.shape)));
        obj->setUserIndex(o.body);
        obj->setUserIndex2(o.layer);
        if (o.body >= 0) {
            obj->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT |
                                   btCollisionObject::CF_NO_CONTACT_RESPONSE);
            obj->setActivationState(DISABLE_DEACTIVATION);
            obj->setWorldTransform(bodies_[static_cast<size_t>(o.body)]->getWorldTransform() *
                                   o.shape.pose);
            world_.addCollisionObject(obj.get(), btBroadphaseProxy::DefaultFilter,
                                      btBroadphaseProxy::AllFilter);
            followers_.push_back({std::move(obj), o.body, o.shape.pose});
            return;
        }
        obj->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT |
                               (o.trigger ? btCollisionObject::CF_NO_CONTACT_RESPONSE : 0));
        obj->setActivationState(ISLAND_SLEEPING);
        obj->setWorldTransform(o.shape.pose);
        world_.addCollisionObject(obj.get(), btBroadphaseProxy::DefaultFilter,
                                  btBroadphaseProxy::AllFilter);
        statics_.push_back(std::move(obj));
    }

    btDefaultCollisionConfiguration config_;
    btCollisionDispatcher dispatcher_;
    btDbvtBroadphase broadphase_;
    btSequentialImpulseConstraintSolver solver_;
    btDiscreteDynamicsWorld world_;
    Filter filter_;
    uint32_t layers_[32] = {};
    std::vector<std::unique_ptr<btCollisionShape>> shapes_;
    std::vector<std::unique_ptr<btRigidBody>> bodies_;
    std::vector<std::unique_ptr<btCollisionObject>> statics_;
    std::vector<Follower> followers_;
};

} // namespace physfloor
