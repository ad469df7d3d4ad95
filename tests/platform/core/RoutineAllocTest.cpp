// Starting routines in a steady game must not touch the heap once their frames were made.
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/World.h"

#if !defined(__SANITIZE_ADDRESS__)
#include "support/AllocCounter.h"
#endif

using namespace td;

namespace {

struct Blinker : Component {
    int done = 0;
    // Counts after the wait, so done tells how many routines ran to their end, not how many were
    // started.
    Routine blink() {
        co_await Seconds(0.05f);
        ++done;
    }
};

/// A routine whose frame is far larger than a blinker's, to warm the scheduler's own lists.
struct Hauler : Component {
    int sum = 0;
    // The array is read again after the wait, so it has to live in the routine's frame, which
    // makes that frame larger than 1500 bytes.
    Routine haul() {
        char load[1500] = {};
        load[sum % 1500] = 1;
        co_await Seconds(0.05f);
        for (char c : load)
            sum += c;
    }
};

} // namespace

TEST(RoutineFrames, ReservedAheadServeTheFirstRoutinesOfASize) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer build gives every routine its own frame";
#else
    World w;
    auto& h = w.createEntity("H").addComponent<Hauler>();
    std::vector<Blinker*> blinkers;
    for (int i = 0; i < 4; ++i) {
        h.startRoutine(h.haul());
        blinkers.push_back(&w.createEntity("B").addComponent<Blinker>());
    }
    // Outlasts the 0.05 s wait, so the four haulers have ended before counting begins.
    w.advance(0.1);
    reserveRoutineFrames(512, 4);
    // Taken after the reserve call, whose own allocations therefore do not count. Starting,
    // waiting and finishing all fall inside the counted span.
    const long before = testsupport::allocations();
    for (Blinker* b : blinkers)
        b->startRoutine(b->blink());
    w.advance(0.1);
    EXPECT_EQ(testsupport::allocations() - before, 0);
    for (Blinker* b : blinkers)
        EXPECT_EQ(b->done, 1);
#endif
}

TEST(RoutineFrames, AreReusedOnceWarm) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer build gives every routine its own frame";
#else
    World w;
    auto& b = w.createEntity("B").addComponent<Blinker>();
    // Each round ends its routine before the next starts, so only one is in flight at a time.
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
    // 3 warm-up rounds and 50 counted ones, all run to their end.
    EXPECT_EQ(b.done, 53);
#endif
}
