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
