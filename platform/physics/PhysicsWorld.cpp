// The physics world on Bullet.
//
// Mapping: every enabled Rigidbody is one btRigidBody whose shape is a compound of the solid
// colliders attached to it. A collider without a rigid body is a static btCollisionObject that
// follows its transform when code moves it. A trigger attached to a rigid body is its own
// contact-free object that follows the body. Bullet never calls game code: contacts are read
// from the manifolds after the step into plain arrays, compared with the previous step's, and
// only then delivered.
#include "platform/physics/PhysicsWorld.h"

#include <algorithm>
#include <cmath>

#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <btBulletDynamicsCommon.h>

#include "platform/physics/BulletMemory.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"

namespace td {

namespace {

// Two shapes count as touching up to this gap; Bullet keeps near points a little longer.
constexpr float kTouchSlop = 0.005f;
constexpr float kMinMass = 1e-4f;
constexpr float kMinExtent = 1e-3f;

enum ObjectKind : int { kStaticObject = 1, kBodyObject = 2, kFollowerObject = 3 };

btVector3 toBt(Vec3 v) {
    return {v.x, v.y, v.z};
}
Vec3 fromBt(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
btQuaternion toBt(Quat q) {
    return {q.x, q.y, q.z, q.w};
}
Quat fromBt(const btQuaternion& q) {
    return {q.x(), q.y(), q.z(), q.w()};
}

/// True when the entity or an ancestor is waiting to be destroyed.
bool doomed(const Entity* e) {
    for (; e; e = e->parent())
        if (e->destroyRequested())
            return true;
    return false;
}

std::unique_ptr<btCollisionShape> makeShape(const ColliderShape& s) {
    switch (s.kind) {
    case ColliderShape::Kind::Box:
        return std::make_unique<btBoxShape>(btVector3(std::max(s.halfExtents.x, kMinExtent),
                                                      std::max(s.halfExtents.y, kMinExtent),
                                                      std::max(s.halfExtents.z, kMinExtent)));
    case ColliderShape::Kind::Sphere:
        return std::make_unique<btSphereShape>(std::max(s.radius, kMinExtent));
    case ColliderShape::Kind::Capsule: {
        float r = std::max(s.radius, kMinExtent);
        // Bullet's capsule height is the distance between the cap centres.
        float h = std::max(0.0f, s.height - 2.0f * r);
        if (s.direction == 0)
            return std::make_unique<btCapsuleShapeX>(r, h);
        if (s.direction == 2)
            return std::make_unique<btCapsuleShapeZ>(r, h);
        return std::make_unique<btCapsuleShape>(r, h);
    }
    }
    return std::make_unique<btSphereShape>(0.5f);
}

btTransform pose(Vec3 p, Quat q) {
    return btTransform(toBt(q), toBt(p));
}

/// The solid of a convex Bullet shape at pose `t`; false for shapes the world never makes.
bool solidOf(const btCollisionShape& shape, const btTransform& t, ColliderSolid& out) {
    const btMatrix3x3& basis = t.getBasis();
    out.center = fromBt(t.getOrigin());
    switch (shape.getShapeType()) {
    case BOX_SHAPE_PROXYTYPE: {
        out.kind = ColliderSolid::Kind::Box;
        out.half = fromBt(static_cast<const btBoxShape&>(shape).getHalfExtentsWithMargin());
        Vec3 extent;
        for (int i = 0; i < 3; ++i) {
            out.axes[i] = fromBt(basis.getColumn(i));
            extent +=
                Vec3{std::fabs(out.axes[i].x), std::fabs(out.axes[i].y), std::fabs(out.axes[i].z)} *
                (i == 0   ? out.half.x
                 : i == 1 ? out.half.y
                          : out.half.z);
        }
        out.min = out.center - extent;
        out.max = out.center + extent;
        return true;
    }
    case SPHERE_SHAPE_PROXYTYPE:
        out.kind = ColliderSolid::Kind::Sphere;
        out.radius = static_cast<const btSphereShape&>(shape).getRadius();
        out.min = out.center - Vec3{out.radius, out.radius, out.radius};
        out.max = out.center + Vec3{out.radius, out.radius, out.radius};
        return true;
    case CAPSULE_SHAPE_PROXYTYPE: {
        const auto& capsule = static_cast<const btCapsuleShape&>(shape);
        out.kind = ColliderSolid::Kind::Capsule;
        out.radius = capsule.getRadius();
        out.halfLength = capsule.getHalfHeight();
        out.axes[0] = fromBt(basis.getColumn(capsule.getUpAxis()));
        Vec3 reach{std::fabs(out.axes[0].x), std::fabs(out.axes[0].y), std::fabs(out.axes[0].z)};
        reach = reach * out.halfLength + Vec3{out.radius, out.radius, out.radius};
        out.min = out.center - reach;
        out.max = out.center + reach;
        return true;
    }
    default:
        return false;
    }
}

/// Squared distance from point p to the box [lo, hi].
float distanceSquared(Vec3 p, Vec3 lo, Vec3 hi) {
    float dx = std::max({lo.x - p.x, 0.0f, p.x - hi.x});
    float dy = std::max({lo.y - p.y, 0.0f, p.y - hi.y});
    float dz = std::max({lo.z - p.z, 0.0f, p.z - hi.z});
    return dx * dx + dy * dy + dz * dz;
}

float axis(Vec3 v, int i) {
    return i == 0 ? v.x : i == 1 ? v.y : v.z;
}

/// Bullet's contact and collision-pair pools, made whole up front. Its default of 4,096 each
/// is 4.4 MB; a thirty-minute run peaks at 16 touching pairs, so 512 leaves plenty of room
/// (past it Bullet allocates, which is still correct).
/// Contact points the solver has room for ahead; a thirty-minute run peaks at 16 touching pairs
/// of up to four points each. Past it the solver's lists grow, which is still correct.
constexpr int kContactPointRoom = 256;

/// Entries of the broadphase's tree walk stacks made ahead (Bullet starts them at 128).
constexpr int kTreeWalkRoom = 1024;

/// The island lists that grow by doubling, each wanting a block of every size on the way.
constexpr int kIslandLists = 6;
/// What Bullet's aligned allocation adds to a request (a pointer and the alignment slack).
constexpr size_t kAlignedOverhead = sizeof(void*) + 15;

btDefaultCollisionConstructionInfo poolSizes() {
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = 512;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 512;
    return info;
}

} // namespace

struct PhysicsWorld::Impl {
    struct ColliderRec {
        enum class Bind : uint8_t { None, Static, Child, Follower };
        Collider* c = nullptr;
        uint64_t serial = 0;
        Bind bind = Bind::None;
        int body = -1;  // the body slot of a Child or Follower
        int child = -1; // index in the body's compound
        bool trigger = false;
        float friction = 0;
        ColliderShape shape;
        Vec3 center;
        Vec3 scale;
        // Static and Follower: the entity's world pose last pushed. Child: its pose relative to
        // the body's entity.
        Vec3 pos;
        Quat rot;
        // The transform stamp when the pose and scale above were read (0: never).
        uint64_t synced = 0;
        // The next collider on the same entity (the entity's transform holds the first).
        int nextOnEntity = -1;
        // Listed in `changedFields`; listed for this step's sync, and for it with changed
        // fields (each when equal to `syncRound`).
        bool fieldsListed = false;
        uint32_t syncListed = 0;
        uint32_t fieldsRound = 0;
        // The centre or shape kept is not equal to itself (a NaN field): compared every sync.
        bool unequal = false;
        std::unique_ptr<btCollisionShape> btShape;
        std::unique_ptr<btCollisionObject> object; // Static and Follower
    };
    struct BodyRec {
        Rigidbody* rb = nullptr;
        std::unique_ptr<btCompoundShape> compound;
        // Shape of a body without solid colliders; it never touches anything.
        std::unique_ptr<btSphereShape> placeholder;
        std::unique_ptr<btRigidBody> body;
        std::vector<int> children;
        std::vector<int> followers;
        bool shapeDirty = true;
        bool kinematic = false;
        float mass = -1;
        float drag = -1, angularDrag = -1, dampStep = -1;
        Vec3 angularFactor{-1, -1, -1};
        // Entity pose last pushed to or read from Bullet, and the transform stamp when it was
        // last compared with the entity's (0: never).
        Vec3 syncedPos;
        Quat syncedRot;
        uint64_t synced = 0;
        // Bullet's body frame in the entity's frame: a body with one collider takes that
        // collider's shape directly, centred on it; compounds keep the entity's frame.
        Vec3 framePos;
        Quat frameRot;
        Vec3 preVelocity;
        // The entity's pose before and after the last step, for drawing in between.
        bool stepped = false;
        Vec3 prevPos, stepPos;
        Quat prevRot, stepRot;
        // The pose written for drawing, while it is shown.
        bool shown = false;
        bool turnShown = false;
        Vec3 shownPos;
        Quat shownRot;
    };
    /// Two touching colliders; `normal` points from `hi` toward `lo`.
    struct Pair {
        uint64_t key;
        int lo, hi;
        int order;
        Vec3 point, normal;
    };
    enum class EventKind : uint8_t { CollisionEnter, TriggerEnter, TriggerStay, TriggerExit };
    struct ContactEvent {
        EventKind kind;
        int lo, hi;
        uint64_t serialLo, serialHi;
        Vec3 point, normal;
    };

    struct Dispatcher : btCollisionDispatcher {
        Impl& impl;
        Dispatcher(btCollisionConfiguration* cfg, Impl& i) : btCollisionDispatcher(cfg), impl(i) {}
        bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override {
            return impl.pairAllowed(a, b);
        }
    };
    struct BroadphaseFilter : btOverlapFilterCallback {
        Impl& impl;
        explicit BroadphaseFilter(Impl& i) : impl(i) {}
        bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
            auto* a = static_cast<const btCollisionObject*>(p0->m_clientObject);
            auto* b = static_cast<const btCollisionObject*>(p1->m_clientObject);
            if (a->getUserIndex2() == kStaticObject && b->getUserIndex2() == kStaticObject)
                return false;
            int ba = impl.bodyOf(a), bb = impl.bodyOf(b);
            return ba < 0 || ba != bb;
        }
    };

    // Bullet keeps the contacts its sweeps of fast bodies predicted in the dispatcher until the
    // next step starts, and does not drop them when an object leaves the world: they would
    // still name the object after it is deleted. Any object leaving drops them; the next step
    // predicts afresh.
    struct DynamicsWorld : btDiscreteDynamicsWorld {
        using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
        void removeRigidBody(btRigidBody* body) override {
            releasePredictiveContacts();
            btDiscreteDynamicsWorld::removeRigidBody(body);
        }
        void removeCollisionObject(btCollisionObject* o) override {
            releasePredictiveContacts();
            btDiscreteDynamicsWorld::removeCollisionObject(o);
        }
        void reserve(int objects, int movers) {
            m_collisionObjects.reserve(objects);
            m_nonStaticRigidBodies.reserve(movers);
            // Islands are found among all objects every step.
            getSimulationIslandManager()->getUnionFind().allocate(objects);
        }
    };

    // The solver's working lists only grow; room made ahead keeps a crowded step off the heap.
    struct Solver : btSequentialImpulseConstraintSolver {
        void reserve(int solverBodies, int contactPoints) {
            m_tmpSolverBodyPool.reserve(solverBodies);
            m_tmpSolverContactConstraintPool.reserve(contactPoints);
            m_orderTmpConstraintPool.reserve(contactPoints);
            // Two friction directions per point.
            m_tmpSolverContactFrictionConstraintPool.reserve(2 * contactPoints);
            m_orderFrictionConstraintPool.reserve(2 * contactPoints);
        }
    };

    explicit Impl(PhysicsWorld& o)
        : owner(o), dispatcher(&config, *this), world(&dispatcher, &broadphase, &solver, &config),
          filter(*this) {
        // Gravity is set per body (bodies can opt out), so the world's own stays zero.
        world.setGravity(btVector3(0, 0, 0));
        // Static objects are refreshed by hand when they move.
        world.setForceUpdateAllAabbs(false);
        world.getPairCache()->setOverlapFilterCallback(&filter);
        // The broadphase's tree walks keep their stacks; room made now keeps a deep walk (a
        // crowded segment) off the heap.
        for (btDbvt& tree : broadphase.m_sets)
            tree.m_stkStack.reserve(kTreeWalkRoom);
        for (int i = 0; i < broadphase.m_rayTestStacks.size(); ++i)
            broadphase.m_rayTestStacks[i].reserve(kTreeWalkRoom);
        colliders.reserve(256);
        bodies.reserve(64);
        movedTransforms.reserve(64);
        changedFields.reserve(256);
        toSync.reserve(256);
        current.reserve(512);
        previous.reserve(512);
        events.reserve(512);
    }

    ~Impl() {
        for (auto& b : bodies) {
            if (b.body)
                world.removeRigidBody(b.body.get());
            if (b.rb) {
                b.rb->physics_ = nullptr;
                b.rb->slot_ = -1;
            }
        }
        for (auto& c : colliders) {
            if (c.object)
                world.removeCollisionObject(c.object.get());
            if (c.c) {
                c.c->physics_ = nullptr;
                c.c->slot_ = -1;
                c.c->transform().setWatchTag(-1);
            }
        }
    }

    // ------------------------------------------------------------ object facts

    int bodyOf(const btCollisionObject* o) const {
        int slot = o->getUserIndex();
        switch (o->getUserIndex2()) {
        case kBodyObject:
            return slot;
        case kFollowerObject:
            return colliders[static_cast<size_t>(slot)].body;
        default:
            return -1;
        }
    }

    /// The collider slot behind a Bullet object; `child` is the compound child index of a body.
    int colliderOf(const btCollisionObject* o, int child) const {
        int slot = o->getUserIndex();
        int kind = o->getUserIndex2();
        if (kind == kStaticObject || kind == kFollowerObject)
            return slot;
        if (kind != kBodyObject || slot < 0)
            return -1;
        const auto& ch = bodies[static_cast<size_t>(slot)].children;
        if (ch.empty())
            return -1;
        return child >= 0 && child < static_cast<int>(ch.size()) ? ch[static_cast<size_t>(child)]
                                                                 : ch[0];
    }

    struct Facts {
        int body = -1;
        int layer = 0;
        bool trigger = false;
        bool solid = true;
        bool dynamic = false;
    };

    Facts facts(const btCollisionObject* o) const {
        Facts f;
        int slot = o->getUserIndex();
        if (o->getUserIndex2() == kBodyObject) {
            const BodyRec& b = bodies[static_cast<size_t>(slot)];
            f.body = slot;
            f.layer = b.rb->entity().layer();
            f.solid = !b.children.empty();
            f.dynamic = !b.kinematic;
        } else {
            const ColliderRec& c = colliders[static_cast<size_t>(slot)];
            f.body = c.body;
            f.layer = c.c->entity().layer();
            f.trigger = c.trigger;
        }
        return f;
    }

    /// Which pairs the simulation considers: solid pairs need a dynamic body, trigger pairs a
    /// rigid body of any kind; the layer matrix applies to both.
    static bool ours(const btCollisionObject* o) {
        int k = o->getUserIndex2();
        return k == kStaticObject || k == kBodyObject || k == kFollowerObject;
    }

    bool pairAllowed(const btCollisionObject* a, const btCollisionObject* b) const {
        // Query objects are not ours; their callbacks filter for themselves.
        if (!ours(a) || !ours(b))
            return true;
        Facts x = facts(a), y = facts(b);
        if (x.body >= 0 && x.body == y.body)
            return false;
        if (!x.solid || !y.solid)
            return false;
        if (!owner.layersCollide(x.layer, y.layer))
            return false;
        if (x.trigger || y.trigger)
            return x.body >= 0 || y.body >= 0;
        return x.dynamic || y.dynamic;
    }

    int nearestBody(const Collider& c) const {
        for (const Entity* e = &c.entity(); e; e = e->parent())
            for (auto& comp : e->components())
                if (auto* rb = Entity::componentAs<Rigidbody>(comp.get());
                    rb && rb->physics_ == &owner && rb->slot_ >= 0)
                    return rb->slot_;
        return -1;
    }

    // ------------------------------------------------------------ registration

    void addCollider(Collider& c) {
        if (c.physics_)
            return;
        int slot;
        if (!freeColliders.empty()) {
            slot = freeColliders.back();
            freeColliders.pop_back();
        } else {
            slot = static_cast<int>(colliders.size());
            colliders.emplace_back();
        }
        ColliderRec& r = colliders[static_cast<size_t>(slot)];
        r = ColliderRec{};
        r.c = &c;
        r.serial = ++serialCounter;
        c.physics_ = &owner;
        c.slot_ = slot;
        ++liveColliders;
        // From now on a change of its transform or of one above it is listed for the sync.
        homeWorld = &c.world();
        Transform& t = c.transform();
        r.nextOnEntity = t.watchTag();
        t.setWatchTag(slot);
        t.watch();
        dirty = true;
        added = true;
        if (const char* problem = c.fieldProblem())
            c.world().log().error(c.typeInfo().name + " on '" + c.entity().path() +
                                  "': " + problem);
    }

    void removeCollider(Collider& c) {
        if (c.physics_ != &owner || c.slot_ < 0)
            return;
        int slot = c.slot_;
        unbind(slot, true);
        ColliderRec& r = colliders[static_cast<size_t>(slot)];
        Transform& t = c.transform();
        if (t.watchTag() == slot) {
            t.setWatchTag(r.nextOnEntity);
        } else {
            for (int k = t.watchTag(); k >= 0; k = colliders[static_cast<size_t>(k)].nextOnEntity)
                if (colliders[static_cast<size_t>(k)].nextOnEntity == slot) {
                    colliders[static_cast<size_t>(k)].nextOnEntity = r.nextOnEntity;
                    break;
                }
        }
        r.nextOnEntity = -1;
        r.c = nullptr;
        r.serial = 0;
        freeColliders.push_back(slot);
        c.physics_ = nullptr;
        c.slot_ = -1;
        --liveColliders;
    }

    void addBody(Rigidbody& rb) {
        if (rb.physics_)
            return;
        int slot;
        if (!freeBodies.empty()) {
            slot = freeBodies.back();
            freeBodies.pop_back();
        } else {
            slot = static_cast<int>(bodies.size());
            bodies.emplace_back();
            if (!spareChildren.empty()) {
                bodies.back().children = std::move(spareChildren.back());
                spareChildren.pop_back();
            }
            if (!spareFollowers.empty()) {
                bodies.back().followers = std::move(spareFollowers.back());
                spareFollowers.pop_back();
            }
        }
        BodyRec& r = bodies[static_cast<size_t>(slot)];
        // A reused record keeps the memory of its lists, so bodies made again take none.
        std::vector<int> children = std::move(r.children);
        std::vector<int> followers = std::move(r.followers);
        children.clear();
        followers.clear();
        r = BodyRec{};
        r.children = std::move(children);
        r.followers = std::move(followers);
        r.rb = &rb;
        rb.physics_ = &owner;
        rb.slot_ = slot;
        ++liveBodies;
        dirty = true;
        added = true;
        // Colliders in its subtree now belong to it.
        for (size_t i = 0; i < colliders.size(); ++i) {
            ColliderRec& c = colliders[i];
            if (!c.c || c.bind == ColliderRec::Bind::None)
                continue;
            int home = c.bind == ColliderRec::Bind::Static ? -1 : c.body;
            if (nearestBody(*c.c) != home)
                unbind(static_cast<int>(i), true);
        }
    }

    void removeBody(Rigidbody& rb) {
        if (rb.physics_ != &owner || rb.slot_ < 0)
            return;
        int slot = rb.slot_;
        BodyRec& r = bodies[static_cast<size_t>(slot)];
        if (r.body) {
            rb.velocity_ = fromBt(r.body->getLinearVelocity());
            rb.angularVelocity_ = fromBt(r.body->getAngularVelocity());
            world.removeRigidBody(r.body.get());
        }
        // Its colliders find a new home (static, or an outer body) at the next flush.
        while (!r.children.empty())
            unbind(r.children.back(), false);
        while (!r.followers.empty())
            unbind(r.followers.back(), false);
        r.body.reset();
        r.compound.reset();
        r.placeholder.reset();
        r.rb = nullptr;
        freeBodies.push_back(slot);
        rb.physics_ = nullptr;
        rb.slot_ = -1;
        --liveBodies;
        dirty = true;
    }

    /// Takes a collider out of the simulation, keeping it registered for a later bind.
    void unbind(int slot, bool rebuild) {
        ColliderRec& r = colliders[static_cast<size_t>(slot)];
        switch (r.bind) {
        case ColliderRec::Bind::None:
            return;
        case ColliderRec::Bind::Static:
            world.removeCollisionObject(r.object.get());
            r.object.reset();
            break;
        case ColliderRec::Bind::Follower:
            world.removeCollisionObject(r.object.get());
            r.object.reset();
            std::erase(bodies[static_cast<size_t>(r.body)].followers, slot);
            break;
        case ColliderRec::Bind::Child: {
            BodyRec& b = bodies[static_cast<size_t>(r.body)];
            std::erase(b.children, slot);
            if (rebuild && b.body)
                rebuildBody(r.body);
            break;
        }
        }
        r.btShape.reset();
        r.bind = ColliderRec::Bind::None;
        r.body = -1;
        r.child = -1;
        std::erase_if(previous, [slot](const Pair& p) { return p.lo == slot || p.hi == slot; });
        dirty = true;
    }

    // ------------------------------------------------------------ building Bullet objects

    void flush() {
        if (!dirty)
            return;
        dirty = false;
        for (size_t b = 0; b < bodies.size(); ++b)
            if (bodies[b].rb && !bodies[b].body)
                createBody(static_cast<int>(b));
        for (size_t i = 0; i < colliders.size(); ++i)
            if (colliders[i].c && colliders[i].bind == ColliderRec::Bind::None)
                bindCollider(static_cast<int>(i));
        for (size_t b = 0; b < bodies.size(); ++b)
            if (bodies[b].rb && bodies[b].shapeDirty)
                rebuildBody(static_cast<int>(b));
    }

    void createBody(int slot) {
        BodyRec& r = bodies[static_cast<size_t>(slot)];
        Rigidbody& rb = *r.rb;
        r.compound = std::make_unique<btCompoundShape>(false);
        r.placeholder = std::make_unique<btSphereShape>(0.5f);
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, r.placeholder.get(),
                                                      btVector3(1, 1, 1));
        r.body = std::make_unique<btRigidBody>(info);
        btRigidBody& body = *r.body;
        body.setUserIndex(slot);
        body.setUserIndex2(kBodyObject);
        body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
        // Sleeping bodies would miss contacts with colliders that code moves.
        body.setActivationState(DISABLE_DEACTIVATION);
        Vec3 p = rb.transform().position();
        Quat q = rb.transform().rotation();
        body.setWorldTransform(bodyPose(r, p, q));
        body.setInterpolationWorldTransform(bodyPose(r, p, q));
        r.syncedPos = p;
        r.syncedRot = q;
        applySettings(slot, lastStep);
        body.setLinearVelocity(toBt(rb.velocity_));
        body.setAngularVelocity(toBt(rb.angularVelocity_));
        world.addRigidBody(&body);
        r.shapeDirty = true;
    }

    void bindCollider(int slot) {
        ColliderRec& r = colliders[static_cast<size_t>(slot)];
        Collider& c = *r.c;
        Transform& t = c.transform();
        r.trigger = c.isTrigger();
        r.friction = surfaceFriction(c);
        r.scale = t.lossyScale();
        r.center = c.center();
        r.shape = c.shapeFor(r.scale);
        r.unequal = r.center != r.center || !(r.shape == r.shape);
        r.btShape = makeShape(r.shape);
        int b = nearestBody(c);
        if (b >= 0 && !r.trigger) {
            r.bind = ColliderRec::Bind::Child;
            r.body = b;
            bodies[static_cast<size_t>(b)].children.push_back(slot);
            bodies[static_cast<size_t>(b)].shapeDirty = true;
            return;
        }
        r.object = std::make_unique<btCollisionObject>();
        btCollisionObject& o = *r.object;
        o.setCollisionShape(r.btShape.get());
        o.setUserIndex(slot);
        o.setFriction(r.friction);
        if (b >= 0) {
            r.bind = ColliderRec::Bind::Follower;
            r.body = b;
            bodies[static_cast<size_t>(b)].followers.push_back(slot);
            o.setUserIndex2(kFollowerObject);
            o.setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT |
                                btCollisionObject::CF_NO_CONTACT_RESPONSE);
            o.setActivationState(DISABLE_DEACTIVATION);
        } else {
            r.bind = ColliderRec::Bind::Static;
            o.setUserIndex2(kStaticObject);
            o.setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT |
                                (r.trigger ? btCollisionObject::CF_NO_CONTACT_RESPONSE : 0));
            o.setActivationState(ISLAND_SLEEPING);
        }
        r.pos = t.position();
        r.rot = t.rotation();
        o.setWorldTransform(pose(r.pos + r.rot * scale(r.scale, r.center), r.rot));
        world.addCollisionObject(&o, btBroadphaseProxy::DefaultFilter,
                                 btBroadphaseProxy::AllFilter);
    }

    /// Pose of a collider's entity relative to its body's entity.
    void relativePose(const BodyRec& b, const ColliderRec& c, Vec3& pos, Quat& rot) const {
        if (&c.c->entity() == &b.rb->entity()) {
            pos = {};
            rot = {};
            return;
        }
        const Transform& bt = b.rb->transform();
        const Transform& ct = c.c->transform();
        Quat inv = bt.rotation().inverse();
        pos = inv * (ct.position() - bt.position());
        rot = (inv * ct.rotation()).normalized();
    }

    /// Bullet's transform for a body whose entity stands at p, q.
    static btTransform bodyPose(const BodyRec& b, Vec3 p, Quat q) {
        return pose(p + q * b.framePos, (q * b.frameRot).normalized());
    }

    btTransform childTransform(const ColliderRec& c) const {
        return pose(c.pos + c.rot * scale(c.scale, c.center), c.rot);
    }

    void rebuildBody(int slot) {
        BodyRec& r = bodies[static_cast<size_t>(slot)];
        if (!r.body)
            return;
        btRigidBody& body = *r.body;
        while (r.compound->getNumChildShapes() > 0)
            r.compound->removeChildShapeByIndex(r.compound->getNumChildShapes() - 1);
        for (size_t k = 0; k < r.children.size(); ++k) {
            ColliderRec& c = colliders[static_cast<size_t>(r.children[k])];
            relativePose(r, c, c.pos, c.rot);
            c.child = static_cast<int>(k);
        }
        btCollisionShape* shape = r.placeholder.get();
        r.framePos = {};
        r.frameRot = {};
        if (r.children.size() == 1) {
            // The usual case needs no compound (Bullet's compounds allocate on every step).
            const ColliderRec& c = colliders[static_cast<size_t>(r.children[0])];
            btTransform t = childTransform(c);
            r.framePos = fromBt(t.getOrigin());
            r.frameRot = c.rot;
            shape = c.btShape.get();
        } else if (!r.children.empty()) {
            for (int ci : r.children) {
                const ColliderRec& c = colliders[static_cast<size_t>(ci)];
                r.compound->addChildShape(childTransform(c), c.btShape.get());
            }
            shape = r.compound.get();
        }
        body.setCollisionShape(shape);
        body.setFriction(bodyFriction(r));
        // The body frame may have moved within the entity.
        Vec3 p = r.rb->transform().position();
        Quat q = r.rb->transform().rotation();
        if (!r.kinematic)
            body.setInterpolationWorldTransform(bodyPose(r, p, q));
        body.setWorldTransform(bodyPose(r, p, q));
        r.syncedPos = p;
        r.syncedRot = q;
        applyMass(slot);
        if (body.getBroadphaseHandle()) {
            // Child indices changed: old contact points would name the wrong colliders.
            world.getPairCache()->cleanProxyFromPairs(body.getBroadphaseHandle(), &dispatcher);
            world.updateSingleAabb(&body);
        }
        if (!r.children.empty()) {
            // Fast small bodies sweep instead of tunnelling through thin colliders.
            btVector3 mn, mx;
            shape->getAabb(btTransform::getIdentity(), mn, mx);
            btVector3 half = (mx - mn) * 0.5f;
            float ext = std::max(std::min({half.x(), half.y(), half.z()}), kMinExtent);
            body.setCcdMotionThreshold(ext);
            body.setCcdSweptSphereRadius(ext * 0.8f);
        }
        r.shapeDirty = false;
    }

    /// Bullet keeps one friction per object: a body's is the lowest of its colliders', so a
    /// collider that should slide does slide.
    float bodyFriction(const BodyRec& b) const {
        float f = 0.5f;
        bool any = false;
        for (int ci : b.children) {
            float cf = colliders[static_cast<size_t>(ci)].friction;
            f = any ? std::min(f, cf) : cf;
            any = true;
        }
        return f;
    }

    static float surfaceFriction(const Collider& c) {
        return std::isfinite(c.friction()) ? std::max(c.friction(), 0.0f) : 0.0f;
    }

    void applyMass(int slot) {
        BodyRec& r = bodies[static_cast<size_t>(slot)];
        btRigidBody& body = *r.body;
        bool kin = r.rb->isKinematic;
        float m = std::max(r.rb->mass, kMinMass);
        int flags = body.getCollisionFlags() &
                    ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
        if (kin) {
            body.setMassProps(0, btVector3(0, 0, 0));
            flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        } else {
            btVector3 inertia(0, 0, 0);
            body.getCollisionShape()->calculateLocalInertia(m, inertia);
            body.setMassProps(m, inertia);
        }
        // setMassProps marks massless bodies static; ours are kinematic instead.
        body.setCollisionFlags(flags);
        body.updateInertiaTensor();
        r.kinematic = kin;
        r.mass = m;
    }

    /// Brings Bullet up to date with the Rigidbody's fields.
    void applySettings(int slot, float dt) {
        BodyRec& r = bodies[static_cast<size_t>(slot)];
        Rigidbody& rb = *r.rb;
        btRigidBody& body = *r.body;
        if (rb.isKinematic != r.kinematic || std::max(rb.mass, kMinMass) != r.mass)
            applyMass(slot);
        body.setGravity(rb.useGravity ? toBt(owner.gravity) : btVector3(0, 0, 0));
        if (rb.drag != r.drag || rb.angularDrag != r.angularDrag || dt != r.dampStep) {
            // Bullet scales velocity by (1 - d)^dt per step; a drag k should give 1 / (1 + k dt).
            auto damping = [dt](float k) {
                if (k <= 0 || dt <= 0)
                    return 0.0f;
                return std::clamp(1.0f - std::pow(1.0f / (1.0f + k * dt), 1.0f / dt), 0.0f, 1.0f);
            };
            body.setDamping(damping(rb.drag), damping(rb.angularDrag));
            r.drag = rb.drag;
            r.angularDrag = rb.angularDrag;
            r.dampStep = dt;
        }
        Vec3 f{rb.freezeRotationX ? 0.0f : 1.0f, rb.freezeRotationY ? 0.0f : 1.0f,
               rb.freezeRotationZ ? 0.0f : 1.0f};
        if (f != r.angularFactor) {
            body.setAngularFactor(toBt(f));
            r.angularFactor = f;
        }
        // A frozen axis also drops spin that code set directly.
        if (f != Vec3{1, 1, 1})
            body.setAngularVelocity(body.getAngularVelocity() * toBt(f));
    }

    void reshape(int slot) {
        ColliderRec& r = colliders[static_cast<size_t>(slot)];
        r.scale = r.c->transform().lossyScale();
        r.center = r.c->center();
        r.shape = r.c->shapeFor(r.scale);
        r.unequal = r.center != r.center || !(r.shape == r.shape);
        // The old shape lives until nothing in Bullet points at it.
        std::unique_ptr<btCollisionShape> old = std::move(r.btShape);
        r.btShape = makeShape(r.shape);
        if (r.object) {
            r.object->setCollisionShape(r.btShape.get());
            world.getPairCache()->cleanProxyFromPairs(r.object->getBroadphaseHandle(), &dispatcher);
            r.pos = Vec3{std::nanf(""), 0, 0}; // force a pose push
        } else if (r.bind == ColliderRec::Bind::Child) {
            rebuildBody(r.body);
        }
    }

    // ------------------------------------------------------------ memory made ahead

    /// What a rehearsal puts in its scratch world, in the order a step's flush makes it: the
    /// bodies, then every collider's shape and object, then the bodies' compounds, so that each
    /// kind of block is wanted at the same moments as in play.
    struct Rehearsal {
        struct Body {
            std::vector<const Collider*> solids;
            size_t followers = 0;
            const Transform* at = nullptr;
        };
        std::vector<Body> planned;
        std::vector<const Collider*> loose; // statics, triggers and followers
        std::vector<const Collider*> children;
        size_t colliders = 0;

        /// Everything below `e`; `above` is the nearest body above it, or -1.
        void walk(const Entity& e, int above) {
            int mine = above;
            for (const auto& comp : e.components())
                if (dynamic_cast<const Rigidbody*>(comp.get()) && mine == above) {
                    mine = static_cast<int>(planned.size());
                    planned.push_back({{}, 0, &e.transform()});
                }
            for (const auto& comp : e.components()) {
                const auto* c = dynamic_cast<const Collider*>(comp.get());
                if (!c)
                    continue;
                ++colliders;
                if (mine >= 0 && !c->isTrigger()) {
                    planned[static_cast<size_t>(mine)].solids.push_back(c);
                    continue;
                }
                if (mine >= 0)
                    ++planned[static_cast<size_t>(mine)].followers;
                loose.push_back(c);
            }
            for (const Entity* ch : e.children())
                walk(*ch, mine);
        }

        void play(btCollisionWorld& scratch) {
            std::vector<std::unique_ptr<btCollisionShape>> shapes;
            std::vector<std::unique_ptr<btCompoundShape>> compounds;
            std::vector<std::unique_ptr<btCollisionObject>> objects;
            shapes.reserve(planned.size() + loose.size() + colliders);
            compounds.reserve(planned.size());
            objects.reserve(planned.size() + loose.size());
            auto place = [&](btCollisionShape& shape, const Transform& t) {
                objects.back()->setCollisionShape(&shape);
                objects.back()->setWorldTransform(pose(t.position(), t.rotation()));
                scratch.addCollisionObject(objects.back().get());
            };
            for (const Body& b : planned) {
                compounds.push_back(std::make_unique<btCompoundShape>(false));
                shapes.push_back(std::make_unique<btSphereShape>(0.5f));
                btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, shapes.back().get(),
                                                              btVector3(1, 1, 1));
                objects.push_back(std::make_unique<btRigidBody>(info));
                place(*shapes.back(), *b.at);
            }
            for (const Collider* c : loose) {
                shapes.push_back(makeShape(c->shapeFor(c->transform().lossyScale())));
                objects.push_back(std::make_unique<btCollisionObject>());
                place(*shapes.back(), c->transform());
            }
            for (size_t i = 0; i < planned.size(); ++i) {
                const size_t first = shapes.size();
                for (const Collider* c : planned[i].solids)
                    shapes.push_back(makeShape(c->shapeFor(c->transform().lossyScale())));
                // A body of one collider takes its shape directly; more make a compound.
                if (planned[i].solids.size() > 1)
                    for (size_t k = first; k < shapes.size(); ++k)
                        compounds[i]->addChildShape(btTransform::getIdentity(), shapes[k].get());
            }
            for (auto it = objects.rbegin(); it != objects.rend(); ++it)
                scratch.removeCollisionObject(it->get());
        }
    };

    void rehearse(const std::vector<const Entity*>& roots) {
        Rehearsal r;
        for (const Entity* e : roots)
            if (e)
                r.walk(*e, -1);
        // What waits for the next step to join stands beside them too.
        for (const BodyRec& b : bodies)
            if (b.rb && !b.body)
                r.planned.push_back({{}, 0, &b.rb->transform()});
        for (const ColliderRec& c : colliders)
            if (c.c && c.bind == ColliderRec::Bind::None)
                r.loose.push_back(c.c);
        const size_t bodiesMade = r.planned.size();
        const size_t peakColliders = static_cast<size_t>(liveColliders) + r.colliders;
        const size_t peakBodies = static_cast<size_t>(liveBodies) + bodiesMade;
        colliders.reserve(peakColliders);
        freeColliders.reserve(peakColliders);
        bodies.reserve(peakBodies);
        freeBodies.reserve(peakBodies);
        for (const Rehearsal::Body& b : r.planned) {
            childRoom = std::max(childRoom, b.solids.size());
            followerRoom = std::max(followerRoom, b.followers);
        }
        for (BodyRec& b : bodies) {
            b.children.reserve(childRoom);
            b.followers.reserve(followerRoom);
        }
        for (auto& l : spareChildren)
            l.reserve(childRoom);
        for (auto& l : spareFollowers)
            l.reserve(followerRoom);
        const size_t fresh = peakBodies > bodies.size() ? peakBodies - bodies.size() : 0;
        spareChildren.reserve(fresh);
        spareFollowers.reserve(fresh);
        while (spareChildren.size() < fresh) {
            spareChildren.emplace_back().reserve(childRoom);
            spareFollowers.emplace_back().reserve(followerRoom);
        }
        const int objects =
            world.getNumCollisionObjects() + static_cast<int>(r.colliders + bodiesMade);
        world.reserve(objects, static_cast<int>(peakBodies));
        solver.reserve(static_cast<int>(peakBodies) + 1, kContactPointRoom);
        // Last, a scratch world of their own, whose broadphase keeps no pairs: Bullet's blocks
        // go back to the shared free lists when it goes, while this world stays untouched (and
        // the room made above does not come out of what it leaves).
        // The island lists of a step hold its moving bodies and manifolds; Bullet keeps them
        // out of reach, so blocks of each size they may grow to stand beside the scratch world
        // and are left for them.
        std::vector<void*> held;
        const size_t largest = sizeof(void*) * (peakBodies + r.loose.size());
        for (size_t size = 32; size / 2 <= largest; size *= 2)
            for (int k = 0; k < kIslandLists; ++k)
                held.push_back(btAlignedAlloc(size - kAlignedOverhead, 16));
        {
            btNullPairCache noPairs;
            btDbvtBroadphase scratchBroadphase(&noPairs);
            btCollisionDispatcher scratchDispatcher(&config);
            btCollisionWorld scratch(&scratchDispatcher, &scratchBroadphase, &config);
            r.play(scratch);
        }
        for (void* p : held)
            btAlignedFree(p);
    }

    // ------------------------------------------------------------ per step

    /// Marks a collider whose fields code changed for the next sync.
    void fieldsChanged(int slot) {
        ColliderRec& r = colliders[static_cast<size_t>(slot)];
        if (r.fieldsListed)
            return;
        r.fieldsListed = true;
        changedFields.push_back(slot);
    }

    /// Lists for this sync the colliders at or below `t`, and drops the watch mark of
    /// transforms that have none any more. True when there was one.
    bool listBelow(Transform& t) {
        bool any = false;
        for (int k = t.watchTag(); k >= 0;) {
            ColliderRec& r = colliders[static_cast<size_t>(k)];
            if (!r.c || &r.c->transform() != &t)
                break;
            any = true;
            if (r.syncListed != syncRound) {
                r.syncListed = syncRound;
                toSync.push_back(k);
            }
            k = r.nextOnEntity;
        }
        // Most children of a moved transform hold no collider (a runner's bones).
        for (Entity* child : t.entity().children())
            if (child->transform().watched())
                any |= listBelow(child->transform());
        if (!any)
            t.unwatch();
        return any;
    }

    /// Everything code changed since the last step (activation, destruction, moved transforms,
    /// edited fields) reaches Bullet.
    /// Only what may have changed is looked at: the colliders whose fields were set, and those
    /// at or below a transform that changed (the world lists them). Doomed entities are looked
    /// for only when a destruction was requested or something joined since the last look.
    void prepare(bool step, float dt) {
        if (added || World::destroyRequests() != destroysSeen) {
            added = false;
            destroysSeen = World::destroyRequests();
            for (auto& r : colliders)
                if (r.c && doomed(&r.c->entity()))
                    removeCollider(*r.c);
            for (auto& r : bodies)
                if (r.rb && doomed(&r.rb->entity()))
                    removeBody(*r.rb);
        }
        // Slot order throughout, so that Bullet hears of the changes in the same order
        // whichever way they were found.
        std::sort(changedFields.begin(), changedFields.end());
        // Unbinding leaves the list as long as it was.
        for (int i : changedFields) {
            ColliderRec& r = colliders[static_cast<size_t>(i)];
            r.fieldsListed = false;
            if (r.c && r.bind != ColliderRec::Bind::None && r.c->isTrigger() != r.trigger)
                unbind(i, true);
        }
        flush();
        for (size_t b = 0; b < bodies.size(); ++b) {
            BodyRec& r = bodies[b];
            if (!r.rb)
                continue;
            if (step)
                applySettings(static_cast<int>(b), dt);
            if (r.rb->transform().worldStamp() <= r.synced)
                continue;
            r.synced = Transform::lastStamp();
            Vec3 p = r.rb->transform().position();
            Quat q = r.rb->transform().rotation();
            if (p == r.syncedPos && q == r.syncedRot)
                continue;
            btRigidBody& body = *r.body;
            body.setWorldTransform(bodyPose(r, p, q));
            // A kinematic body keeps its last-step pose so Bullet derives its velocity from the
            // move; a dynamic one was placed by code and jumps.
            if (!r.kinematic)
                body.setInterpolationWorldTransform(bodyPose(r, p, q));
            world.updateSingleAabb(&body);
            r.syncedPos = p;
            r.syncedRot = q;
        }
        if (++syncRound == 0)
            syncRound = 1;
        toSync.clear();
        for (int i : changedFields) {
            ColliderRec& r = colliders[static_cast<size_t>(i)];
            r.fieldsRound = syncRound;
            if (r.syncListed != syncRound) {
                r.syncListed = syncRound;
                toSync.push_back(i);
            }
        }
        changedFields.clear();
        if (homeWorld) {
            homeWorld->takeMovedTransforms(movedTransforms);
            for (Transform* t : movedTransforms)
                if (t->watched())
                    listBelow(*t);
        }
        std::sort(toSync.begin(), toSync.end());
        // Nothing below adds or removes colliders.
        for (int i : toSync)
            sync(static_cast<size_t>(i));
    }

    /// Brings one collider's pose, shape and friction up to date in Bullet.
    void sync(size_t i) {
        ColliderRec& r = colliders[i];
        if (!r.c || r.bind == ColliderRec::Bind::None)
            return;
        Transform& t = r.c->transform();
        uint64_t stamp = t.worldStamp();
        if (r.bind == ColliderRec::Bind::Child)
            stamp =
                std::max(stamp, bodies[static_cast<size_t>(r.body)].rb->transform().worldStamp());
        bool moved = stamp > r.synced;
        if (moved)
            r.synced = Transform::lastStamp();
        // An unmoved transform keeps its scale, and fields change only through their setters,
        // which list the collider: the shape needs a look only after one of those.
        Vec3 s = moved ? t.lossyScale() : r.scale;
        const bool fields = r.fieldsRound == syncRound;
        if ((moved && s != r.scale) ||
            ((fields || r.unequal) &&
             (r.c->center() != r.center || !(r.c->shapeFor(s) == r.shape)))) {
            reshape(static_cast<int>(i));
            moved = true;
        }
        if (float f = fields ? surfaceFriction(*r.c) : r.friction; f != r.friction) {
            r.friction = f;
            if (r.object)
                r.object->setFriction(f);
            else if (r.bind == ColliderRec::Bind::Child)
                bodies[static_cast<size_t>(r.body)].body->setFriction(
                    bodyFriction(bodies[static_cast<size_t>(r.body)]));
        }
        if (r.bind == ColliderRec::Bind::Child) {
            BodyRec& b = bodies[static_cast<size_t>(r.body)];
            if (!moved || &r.c->entity() == &b.rb->entity())
                return;
            Vec3 p;
            Quat q;
            relativePose(b, r, p, q);
            if (p != r.pos || q != r.rot) {
                r.pos = p;
                r.rot = q;
                if (b.children.size() == 1) {
                    rebuildBody(r.body);
                } else {
                    b.compound->updateChildTransform(r.child, childTransform(r), true);
                    world.updateSingleAabb(b.body.get());
                }
            }
            return;
        }
        if (!moved)
            return;
        Vec3 p = t.position();
        Quat q = t.rotation();
        if (p != r.pos || q != r.rot) {
            r.pos = p;
            r.rot = q;
            r.object->setWorldTransform(pose(p + q * scale(r.scale, r.center), q));
            world.updateSingleAabb(r.object.get());
        }
    }

    void step(float dt) {
        lastStep = dt;
        prepare(true, dt);
        for (auto& r : bodies) {
            if (!r.rb)
                continue;
            r.prevPos = r.rb->transform().position();
            r.prevRot = r.rb->transform().rotation();
            r.preVelocity = fromBt(r.body->getLinearVelocity());
            if (!r.kinematic && r.rb->pendingForce_ != Vec3{})
                r.body->applyCentralForce(toBt(r.rb->pendingForce_));
        }
        // Bullet leaves the points of pairs it no longer processes (a layer or trigger change)
        // in their manifolds; the solver must not push on them.
        for (int i = 0; i < dispatcher.getNumManifolds(); ++i) {
            btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
            if (m->getNumContacts() > 0 && !pairAllowed(m->getBody0(), m->getBody1()))
                m->clearManifold();
        }
        world.stepSimulation(dt, 0, dt);
        for (auto& r : bodies) {
            if (!r.rb)
                continue;
            r.rb->pendingForce_ = {};
            r.stepped = !r.kinematic;
            if (r.kinematic)
                continue;
            const btTransform& t = r.body->getWorldTransform();
            Transform& tr = r.rb->transform();
            Quat q = (fromBt(t.getRotation()) * r.frameRot.inverse()).normalized();
            tr.setPosition(fromBt(t.getOrigin()) - q * r.framePos);
            tr.setRotation(q);
            r.syncedPos = tr.position();
            r.syncedRot = tr.rotation();
            r.synced = Transform::lastStamp();
            r.stepPos = r.syncedPos;
            r.stepRot = r.syncedRot;
        }
        gatherContacts();
        diffContacts();
    }

    void gatherContacts() {
        current.clear();
        int n = dispatcher.getNumManifolds();
        for (int i = 0; i < n; ++i) {
            btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
            int np = m->getNumContacts();
            if (np == 0)
                continue;
            const btCollisionObject* a = m->getBody0();
            const btCollisionObject* b = m->getBody1();
            if (!pairAllowed(a, b))
                continue;
            for (int j = 0; j < np; ++j) {
                const btManifoldPoint& pt = m->getContactPoint(j);
                if (pt.getDistance() > kTouchSlop)
                    continue;
                int ca = colliderOf(a, pt.m_index0);
                int cb = colliderOf(b, pt.m_index1);
                if (ca < 0 || cb < 0 || ca == cb)
                    continue;
                bool aLow = ca < cb;
                Pair p;
                p.lo = aLow ? ca : cb;
                p.hi = aLow ? cb : ca;
                p.order = static_cast<int>(current.size());
                p.key = (static_cast<uint64_t>(p.lo) << 32) | static_cast<uint32_t>(p.hi);
                p.point = fromBt(pt.getPositionWorldOnB());
                Vec3 normalOnB = fromBt(pt.m_normalWorldOnB); // points from b toward a
                p.normal = aLow ? normalOnB : -normalOnB;
                current.push_back(p);
            }
        }
        // The first point found stands for a pair; std::sort needs no scratch memory, so the
        // order of discovery breaks ties.
        std::sort(current.begin(), current.end(), [](const Pair& x, const Pair& y) {
            return x.key != y.key ? x.key < y.key : x.order < y.order;
        });
        current.erase(std::unique(current.begin(), current.end(),
                                  [](const Pair& x, const Pair& y) { return x.key == y.key; }),
                      current.end());
    }

    void pushEvent(EventKind k, const Pair& p) {
        events.push_back({k, p.lo, p.hi, colliders[static_cast<size_t>(p.lo)].serial,
                          colliders[static_cast<size_t>(p.hi)].serial, p.point, p.normal});
    }

    bool isTriggerPair(const Pair& p) const {
        return colliders[static_cast<size_t>(p.lo)].trigger ||
               colliders[static_cast<size_t>(p.hi)].trigger;
    }

    void diffContacts() {
        events.clear();
        size_t i = 0, j = 0;
        while (i < current.size() || j < previous.size()) {
            if (j == previous.size() || (i < current.size() && current[i].key < previous[j].key)) {
                pushEvent(isTriggerPair(current[i]) ? EventKind::TriggerEnter
                                                    : EventKind::CollisionEnter,
                          current[i]);
                ++i;
            } else if (i == current.size() || previous[j].key < current[i].key) {
                if (isTriggerPair(previous[j]))
                    pushEvent(EventKind::TriggerExit, previous[j]);
                ++j;
            } else {
                if (isTriggerPair(current[i]))
                    pushEvent(EventKind::TriggerStay, current[i]);
                ++i;
                ++j;
            }
        }
        previous.swap(current);
    }

    // ------------------------------------------------------------ drawing between steps

    /// The pose to draw a body at, when it is still where the last step left it.
    static bool between(const BodyRec& r, float alpha, Vec3& pos, Quat& rot) {
        if (!r.rb || !r.stepped || r.kinematic)
            return false;
        const Transform& t = r.rb->transform();
        // Code that placed the body since the step wins: it is drawn where it was put.
        if (t.position() != r.stepPos || t.rotation() != r.stepRot)
            return false;
        pos = lerp(r.prevPos, r.stepPos, alpha);
        // Normalised lerp along the shorter arc; steps turn bodies by small angles.
        Quat b = r.stepRot;
        float d = r.prevRot.x * b.x + r.prevRot.y * b.y + r.prevRot.z * b.z + r.prevRot.w * b.w;
        if (d < 0)
            b = {-b.x, -b.y, -b.z, -b.w};
        rot = Quat{lerp(r.prevRot.x, b.x, alpha), lerp(r.prevRot.y, b.y, alpha),
                   lerp(r.prevRot.z, b.z, alpha), lerp(r.prevRot.w, b.w, alpha)}
                  .normalized();
        return true;
    }

    void showBetween(float alpha) {
        for (auto& r : bodies) {
            Vec3 p;
            Quat q;
            if (!between(r, alpha, p, q))
                continue;
            Transform& t = r.rb->transform();
            t.setPosition(p);
            // Most bodies do not turn (the runners are frozen): leave their rotation untouched.
            r.turnShown = !(q == r.stepRot);
            if (r.turnShown)
                t.setRotation(q);
            r.shown = true;
            r.shownPos = t.position();
            r.shownRot = t.rotation();
        }
    }

    void restoreSteps() {
        for (auto& r : bodies) {
            if (!r.shown)
                continue;
            r.shown = false;
            if (!r.rb)
                continue;
            Transform& t = r.rb->transform();
            // Something moved it while it was shown: that move stands.
            if (t.position() != r.shownPos || t.rotation() != r.shownRot)
                continue;
            t.setPosition(r.stepPos);
            if (r.turnShown)
                t.setRotation(r.stepRot);
        }
    }

    // ------------------------------------------------------------ delivery

    /// Both colliders are still in the simulation as the same registration, and neither entity
    /// waits for destruction. Earlier callbacks may have changed that.
    bool stillValid(const ContactEvent& e) const {
        const ColliderRec& a = colliders[static_cast<size_t>(e.lo)];
        const ColliderRec& b = colliders[static_cast<size_t>(e.hi)];
        return a.c && b.c && a.serial == e.serialLo && b.serial == e.serialHi &&
               !doomed(&a.c->entity()) && !doomed(&b.c->entity());
    }

    Rigidbody* bodyOfSlot(int colliderSlot) const {
        int b = colliders[static_cast<size_t>(colliderSlot)].body;
        return b >= 0 ? bodies[static_cast<size_t>(b)].rb : nullptr;
    }

    Vec3 preVelocityOf(int colliderSlot) const {
        int b = colliders[static_cast<size_t>(colliderSlot)].body;
        return b >= 0 ? bodies[static_cast<size_t>(b)].preVelocity : Vec3{};
    }

    void deliverSide(const ContactEvent& e, int self, int other, Vec3 normal) {
        if (!stillValid(e))
            return;
        Collider* selfC = colliders[static_cast<size_t>(self)].c;
        Collider* otherC = colliders[static_cast<size_t>(other)].c;
        Rigidbody* selfBody = bodyOfSlot(self);
        Rigidbody* otherBody = bodyOfSlot(other);
        Collision col;
        if (e.kind == EventKind::CollisionEnter) {
            col.collider = otherC;
            col.rigidbody = otherBody;
            col.entity = otherBody ? &otherBody->entity() : &otherC->entity();
            col.point = e.point;
            col.normal = normal;
            col.relativeVelocity = preVelocityOf(other) - preVelocityOf(self);
        }
        // The collider's own entity hears of it, and so does its rigid body's entity.
        EntityRef receivers[2] = {&selfC->entity(), nullptr};
        if (selfBody && &selfBody->entity() != &selfC->entity())
            receivers[1] = &selfBody->entity();
        for (auto& ref : receivers) {
            for (size_t k = 0;; ++k) {
                if (!stillValid(e))
                    return;
                Entity* r = ref.get();
                if (!r || k >= r->components().size())
                    break;
                Component* comp = r->components()[k].get();
                switch (e.kind) {
                case EventKind::CollisionEnter:
                    comp->onCollisionEnter(col);
                    break;
                case EventKind::TriggerEnter:
                    comp->onTriggerEnter(*otherC);
                    break;
                case EventKind::TriggerStay:
                    comp->onTriggerStay(*otherC);
                    break;
                case EventKind::TriggerExit:
                    comp->onTriggerExit(*otherC);
                    break;
                }
            }
        }
    }

    void deliver() {
        // Solid contacts first, then trigger entries, stays and exits, each in pair order.
        constexpr EventKind order[] = {EventKind::CollisionEnter, EventKind::TriggerEnter,
                                       EventKind::TriggerStay, EventKind::TriggerExit};
        for (EventKind k : order)
            for (size_t i = 0; i < events.size(); ++i) {
                const ContactEvent e = events[i];
                if (e.kind != k || !stillValid(e))
                    continue;
                deliverSide(e, e.lo, e.hi, e.normal);
                deliverSide(e, e.hi, e.lo, -e.normal);
            }
        events.clear();
    }

    // ------------------------------------------------------------ queries

    bool acceptsForQuery(int slot, LayerMask mask, bool hitTriggers) const {
        const ColliderRec& r = colliders[static_cast<size_t>(slot)];
        if (!r.c || (r.trigger && !hitTriggers))
            return false;
        return mask.contains(r.c->entity().layer());
    }

    struct OverlapCallback : btCollisionWorld::ContactResultCallback {
        const Impl& impl;
        const btCollisionObject* query;
        LayerMask mask;
        bool hitTriggers;
        std::vector<Collider*>& out;
        // An unturned query box, in world space: an object whose bounds lie wholly inside it
        // overlaps it without a closer look.
        bool aligned = false;
        btVector3 boxMin, boxMax;
        OverlapCallback(const Impl& i, const btCollisionObject* q, LayerMask m, bool t,
                        std::vector<Collider*>& o)
            : impl(i), query(q), mask(m), hitTriggers(t), out(o) {}
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            if (o == query)
                return false;
            if (o->getUserIndex2() == kBodyObject)
                return !impl.bodies[static_cast<size_t>(o->getUserIndex())].children.empty();
            if (!impl.acceptsForQuery(o->getUserIndex(), mask, hitTriggers))
                return false;
            if (aligned && boxMin.x() < proxy->m_aabbMin.x() && boxMin.y() < proxy->m_aabbMin.y() &&
                boxMin.z() < proxy->m_aabbMin.z() && proxy->m_aabbMax.x() < boxMax.x() &&
                proxy->m_aabbMax.y() < boxMax.y() && proxy->m_aabbMax.z() < boxMax.z()) {
                Collider* c = impl.colliders[static_cast<size_t>(o->getUserIndex())].c;
                if (std::find(out.begin(), out.end(), c) == out.end())
                    out.push_back(c);
                return false;
            }
            return true;
        }
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int,
                                 int i0, const btCollisionObjectWrapper* w1, int, int i1) override {
            if (cp.getDistance() > 0)
                return 0;
            bool first = w0->getCollisionObject() != query;
            const btCollisionObject* o =
                first ? w0->getCollisionObject() : w1->getCollisionObject();
            int slot = impl.colliderOf(o, first ? i0 : i1);
            if (slot < 0 || !impl.acceptsForQuery(slot, mask, hitTriggers))
                return 0;
            Collider* c = impl.colliders[static_cast<size_t>(slot)].c;
            if (std::find(out.begin(), out.end(), c) == out.end())
                out.push_back(c);
            return 0;
        }
    };

    struct RayCallback : btCollisionWorld::RayResultCallback {
        const Impl& impl;
        LayerMask mask;
        bool hitTriggers;
        int slot = -1;
        btVector3 normal{0, 0, 0};
        RayCallback(const Impl& i, LayerMask m, bool t) : impl(i), mask(m), hitTriggers(t) {}
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            if (o->getUserIndex2() == kBodyObject)
                return !impl.bodies[static_cast<size_t>(o->getUserIndex())].children.empty();
            return impl.acceptsForQuery(o->getUserIndex(), mask, hitTriggers);
        }
        btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
            int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
            int s = impl.colliderOf(r.m_collisionObject, child);
            if (s < 0 || !impl.acceptsForQuery(s, mask, hitTriggers) ||
                r.m_hitFraction >= m_closestHitFraction)
                return m_closestHitFraction;
            m_closestHitFraction = r.m_hitFraction;
            m_collisionObject = r.m_collisionObject;
            slot = s;
            normal = normalInWorld
                         ? r.m_hitNormalLocal
                         : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
            return r.m_hitFraction;
        }
    };

    // Bullet's broadphase, with one shortcut for static colliders that code moves (rollers,
    // saws, maces): after its tree update Bullet walks both trees for everything the new bounds
    // touch. When no body or follower touches them, all the walk can find are static pairs,
    // which the pair filter turns away; its only effect is the count of pairs found, which only
    // sizes the next pair clean-up, and that clean-up looks at every pair anyway once the count
    // reaches the number of pairs (neither grows apart from the other until then). So the walk
    // is left out exactly when it changes nothing Bullet does later.
    struct Broadphase : btDbvtBroadphase {
        const Impl& impl;
        bool skipIdle = true;
        uint64_t skipped = 0;
        explicit Broadphase(const Impl& i) : impl(i) {}

        // Does what Bullet's own walk after an update does with each pair it finds.
        struct PairFinder : btDbvt::ICollide {
            btDbvtBroadphase& bp;
            explicit PairFinder(btDbvtBroadphase& b) : bp(b) {}
            void Process(const btDbvtNode* a, const btDbvtNode* b) override {
                if (a == b)
                    return;
                bp.m_paircache->addOverlappingPair(static_cast<btBroadphaseProxy*>(a->data),
                                                   static_cast<btBroadphaseProxy*>(b->data));
                ++bp.m_newpairs;
            }
        };

        void setAabb(btBroadphaseProxy* p, const btVector3& lo, const btVector3& hi,
                     btDispatcher* d) override {
            auto* proxy = static_cast<btDbvtProxy*>(p);
            // Bullet walks the trees after moving a fixed proxy into the moving set, and after
            // an update it counts (a jump, or a leaf grown past its margin).
            const bool wasFixed = proxy->stage == static_cast<int>(STAGECOUNT);
            const unsigned updates = m_updates_done;
            // The tree update runs in Bullet; the walk after it runs here, when it is needed.
            // (Bullet reads the switch only here and when it collects pairs in the step.)
            m_deferedcollide = true;
            btDbvtBroadphase::setAabb(p, lo, hi, d);
            m_deferedcollide = false;
            if (!wasFixed && m_updates_done == updates)
                return;
            if (skipIdle && findsNothing(*proxy)) {
                ++skipped;
                return;
            }
            PairFinder finder(*this);
            m_sets[1].collideTTpersistentStack(m_sets[1].m_root, proxy->leaf, finder);
            m_sets[0].collideTTpersistentStack(m_sets[0].m_root, proxy->leaf, finder);
        }

        /// True when walking the trees for `proxy` could only find pairs the filter turns away,
        /// and the count of pairs found is already as high as the clean-up ever uses.
        bool findsNothing(const btDbvtProxy& proxy) const {
            const auto* o = static_cast<const btCollisionObject*>(proxy.m_clientObject);
            if (o->getUserIndex2() != kStaticObject ||
                m_newpairs < m_paircache->getNumOverlappingPairs())
                return false;
            const btDbvtVolume& v = proxy.leaf->volume;
            auto touches = [&v](const btCollisionObject* other) {
                const auto* h = static_cast<const btDbvtProxy*>(other->getBroadphaseHandle());
                return h && Intersect(h->leaf->volume, v);
            };
            // Bodies and the triggers that follow them are all the world holds besides
            // static objects.
            for (const BodyRec& b : impl.bodies) {
                if (!b.body)
                    continue;
                if (touches(b.body.get()))
                    return false;
                for (int f : b.followers)
                    if (touches(impl.colliders[static_cast<size_t>(f)].object.get()))
                        return false;
            }
            return true;
        }
    };

    PhysicsWorld& owner;
    btDefaultCollisionConfiguration config{poolSizes()};
    Dispatcher dispatcher;
    Broadphase broadphase{*this};
    Solver solver;
    DynamicsWorld world;
    BroadphaseFilter filter;

    std::vector<ColliderRec> colliders;
    std::vector<int> freeColliders;
    std::vector<BodyRec> bodies;
    std::vector<int> freeBodies;
    int liveColliders = 0;
    int liveBodies = 0;
    uint64_t serialCounter = 0;
    bool dirty = false;
    // The world whose transforms the colliders hang on; it lists those that changed.
    World* homeWorld = nullptr;
    std::vector<Transform*> movedTransforms;
    std::vector<int> changedFields;
    std::vector<int> toSync;
    uint32_t syncRound = 0;
    // Something joined, or destructions were requested, since doomed entities were last sought.
    bool added = false;
    uint64_t destroysSeen = 0;
    float lastStep = 0.02f;

    std::vector<Pair> current;
    std::vector<Pair> previous;
    std::vector<ContactEvent> events;
    // Child and follower lists made ahead for body records not made yet.
    std::vector<std::vector<int>> spareChildren, spareFollowers;
    size_t childRoom = 0, followerRoom = 0;
};

// ---------------------------------------------------------------- ColliderSolid

bool ColliderSolid::overlaps(Vec3 lo, Vec3 hi) const {
    if (max.x < lo.x || min.x > hi.x || max.y < lo.y || min.y > hi.y || max.z < lo.z ||
        min.z > hi.z)
        return false;
    if (lo.x <= min.x && lo.y <= min.y && lo.z <= min.z && max.x <= hi.x && max.y <= hi.y &&
        max.z <= hi.z)
        return true;
    switch (kind) {
    case Kind::Sphere:
        return distanceSquared(center, lo, hi) <= radius * radius;
    case Kind::Capsule: {
        // The distance from a point moving along the axis to the box is convex in its
        // parameter: narrow down on the nearest point.
        float a = -halfLength, b = halfLength;
        auto at = [&](float s) { return distanceSquared(center + axes[0] * s, lo, hi); };
        for (int i = 0; i < 40 && b - a > 1e-5f; ++i) {
            float m1 = a + (b - a) / 3, m2 = b - (b - a) / 3;
            if (at(m1) < at(m2))
                b = m2;
            else
                a = m1;
        }
        return at((a + b) * 0.5f) <= radius * radius;
    }
    case Kind::Box:
        break;
    }
    // Separating axes of two boxes, the query's axes being the world's.
    const Vec3 e = (hi - lo) * 0.5f;
    const Vec3 d = center - (lo + hi) * 0.5f;
    float r[3][3], ar[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            r[i][j] = axis(axes[j], i);
            ar[i][j] = std::fabs(r[i][j]) + 1e-6f;
        }
    const float h[3] = {half.x, half.y, half.z};
    const float ea[3] = {e.x, e.y, e.z};
    const float t[3] = {d.x, d.y, d.z};
    for (int i = 0; i < 3; ++i)
        if (std::fabs(t[i]) > ea[i] + h[0] * ar[i][0] + h[1] * ar[i][1] + h[2] * ar[i][2])
            return false;
    for (int j = 0; j < 3; ++j) {
        float proj = t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j];
        if (std::fabs(proj) > ea[0] * ar[0][j] + ea[1] * ar[1][j] + ea[2] * ar[2][j] + h[j])
            return false;
    }
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            float ra = ea[i1] * ar[i2][j] + ea[i2] * ar[i1][j];
            float rb = h[j1] * ar[i][j2] + h[j2] * ar[i][j1];
            if (std::fabs(t[i2] * r[i1][j] - t[i1] * r[i2][j]) > ra + rb)
                return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- PhysicsWorld

PhysicsWorld::PhysicsWorld() {
    std::fill(std::begin(layerMatrix_), std::end(layerMatrix_), ~0u);
    installBulletMemory();
    impl_ = std::make_unique<Impl>(*this);
}

PhysicsWorld::~PhysicsWorld() = default;

namespace {
bool validLayer(int l) {
    return l >= 0 && l < 32;
}
} // namespace

void PhysicsWorld::setLayerCollision(int a, int b, bool collide) {
    if (!validLayer(a) || !validLayer(b))
        return;
    auto ua = static_cast<size_t>(a), ub = static_cast<size_t>(b);
    if (collide) {
        layerMatrix_[ua] |= 1u << b;
        layerMatrix_[ub] |= 1u << a;
    } else {
        layerMatrix_[ua] &= ~(1u << b);
        layerMatrix_[ub] &= ~(1u << a);
    }
}

bool PhysicsWorld::layersCollide(int a, int b) const {
    if (!validLayer(a) || !validLayer(b))
        return false;
    return (layerMatrix_[static_cast<size_t>(a)] >> b) & 1u;
}

void PhysicsWorld::ignoreLayerCollision2D(int a, int b, bool ignore) {
    if (!validLayer(a) || !validLayer(b))
        return;
    auto ua = static_cast<size_t>(a), ub = static_cast<size_t>(b);
    if (ignore) {
        ignored2D_[ua] |= 1u << b;
        ignored2D_[ub] |= 1u << a;
    } else {
        ignored2D_[ua] &= ~(1u << b);
        ignored2D_[ub] &= ~(1u << a);
    }
}

bool PhysicsWorld::isLayerCollision2DIgnored(int a, int b) const {
    if (!validLayer(a) || !validLayer(b))
        return false;
    return (ignored2D_[static_cast<size_t>(a)] >> b) & 1u;
}

void PhysicsWorld::overlapBox(Vec3 center, Vec3 halfExtents, Quat rotation, LayerMask mask,
                              std::vector<Collider*>& out, bool hitTriggers) {
    out.clear();
    impl_->prepare(false, 0);
    btBoxShape box(btVector3(std::max(std::fabs(halfExtents.x), kMinExtent),
                             std::max(std::fabs(halfExtents.y), kMinExtent),
                             std::max(std::fabs(halfExtents.z), kMinExtent)));
    btCollisionObject query;
    query.setCollisionShape(&box);
    query.setWorldTransform(pose(center, rotation.normalized()));
    Impl::OverlapCallback cb(*impl_, &query, mask, hitTriggers, out);
    if (rotation.normalized() == Quat{}) {
        cb.aligned = true;
        cb.boxMin = toBt(center) - box.getHalfExtentsWithMargin();
        cb.boxMax = toBt(center) + box.getHalfExtentsWithMargin();
    }
    impl_->world.contactTest(&query, cb);
}

void PhysicsWorld::overlapAabb(Vec3 lo, Vec3 hi, LayerMask mask, std::vector<ColliderSolid>& out,
                               bool hitTriggers) {
    out.clear();
    impl_->prepare(false, 0);
    struct Visit : btBroadphaseAabbCallback {
        const Impl& impl;
        Vec3 lo, hi;
        LayerMask mask;
        bool hitTriggers;
        std::vector<ColliderSolid>& out;
        Visit(const Impl& i, Vec3 l, Vec3 h, LayerMask m, bool t, std::vector<ColliderSolid>& o)
            : impl(i), lo(l), hi(h), mask(m), hitTriggers(t), out(o) {}
        void take(int slot, const btCollisionShape& shape, const btTransform& pose) {
            if (slot < 0 || !impl.acceptsForQuery(slot, mask, hitTriggers))
                return;
            ColliderSolid s;
            if (!solidOf(shape, pose, s) || !s.overlaps(lo, hi))
                return;
            s.collider = impl.colliders[static_cast<size_t>(slot)].c;
            out.push_back(s);
        }
        bool process(const btBroadphaseProxy* proxy) override {
            auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            const int kind = o->getUserIndex2();
            if (kind == kStaticObject || kind == kFollowerObject) {
                take(o->getUserIndex(), *o->getCollisionShape(), o->getWorldTransform());
            } else if (kind == kBodyObject) {
                const auto& body = impl.bodies[static_cast<size_t>(o->getUserIndex())];
                if (body.children.empty())
                    return true;
                const btCollisionShape& shape = *o->getCollisionShape();
                if (!shape.isCompound()) {
                    take(impl.colliderOf(o, -1), shape, o->getWorldTransform());
                    return true;
                }
                const auto& compound = static_cast<const btCompoundShape&>(shape);
                for (int i = 0; i < compound.getNumChildShapes(); ++i)
                    take(impl.colliderOf(o, i), *compound.getChildShape(i),
                         o->getWorldTransform() * compound.getChildTransform(i));
            }
            return true;
        }
    } visit(*impl_, lo, hi, mask, hitTriggers, out);
    impl_->broadphase.aabbTest(toBt(lo), toBt(hi), visit);
}

bool PhysicsWorld::raycast(Vec3 origin, Vec3 direction, float maxDistance, RaycastHit& hit,
                           LayerMask mask, bool hitTriggers) {
    Vec3 d = direction.normalized();
    if (d == Vec3{} || !(maxDistance > 0))
        return false;
    maxDistance = std::min(maxDistance, 1e6f);
    impl_->prepare(false, 0);
    btVector3 from = toBt(origin), to = toBt(origin + d * maxDistance);
    Impl::RayCallback cb(*impl_, mask, hitTriggers);
    impl_->world.rayTest(from, to, cb);
    if (cb.slot < 0)
        return false;
    hit.collider = impl_->colliders[static_cast<size_t>(cb.slot)].c;
    hit.distance = cb.m_closestHitFraction * maxDistance;
    hit.point = origin + d * hit.distance;
    hit.normal = fromBt(cb.normal).normalized();
    return true;
}

void PhysicsWorld::rehearse(const std::vector<const Entity*>& roots) {
    impl_->rehearse(roots);
}

int PhysicsWorld::colliderCount() const {
    return impl_->liveColliders;
}
int PhysicsWorld::bodyCount() const {
    return impl_->liveBodies;
}

void PhysicsWorld::setSkipIdleWalks(bool skip) {
    impl_->broadphase.skipIdle = skip;
}

uint64_t PhysicsWorld::idleWalksSkipped() const {
    return impl_->broadphase.skipped;
}

void PhysicsWorld::simulate(World&, float dt) {
    impl_->step(dt);
}

void PhysicsWorld::deliverContacts(World&) {
    impl_->deliver();
}

void PhysicsWorld::animate(World& world, float) {
    impl_->showBetween(world.physicsStepFraction());
}

void PhysicsWorld::endFrame(World&) {
    impl_->restoreSteps();
}

Vec3 PhysicsWorld::interpolatedPosition(const Rigidbody& rb) const {
    if (rb.physics_ == this && rb.slot_ >= 0) {
        const Impl::BodyRec& r = impl_->bodies[static_cast<size_t>(rb.slot_)];
        if (r.shown)
            return r.shownPos;
        Vec3 p;
        Quat q;
        if (Impl::between(r, rb.world().physicsStepFraction(), p, q))
            return p;
    }
    return rb.transform().position();
}

void PhysicsWorld::addCollider(Collider& c) {
    impl_->addCollider(c);
}
void PhysicsWorld::removeCollider(Collider& c) {
    impl_->removeCollider(c);
}
void PhysicsWorld::colliderChanged(Collider& c) {
    if (c.physics_ == this && c.slot_ >= 0)
        impl_->fieldsChanged(c.slot_);
}
void PhysicsWorld::addBody(Rigidbody& rb) {
    impl_->addBody(rb);
}
void PhysicsWorld::removeBody(Rigidbody& rb) {
    impl_->removeBody(rb);
}

Vec3 PhysicsWorld::bodyVelocity(const Rigidbody& rb) const {
    const auto& r = impl_->bodies[static_cast<size_t>(rb.slot_)];
    return r.body ? fromBt(r.body->getLinearVelocity()) : rb.velocity_;
}

void PhysicsWorld::setBodyVelocity(Rigidbody& rb, Vec3 v) {
    auto& r = impl_->bodies[static_cast<size_t>(rb.slot_)];
    if (r.body)
        r.body->setLinearVelocity(toBt(v));
}

Vec3 PhysicsWorld::bodyAngularVelocity(const Rigidbody& rb) const {
    const auto& r = impl_->bodies[static_cast<size_t>(rb.slot_)];
    return r.body ? fromBt(r.body->getAngularVelocity()) : rb.angularVelocity_;
}

void PhysicsWorld::setBodyAngularVelocity(Rigidbody& rb, Vec3 w) {
    auto& r = impl_->bodies[static_cast<size_t>(rb.slot_)];
    if (r.body)
        r.body->setAngularVelocity(toBt(w));
}

} // namespace td
