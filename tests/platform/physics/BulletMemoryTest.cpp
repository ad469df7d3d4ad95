// Bullet's memory: a world that keeps making and dropping bodies, colliders and triggers
// takes no new memory from the heap once it has done so a few times.
#include "PhysicsFixture.h"
#include "platform/physics/BulletMemory.h"

using namespace td;
using physicstest::PhysicsTest;

TEST_F(PhysicsTest, BodiesMadeAgainReuseBulletsMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer build keeps Bullet's own allocator";
#else
    ground();
    auto round = [&] {
        std::vector<Entity*> made;
        for (int i = 0; i < 12; ++i) {
            made.push_back(&dynamicBox("Box", {static_cast<float>(i) - 6, 2, 0}));
            made.push_back(
                &staticBox("Gate", {static_cast<float>(i) - 6, 0.5f, 3}, {1, 1, 1}, true));
            made.push_back(&floatingSphere("Ball", {static_cast<float>(i) - 6, 1, -3}));
        }
        steps(30); // they fall, touch the ground and each other
        for (Entity* e : made)
            world.destroy(*e);
        steps(2);
    };
    for (int i = 0; i < 3; ++i)
        round();
    const long warm = bulletMemoryHeapBlocks();
    EXPECT_GT(warm, 0);
    for (int i = 0; i < 20; ++i)
        round();
    EXPECT_EQ(bulletMemoryHeapBlocks(), warm);
#endif
}

namespace {

/// A segment-like tree, switched off before anything in it could join the simulation: static
/// boxes, a trigger, and bodies of one and of several colliders with a trigger following them.
/// Its bodies fall only when `falling`; else nothing in it touches anything.
Entity& segment(World& w, float x, bool falling = false) {
    Entity& root = w.createEntity("Segment");
    root.setActive(false);
    root.transform().setPosition({x, 0, 0});
    for (int i = 0; i < 6; ++i) {
        Entity& step = w.createEntity("Step", &root);
        step.transform().setLocalPosition({static_cast<float>(i) * 1.5f, 0.25f, 0});
        step.addComponent<BoxCollider>().setSize({1, 0.5f, 2});
    }
    w.createEntity("Gate", &root).addComponent<BoxCollider>().setTrigger(true);
    for (int i = 0; i < 3; ++i) {
        Entity& crate = w.createEntity("Crate", &root);
        crate.transform().setLocalPosition({static_cast<float>(i) * 1.5f, 2, 0});
        crate.addComponent<BoxCollider>();
        crate.addComponent<Rigidbody>().useGravity = falling;
        Entity& lid = w.createEntity("Lid", &crate);
        lid.transform().setLocalPosition({0, 0.6f, 0});
        lid.addComponent<SphereCollider>().setRadius(0.3f);
        w.createEntity("Sensor", &crate).addComponent<SphereCollider>().setTrigger(true);
    }
    Entity& ball = w.createEntity("Ball", &root);
    ball.transform().setLocalPosition({5, 3.5f, 0});
    ball.addComponent<SphereCollider>();
    ball.addComponent<Rigidbody>().useGravity = falling;
    return root;
}

} // namespace

TEST_F(PhysicsTest, RehearsedEntitiesJoinWithoutTakingBulletMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer build keeps Bullet's own allocator";
#else
    ground();
    steps(2);
    Entity& a = segment(world, -6);
    Entity& b = segment(world, 4);
    // Without a rehearsal the first segment to join takes new blocks.
    Entity& probe = segment(world, 24);
    long before = bulletMemoryHeapBlocks();
    probe.setActive(true);
    steps(1);
    EXPECT_GT(bulletMemoryHeapBlocks(), before);
    world.destroy(probe);
    steps(1);

    physics.rehearse({&a, &b, &a});
    before = bulletMemoryHeapBlocks();
    a.setActive(true);
    b.setActive(true);
    Entity& copy = world.instantiate(a, {14, 0, 0}, Quat{});
    copy.setActive(true);
    steps(10);
    EXPECT_EQ(bulletMemoryHeapBlocks(), before);
#endif
}

TEST(PhysicsRehearsal, LeavesTheSimulationAsItWas) {
    // The same world played with and without a rehearsal ends in the same place, exactly.
    auto play = [](bool rehearse) {
        World w;
        w.log().setEchoToStderr(false);
        auto& physics = w.addService(std::make_unique<PhysicsWorld>());
        Entity& ground = w.createEntity("Ground");
        ground.transform().setPosition({0, -0.5f, 0});
        ground.addComponent<BoxCollider>().setSize({40, 1, 40});
        Entity& first = segment(w, -6, true);
        first.setActive(true);
        w.frame(w.time().fixedDeltaTime);
        Entity& second = segment(w, 2, true);
        if (rehearse)
            physics.rehearse({&second, &second});
        second.setActive(true);
        for (int i = 0; i < 90; ++i)
            w.frame(w.time().fixedDeltaTime);
        std::vector<Vec3> where;
        for (Entity* root : {&first, &second})
            for (Entity* e : root->children())
                where.push_back(e->transform().position());
        return where;
    };
    const std::vector<Vec3> plain = play(false);
    const std::vector<Vec3> rehearsed = play(true);
    ASSERT_EQ(plain.size(), rehearsed.size());
    for (size_t i = 0; i < plain.size(); ++i)
        EXPECT_TRUE(plain[i] == rehearsed[i]) << "entity " << i;
}
