// Drawing between physics steps: at 60 frames a second and 50 steps a second, one frame in six
// has no step; moving bodies must still advance on screen every frame, while game code keeps
// reading the physics state.
#include <memory>
#include <vector>

#include "PhysicsFixture.h"

using namespace td;
using physicstest::PhysicsTest;

namespace {

/// Stands where the renderer stands in the frame: it notes the entity's pose as drawn.
struct DrawnPoses : Service {
    EntityRef watched;
    std::vector<Vec3> drawn;
    void animate(World&, float) override {
        if (Entity* e = watched.get())
            drawn.push_back(e->transform().position());
    }
};

} // namespace

TEST_F(PhysicsTest, MovingBodiesAdvanceOnScreenEveryFrameWhileCodeReadsThePhysicsState) {
    auto& seen = world.addService(std::make_unique<DrawnPoses>());
    Entity& ball = floatingSphere("Ball", {0, 0, 0});
    seen.watched = &ball;
    std::vector<float> logic;
    std::vector<float> stepped;
    for (int i = 0; i < 120; ++i) {
        rb(ball).setVelocity({9, 0, 0});
        uint64_t steps = world.physicsStepCount();
        world.frame(1.0 / 60.0);
        logic.push_back(ball.transform().position().x);
        stepped.push_back(world.physicsStepCount() != steps ? 1.0f : 0.0f);
    }
    ASSERT_EQ(seen.drawn.size(), 120u);
    int stills = 0;
    for (size_t i = 1; i < logic.size(); ++i) {
        SCOPED_TRACE(i);
        // On screen: every frame further on, by about 9/60 of a unit.
        EXPECT_GT(seen.drawn[i].x, seen.drawn[i - 1].x);
        if (i > 2) {
            EXPECT_NEAR(seen.drawn[i].x - seen.drawn[i - 1].x, 9.0f / 60, 0.01f);
        }
        // In the game's state: only frames with a step move it.
        if (stepped[i] == 0) {
            EXPECT_EQ(logic[i], logic[i - 1]);
            ++stills;
        }
        // The drawn pose never runs ahead of the physics state.
        EXPECT_LE(seen.drawn[i].x, logic[i] + 1e-4f);
    }
    EXPECT_GE(stills, 15) << "one frame in six has no physics step";
    EXPECT_EQ(rb(ball).interpolatedPosition(), seen.drawn.back());
}

TEST_F(PhysicsTest, ABodyPlacedByCodeIsDrawnWhereItWasPut) {
    auto& seen = world.addService(std::make_unique<DrawnPoses>());
    Entity& ball = floatingSphere("Ball", {0, 0, 0});
    seen.watched = &ball;
    rb(ball).setVelocity({9, 0, 0});
    for (int i = 0; i < 10; ++i)
        world.frame(1.0 / 60.0);
    // A teleport between frames shows at once, not as a slide from the old place.
    ball.transform().setPosition({100, 5, 0});
    EXPECT_EQ(rb(ball).interpolatedPosition(), Vec3(100, 5, 0));
    seen.drawn.clear();
    world.frame(1.0 / 60.0 / 4); // too short for a step
    ASSERT_EQ(seen.drawn.size(), 1u);
    EXPECT_EQ(seen.drawn[0], Vec3(100, 5, 0));
    EXPECT_EQ(ball.transform().position(), Vec3(100, 5, 0));
    // Kinematic bodies follow their transform and are drawn there.
    Entity& lift = floatingSphere("Lift", {0, 3, 0});
    rb(lift).isKinematic = true;
    seen.watched = &lift;
    for (int i = 0; i < 6; ++i) {
        lift.transform().setPosition({0, 3.0f + static_cast<float>(i), 0});
        world.frame(1.0 / 60.0);
        EXPECT_EQ(seen.drawn.back(), lift.transform().position());
    }
}
