// Entities far from a focus sleep: no per-frame, late or fixed-step calls until it nears.
#include <gtest/gtest.h>

#include "platform/core/World.h"

using namespace td;

namespace {

// Each callback kind has its own counter, so a test can tell a skipped update from a skipped late
// or fixed step.
struct Counter : Component {
    int starts = 0, updates = 0, lates = 0, fixeds = 0;
    void start() override { ++starts; }
    void update() override { ++updates; }
    void lateUpdate() override { ++lates; }
    void fixedUpdate() override { ++fixeds; }
    // Starts are left out on purpose: a start still runs in a sleeping subtree, so counting it
    // would hide whether the subtree is quiet.
    int calls() const { return updates + lates + fixeds; }
};

class SleepTest : public ::testing::Test {
protected:
    // The members below are initialised before this body runs, so both entities and their counters
    // already exist when the sleep rule is set.
    SleepTest() {
        segment.transform().setPosition({5000, 0, 0});
        w.sleepWhenFar(segment, runner, 300);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            w.frame(1.0 / 60);
    }
    // 4900 is 100 units from the segment at 5000, well inside the 300 passed to sleepWhenFar.
    void bringRunnerNear() { runner.transform().setPosition({4900, 0, 0}); }

    // Declaration order matters here: the references are initialised from the world, part needs
    // segment as its parent, and the counters need their entities.
    World w;
    Entity& runner = w.createEntity("Runner");
    Entity& segment = w.createEntity("Segment");
    Entity& part = w.createEntity("Part", &segment);
    Counter& top = segment.addComponent<Counter>();
    Counter& below = part.addComponent<Counter>();
};

} // namespace

TEST_F(SleepTest, AFarSubtreeGetsNoCallsUntilTheFocusNears) {
    frames(1);
    EXPECT_TRUE(segment.asleep());
    EXPECT_TRUE(part.asleep());
    EXPECT_EQ(top.starts, 1) << "starts still run";
    EXPECT_EQ(top.updates, 0) << "asleep before the frame's first update";
    // Only updates has been checked so far, so the totals are taken as a baseline instead of being
    // assumed zero.
    const int topBefore = top.calls(), belowBefore = below.calls();
    frames(20);
    EXPECT_EQ(top.calls(), topBefore);
    EXPECT_EQ(below.calls(), belowBefore);

    bringRunnerNear();
    frames(1);
    EXPECT_FALSE(part.asleep());
    EXPECT_EQ(top.updates, 1) << "awake for the very frame the focus came near";
    frames(3);
    // One waking frame plus these three makes 4; a callback registered twice on waking would give
    // more.
    EXPECT_EQ(top.updates, 4) << "once a frame, not twice";
    EXPECT_EQ(below.updates, 4);
    EXPECT_EQ(below.lates, 4);
    // Fixed steps do not match frames one for one, so this checks only that they resumed.
    EXPECT_GT(below.fixeds, 0);

    runner.transform().setPosition({0, 0, 0});
    frames(1);
    EXPECT_TRUE(segment.asleep()) << "and asleep again once it is far";
    EXPECT_EQ(top.updates, 4);
}

TEST_F(SleepTest, WhatJoinsASleepingSubtreeSleepsAndWhatLeavesWakes) {
    frames(1);
    ASSERT_TRUE(segment.asleep());
    Entity& made = w.createEntity("Made", &part);
    Counter& madeCounter = made.addComponent<Counter>();
    Entity& template_ = w.createEntity("Template");
    template_.addComponent<Counter>();
    // Switched off before it is copied, so the copy starts inactive and is first activated inside
    // the sleeping subtree.
    template_.setActive(false);
    Entity& copy = w.instantiate(template_, &segment);
    copy.setActive(true);
    Entity& moved = w.createEntity("Moved");
    Counter& movedCounter = moved.addComponent<Counter>();
    moved.setParent(&segment);
    // Toggling the component, then its entity, must not put its callbacks back on the run list
    // while the subtree sleeps.
    below.setEnabled(false);
    below.setEnabled(true);
    part.setActive(false);
    part.setActive(true);
    frames(5);
    EXPECT_EQ(madeCounter.calls(), 0);
    EXPECT_EQ(copy.getComponent<Counter>()->calls(), 0);
    EXPECT_EQ(movedCounter.updates, 0);
    EXPECT_EQ(below.updates, 0) << "enabled or switched on again while asleep";

    moved.setParent(nullptr);
    frames(2);
    EXPECT_FALSE(moved.asleep());
    // Two frames give two updates, so leaving the subtree wakes the entity in time for the very
    // next frame.
    EXPECT_EQ(movedCounter.updates, 2);
    bringRunnerNear();
    frames(1);
    EXPECT_EQ(madeCounter.updates, 1);
    EXPECT_EQ(copy.getComponent<Counter>()->updates, 1);
    EXPECT_EQ(below.updates, 1);
}

TEST_F(SleepTest, InactiveSubtreesStayAwakeAndDestroyedOnesAreForgotten) {
    segment.setActive(false);
    frames(3);
    EXPECT_FALSE(segment.asleep()) << "an inactive subtree costs nothing anyway";
    // Switched on near the focus: its scripts run in that same frame.
    segment.transform().setPosition({100, 0, 0});
    segment.setActive(true);
    frames(1);
    EXPECT_EQ(top.updates, 1);

    segment.transform().setPosition({5000, 0, 0});
    frames(1);
    ASSERT_TRUE(segment.asleep());
    // Destroyed while asleep, so its sleeping state has to go with it.
    w.destroy(segment);
    frames(2);
    Entity& next = w.createEntity("Next");
    Counter& c = next.addComponent<Counter>();
    frames(1);
    EXPECT_FALSE(next.asleep()) << "a new entity in the old one's slot does not inherit its sleep";
    EXPECT_EQ(c.updates, 1);
}
