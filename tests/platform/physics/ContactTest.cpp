// Solid contacts and trigger volumes: which pairs report, when, to whom, and what happens when
// callbacks change the world under the physics world's feet.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "PhysicsFixture.h"

using namespace td;
using physicstest::ContactLog;
using physicstest::PhysicsTest;

TEST_F(PhysicsTest, ContactBeginsOncePerTouchAndAgainAfterSeparation) {
    Entity& g = ground();
    Entity& box = dynamicBox("Box", {0, 2, 0});
    ContactLog& boxLog = logOf(box);
    ContactLog& groundLog = logOf(g);

    steps(150); // falls, lands and rests for seconds
    EXPECT_EQ(boxLog.count("collision"), 1);
    EXPECT_EQ(groundLog.count("collision"), 1);
    EXPECT_NEAR(box.transform().position().y, 0.5f, 0.05f);

    // What each side is told about the other.
    const Collision& onBox = boxLog.lastCollision;
    EXPECT_EQ(onBox.collider, &col(g));
    EXPECT_EQ(onBox.entity, &g);
    EXPECT_EQ(onBox.rigidbody, nullptr);
    EXPECT_NEAR(onBox.normal.y, 1.0f, 1e-3f);
    EXPECT_GT(onBox.relativeVelocity.y, 1.0f); // the ground came up at a falling box
    const Collision& onGround = groundLog.lastCollision;
    EXPECT_EQ(onGround.collider, &col(box));
    EXPECT_EQ(onGround.entity, &box);
    EXPECT_EQ(onGround.rigidbody, &rb(box));
    EXPECT_NEAR(onGround.normal.y, -1.0f, 1e-3f);

    rb(box).setVelocity({0, 6, 0});
    steps(150);
    EXPECT_EQ(boxLog.count("collision"), 2);
    EXPECT_EQ(groundLog.count("collision"), 2);
}

TEST_F(PhysicsTest, TriggerReportsEnterThenStayEveryStepThenExit) {
    Entity& zone = staticBox("Zone", {0, 0, 0}, {2, 2, 2}, true);
    Entity& ball = floatingSphere("Ball", {-3, 0, 0});
    rb(ball).setVelocity({5, 0, 0});
    ContactLog& zoneLog = logOf(zone);
    ContactLog& ballLog = logOf(ball);
    zoneLog.setEnabled(false); // disabled components hear contacts all the same

    steps(100);
    ASSERT_EQ(zoneLog.count("enter"), 1);
    ASSERT_EQ(zoneLog.count("exit"), 1);
    uint64_t in = zoneLog.stepOf("enter"), out = zoneLog.stepOf("exit");
    // Overlapping while |x| < 1.5 at 0.1 per step: about 30 steps inside.
    EXPECT_NEAR(static_cast<double>(out - in), 30.0, 2.0);
    EXPECT_EQ(zoneLog.count("stay"), static_cast<int>(out - in - 1));
    for (auto& e : zoneLog.entries)
        EXPECT_EQ(e.other, &col(ball)) << e.what;
    // The ball hears the same story about the zone; a trigger never stops it.
    EXPECT_EQ(ballLog.count("enter"), 1);
    EXPECT_EQ(ballLog.count("stay"), zoneLog.count("stay"));
    EXPECT_EQ(ballLog.entries.front().other, &col(zone));
    EXPECT_NEAR(rb(ball).velocity().x, 5.0f, 1e-4f);
    EXPECT_EQ(zoneLog.count("collision"), 0);
}

TEST_F(PhysicsTest, WhichPairsReport) {
    struct Case {
        const char* name;
        bool aBody, aKinematic, aTrigger;
        bool bBody, bKinematic, bTrigger;
        bool reports;
    } cases[] = {
        {"dynamic vs static", true, false, false, false, false, false, true},
        {"dynamic vs kinematic", true, false, false, true, true, false, true},
        {"kinematic vs static", true, true, false, false, false, false, false},
        {"kinematic vs kinematic", true, true, false, true, true, false, false},
        {"static trigger vs static", false, false, true, false, false, false, false},
        {"static trigger vs kinematic", false, false, true, true, true, false, true},
        {"trigger on a body vs static", true, false, true, false, false, false, true},
        {"trigger vs trigger on a body", false, false, true, true, false, true, true},
    };
    for (auto& c : cases) {
        World w;
        w.log().setEchoToStderr(false);
        w.addService(std::make_unique<PhysicsWorld>());
        auto make = [&](const char* name, float x, bool body, bool kinematic,
                        bool trigger) -> Entity& {
            Entity& e = w.createEntity(name);
            e.transform().setPosition({x, 0, 0});
            e.addComponent<BoxCollider>().setTrigger(trigger);
            if (body) {
                auto& r = e.addComponent<Rigidbody>();
                r.useGravity = false;
                r.isKinematic = kinematic;
            }
            return e;
        };
        // Overlapping by a little from the start.
        ContactLog& a = make("A", 0, c.aBody, c.aKinematic, c.aTrigger).addComponent<ContactLog>();
        ContactLog& b =
            make("B", 0.9f, c.bBody, c.bKinematic, c.bTrigger).addComponent<ContactLog>();
        w.frame(w.time().fixedDeltaTime);
        int aEvents = a.count("collision") + a.count("enter");
        int bEvents = b.count("collision") + b.count("enter");
        EXPECT_EQ(aEvents, c.reports ? 1 : 0) << c.name;
        EXPECT_EQ(bEvents, c.reports ? 1 : 0) << c.name;
        bool anyTrigger = c.aTrigger || c.bTrigger;
        EXPECT_EQ(a.count("collision"), c.reports && !anyTrigger ? 1 : 0) << c.name;
    }
}

TEST_F(PhysicsTest, ChildColliderReportsToItsOwnEntityAndToTheBodysEntity) {
    Entity& g = ground();
    Entity& body = world.createEntity("Body");
    body.transform().setPosition({0, 1, 0});
    body.addComponent<Rigidbody>();
    Entity& feet = world.createEntity("Feet", &body);
    feet.transform().setLocalPosition({0, -0.25f, 0});
    feet.addComponent<BoxCollider>().setSize({1, 0.5f, 1});
    ContactLog& bodyLog = logOf(body);
    ContactLog& feetLog = logOf(feet);
    ContactLog& groundLog = logOf(g);

    steps(60);
    EXPECT_EQ(bodyLog.count("collision"), 1);
    EXPECT_EQ(feetLog.count("collision"), 1);
    // The other side names the child collider, and the body's entity as the other entity.
    EXPECT_EQ(groundLog.lastCollision.collider, &col(feet));
    EXPECT_EQ(groundLog.lastCollision.entity, &body);
    EXPECT_EQ(groundLog.lastCollision.rigidbody, &rb(body));
    // The body carries its child: it rests with the child's bottom on the ground.
    EXPECT_NEAR(body.transform().position().y, 0.5f, 0.05f);
}

TEST_F(PhysicsTest, LayerMatrixKeepsLayersApart) {
    for (bool collide : {true, false}) {
        World w;
        w.log().setEchoToStderr(false);
        auto& pw = w.addService(std::make_unique<PhysicsWorld>());
        pw.setLayerCollision(8, 9, collide);
        EXPECT_EQ(pw.layersCollide(9, 8), collide);
        EXPECT_TRUE(pw.layersCollide(8, 8));
        // The 2D switch is only recorded; it never touches the 3D matrix.
        pw.ignoreLayerCollision2D(8, 9, true);
        EXPECT_TRUE(pw.isLayerCollision2DIgnored(9, 8));
        EXPECT_FALSE(pw.isLayerCollision2DIgnored(8, 8));
        EXPECT_EQ(pw.layersCollide(8, 9), collide);
        pw.ignoreLayerCollision2D(9, 8, false);
        EXPECT_FALSE(pw.isLayerCollision2DIgnored(8, 9));
        EXPECT_FALSE(pw.layersCollide(8, 40)); // no such layer
        Entity& g = w.createEntity("Ground");
        g.setLayer(9);
        g.transform().setPosition({0, -0.5f, 0});
        g.addComponent<BoxCollider>().setSize({20, 1, 20});
        Entity& zone = w.createEntity("Zone");
        zone.setLayer(9);
        zone.transform().setPosition({0, 1.5f, 0});
        zone.addComponent<BoxCollider>().setTrigger(true);
        Entity& box = w.createEntity("Box");
        box.setLayer(8);
        box.transform().setPosition({0, 3, 0});
        box.addComponent<BoxCollider>();
        box.addComponent<Rigidbody>();
        ContactLog& log = box.addComponent<ContactLog>();
        for (int i = 0; i < 60; ++i)
            w.frame(w.time().fixedDeltaTime);
        EXPECT_EQ(log.count("collision"), collide ? 1 : 0);
        EXPECT_EQ(log.count("enter"), collide ? 1 : 0);
        if (collide)
            EXPECT_NEAR(box.transform().position().y, 0.5f, 0.05f);
        else
            EXPECT_LT(box.transform().position().y, -2.0f);
    }
}

TEST_F(PhysicsTest, DeactivatedColliderLeavesAtOnceAndCountsAsNewEntryWhenBack) {
    Entity& zone = staticBox("Zone", {0, 0, 0}, {2, 2, 2}, true);
    Entity& ball = floatingSphere("Ball", {0, 0, 0});
    ContactLog& log = logOf(ball);
    std::vector<Collider*> found;

    steps(3);
    EXPECT_EQ(log.count("enter"), 1);
    EXPECT_EQ(log.count("stay"), 2);
    EXPECT_EQ(physics.colliderCount(), 2);

    zone.setActive(false);
    EXPECT_EQ(physics.colliderCount(), 1);
    physics.overlapBox({0, 0, 0}, {3, 3, 3}, Quat{}, LayerMask{~0u}, found);
    EXPECT_EQ(found, std::vector<Collider*>{&col(ball)});
    steps(3);
    EXPECT_EQ(log.count("stay"), 2);
    EXPECT_EQ(log.count("exit"), 0); // leaving by deactivation is silent

    zone.setActive(true);
    steps(1);
    EXPECT_EQ(log.count("enter"), 2);
}

TEST_F(PhysicsTest, StaticColliderMovedByCodeStillMakesEntries) {
    Entity& zone = staticBox("Zone", {10, 0, 0}, {2, 2, 2}, true);
    Entity& wall = staticBox("Wall", {-10, 0, 0}, {1, 4, 4});
    Entity& ball = floatingSphere("Ball", {0, 0, 0});
    ContactLog& log = logOf(ball);
    steps(2);
    EXPECT_TRUE(log.entries.empty());

    zone.transform().setPosition({0.5f, 0, 0});
    wall.transform().setPosition({-0.9f, 0, 0});
    steps(1);
    EXPECT_EQ(log.count("enter"), 1);
    EXPECT_EQ(log.count("collision"), 1);
}

// Each change reaches the simulation by the next step (and the next query), however it was made:
// a field set through its setter or through the type's field table, or a move anywhere above.
TEST(PhysicsSync, ContactsAndQueriesFollowEveryChangeOfFieldsAndTransformsAtOnce) {
    struct Scene {
        World world;
        PhysicsWorld& physics;
        // A trigger box three units from a floating ball, two levels below a root.
        Entity& probe;
        Entity& root;
        Entity& mid;
        Entity& target;
        Entity& other;
        BoxCollider& box;
        // Who the ball hears of; the query looks for `located` around `at`.
        Collider* expected;
        Collider* located;
        Vec3 at;
        Scene()
            : physics(world.addService(std::make_unique<PhysicsWorld>())),
              probe(world.createEntity("Probe")), root(world.createEntity("Root")),
              mid(world.createEntity("Mid", &root)), target(world.createEntity("Target", &mid)),
              other(world.createEntity("Other")), box(target.addComponent<BoxCollider>()),
              expected(&box), located(&box) {
            world.log().setEchoToStderr(false);
            probe.addComponent<SphereCollider>();
            probe.addComponent<Rigidbody>().useGravity = false;
            target.transform().setLocalPosition({3, 0, 0});
            box.setTrigger(true);
            other.transform().setPosition({20, 0, 0});
        }
        void step() { world.frame(world.time().fixedDeltaTime); }
        bool queried(bool triggers) {
            std::vector<Collider*> found;
            physics.overlapBox(at, {0.5f, 0.5f, 0.5f}, Quat{}, LayerMask{~0u}, found, triggers);
            return std::find(found.begin(), found.end(), located) != found.end();
        }
    };
    struct Case {
        const char* what;
        void (*change)(Scene& s);
        // What the ball hears in the next step; queries count triggers unless it is solid.
        const char* heard = "enter";
    };
    const Case cases[] = {
        {"trigger switched off",
         [](Scene& s) {
             s.target.transform().setLocalPosition({});
             s.step();
             s.box.setTrigger(false);
         },
         "collision"},
        {"box grown",
         [](Scene& s) {
             s.box.setSize({7, 1, 1});
         }},
        {"centre moved",
         [](Scene& s) {
             s.box.setCenter({-3, 0, 0});
         }},
        {"size copied in through the type's fields",
         [](Scene& s) {
             Entity& spare = s.world.createEntity("Spare");
             spare.setActive(false);
             auto& from = spare.addComponent<BoxCollider>();
             from.setSize({7, 1, 1});
             struct Same : CloneContext {
                 Entity* remap(Entity* e) const override { return e; }
             };
             s.box.typeInfo().field("size")->copy(from, s.box, Same{});
         }},
        {"grandparent moved",
         [](Scene& s) {
             s.root.transform().setPosition({-3, 0, 0});
         }},
        {"parent scaled",
         [](Scene& s) {
             s.mid.transform().setLocalScale({0.1f, 1, 1});
         }},
        {"new parent moved",
         [](Scene& s) {
             s.target.setParent(&s.other, false);
             s.step();
             s.other.transform().setPosition({-3, 0, 0});
         }},
        {"older of two colliders on the entity moved in",
         [](Scene& s) {
             s.target.addComponent<SphereCollider>().setCenter({30, 0, 0});
             s.step();
             s.root.transform().setPosition({-3, 0, 0});
         }},
        {"the one left of three moved in",
         [](Scene& s) {
             auto& left = s.target.addComponent<SphereCollider>();
             left.setTrigger(true);
             left.setRadius(0.4f);
             left.setCenter({-6, 0, 0});
             s.target.addComponent<SphereCollider>().setCenter({30, 0, 0});
             s.step();
             s.target.components().back()->setEnabled(false);
             s.box.setEnabled(false);
             s.step();
             s.root.transform().setPosition({3, 0, 0});
             s.expected = s.located = &left;
         }},
        {"back in the world after its parents moved without it",
         [](Scene& s) {
             s.box.setEnabled(false);
             s.step();
             s.root.transform().setPosition({10, 0, 0});
             s.step();
             s.box.setEnabled(true);
             s.step();
             s.root.transform().setPosition({-3, 0, 0});
         }},
        {"a collider of the ball's body moved into it",
         [](Scene& s) {
             Entity& arm = s.world.createEntity("Arm", &s.probe);
             arm.addComponent<BoxCollider>().setSize({0.2f, 0.2f, 0.2f});
             arm.transform().setLocalPosition({0, 0, -10});
             s.step();
             arm.transform().setLocalPosition({3, 0, 0});
             s.located = arm.getComponent<Collider>();
             s.at = {3, 0, 0};
         }},
    };
    for (const Case& c : cases)
        for (bool byQuery : {false, true}) {
            Scene s;
            ContactLog& log = s.probe.addComponent<ContactLog>();
            const bool solid = std::string(c.heard) == "collision";
            s.step();
            if (byQuery) {
                EXPECT_FALSE(s.queried(!solid)) << c.what;
            }
            c.change(s);
            if (byQuery) {
                EXPECT_TRUE(s.queried(!solid)) << c.what;
                continue;
            }
            EXPECT_EQ(log.count(c.heard), 0) << c.what;
            s.step();
            ASSERT_EQ(log.count(c.heard), 1) << c.what;
            EXPECT_EQ(log.stepOf(c.heard), s.world.physicsStepCount()) << c.what;
            for (auto& e : log.entries) {
                if (e.what == c.heard) {
                    EXPECT_EQ(e.other, s.expected) << c.what;
                }
            }
        }
}

namespace {

/// Destroys the other party's entity on its first trigger entry.
struct Destroyer : Component {
    int calls = 0;
    void onTriggerEnter(Collider& other) override {
        ++calls;
        world().destroy(other.entity());
    }
};

/// Counts trigger entries into a number that outlives its entity.
struct EntryCounter : Component {
    int* entries = nullptr;
    void onTriggerEnter(Collider&) override { ++*entries; }
};

/// Switches its own entity off on contact.
struct SelfDeactivator : Component {
    void onCollisionEnter(const Collision&) override { entity().setActive(false); }
};

} // namespace

TEST_F(PhysicsTest, CallbacksMayDestroyOrDeactivateWhatIsStillToBeTold) {
    // Two balls enter one trap in the same step; the trap destroys each ball it is told about.
    Entity& trap = staticBox("Trap", {0, 0, 0}, {4, 2, 2}, true);
    auto& destroyer = trap.addComponent<Destroyer>();
    ContactLog& trapLog = logOf(trap); // after the destroyer: must not hear of destroyed balls
    int ballEntries = 0;
    for (float x : {-1.0f, 1.0f})
        floatingSphere("Ball", {x, 0, 0}).addComponent<EntryCounter>().entries = &ballEntries;

    steps(1);
    EXPECT_EQ(destroyer.calls, 2);
    EXPECT_EQ(trapLog.count("enter"), 0);
    EXPECT_EQ(ballEntries, 0);
    steps(2);
    EXPECT_EQ(world.liveEntityCount(), 1u);
    EXPECT_EQ(destroyer.calls, 2);

    // An entity that switches itself off on contact stops hearing at once.
    ground();
    Entity& box = dynamicBox("Box", {10, 3, 0}); // well away from the trap
    box.addComponent<SelfDeactivator>();
    ContactLog& boxLog = logOf(box);
    steps(60);
    EXPECT_FALSE(box.activeInHierarchy());
    EXPECT_EQ(boxLog.count("collision"), 0);
}

TEST_F(PhysicsTest, DestroyedEntityLeavesBeforeTheFrameEnds) {
    ground();
    Entity& box = dynamicBox("Box", {0, 0.5f, 0});
    steps(2);
    std::vector<Collider*> found;
    physics.overlapBox({0, 0.5f, 0}, {0.4f, 0.4f, 0.4f}, Quat{}, LayerMask{~0u}, found);
    EXPECT_EQ(found.size(), 1u);
    world.destroy(box);
    physics.overlapBox({0, 0.5f, 0}, {0.4f, 0.4f, 0.4f}, Quat{}, LayerMask{~0u}, found);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(physics.bodyCount(), 0);
}

namespace {

/// Appends every callback its entity hears to one list shared by all entities.
struct OrderLog : td::Component {
    std::vector<std::string>* out = nullptr;
    void onCollisionEnter(const td::Collision& c) override {
        out->push_back(entity().name() + " hits " + c.collider->entity().name());
    }
    void onTriggerEnter(td::Collider& o) override {
        out->push_back(entity().name() + " meets " + o.entity().name());
    }
};

} // namespace

TEST_F(PhysicsTest, ContactsArriveInAStableOrderSolidFirstThenByColliderAge) {
    // Bullet finds touching pairs in an order of its own; callbacks come in pair order (the
    // older collider of each pair first, then by the younger one's age), solid contacts before
    // trigger entries, so game code sees the same sequence every run.
    auto build = [](World& w, std::vector<std::string>& out) {
        auto box = [&w, &out](const char* name, Vec3 pos, Vec3 size, bool trigger, bool body) {
            Entity& e = w.createEntity(name);
            e.transform().setPosition(pos);
            auto& c = e.addComponent<BoxCollider>();
            c.setSize(size);
            c.setTrigger(trigger);
            if (body)
                e.addComponent<Rigidbody>();
            e.addComponent<OrderLog>().out = &out;
        };
        box("Ground", {0, -0.5f, 0}, {40, 1, 40}, false, false);
        box("Zone", {0, 1, 0}, {30, 4, 30}, true, false);
        // Created out of name and position order on purpose.
        box("B", {3, 0.499f, 0}, {1, 1, 1}, false, true);
        box("D", {-6, 0.499f, 3}, {1, 1, 1}, false, true);
        box("A", {9, 0.499f, -3}, {1, 1, 1}, false, true);
        box("C", {-3, 0.499f, -6}, {1, 1, 1}, false, true);
    };
    const std::vector<std::string> expected = {
        "Ground hits B", "B hits Ground", "Ground hits D", "D hits Ground",
        "Ground hits A", "A hits Ground", "Ground hits C", "C hits Ground",
        "Zone meets B",  "B meets Zone",  "Zone meets D",  "D meets Zone",
        "Zone meets A",  "A meets Zone",  "Zone meets C",  "C meets Zone",
    };
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        World w;
        w.log().setEchoToStderr(false);
        w.addService(std::make_unique<PhysicsWorld>());
        std::vector<std::string> out;
        build(w, out);
        w.frame(w.time().fixedDeltaTime);
        EXPECT_EQ(out, expected);
    }
}

TEST_F(PhysicsTest, FastBodiesLeavingMidContactAreForgottenBeforeTheNextStep) {
    // Small fast bodies sweep ahead of themselves; what that sweep hit must not outlive either
    // side. Each round: darts shot at and from inside balls, then switched off, switched back on
    // inside them, and destroyed with the balls, as pools and level pieces do.
    for (int round = 0; round < 40; ++round) {
        std::vector<Entity*> darts, balls;
        for (int k = 0; k < 4; ++k) {
            float z = static_cast<float>(k) * 3.0f;
            balls.push_back(&floatingSphere("Ball", {1.0f, 0, z}));
            Entity& dart = world.createEntity("Dart");
            dart.transform().setPosition({round % 2 ? 1.0f : 0.0f, 0, z});
            dart.addComponent<BoxCollider>().setSize({0.6f, 0.1f, 0.1f});
            auto& body = dart.addComponent<Rigidbody>();
            body.useGravity = false;
            body.setVelocity({40, 0, 0});
            darts.push_back(&dart);
        }
        steps(1);
        for (Entity* d : darts)
            d->setActive(false);
        steps(1);
        for (Entity* d : darts) {
            d->transform().setPosition(d->transform().position() + Vec3{-0.5f, 0, 0});
            d->setActive(true);
            rb(*d).setVelocity({40, 0, 0});
        }
        steps(1);
        for (size_t k = 0; k < darts.size(); ++k)
            world.destroy(k % 2 ? *darts[k] : *balls[k]);
        steps(1);
        for (size_t k = 0; k < darts.size(); ++k)
            world.destroy(k % 2 ? *balls[k] : *darts[k]);
        steps(1);
        ASSERT_EQ(physics.bodyCount(), 0) << "round " << round;
    }
    EXPECT_EQ(world.liveEntityCount(), 0u);
}
