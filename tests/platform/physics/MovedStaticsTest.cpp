// Static colliders that code moves every step (rollers, saws, swinging blades): the broadphase
// leaves out the tree walks that cannot find anything, and must still find every pair the
// moment a moved collider reaches a body, exactly as Bullet's own walks do.
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PhysicsFixture.h"

using namespace td;
using physicstest::ContactLog;
using physicstest::PhysicsTest;

namespace {

Entity& box(World& w, const std::string& name, Vec3 pos, Vec3 size, bool trigger = false) {
    Entity& e = w.createEntity(name);
    e.transform().setPosition(pos);
    auto& c = e.addComponent<BoxCollider>();
    c.setSize(size);
    c.setTrigger(trigger);
    return e;
}

/// A trigger child that follows its body.
void addFollower(World& w, Entity& body, float radius) {
    Entity& t = w.createEntity(body.name() + "Sense");
    t.setParent(&body);
    auto& s = t.addComponent<SphereCollider>();
    s.setRadius(radius);
    s.setTrigger(true);
}

/// Far from everything, a cluster of overlapping blades turning every step.
std::vector<Entity*> farSpinners(World& w) {
    std::vector<Entity*> out;
    for (int i = 0; i < 8; ++i)
        out.push_back(&box(w, "Far" + std::to_string(i),
                           {100.0f + 0.7f * static_cast<float>(i), 1, 0}, {2, 0.3f, 0.3f}));
    return out;
}

void spin(const std::vector<Entity*>& es, int step) {
    for (size_t i = 0; i < es.size(); ++i)
        es[i]->transform().setRotation(
            Quat::euler(0, static_cast<float>(step * 7 + static_cast<int>(i) * 20), 0));
}

bool sameBits(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}
bool sameBits(Vec3 a, Vec3 b) {
    return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z);
}
bool sameBits(Quat a, Quat b) {
    return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z) && sameBits(a.w, b.w);
}

} // namespace

TEST(MovedStatics, PlayBitForBitAsWithBulletsOwnWalks) {
    // Bodies tumble in a walled yard swept by paddles and a sliding trigger while blades turn
    // far away: every pose and every callback the same, step by step, with and without the
    // walks left out.
    struct Played {
        std::vector<Vec3> where;
        std::vector<Quat> turn;
        std::vector<std::string> heard;
        uint64_t skipped = 0;
        int paddleHits = 0;
    };
    auto play = [](bool skip) {
        World w;
        w.log().setEchoToStderr(false);
        auto& physics = w.addService(std::make_unique<PhysicsWorld>());
        physics.setSkipIdleWalks(skip);
        // Made first, the far blades are synced first: their walks raise Bullet's count of
        // pairs found before the paddles move.
        std::vector<Entity*> far = farSpinners(w);
        box(w, "Ground", {0, -0.5f, 0}, {20, 1, 20});
        box(w, "WallN", {0, 1, 10}, {20, 2, 0.5f});
        box(w, "WallS", {0, 1, -10}, {20, 2, 0.5f});
        box(w, "WallE", {10, 1, 0}, {0.5f, 2, 20});
        box(w, "WallW", {-10, 1, 0}, {0.5f, 2, 20});
        std::vector<Entity*> bodies;
        for (int i = 0; i < 4; ++i) {
            Entity& b = w.createEntity("Body" + std::to_string(i));
            b.transform().setPosition({-4.0f + 2.5f * static_cast<float>(i), 1.5f, 0.5f});
            if (i % 2)
                b.addComponent<SphereCollider>().setRadius(0.5f);
            else
                b.addComponent<BoxCollider>();
            auto& rb = b.addComponent<Rigidbody>();
            rb.mass = 1.0f + static_cast<float>(i);
            rb.setVelocity({3.0f - 2.0f * static_cast<float>(i), 2, 1.5f});
            addFollower(w, b, 1.2f);
            b.addComponent<ContactLog>();
            bodies.push_back(&b);
        }
        std::vector<Entity*> paddles;
        for (int i = 0; i < 3; ++i)
            paddles.push_back(&box(w, "Paddle" + std::to_string(i), {0, 0.6f, 0}, {6, 1, 0.4f}));
        Entity& zone = box(w, "Zone", {0, 1, -6}, {2, 2, 2}, true);
        // Boxes at rest on the paddles' way: only a paddle's walk finds them.
        for (int i = 0; i < 6; ++i) {
            const float a = 1.0f * static_cast<float>(i);
            Entity& b = w.createEntity("Rest" + std::to_string(i));
            b.transform().setPosition({2.0f * std::cos(a), 0.5f, 2.0f * std::sin(a)});
            b.addComponent<BoxCollider>();
            b.addComponent<Rigidbody>().mass = 2;
            b.addComponent<ContactLog>();
            bodies.push_back(&b);
        }

        Played out;
        for (int step = 0; step < 900; ++step) {
            for (size_t i = 0; i < paddles.size(); ++i) {
                const float a = 0.02f * static_cast<float>(step) + 2.1f * static_cast<float>(i);
                paddles[i]->transform().setPosition(
                    {3.0f * std::cos(a), 0.6f, 3.0f * std::sin(a) + 0.5f * static_cast<float>(i)});
                paddles[i]->transform().setRotation(Quat::euler(0, -57.3f * a, 0));
            }
            zone.transform().setPosition(
                {8.0f * std::sin(0.01f * static_cast<float>(step)), 1, -6});
            spin(far, step);
            w.frame(w.time().fixedDeltaTime);
            for (Entity* b : bodies) {
                out.where.push_back(b->transform().position());
                out.turn.push_back(b->transform().rotation());
            }
        }
        for (Entity* b : bodies)
            for (const auto& e : b->getComponent<ContactLog>()->entries) {
                out.heard.push_back(b->name() + " " + e.what + " " + e.other->entity().name() +
                                    " " + std::to_string(e.step));
                out.paddleHits += e.other->entity().name().rfind("Paddle", 0) == 0;
            }
        out.skipped = physics.idleWalksSkipped();
        return out;
    };
    const Played bullet = play(false);
    const Played ours = play(true);
    EXPECT_EQ(bullet.skipped, 0u);
    EXPECT_GT(ours.skipped, 100u); // the far blades and the paddles away from the bodies
    EXPECT_GT(bullet.paddleHits, 4);
    ASSERT_EQ(bullet.where.size(), ours.where.size());
    size_t differing = 0;
    for (size_t i = 0; i < bullet.where.size(); ++i)
        differing +=
            !sameBits(bullet.where[i], ours.where[i]) || !sameBits(bullet.turn[i], ours.turn[i]);
    EXPECT_EQ(differing, 0u);
    ASSERT_EQ(bullet.heard.size(), ours.heard.size());
    for (size_t i = 0; i < bullet.heard.size(); ++i)
        ASSERT_EQ(bullet.heard[i], ours.heard[i]) << "callback " << i;
}

TEST(MovedStatics, AColliderBroughtToABodyTouchesItTheStepItArrives) {
    // A floating ball with a wide trigger around it, blades turning far away (their walks are
    // left out), and one static collider brought to the ball: put there from rest, jumping
    // there after wandering far off, or sliding in a little each step. Each way, the ball and
    // its trigger hear of it on the step it arrives, and on the same step as with Bullet's own
    // walks.
    enum class Way { Put, Jump, Slide };
    struct Case {
        const char* name;
        bool trigger;
        Vec3 to; // the ball is at the origin
        Way way;
        bool ballTouched;
    } cases[] = {
        {"solid box put on the ball", false, {0.6f, 0, 0}, Way::Put, true},
        {"trigger put on the ball", true, {0.6f, 0, 0}, Way::Put, true},
        {"solid box put in the wide trigger only", false, {1.3f, 0, 0}, Way::Put, false},
        {"solid box jumping onto the ball", false, {0.6f, 0, 0}, Way::Jump, true},
        {"trigger jumping into the wide trigger only", true, {0, 1.3f, 0}, Way::Jump, false},
        {"solid box sliding onto the ball", false, {0.6f, 0, 0}, Way::Slide, true},
        {"trigger sliding onto the ball", true, {0, 0, 0.6f}, Way::Slide, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t heard[2][2] = {};
        for (bool skip : {false, true}) {
            World w;
            w.log().setEchoToStderr(false);
            auto& phys = w.addService(std::make_unique<PhysicsWorld>());
            phys.setSkipIdleWalks(skip);
            Entity& ball = w.createEntity("Ball");
            ball.addComponent<SphereCollider>().setRadius(0.5f);
            ball.addComponent<Rigidbody>().useGravity = false;
            addFollower(w, ball, 1.5f);
            ContactLog& ballLog = ball.addComponent<ContactLog>();
            ContactLog& senseLog = ball.children()[0]->addComponent<ContactLog>();
            const Vec3 from{6, 0, 0};
            Entity& mover = box(w, "Mover", from, {0.5f, 0.5f, 0.5f}, c.trigger);
            std::vector<Entity*> far = farSpinners(w);
            int step = 0;
            auto frame = [&] {
                spin(far, step++);
                w.frame(w.time().fixedDeltaTime);
            };
            for (int i = 0; i < 10; ++i) {
                if (c.way == Way::Jump)
                    mover.transform().setPosition(from + Vec3{0, 0, static_cast<float>(i)});
                frame();
            }
            if (c.way == Way::Slide)
                for (int i = 1; i < 40; ++i) {
                    mover.transform().setPosition(from +
                                                  (c.to - from) * (static_cast<float>(i) / 40));
                    frame();
                }
            mover.transform().setPosition(c.to);
            const uint64_t arrives = w.physicsStepCount() + 1;
            for (int i = 0; i < 3; ++i)
                frame();
            const char* what = c.trigger ? "enter" : "collision";
            // The ball's entity also hears what its trigger hears.
            const int ownTouches = ballLog.count(what) - (c.trigger ? senseLog.count("enter") : 0);
            ASSERT_EQ(ownTouches, c.ballTouched ? 1 : 0) << skip;
            ASSERT_EQ(senseLog.count("enter"), 1) << skip;
            heard[skip][0] = ballLog.stepOf(what);
            heard[skip][1] = senseLog.stepOf("enter");
            if (c.way != Way::Slide) {
                if (c.ballTouched) {
                    EXPECT_EQ(heard[skip][0], arrives) << skip;
                }
                EXPECT_EQ(heard[skip][1], arrives) << skip;
            }
            if (skip) {
                EXPECT_GT(phys.idleWalksSkipped(), 50u);
            }
        }
        EXPECT_EQ(heard[0][0], heard[1][0]);
        EXPECT_EQ(heard[0][1], heard[1][1]);
    }
}
