// Starting routines in a steady game must not touch the heap once their frames were made.
#include <gtest/gtest.h>

#include "platform/core/World.h"

#if !defined(__SANITIZE_ADDRESS__)
#include "support/AllocCounter.h"
#endif

using namespace td;

namespace {

struct Blinker : Component {
    int done = 0;
    Routine blink() {
        co_await Seconds(0.05f);
        ++done;
    }
};

} // namespace

TEST(RoutineFrames, AreReusedOnceWarm) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer build gives every routine its own frame";
#else
    World w;
    auto& b = w.createEntity("B").addComponent<Blinker>();
    for (int i = 0; i < 3; ++i) {
        b.startRoutine(b.blink());
        w.advance(0.1);
    }
    long before = testsupport::allocations();
    for (int i = 0; i < 50; ++i) {
        b.startRoutine(b.blink());
        w.advance(0.1);
    }
    EXPECT_EQ(testsupport::allocations() - before, 0);
    EXPECT_EQ(b.done, 53);
#endif
}
