// Rigid bodies: forces, gravity, damping, kinematic motion, frozen rotation, and bodies that
// come and go around their colliders.
#include <cmath>

#include "PhysicsFixture.h"

using namespace td;
using physicstest::PhysicsTest;

TEST_F(PhysicsTest, ForceModesChangeVelocityAsTheirNamesSay) {
    // With force 10, mass 2 and a step of 0.02 s, Force gives 10 / 2 x 0.02 = 0.1 and Acceleration
    // 10 x 0.02 = 0.2, both only once the step runs. Impulse gives 10 / 2 = 5 and VelocityChange
    // 10, both at once and without the step length.
    struct Case {
        ForceMode mode;
        float beforeStep; // velocity right after addForce
        float afterStep;  // after one 0.02 s step
    } cases[] = {
        // mass 2, force 10 along x
        {ForceMode::Force, 0.0f, 10.0f / 2 * 0.02f},
        {ForceMode::Acceleration, 0.0f, 10.0f * 0.02f},
        {ForceMode::Impulse, 10.0f / 2, 10.0f / 2},
        {ForceMode::VelocityChange, 10.0f, 10.0f},
    };
    for (auto& c : cases) {
        Entity& e = floatingSphere("Ball", {0, 0, 0});
        Rigidbody& body = rb(e);
        body.mass = 2;
        steps(1);
        body.addForce({10, 0, 0}, c.mode);
        EXPECT_NEAR(body.velocity().x, c.beforeStep, 1e-5f) << static_cast<int>(c.mode);
        steps(1);
        EXPECT_NEAR(body.velocity().x, c.afterStep, 1e-5f) << static_cast<int>(c.mode);
        // A continuous force lasts one step only; nothing is left pending.
        EXPECT_EQ(body.pendingForce(), Vec3{});
        steps(1);
        EXPECT_NEAR(body.velocity().x, c.afterStep, 1e-5f) << static_cast<int>(c.mode);
        // The next case puts its ball at the same place, so this one is removed and a step is run
        // first.
        world.destroy(e);
        steps(1);
    }
    // A force held for a whole second adds up to the impulse of force x time.
    Entity& e = floatingSphere("Ball", {0, 0, 0});
    for (int i = 0; i < 50; ++i) {
        rb(e).addForce({0, 0, 4});
        steps(1);
    }
    // Each step adds 4 x 0.02 = 0.08, and 50 steps make 4, which takes a body of mass 1.
    EXPECT_NEAR(rb(e).velocity().z, 4.0f, 1e-3f);
}

TEST_F(PhysicsTest, GravityAndDrag) {
    Entity& falling = dynamicBox("Falling", {0, 100, 0});
    Entity& floating = dynamicBox("Floating", {5, 100, 0});
    rb(floating).useGravity = false;
    Entity& dragged = floatingSphere("Dragged", {10, 100, 0});
    rb(dragged).drag = 1;
    rb(dragged).setVelocity({10, 0, 0});
    steps(50);
    EXPECT_NEAR(rb(falling).velocity().y, -9.81f, 1e-2f);
    // The tolerance allows for stepwise motion: if velocity is updated before position, 50 steps
    // fall about 5.0 units, where the exact formula gives 4.9.
    EXPECT_NEAR(falling.transform().position().y, 100 - 0.5f * 9.81f, 0.15f);
    EXPECT_EQ(rb(floating).velocity(), Vec3{});
    EXPECT_EQ(floating.transform().position().y, 100);
    // Each step divides by 1 + drag * dt.
    EXPECT_NEAR(rb(dragged).velocity().x, 10 * std::pow(1 / 1.02f, 50), 0.02f);

    physics.gravity = {0, 0, 0};
    // Clears the speed gained so far, so any velocity left after the steps could only come from
    // gravity.
    rb(falling).setVelocity({});
    steps(10);
    EXPECT_EQ(rb(falling).velocity(), Vec3{});
}

TEST_F(PhysicsTest, KinematicBodyFollowsItsTransformAndPushesDynamicOnes) {
    ground();
    Entity& crate = dynamicBox("Crate", {0, 0.5f, 0});
    Entity& pusher = world.createEntity("Pusher");
    pusher.transform().setPosition({-3, 0.6f, 0});
    // At 1.2 high and centred on y 0.6, the box just reaches the floor at 0.
    pusher.addComponent<BoxCollider>().setSize({1, 1.2f, 3});
    auto& kin = pusher.addComponent<Rigidbody>();
    kin.isKinematic = true;
    for (int i = 0; i < 100; ++i) {
        Vec3 p = pusher.transform().position();
        // 100 moves of 0.05 carry it from -3 to 2, and 0.05 in 0.02 s is the speed of 2.5 checked
        // below.
        pusher.transform().setPosition({p.x + 0.05f, p.y, p.z});
        steps(1);
    }
    // The pusher went exactly where code put it; the crate went ahead of it.
    EXPECT_NEAR(pusher.transform().position().x, 2.0f, 1e-4f);
    EXPECT_NEAR(pusher.transform().position().y, 0.6f, 1e-6f);
    EXPECT_GT(crate.transform().position().x, 2.4f);
    EXPECT_NEAR(kin.velocity().x, 2.5f, 0.01f); // derived from the move
}

TEST_F(PhysicsTest, CodeThatMovesADynamicBodyTeleportsIt) {
    Entity& ball = floatingSphere("Ball", {0, 0, 0});
    rb(ball).setVelocity({1, 0, 0});
    steps(10);
    ball.transform().setPosition({50, 5, 0});
    steps(10);
    // 10 steps at speed 1 add 0.2 to the new position: the jump to 50 neither stops the ball nor
    // turns into speed.
    EXPECT_NEAR(ball.transform().position().x, 50.2f, 1e-3f);
    EXPECT_NEAR(ball.transform().position().y, 5.0f, 1e-4f);
    EXPECT_NEAR(rb(ball).velocity().x, 1.0f, 1e-5f);
}

TEST_F(PhysicsTest, FrozenRotationStaysPut) {
    Entity& frozen = floatingSphere("Frozen", {0, 0, 0});
    rb(frozen).freezeRotationX = rb(frozen).freezeRotationY = rb(frozen).freezeRotationZ = true;
    Entity& halfFrozen = floatingSphere("HalfFrozen", {5, 0, 0});
    rb(halfFrozen).freezeRotationY = true;
    // Without angular drag the spin on the two free axes keeps its value, so it can be compared
    // with 2.
    rb(halfFrozen).angularDrag = 0;
    for (Entity* e : {&frozen, &halfFrozen})
        rb(*e).setAngularVelocity({2, 2, 2});
    steps(20);
    EXPECT_LT(angleBetween(frozen.transform().rotation(), Quat{}), 1e-3f);
    EXPECT_EQ(rb(frozen).angularVelocity(), Vec3{});
    Vec3 w = rb(halfFrozen).angularVelocity();
    EXPECT_EQ(w.y, 0);
    EXPECT_NEAR(w.x, 2, 1e-3f);
    // Spinning at 2 on both free axes for 0.4 s turns the body by roughly 65 degrees, far beyond
    // this limit.
    EXPECT_GT(angleBetween(halfFrozen.transform().rotation(), Quat{}), 10);
}

TEST_F(PhysicsTest, BodiesTakeOverAndHandBackTheirColliders) {
    ground();
    Entity& block = staticBox("Block", {0, 3, 0}, {1, 1, 1});
    steps(10);
    EXPECT_EQ(block.transform().position().y, 3); // static: stays

    // Adding a body to an entity that already has a collider turns the static block into a falling
    // one; it comes to rest at half its height.
    auto& body = block.addComponent<Rigidbody>();
    steps(100);
    EXPECT_NEAR(block.transform().position().y, 0.5f, 0.05f);
    EXPECT_EQ(col(block).attachedRigidbody(), &body);

    // Without its body the collider is static again: a ball dropped on it comes to rest on top.
    body.setEnabled(false);
    EXPECT_EQ(col(block).attachedRigidbody(), nullptr);
    EXPECT_EQ(physics.bodyCount(), 0);
    Entity& ball = dynamicBox("Ball", {0, 3, 0});
    steps(100);
    // The block's top is at about 1 and the dropped box's half height adds 0.5.
    EXPECT_NEAR(ball.transform().position().y, 1.5f, 0.05f);
}

TEST_F(PhysicsTest, ATriggerSwitchMakesASolidColliderPassable) {
    Entity& floor = ground();
    Entity& box = dynamicBox("Box", {0, 0.5f, 0});
    steps(20);
    EXPECT_NEAR(box.transform().position().y, 0.5f, 0.05f);
    // The box already rests on the floor, so the switch must affect a contact that exists and not
    // only later ones.
    floor.getComponent<BoxCollider>()->setTrigger(true);
    steps(30);
    EXPECT_LT(box.transform().position().y, 0.0f);
}

TEST_F(PhysicsTest, AnOffsetColliderCarriesItsTurnedEntityByTheRightFrame) {
    ground();
    Entity& e = world.createEntity("Offset");
    e.transform().setPosition({3, 4, 0});
    e.transform().setRotation(Quat::euler(0, 90, 0));
    // The quarter turn about y puts the collider's centre at (3, 5, -1) in the world, away from
    // the entity's own x and z axis.
    e.addComponent<BoxCollider>().setCenter({1, 1, 0}); // in world axes: (0, 1, -1)
    auto& body = e.addComponent<Rigidbody>();
    // With rotation frozen the offset keeps its direction, so the entity's position follows from
    // the collider's.
    body.freezeRotationX = body.freezeRotationY = body.freezeRotationZ = true;
    steps(150);
    // The box rests on the floor with its centre at y 0.5, the entity one unit lower.
    EXPECT_NEAR(e.transform().position().y, -0.5f, 0.05f);
    EXPECT_NEAR(e.transform().position().x, 3, 1e-3f);
    EXPECT_NEAR(e.transform().position().z, 0, 1e-3f);
    EXPECT_LT(angleBetween(e.transform().rotation(), Quat::euler(0, 90, 0)), 0.01f);
    RaycastHit hit;
    // Cast down at z -1, where the turned collider is. It would miss if the offset were applied
    // unturned, and the hit at y 1 is the top of the resting box.
    ASSERT_TRUE(physics.raycast({3, 10, -1}, {0, -1, 0}, 20, hit));
    EXPECT_EQ(hit.collider, &col(e));
    EXPECT_NEAR(hit.point.y, 1.0f, 0.05f);
}

TEST(Rigidbody, WorksAsPlainDataWithoutAPhysicsWorld) {
    World w;
    auto& body = w.createEntity("Lonely").addComponent<Rigidbody>();
    body.mass = 4;
    body.addForce({8, 0, 0}, ForceMode::Impulse);
    body.addForce({0, 1, 0}, ForceMode::VelocityChange);
    // No step is run: the impulse gives 8 / 4 = 2 along x and the velocity change adds 1 along y
    // straight away.
    EXPECT_EQ(body.velocity(), (Vec3{2, 1, 0}));
    EXPECT_FALSE(body.inPhysicsWorld());
    body.isKinematic = true;
    body.addForce({8, 0, 0}, ForceMode::Impulse);
    // A kinematic body ignores the impulse, so the velocity stays as it was.
    EXPECT_EQ(body.velocity(), (Vec3{2, 1, 0}));
}

TEST_F(PhysicsTest, FrictionHoldsABodyPressedIntoAWallUnlessEitherSideHasNone) {
    // A runner pushed into a ledge's face every step: friction against the face holds it up;
    // a frictionless side on either collider lets it slide down.
    struct Case {
        float bodyFriction;
        float wallFriction;
        // The mixed cases matter most: averaging the two frictions would leave 0.25, but one side
        // at zero must be enough to let the runner slide.
        bool held;
    } cases[] = {{0.5f, 0.5f, true}, {0.0f, 0.5f, false}, {0.5f, 0.0f, false}, {0.0f, 0.0f, false}};
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bodyFriction) + " against " + std::to_string(c.wallFriction));
        // The wall's face is at x 0.5 and the capsule's radius is 0.35, so the runner starts 0.15
        // short of it.
        Entity& wall = staticBox("Wall", {1.0f, 0, 0}, {1, 10, 10});
        col(wall).setFriction(c.wallFriction);
        Entity& runner = world.createEntity("Runner");
        runner.transform().setPosition({0, 0, 0});
        auto& capsule = runner.addComponent<CapsuleCollider>();
        capsule.setRadius(0.35f);
        capsule.setHeight(1.8f);
        capsule.setFriction(c.bodyFriction);
        auto& body = runner.addComponent<Rigidbody>();
        body.freezeRotationX = body.freezeRotationY = body.freezeRotationZ = true;
        for (int i = 0; i < 100; ++i) {
            Vec3 v = body.velocity();
            // The push along x is renewed because the wall stops it each time; y is passed
            // through, or the fall could never build up speed.
            body.setVelocity({9, v.y, 0});
            steps(1);
        }
        float y = runner.transform().position().y;
        if (c.held)
            EXPECT_GT(y, -0.5f);
        else
            EXPECT_LT(y, -10.0f) << "two seconds of free fall";
        world.destroy(wall);
        world.destroy(runner);
        steps(1);
    }
}
