/*
 * Checks the easing curves as plain functions of progress, then the tween service inside a
 * headless World. A service test starts tweens, moves the World forward in fixed steps, and then
 * reads what the callbacks or the entity's scale hold. The callbacks capture the test's locals by
 * reference, so the World may only be stepped while those locals exist. Together the tests fix
 * when a tween ends with its completion call and when it ends without one: cancelled, replaced, or
 * left without its entity or scene.
 */
#include <gtest/gtest.h>

#include "platform/core/World.h"
#include "platform/tween/Module.h"
#include "platform/tween/Tween.h"
#include "support/Headless.h"

using namespace td;

namespace {

// A power of two is exact in binary, so summed steps carry no rounding error: 0.25 s is 16 steps
// and 0.5 s is 32. Tests that expect a tween to finish right at the end of a run depend on this.
constexpr double kStep = 1.0 / 64.0;

struct TweenFixture : ::testing::Test {
    World w;
    // Null until SetUp has run; the fixture never frees it.
    Tweener* tw = nullptr;
    void SetUp() override {
        w.log().setEchoToStderr(false);
        tween::install(w, testsupport::headlessOptions());
        tw = w.service<Tweener>();
    }
    void run(double seconds) { w.advance(seconds, kStep); }
};

// Kept by hand: a new curve gets its end points checked only once it is added here.
constexpr Ease kAllEases[] = {Ease::Linear, Ease::InQuad,  Ease::OutQuad,  Ease::InOutQuad,
                              Ease::InBack, Ease::OutBack, Ease::InOutBack};

// Samples t = 0.001 to 0.999. The minimum starts at 0, so a curve that never dips below zero gives
// exactly 0 and a negative result means undershoot.
float lowest(Ease e) {
    float m = 0;
    for (int i = 1; i < 1000; ++i)
        m = std::min(m, ease(e, static_cast<float>(i) / 1000));
    return m;
}
// The end points are not sampled, so a result above 1 can only come from overshoot inside the
// curve.
float highest(Ease e) {
    float m = 0;
    for (int i = 1; i < 1000; ++i)
        m = std::max(m, ease(e, static_cast<float>(i) / 1000));
    return m;
}

} // namespace

TEST(Ease, EveryCurveStartsAtZeroAndEndsExactlyAtOne) {
    for (Ease e : kAllEases) {
        // Exact comparison on purpose: with any error at the ends, a finished tween would stop
        // slightly off its target.
        EXPECT_EQ(ease(e, 0), 0.0f) << static_cast<int>(e);
        EXPECT_EQ(ease(e, 1), 1.0f) << static_cast<int>(e);
        EXPECT_EQ(ease(e, -0.5f), 0.0f) << "clamped below";
        EXPECT_EQ(ease(e, 1.5f), 1.0f) << "clamped above";
        // Just inside both ends the curve is close to its end values: no jumps.
        EXPECT_NEAR(ease(e, 1e-4f), 0.0f, 1e-3f) << static_cast<int>(e);
        // In-back is steep here: its slope at t = 1 is 3 * 2.70158 - 2 * 1.70158 = 4.70158, so it
        // is still about 0.00047 short, which the tolerance allows.
        EXPECT_NEAR(ease(e, 1 - 1e-4f), 1.0f, 1e-3f) << static_cast<int>(e);
    }
}

TEST(Ease, CurvesHaveTheirShape) {
    struct Case {
        Ease e;
        float at;
        float expected;
    } cases[] = {
        {Ease::Linear, 0.25f, 0.25f},
        {Ease::InQuad, 0.5f, 0.25f},
        {Ease::OutQuad, 0.5f, 0.75f},
        {Ease::InOutQuad, 0.25f, 0.125f},
        {Ease::InOutQuad, 0.75f, 0.875f},
        {Ease::InOutQuad, 0.5f, 0.5f},
        // The standard back curve: 2.70158 t^3 - 1.70158 t^2.
        {Ease::InBack, 0.5f, 2.70158f * 0.125f - 1.70158f * 0.25f},
        {Ease::OutBack, 0.5f, 1 - (2.70158f * 0.125f - 1.70158f * 0.25f)},
        {Ease::InOutBack, 0.5f, 0.5f},
    };
    // Out curves are the in curves turned around: out-quad at 0.5 is 1 - 0.25 = 0.75. In-out
    // curves join two half-size copies, so in-out-quad gives 2 * 0.25^2 = 0.125 at 0.25 and 1 -
    // 0.125 = 0.875 at 0.75.
    for (const Case& c : cases)
        EXPECT_NEAR(ease(c.e, c.at), c.expected, 1e-5f) << static_cast<int>(c.e) << " at " << c.at;
}

TEST(Ease, BackCurvesOvershootByTheStandardAmount) {
    // The 1.70158 constant is the one that overshoots by 10%.
    EXPECT_NEAR(highest(Ease::OutBack), 1.0998f, 1e-3f);
    // The dip is deepest near t = 0.42.
    EXPECT_NEAR(lowest(Ease::InBack), -0.0998f, 1e-3f);
    EXPECT_GT(highest(Ease::InOutBack), 1.05f);
    EXPECT_LT(lowest(Ease::InOutBack), -0.05f);
    for (Ease e : {Ease::Linear, Ease::InQuad, Ease::OutQuad, Ease::InOutQuad}) {
        EXPECT_GE(lowest(e), 0.0f);
        EXPECT_LE(highest(e), 1.0f);
    }
}

TEST_F(TweenFixture, ValueTweenReachesItsTargetExactlyAndCompletesOnce) {
    std::vector<float> seen;
    int completions = 0;
    int id = tw->value(
        10, 20, 0.5f, Ease::Linear, [&](float v) { seen.push_back(v); }, [&] { ++completions; });
    EXPECT_NE(id, 0);
    EXPECT_TRUE(tw->isTweening(id));
    run(0.25);
    ASSERT_FALSE(seen.empty());
    // Half of the duration has passed: 10 + (20 - 10) * 0.5 = 15.
    EXPECT_NEAR(seen.back(), 15.0f, 1e-4f);
    EXPECT_EQ(completions, 0);
    run(0.25);
    EXPECT_EQ(seen.back(), 20.0f);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(tw->isTweening(id));
    size_t calls = seen.size();
    run(0.5);
    EXPECT_EQ(seen.size(), calls) << "a finished tween writes nothing more";
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(tw->count(), 0u);
}

// Elapsed time over a zero duration gives no usable progress, so this case needs its own check.
// Out-back must not leave an overshoot behind either.
TEST_F(TweenFixture, ZeroDurationCompletesOnTheNextFrame) {
    float v = 0;
    int done = 0;
    tw->value(
        0, 3, 0, Ease::OutBack, [&](float x) { v = x; }, [&] { ++done; });
    w.frame(kStep);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(done, 1);
}

TEST_F(TweenFixture, RealTimeTweensRunWhileTheGameIsPausedAndGameTimeOnesWait) {
    float game = 0, real = 0;
    bool gameDone = false, realDone = false;
    tw->value(
        0, 1, 0.5f, Ease::Linear, [&](float v) { game = v; }, [&] { gameDone = true; });
    // The trailing true puts this tween on real time; the one above follows game time.
    tw->value(
        0, 1, 0.5f, Ease::Linear, [&](float v) { real = v; }, [&] { realDone = true; }, true);
    w.setTimeScale(0);
    run(1.0);
    EXPECT_EQ(game, 0);
    EXPECT_FALSE(gameDone);
    EXPECT_EQ(real, 1);
    EXPECT_TRUE(realDone);
    // The pause left the game tween at its start, so it needs its whole 0.5 s: 0.25 s at double
    // speed is just enough.
    w.setTimeScale(2); // game time runs twice as fast
    run(0.25);
    EXPECT_TRUE(gameDone);
}

TEST_F(TweenFixture, ScaleTweenStartsFromTheCurrentScaleAndOvershootsWithOutBack) {
    Entity& panel = w.createEntity("Panel");
    panel.transform().setLocalScale({0, 0, 0});
    bool done = false;
    tw->scale(panel, {1, 1, 1}, 0.5f, Ease::OutBack, [&] { done = true; });
    float peak = 0;
    // 32 steps of 1/64 s cover the whole 0.5 s. The peak has to be collected frame by frame
    // because the last frame is back at exactly 1.
    for (int i = 0; i < 32; ++i) {
        w.frame(kStep);
        peak = std::max(peak, panel.transform().localScale().x);
    }
    EXPECT_GT(peak, 1.05f) << "grows past its size before settling";
    EXPECT_TRUE(done);
    EXPECT_EQ(panel.transform().localScale(), (Vec3{1, 1, 1}));
}

TEST_F(TweenFixture, ClosingAWindowFlowDeactivatesItAfterTheTween) {
    // Close: shrink with in-back, then swap windows in the completion.
    Entity& window = w.createEntity("Shop");
    Entity& home = w.createEntity("Home");
    home.setActive(false);
    tw->scale(window, {0, 0, 0}, 0.5f, Ease::InBack, [&] {
        window.setActive(false);
        home.setActive(true);
    });
    run(0.25);
    EXPECT_TRUE(window.activeSelf());
    EXPECT_FALSE(home.activeSelf());
    // In-back is about -0.088 at half time, so from a scale of 1 the window is at 1 + (0 - 1) *
    // -0.088 = 1.088.
    EXPECT_GT(window.transform().localScale().x, 1.0f) << "in-back pulls back first";
    run(0.25);
    EXPECT_FALSE(window.activeSelf());
    EXPECT_TRUE(home.activeSelf());
    EXPECT_EQ(window.transform().localScale(), (Vec3{0, 0, 0}));
}

TEST_F(TweenFixture, ANewerScaleTweenReplacesTheOlderOne) {
    Entity& e = w.createEntity("E");
    int firstDone = 0, secondDone = 0;
    int first = tw->scale(e, {5, 5, 5}, 1, Ease::Linear, [&] { ++firstDone; });
    run(0.25);
    int second = tw->scale(e, {0, 0, 0}, 0.5f, Ease::Linear, [&] { ++secondDone; });
    EXPECT_FALSE(tw->isTweening(first));
    // Runs past the moment the first tween would have ended, so a survivor would show up in
    // firstDone.
    run(1.0);
    EXPECT_EQ(firstDone, 0);
    EXPECT_EQ(secondDone, 1);
    EXPECT_FALSE(tw->isTweening(second));
    EXPECT_EQ(e.transform().localScale(), (Vec3{0, 0, 0}));
}

TEST_F(TweenFixture, CancelledTweensStopWithoutCompleting) {
    Entity& e = w.createEntity("E");
    float v = 0;
    int done = 0;
    int a = tw->value(
        0, 1, 1, Ease::Linear, [&](float x) { v = x; }, [&] { ++done; });
    tw->scale(e, {2, 2, 2}, 1, Ease::Linear, [&] { ++done; });
    int b = tw->value(
        0, 1, 1, Ease::Linear, [](float) {}, [&] { ++done; });
    // A value tween knows no entity by itself; attaching it lets cancelAll(e) find it. The scale
    // tween is tied to its entity from the start, which makes the count below 2.
    tw->attach(b, e);
    run(0.25);
    EXPECT_TRUE(tw->cancel(a));
    EXPECT_FALSE(tw->cancel(a)) << "already stopped";
    EXPECT_EQ(tw->cancelAll(e), 2);
    float held = v;
    Vec3 scale = e.transform().localScale();
    // Longer than the time any of the three had left, so a tween still alive would write or
    // complete here.
    run(1.5);
    EXPECT_EQ(v, held);
    EXPECT_EQ(e.transform().localScale(), scale);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(tw->count(), 0u);
}

TEST_F(TweenFixture, ATweenWhoseEntityIsDestroyedEndsQuietly) {
    Entity& e = w.createEntity("E");
    int done = 0, writes = 0;
    int s = tw->scale(e, {2, 2, 2}, 1, Ease::Linear, [&] { ++done; });
    int v = tw->value(
        0, 1, 1, Ease::Linear, [&](float) { ++writes; }, [&] { ++done; });
    tw->attach(v, e);
    run(0.25);
    // Taken before the destroy, so even one write during the frame that removes the entity fails
    // the test.
    int before = writes;
    w.destroy(e);
    run(1.5);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(writes, before) << "nothing writes into a dying entity";
    EXPECT_FALSE(tw->isTweening(s));
    EXPECT_FALSE(tw->isTweening(v));
}

TEST_F(TweenFixture, DelaysAndTweensStartedFromCallbacks) {
    std::vector<std::string> order;
    float v = 0;
    int first = tw->value(
        0, 1, 0.25f, Ease::Linear, [&](float x) { v = x; },
        [&] {
            order.push_back("first");
            // Chained from a completion, as the slide animation of a label does.
            tw->value(
                1, 0, 0.25f, Ease::Linear, [&](float x) { v = x; },
                [&] { order.push_back("second"); });
        });
    // Set before any frame runs. The delay covers 0 to 0.5 s and the first tween 0.5 to 0.75 s;
    // the last run is longer than the second tween needs, which leaves room for its start.
    EXPECT_EQ(tw->delay(first, 0.5f), first);
    run(0.5);
    EXPECT_EQ(v, 0) << "still waiting";
    run(0.25);
    EXPECT_EQ(order, std::vector<std::string>{"first"});
    run(0.5);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(v, 0);
}

TEST_F(TweenFixture, ACallbackMayCancelItsOwnOrAnotherTween) {
    int other = 0;
    int self = 0;
    int b = tw->value(0, 1, 1, Ease::Linear, [&](float) { ++other; });
    // The callback reads self by reference because the id is known only after value() returns. b
    // was started first and so writes once in the shared frame before this cancels it.
    self = tw->value(0, 1, 1, Ease::Linear, [&](float) {
        tw->cancel(self);
        tw->cancel(b);
    });
    w.frame(kStep);
    run(1.0);
    EXPECT_EQ(other, 1) << "b ran once before it was cancelled";
    EXPECT_EQ(tw->count(), 0u);
}

TEST_F(TweenFixture, TweensTiedToNoEntityEndWithTheScene) {
    Entity& keep = w.createEntity("Keeper");
    w.dontDestroyOnLoad(keep);
    // Both last 5 s, so neither can run out by itself before the scene changes.
    int loose = tw->value(0, 1, 5, Ease::Linear, [](float) {});
    int tied = tw->scale(keep, {2, 2, 2}, 5, Ease::Linear);
    run(0.25);
    ASSERT_TRUE(w.loadSceneFromText(R"({"entities": []})", "Next"));
    EXPECT_FALSE(tw->isTweening(loose));
    EXPECT_TRUE(tw->isTweening(tied)) << "its entity lives on";
}
