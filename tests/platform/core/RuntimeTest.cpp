/*
 * Checks the runtime around World by driving it by hand and reading the results back from
 * counters, references and poses. A typical test makes entities and components, starts something
 * on them, moves time on with frame() for a single frame or advance() for a longer span, and then
 * looks at what changed. destroy() takes effect when a frame ends, so tests that need a freed
 * entity run a frame after it. Tests of kept answers compare them with the same answers worked out
 * by a plain walk, a cast or fresh matrix products. The small component types are probes whose
 * callbacks and coroutines note what happened.
 */
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/Reflect.h"
#include "platform/core/World.h"

using namespace td;

namespace {

// Length of one frame at 60 per second. advance() cuts its span into frames of this length, so
// advance(3.0) runs 180 of them, and the exact step counts in the tests rest on that.
constexpr double kStep = 1.0 / 60.0;

/// Counts routine steps and repeating calls.
struct Ticker : Component {
    int steps = 0;
    int calls = 0;
    bool finished = false;
    void Tick() { ++calls; }
    // Counts before it waits: n = 3 gives steps at 0, 1 and 2 seconds, while finished is set after
    // the third wait, at 3 seconds. The step count alone cannot tell that the routine has run to
    // its end.
    Routine everySecond(int n) {
        for (int i = 0; i < n; ++i) {
            ++steps;
            co_await Seconds(1.0f);
        }
        finished = true;
    }
    // Has no end of its own, so a count that stops rising shows that the routine was ended from
    // outside. While it runs, the count is one more than the frames passed, because the first step
    // comes with the start.
    Routine everyFrame() {
        for (;;) {
            ++steps;
            co_await NextFrame();
        }
    }
    // Makes Tick reachable by the string that invokeRepeating, isInvoking and cancelInvoke take.
    // "Nope" is not listed here, and one test relies on that.
    static void reflect(TypeBuilder<Ticker>& t) { t.method("Tick", &Ticker::Tick); }
};

// Googletest builds a new fixture object for each test, so no entities or clock readings carry
// over from one to the next. The aliases further down give this one class several suite names,
// which group the tests without further fixtures.
struct Fixture : ::testing::Test {
    World w;
    void SetUp() override {
        w.log().setEchoToStderr(false);
        w.types().add<Ticker>("Ticker");
    }
};

} // namespace

using Routines = Fixture;

TEST_F(Routines, FirstStepRunsAtOnceThenOnGameTime) {
    auto& t = w.createEntity("T").addComponent<Ticker>();
    t.startRoutine(t.everySecond(3));
    EXPECT_EQ(t.steps, 1);
    // 0.95 s is 57 frames, just short of the one-second wait. The next 0.1 s brings game time to
    // 1.05 and the second step, and the last 2.0 s brings it to 3.05, past the wait that follows
    // the third step.
    w.advance(0.95);
    EXPECT_EQ(t.steps, 1);
    w.advance(0.1);
    EXPECT_EQ(t.steps, 2);
    w.advance(2.0);
    EXPECT_EQ(t.steps, 3);
    EXPECT_TRUE(t.finished);
}

// A routine depends on the entity being active, not on the component being enabled: ten frames
// after the switch-off the count is the first step plus ten.
TEST_F(Routines, KeepRunningWhenTheComponentIsDisabled) {
    auto& t = w.createEntity("T").addComponent<Ticker>();
    t.startRoutine(t.everyFrame());
    t.setEnabled(false);
    w.advance(10 * kStep);
    EXPECT_EQ(t.steps, 11);
}

TEST_F(Routines, EndWhenTheEntityIsDeactivatedAndDoNotResume) {
    Entity& e = w.createEntity("T");
    auto& t = e.addComponent<Ticker>();
    t.startRoutine(t.everyFrame());
    w.frame(kStep);
    EXPECT_EQ(t.steps, 2);
    // Both calls come before the next frame, so the routine has to end inside setActive(false)
    // itself. A check made when the frame runs would find the entity active again and carry on.
    e.setActive(false);
    e.setActive(true);
    w.advance(5 * kStep);
    EXPECT_EQ(t.steps, 2);
}

TEST_F(Routines, EndWhenAParentIsDeactivatedOrTheEntityDestroyed) {
    Entity& parent = w.createEntity("P");
    Entity& child = w.createEntity("C", &parent);
    auto& t = child.addComponent<Ticker>();
    t.startRoutine(t.everyFrame());
    // The child's own active flag is not touched here; its routine ends because the parent's state
    // reaches down the tree. The count stays at the single step made by startRoutine.
    parent.setActive(false);
    parent.setActive(true);
    w.advance(3 * kStep);
    EXPECT_EQ(t.steps, 1);

    Entity& e2 = w.createEntity("D");
    auto& t2 = e2.addComponent<Ticker>();
    t2.startRoutine(t2.everyFrame());
    // The coroutine belongs to a member function and holds a plain pointer to t2. It has to end
    // together with the component, or the next resume would write steps into memory that is
    // already gone.
    w.destroy(e2);
    w.advance(3 * kStep); // must not touch freed memory (sanitizer build)
    EXPECT_EQ(w.find("D"), nullptr);
}

TEST_F(Routines, TimeScaleZeroFreezesSecondsButNotFrames) {
    auto& a = w.createEntity("A").addComponent<Ticker>();
    auto& b = w.createEntity("B").addComponent<Ticker>();
    a.startRoutine(a.everySecond(5));
    b.startRoutine(b.everyFrame());
    // Scale 0 stops game time while frames go on. A waits on game time and stays at its first
    // step; B waits on frames and makes one step in each of the 180, besides its first.
    w.setTimeScale(0);
    w.advance(3.0);
    EXPECT_EQ(a.steps, 1);
    EXPECT_EQ(b.steps, 1 + 180);
    // An exact comparison works here because adding zero any number of times leaves 0.0 unchanged.
    // realTime is a sum of fractions, so it is only compared with a bound.
    EXPECT_EQ(w.time().time, 0.0);
    EXPECT_GT(w.time().realTime, 2.9);
    w.setTimeScale(1);
    // None of A's wait passed during the freeze, so it still needs a full second. The extra 0.01
    // leaves room for rounding when the frame lengths are added up.
    w.advance(1.01);
    EXPECT_EQ(a.steps, 2);
}

TEST_F(Routines, AWaitOfZeroSecondsStillWaitsForTheNextFrame) {
    // If a wait of zero counted as already over, both increments would happen inside startRoutine
    // and the first check would read 2.
    struct Zero : Component {
        int steps = 0;
        Routine run() {
            ++steps;
            co_await Seconds(0);
            ++steps;
        }
    };
    auto& z = w.createEntity("Z").addComponent<Zero>();
    z.startRoutine(z.run());
    EXPECT_EQ(z.steps, 1);
    w.frame(kStep);
    EXPECT_EQ(z.steps, 2);
}

using RepeatingCalls = Fixture;

TEST_F(RepeatingCalls, FirstCallWithoutDelayThenEveryPeriod) {
    auto& t = w.createEntity("T").addComponent<Ticker>();
    t.invokeRepeating("Tick", 0, 1);
    w.frame(kStep);
    EXPECT_EQ(t.calls, 1);
    // Calls at 0, 1, ... 10 seconds of game time.
    w.advance(10.5 - kStep);
    // The opening frame was taken off the 10.5 s, so the total ends midway between the calls at 10
    // and 11 seconds, where rounding cannot change the count. The call at 0 makes it eleven
    // instead of ten.
    EXPECT_EQ(t.calls, 11);
}

TEST_F(RepeatingCalls, StandStillUnderTimeScaleZeroAndStopWhenCancelled) {
    auto& t = w.createEntity("T").addComponent<Ticker>();
    // Delay and period of 0.5 put the calls at 0.5, 1.0 and 1.5 seconds of game time. Two fall
    // before 1.01; the five frozen seconds add nothing, and the following 0.5 reaches about 1.51
    // and the third call.
    t.invokeRepeating("Tick", 0.5f, 0.5f);
    w.advance(1.01);
    EXPECT_EQ(t.calls, 2);
    w.setTimeScale(0);
    w.advance(5);
    EXPECT_EQ(t.calls, 2);
    w.setTimeScale(1);
    w.advance(0.5);
    EXPECT_EQ(t.calls, 3);
    EXPECT_TRUE(t.isInvoking("Tick"));
    t.cancelInvoke("Tick");
    EXPECT_FALSE(t.isInvoking("Tick"));
    w.advance(2);
    EXPECT_EQ(t.calls, 3);
}

TEST_F(RepeatingCalls, UnknownOperationIsLoggedNotCalled) {
    // Opened before the call so that the message falls within the capture. Together the two checks
    // show that the unknown name was reported and that nothing was left scheduled under it.
    LogCapture cap(w.log());
    auto& t = w.createEntity("T").addComponent<Ticker>();
    t.invokeRepeating("Nope", 0, 1);
    EXPECT_TRUE(cap.contains("Nope"));
    EXPECT_FALSE(t.isInvoking("Nope"));
}

using Destruction = Fixture;

TEST_F(Destruction, HappensAtTheEndOfTheFrameChildrenIncluded) {
    // Destroys its victim in the middle of a frame and looks it up again straight away. The
    // reference still resolves then, because the entity stays until the frame ends.
    struct Killer : Component {
        EntityRef victim;
        bool sawAliveAfterDestroy = false;
        void update() override {
            // Once the victim is gone the reference reads as false, so an update in a later frame
            // does not dereference it.
            if (victim) {
                world().destroy(*victim);
                sawAliveAfterDestroy = victim.get() != nullptr;
            }
        }
    };
    Entity& victim = w.createEntity("V");
    Entity& child = w.createEntity("VC", &victim);
    // The child is not passed to destroy() itself, so this reference going false shows that it
    // fell with its parent. Of the three entities made, K alone is left, hence the count of 1.
    EntityRef childRef = &child;
    auto& k = w.createEntity("K").addComponent<Killer>();
    k.victim = &victim;
    w.frame(kStep);
    EXPECT_TRUE(k.sawAliveAfterDestroy);
    EXPECT_FALSE(k.victim);
    EXPECT_FALSE(childRef);
    EXPECT_EQ(w.liveEntityCount(), 1u);
}

TEST_F(Destruction, ReusedSlotsDoNotRevivOldReferences) {
    Entity& a = w.createEntity("A");
    EntityRef ref = &a;
    w.destroy(a);
    // Carries out the destruction and frees the slot, so that B can take it. A reference that
    // remembered nothing but the slot would now lead to B; it has to tell the old occupant from
    // the new one.
    w.frame(kStep);
    Entity& b = w.createEntity("B"); // likely the same slot
    EXPECT_FALSE(ref);
    EXPECT_TRUE(EntityRef(&b));
}

TEST(Time, FrameTimeIsCappedAndScaledRealTimeIsNot) {
    World w;
    w.setTimeScale(0.5f);
    // The 2 s frame is first cut to 1/3 s and then halved by the time scale, giving 1/6. In the
    // other order, 2 s would be halved to 1 and cut to 1/3, and deltaTime would be twice as large.
    // realTime takes the full 2 s.
    w.frame(2.0);
    EXPECT_FLOAT_EQ(w.time().unscaledDeltaTime, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(w.time().deltaTime, 1.0f / 6.0f);
    EXPECT_DOUBLE_EQ(w.time().realTime, 2.0);
    EXPECT_NEAR(w.time().time, 1.0 / 6.0, 1e-6);
}

TEST(Euler, RoundTripsReadBackInZeroTo360) {
    // Angles outside the range come back wrapped: -10 as 350, -90 as 270 and 370 as 10. The
    // pitches (x) stay between -10 and 45 degrees, well away from 90, where yaw and roll turn
    // about the same axis and can no longer be told apart.
    struct Case {
        Vec3 in, out;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}},           {{0, 90, 0}, {0, 90, 0}},
        {{20, 90, 0}, {20, 90, 0}},       {{-10, 0, 0}, {350, 0, 0}},
        {{0, -90, 0}, {0, 270, 0}},       {{30, 45, 60}, {30, 45, 60}},
        {{0, 0, 370}, {0, 0, 10}},        {{45, 180, 30}, {45, 180, 30}},
        {{10, 200, 300}, {10, 200, 300}},
    };
    for (auto& c : cases) {
        Vec3 e = Quat::euler(c.in).eulerAngles();
        for (int i = 0; i < 3; ++i) {
            // Reads x, y and z as three floats in a row, so Vec3 has to keep them adjacent and in
            // this order.
            float got = (&e.x)[i], want = (&c.out.x)[i];
            float d = std::fabs(got - want);
            // Two angles a hair to either side of zero differ by almost 360, so 359.9999 passes
            // where 0 is wanted. The range checks below still hold: 360 itself fails.
            EXPECT_TRUE(d < 1e-3f || std::fabs(d - 360) < 1e-3f)
                << "in (" << c.in.x << "," << c.in.y << "," << c.in.z << ") axis " << i << " got "
                << got;
            EXPECT_GE(got, 0.0f);
            EXPECT_LT(got, 360.0f);
        }
    }
}

TEST(Euler, OrderIsZThenXThenYAboutWorldAxes) {
    // Yaw 90 turns forward (+z) to +x; a pitch of 20 tilts it downward.
    Quat q = Quat::euler(20, 90, 0);
    // Pitch acts first and takes (0, 0, 1) to (0, -0.342, 0.940); yaw then swings the z part round
    // to +x, giving (0.940, -0.342, 0). With yaw first, forward would lie along the x axis and the
    // pitch would leave it at (1, 0, 0).
    Vec3 f = q * Vec3::forward();
    EXPECT_NEAR(f.x, std::cos(20 * kDeg2Rad), 1e-5);
    EXPECT_NEAR(f.y, -std::sin(20 * kDeg2Rad), 1e-5);
    EXPECT_NEAR(f.z, 0, 1e-5);
    Vec3 right = Quat::euler(0, 90, 0) * Vec3::right();
    EXPECT_NEAR(right.z, -1, 1e-5); // +z is on the left of a camera looking along +x
    // Rotation about own axes accumulates.
    World w;
    Entity& e = w.createEntity("E");
    // rotate() adds to the rotation already there, so two turns of 30 read back as 60.
    e.transform().rotate(Vec3{0, 0, 30});
    e.transform().rotate(Vec3{0, 0, 30});
    EXPECT_NEAR(e.transform().eulerAngles().z, 60, 1e-3);
}

TEST(Transform, WorldValuesFollowTheParentChain) {
    World w;
    Entity& p = w.createEntity("P");
    p.transform().setLocalPosition({10, 0, 0});
    p.transform().setLocalRotation(Quat::euler(0, 90, 0));
    p.transform().setLocalScale({2, 2, 2});
    Entity& c = w.createEntity("C", &p);
    // Scale, turn, then shift: (0, 0, 1) is doubled to (0, 0, 2), the parent's yaw of 90 takes it
    // to (2, 0, 0), and the parent's position makes it (12, 0, 0).
    c.transform().setLocalPosition({0, 0, 1});
    Vec3 pos = c.transform().position();
    EXPECT_NEAR(pos.x, 12, 1e-5);
    EXPECT_NEAR(pos.z, 0, 1e-5);
    // A world position is stored as a local one under the turned and scaled parent, and reading it
    // goes back through the chain. The looser tolerance allows for rounding on both ways.
    c.transform().setPosition({5, 1, 3});
    EXPECT_NEAR(c.transform().position().x, 5, 1e-4);
    EXPECT_NEAR(c.transform().position().y, 1, 1e-4);
    EXPECT_NEAR(c.transform().position().z, 3, 1e-4);
    // Without a second argument the world pose is kept: the local position becomes the world
    // position, and the local scale takes over the factor 2 that came from the parent.
    c.setParent(nullptr);
    EXPECT_NEAR(c.transform().localPosition().x, 5, 1e-4);
    EXPECT_NEAR(c.transform().localScale().x, 2, 1e-4);
}

// Checks two ways to notice movement. A caller can remember lastStamp() and later see whether a
// transform's worldStamp() has gone past it, or it can watch a transform and collect the list of
// moved ones. Changes higher up the tree count as well, since they move the leaf without touching
// its local values.
TEST(Transform, EveryChangeOfAWorldPoseMovesTheStampAndListsItForAWatcherNothingElseDoes) {
    World w;
    Entity& root = w.createEntity("Root");
    Entity& mid = w.createEntity("Mid", &root);
    Entity& leaf = w.createEntity("Leaf", &mid);
    Entity& other = w.createEntity("Other");
    Entity& far = w.createEntity("Far");
    leaf.transform().watch();
    std::vector<Transform*> moved;
    // The list must hold the leaf or a transform above it, as the leaf hangs now.
    auto listsTheLeaf = [&] {
        w.takeMovedTransforms(moved);
        // Walks from the leaf up through its present parents, because a moved parent may be listed
        // in place of the children it carries along.
        for (const Entity* e = &leaf; e; e = e->parent())
            if (std::find(moved.begin(), moved.end(), &e->transform()) != moved.end())
                return true;
        return false;
    };
    // Each change, made to the leaf itself or somewhere above it.
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; the entities
        // come in as arguments.
        void (*change)(Entity& root, Entity& mid, Entity& leaf, Entity& other);
    };
    // The cases run in this order on one tree and build on each other. "new parent" hangs the leaf
    // under Other, the case after it moves Other and has to reach the leaf, and the last one puts
    // the leaf back under Mid.
    const Case cases[] = {
        {"local position",
         [](Entity&, Entity&, Entity& l, Entity&) {
             l.transform().setLocalPosition({1, 2, 3});
         }},
        {"local rotation", [](Entity&, Entity&, Entity& l,
                              Entity&) { l.transform().setLocalRotation(Quat::euler(0, 10, 0)); }},
        {"local scale",
         [](Entity&, Entity&, Entity& l, Entity&) {
             l.transform().setLocalScale({2, 1, 1});
         }},
        {"world position",
         [](Entity&, Entity&, Entity& l, Entity&) {
             l.transform().setPosition({4, 0, 0});
         }},
        {"world rotation", [](Entity&, Entity&, Entity& l,
                              Entity&) { l.transform().setRotation(Quat::euler(0, 0, 20)); }},
        {"own rotate",
         [](Entity&, Entity&, Entity& l, Entity&) {
             l.transform().rotate(Vec3{0, 5, 0});
         }},
        {"rotate about an axis",
         [](Entity&, Entity&, Entity& l, Entity&) {
             l.transform().rotate(Vec3{1, 0, 0}, 5, Space::Self);
         }},
        {"translate",
         [](Entity&, Entity&, Entity& l, Entity&) {
             l.transform().translate({0, 1, 0});
         }},
        {"parent moved",
         [](Entity&, Entity& m, Entity&, Entity&) {
             m.transform().setLocalPosition({0, 3, 0});
         }},
        {"grandparent turned",
         [](Entity& r, Entity&, Entity&, Entity&) {
             r.transform().rotate(Vec3{0, 90, 0}, Space::World);
         }},
        {"grandparent scaled",
         [](Entity& r, Entity&, Entity&, Entity&) {
             r.transform().setLocalScale({3, 3, 3});
         }},
        {"new parent", [](Entity&, Entity&, Entity& l, Entity& o) { l.setParent(&o, false); }},
        {"new parent moved",
         [](Entity&, Entity&, Entity&, Entity& o) {
             o.transform().setLocalPosition({0, 0, 5});
         }},
        {"parent back, world pose kept",
         [](Entity&, Entity& m, Entity& l, Entity&) { l.setParent(&m, true); }},
    };
    for (const Case& c : cases) {
        const uint64_t seen = Transform::lastStamp();
        EXPECT_LE(leaf.transform().worldStamp(), seen) << c.what;
        // Takes away what earlier steps left in the list, so that an entry found after the change
        // can come from that change alone.
        w.takeMovedTransforms(moved);
        c.change(root, mid, leaf, other);
        EXPECT_GT(leaf.transform().worldStamp(), seen) << c.what;
        EXPECT_TRUE(listsTheLeaf()) << c.what;
    }
    // A transform changed again before the list was taken is listed once.
    leaf.transform().setLocalPosition({1, 0, 0});
    leaf.transform().setLocalPosition({2, 0, 0});
    w.takeMovedTransforms(moved);
    EXPECT_EQ(std::count(moved.begin(), moved.end(), &leaf.transform()), 1);
    // Reading world values and changing an unrelated entity leave the leaf's stamp alone, and
    // an unwatched transform is never listed.
    const uint64_t seen = Transform::lastStamp();
    (void)leaf.transform().position();
    (void)leaf.transform().lossyScale();
    far.transform().setLocalPosition({9, 9, 9});
    EXPECT_LE(leaf.transform().worldStamp(), seen);
    // The vector still holds the leaf from the last take, so finding it empty also shows that the
    // call replaces its contents instead of adding to them.
    w.takeMovedTransforms(moved);
    EXPECT_TRUE(moved.empty());
}

// World values are kept between reads; after any change they must be what the chain of local
// values gives when worked out afresh, to the last bit.
TEST(Transform, WorldValuesReadAfterAnyChangeAreThoseOfTheChainWorkedOutAfresh) {
    World w;
    auto make = [&w](const char* name, Entity* parent, Vec3 p, Vec3 euler, Vec3 s) -> Entity& {
        Entity& e = w.createEntity(name, parent);
        e.transform().setLocalPosition(p);
        e.transform().setLocalRotation(Quat::euler(euler));
        e.transform().setLocalScale(s);
        return e;
    };
    // Turns are mixed with uneven scales, such as (1, 0.5, 1) for Mid, so a wrong order of
    // multiplication changes the result. These are pointers because later cases aim them at other
    // entities.
    Entity* root = &make("Root", nullptr, {10, 1, -2}, {0, 30, 0}, {2, 2, 2});
    Entity* mid = &make("Mid", root, {0, 3, 1}, {15, 0, 40}, {1, 0.5f, 1});
    Entity* leaf = &make("Leaf", mid, {0.5f, 0, 2}, {0, 0, 90}, {0.3f, 0.3f, 0.3f});
    Entity& other = make("Other", nullptr, {-4, 0, 7}, {0, 180, 0}, {1, 1, 1});
    // Works out the expected pose from local values alone and compares it without tolerance. Float
    // products depend on how they are grouped, so the chain is built root first and multiplied as
    // (root * mid) * leaf; another grouping could differ in the last bit.
    auto expectFresh = [](const Entity& e, const std::string& what) {
        std::vector<const Entity*> chain;
        for (const Entity* x = &e; x; x = x->parent())
            chain.insert(chain.begin(), x);
        Mat4 above;
        Quat turn;
        // Stops before the last entry, so above and turn cover the ancestors without the entity
        // itself. For a root the loop does not run, and its local values serve as the world
        // values.
        for (size_t i = 0; i + 1 < chain.size(); ++i) {
            const Transform& t = chain[i]->transform();
            Mat4 local = Mat4::trs(t.localPosition(), t.localRotation(), t.localScale());
            above = i == 0 ? local : above * local;
            turn = i == 0 ? t.localRotation() : turn * t.localRotation();
        }
        const Transform& t = e.transform();
        const bool isRoot = chain.size() == 1;
        const Mat4 local = Mat4::trs(t.localPosition(), t.localRotation(), t.localScale());
        const Mat4 world = isRoot ? local : above * local;
        const Vec3 pos = isRoot ? t.localPosition() : above.transformPoint(t.localPosition());
        const Quat rot = isRoot ? t.localRotation() : turn * t.localRotation();
        EXPECT_TRUE(t.position() == pos) << what;
        EXPECT_TRUE(t.rotation() == rot) << what;
        const Mat4 got = t.localToWorld();
        EXPECT_TRUE(std::equal(std::begin(got.m), std::end(got.m), std::begin(world.m))) << what;
    };
    struct Case {
        const char* what;
        // The pointers are passed by reference so that a change can put another chain in place of
        // the old one, and the checks and later cases then follow it.
        void (*change)(Entity*& root, Entity*& mid, Entity*& leaf, Entity& other, World& w);
    };
    const Case cases[] = {
        {"leaf moved",
         [](Entity*&, Entity*&, Entity*& l, Entity&, World&) {
             l->transform().setLocalPosition({1, 2, 3});
         }},
        {"leaf turned",
         [](Entity*&, Entity*&, Entity*& l, Entity&, World&) {
             l->transform().rotate(Vec3{0, 5, 0});
         }},
        {"parent moved in world space",
         [](Entity*&, Entity*& m, Entity*&, Entity&, World&) {
             m->transform().setPosition({4, 0, 0});
         }},
        {"grandparent turned",
         [](Entity*& r, Entity*&, Entity*&, Entity&, World&) {
             r->transform().rotate(Vec3{0, 90, 0}, Space::World);
         }},
        {"grandparent scaled",
         [](Entity*& r, Entity*&, Entity*&, Entity&, World&) {
             r->transform().setLocalScale({3, 1, 3});
         }},
        {"leaf under a new parent",
         [](Entity*&, Entity*&, Entity*& l, Entity& o, World&) { l->setParent(&o, false); }},
        {"leaf back, world pose kept",
         [](Entity*&, Entity*& m, Entity*& l, Entity&, World&) { l->setParent(m, true); }},
        {"a copy of the chain",
         [](Entity*& r, Entity*& m, Entity*& l, Entity&, World& world) {
             // Picks up the copies by child index, which needs Leaf to hang under Mid again; the
             // case before this one sees to that.
             r = &world.instantiate(*r, Vec3{0, 0, 50}, Quat::euler(0, 45, 0));
             m = r->child(0);
             l = m->child(0);
         }},
        {"the chain destroyed, its entities taken again",
         [](Entity*& r, Entity*& m, Entity*& l, Entity&, World& world) {
             // Destroys the copied chain, which r stands for by now. The frame completes the
             // destruction, so the new entities can take the freed places, and world values kept
             // for the former occupants must not show through.
             world.destroy(*r);
             world.frame(1.0 / 60);
             r = &world.createEntity("Again");
             r->transform().setLocalRotation(Quat::euler(0, 0, 30));
             m = &world.createEntity("AgainMid", r);
             l = &world.createEntity("AgainLeaf", m);
             l->transform().setLocalPosition({0, 1, 0});
         }},
    };
    for (const Case& c : cases) {
        // Read everything first, so stale values would be there to be served.
        for (Entity* e : {root, mid, leaf, &other})
            (void)e->transform().localToWorld(), (void)e->transform().rotation();
        (void)leaf->transform().position();
        // The four entities are then checked one by one, since a change must reach the descendants
        // and leave the rest correct.
        c.change(root, mid, leaf, other, w);
        for (Entity* e : {root, mid, leaf, &other})
            expectFresh(*e, std::string(c.what) + " (" + e->name() + ")");
    }
}

TEST(RandomNumbers, IntegerRangesExcludeTheTopFloatRangesIncludeBothEnds) {
    Random r(7);
    bool sawMin = false, sawTopMinusOne = false;
    for (int i = 0; i < 2000; ++i) {
        int v = r.range(0, 3);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 3);
        // The flags can only go from false to true. With 2000 draws from three values both ends
        // turn up, and the fixed seed makes the run repeatable.
        sawMin |= v == 0;
        sawTopMinusOne |= v == 2;
        float f = r.range(-1.0f, 1.0f);
        ASSERT_GE(f, -1.0f);
        ASSERT_LE(f, 1.0f);
    }
    EXPECT_TRUE(sawMin && sawTopMinusOne);
    // With equal bounds the half-open range holds no value, and the bound itself comes back.
    EXPECT_EQ(r.range(5, 5), 5);
    Random a(42), b(42);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(a.range(0, 1000), b.range(0, 1000));
}

TEST(Lookups, TagsAndTypesFindOnlyActiveEntities) {
    World w;
    Entity& a = w.createEntity("A");
    a.setTag("Player");
    a.addComponent<Ticker>();
    // A keeps its tag and component while switched off but is skipped by both searches. Once it is
    // active again the tag search finds two entities, and the type search finds A's Ticker, the
    // only one in this world.
    a.setActive(false);
    EXPECT_EQ(w.findWithTag("Player"), nullptr);
    EXPECT_EQ(w.findObjectOfType<Ticker>(), nullptr);
    Entity& b = w.createEntity("B");
    b.setTag("Player");
    EXPECT_EQ(w.findWithTag("Player"), &b);
    a.setActive(true);
    std::vector<Entity*> all;
    w.findAllWithTag("Player", all);
    EXPECT_EQ(all.size(), 2u);
    EXPECT_NE(w.findObjectOfType<Ticker>(), nullptr);
}

TEST(Lookups, TypeLookupsKeptBetweenCallsAnswerWhatAFreshWalkFindsAfterEveryKindOfChange) {
    struct Base : Component {};
    struct Derived : Base {};
    struct Other : Component {};
    World w;
    w.log().setEchoToStderr(false);
    // What the lookup promises: the first match on an active entity in slot order.
    auto walk = [&w]<class T>(T*) {
        T* found = nullptr;
        // The walk goes on through the remaining entities after a hit, so the test on found is
        // what keeps the first match.
        w.entities().forEachActive([&](Entity& e) {
            for (auto& c : e.components())
                if (auto* t = dynamic_cast<T*>(c.get()); t && !found)
                    found = t;
        });
        return found;
    };
    Entity& a = w.createEntity("A");
    Entity& b = w.createEntity("B");
    Entity& holder = w.createEntity("Holder");
    holder.setActive(false);
    Entity* c = &w.createEntity("C");
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    // The order of these changes matters. Base is first answered by the Derived on B, then by the
    // Base on A, which sits in an earlier slot; switching A off brings the answer back to B, and
    // switching it on returns it to A. Later steps change activity through a parent, then free and
    // refill slots.
    const Change changes[] = {
        {"nothing yet", [] {}},
        {"a derived component added to a later entity", [&] { b.addComponent<Derived>(); }},
        {"a base component added to an earlier one", [&] { a.addComponent<Base>(); }},
        {"the earlier entity switched off", [&] { a.setActive(false); }},
        {"switched on again", [&] { a.setActive(true); }},
        {"moved under an inactive parent", [&] { a.setParent(&holder); }},
        {"the parent switched on", [&] { holder.setActive(true); }},
        {"moved back to the top", [&] { a.setParent(nullptr); }},
        {"its component disabled (still found)",
         [&] { a.getComponent<Base>()->setEnabled(false); }},
        {"a component added to an inactive entity",
         [&] {
             holder.setActive(false);
             holder.addComponent<Other>();
         }},
        {"that entity switched on", [&] { holder.setActive(true); }},
        {"the first match destroyed",
         [&] {
             // The frame frees A's slot, so the entity made next can take it and come first in
             // slot order although it was created last.
             w.destroy(a);
             w.frame(kStep);
         }},
        {"an entity made in the freed slot, with a component at once",
         [&] { w.createEntity("D").addComponent<Derived>(); }},
        {"a copy of a later entity", [&] { w.instantiate(b); }},
        {"a whole tree destroyed",
         [&] {
             w.destroy(holder);
             w.destroy(b);
             w.frame(kStep);
         }},
        {"a component on a child of a fresh entity",
         [&] {
             // The old value of c is read as the parent before the assignment, so E becomes a
             // child of C.
             c = &w.createEntity("E", c);
             c->addComponent<Other>();
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // Asked before the change, so a kept answer is there to go stale.
        (void)w.findObjectOfType<Base>();
        (void)w.findObjectOfType<Derived>();
        (void)w.findObjectOfType<Other>();
        change.apply();
        // The first round may have to search again after the change; the second can be served from
        // what the first one kept. Both must agree with the walk.
        for (int twice = 0; twice < 2; ++twice) {
            EXPECT_EQ(w.findObjectOfType<Base>(), walk(static_cast<Base*>(nullptr)));
            EXPECT_EQ(w.findObjectOfType<Derived>(), walk(static_cast<Derived*>(nullptr)));
            EXPECT_EQ(w.findObjectOfType<Other>(), walk(static_cast<Other*>(nullptr)));
        }
    }
}

namespace {
// Not a Component, yet getComponent is asked for it too. The virtual destructor makes the class
// polymorphic, which dynamic_cast needs to get from a component to its Noise part.
struct Noise {
    virtual ~Noise() = default;
    int level = 3;
};
struct Base : Component {};
struct Derived : Base {};
struct Other : Component {};
struct Loud : Noise, Derived {}; // the component part is not at the start of the object
// Here the component part is named first and Noise second, the reverse of Loud, so the way from
// one part to the other differs between the two types.
struct Hum : Component, Noise {};
} // namespace

TEST(Lookups, ComponentsByClassAreWhatACastFindsForEveryKindOfComponent) {
    // What each type is gets kept per component type: whichever class is asked first, and
    // however the component came to be, the answer is the cast's.
    auto cast = []<class T>(const Entity& e, T*) {
        for (auto& c : e.components())
            if (auto* t = dynamic_cast<T*>(c.get()))
                return t;
        return static_cast<T*>(nullptr);
    };
    auto expectAsCast = [&](const Entity& e) {
        SCOPED_TRACE(e.path());
        // Asks Base first and goes through the list twice, so answers that were kept the first
        // time are compared as well.
        for (int twice = 0; twice < 2; ++twice) {
            EXPECT_EQ(e.getComponent<Base>(), cast(e, static_cast<Base*>(nullptr)));
            EXPECT_EQ(e.getComponent<Derived>(), cast(e, static_cast<Derived*>(nullptr)));
            EXPECT_EQ(e.getComponent<const Derived>(), cast(e, static_cast<Derived*>(nullptr)));
            EXPECT_EQ(e.getComponent<Other>(), cast(e, static_cast<Other*>(nullptr)));
            EXPECT_EQ(e.getComponent<Loud>(), cast(e, static_cast<Loud*>(nullptr)));
            EXPECT_EQ(e.getComponent<Hum>(), cast(e, static_cast<Hum*>(nullptr)));
            EXPECT_EQ(e.getComponent<Noise>(), cast(e, static_cast<Noise*>(nullptr)));
        }
    };
    // The first pass lets expectAsCast begin with Base; the second asks for Loud beforehand. An
    // answer that depended on which class was asked first would fail in one of them.
    for (int order = 0; order < 2; ++order) {
        SCOPED_TRACE(order ? "derived classes asked first" : "base classes asked first");
        World w;
        w.log().setEchoToStderr(false);
        w.types().add<Base>("Base");
        w.types().add<Derived>("Derived");
        w.types().add<Loud>("Loud");
        w.types().add<Hum>("Hum");
        Entity& made = w.createEntity("Made");
        made.addComponent<Hum>();
        made.addComponent<Loud>();
        Entity& plain = w.createEntity("Plain");
        plain.addComponent<Other>();
        plain.addComponent<Base>();
        if (order)
            (void)made.getComponent<Loud>();
        expectAsCast(made);
        expectAsCast(plain);
        // The scene names its component types as strings, which works because they were registered
        // above. Other is not registered and does not appear in the text.
        ASSERT_TRUE(w.loadSceneFromText(R"({"entities": [
            {"name": "Loaded", "components": [{"type": "Derived"}, {"type": "Hum"}]},
            {"name": "Mixed", "components": [{"type": "Loud"}, {"type": "Base"}]}]})",
                                        "S"));
        std::vector<Entity*> all = {w.find("Loaded"), w.find("Mixed")};
        Entity& kept = w.createEntity("Kept");
        kept.addComponent<Derived>();
        w.dontDestroyOnLoad(kept);
        Entity& copy = w.instantiate(*w.find("Mixed"));
        all.push_back(&kept);
        all.push_back(&copy);
        if (order) {
            for (Entity* e : all)
                (void)e->getComponent<Loud>();
        }
        for (Entity* e : all)
            expectAsCast(*e);
        // Copies made from recycled components of a destroyed copy.
        w.destroy(copy);
        w.frame(kStep);
        Entity& again = w.instantiate(*w.find("Loaded"));
        expectAsCast(again);
        Entity& third = w.instantiate(*w.find("Mixed"));
        expectAsCast(third);
        std::vector<Base*> below;
        third.getComponentsInChildren(below);
        // Loud counts as a Base through Derived, so both components of the copy match. They sit on
        // the copy itself, which shows that the search includes the entity it starts from.
        ASSERT_EQ(below.size(), 2u);
        EXPECT_EQ(below[0], dynamic_cast<Base*>(third.components()[0].get()));
        EXPECT_EQ(below[1], dynamic_cast<Base*>(third.components()[1].get()));
    }
}

TEST(Operations, CalledByNameWithEachArgumentKind) {
    // Each operation writes a field of its own, so a call that reached the wrong one would show in
    // the checks.
    struct Ops : Component {
        int i = 0;
        float f = 0;
        bool b = false;
        std::string s;
        int none = 0;
        void SetI(int v) { i = v; }
        void SetF(float v) { f = v; }
        void SetB(bool v) { b = v; }
        void SetS(std::string v) { s = std::move(v); }
        void Poke() { ++none; }
        static void reflect(TypeBuilder<Ops>& t) {
            t.method("SetI", &Ops::SetI)
                .method("SetF", &Ops::SetF)
                .method("SetB", &Ops::SetB)
                .method("SetS", &Ops::SetS)
                .method("Poke", &Ops::Poke);
        }
    };
    World w;
    w.types().add<Ops>("Ops");
    auto& o = w.createEntity("O").addComponent<Ops>();
    // An empty string means that the call went through; otherwise the result is not empty, as the
    // last two checks show.
    EXPECT_EQ(callMethod(o, "SetI", 4), "");
    EXPECT_EQ(callMethod(o, "SetF", 2.5f), "");
    EXPECT_EQ(callMethod(o, "SetF", 3), ""); // an int converts to a float parameter
    EXPECT_EQ(callMethod(o, "SetB", true), "");
    EXPECT_EQ(callMethod(o, "SetS", std::string("hola")), "");
    EXPECT_EQ(callMethod(o, "Poke", Value{}), "");
    EXPECT_EQ(o.i, 4);
    EXPECT_FLOAT_EQ(o.f, 3.0f);
    EXPECT_TRUE(o.b);
    EXPECT_EQ(o.s, "hola");
    EXPECT_EQ(o.none, 1);
    EXPECT_NE(callMethod(o, "Missing", Value{}), "");
    // An int is accepted for a float parameter, but there is no such conversion to a string.
    EXPECT_NE(callMethod(o, "SetS", 3), "");
}

namespace {

/// Where a routine is started, and what it waits for; it notes the frame and physics step it
/// suspended in and those it resumed in.
struct Waiter : Component {
    enum class Where { Start, FixedUpdate, Update, LateUpdate, Routine };
    enum class Wait { NextFrame, ZeroSeconds, TinySeconds, ZeroRealSeconds, NextPhysicsStep };
    Where where = Where::Update;
    Wait wait = Wait::NextFrame;
    bool launched = false;
    int resumes = 0;
    uint64_t suspendFrame = 0, resumeFrame = 0;
    uint64_t suspendStep = 0, resumeStep = 0;

    void start() override { launchIf(Where::Start); }
    void fixedUpdate() override { launchIf(Where::FixedUpdate); }
    // Also launches the Routine case. That routine waits one frame first, so the wait under test
    // begins while the world is resuming routines and not in update().
    void update() override {
        launchIf(Where::Update);
        launchIf(Where::Routine);
    }
    void lateUpdate() override { launchIf(Where::LateUpdate); }

    // Each callback passes its own name and only the chosen one launches. The launched flag keeps
    // callbacks that run again in later frames from starting a second routine.
    void launchIf(Where w) {
        if (where != w || launched)
            return;
        launched = true;
        startRoutine(run());
    }
    td::Routine run() {
        // From the routine phase itself: suspend again from inside a resumed routine.
        if (where == Where::Routine)
            co_await NextFrame();
        // Noted right before the wait under test, after the extra frame of the Routine case, so
        // that frame does not enter the comparison.
        suspendFrame = world().time().frameCount;
        suspendStep = world().physicsStepCount();
        switch (wait) {
        case Wait::NextFrame:
            co_await NextFrame();
            break;
        case Wait::ZeroSeconds:
            co_await Seconds(0);
            break;
        case Wait::TinySeconds:
            // Far shorter than a frame, so the time is up almost at once, and yet the routine must
            // not resume before the next frame.
            co_await Seconds(1e-6f);
            break;
        case Wait::ZeroRealSeconds:
            co_await RealSeconds(0);
            break;
        case Wait::NextPhysicsStep:
            co_await td::NextPhysicsStep();
            break;
        }
        resumeFrame = world().time().frameCount;
        resumeStep = world().physicsStepCount();
        ++resumes;
    }
};

const char* whereName(Waiter::Where w) {
    // Indexed by the enum's value, so the names have to stay in the order of Where.
    const char* names[] = {"start", "fixedUpdate", "update", "lateUpdate", "a routine"};
    return names[static_cast<int>(w)];
}

} // namespace

TEST_F(Routines, NeverResumeInTheFrameTheySuspendedIn) {
    using W = Waiter::Where;
    using K = Waiter::Wait;
    for (W where : {W::Start, W::FixedUpdate, W::Update, W::LateUpdate, W::Routine})
        for (K wait : {K::NextFrame, K::ZeroSeconds, K::TinySeconds, K::ZeroRealSeconds}) {
            SCOPED_TRACE(std::string(whereName(where)) + ", wait " +
                         std::to_string(static_cast<int>(wait)));
            World world;
            auto& r = world.createEntity("R").addComponent<Waiter>();
            // Set after addComponent but before the first frame. The Start case works because
            // start() runs with the frame and reads the value then.
            r.where = where;
            r.wait = wait;
            // Frames of 0.05 s: two physics steps each, so fixed-step callbacks run.
            for (int i = 0; i < 4; ++i)
                world.frame(0.05);
            ASSERT_TRUE(r.launched);
            // Four frames leave room for the Routine case, which needs one more than the others.
            // Exactly one resume also shows that the wait does not fire again.
            ASSERT_EQ(r.resumes, 1);
            EXPECT_EQ(r.resumeFrame, r.suspendFrame + 1);
        }
}

TEST_F(Routines, AWaitForThePhysicsStepResumesInTheNextStepNeverTheSameOne) {
    using W = Waiter::Where;
    // Frames of 0.05 s hold two steps (then three, as the remainder adds up): a routine that
    // suspends in the first step's fixed-step callback must resume after the second step, not
    // at the end of its own.
    for (W where : {W::Start, W::FixedUpdate, W::Update, W::LateUpdate, W::Routine}) {
        SCOPED_TRACE(whereName(where));
        World world;
        auto& r = world.createEntity("R").addComponent<Waiter>();
        r.where = where;
        r.wait = Waiter::Wait::NextPhysicsStep;
        for (int i = 0; i < 4; ++i)
            world.frame(0.05);
        ASSERT_TRUE(r.launched);
        ASSERT_EQ(r.resumes, 1);
        // A routine launched in update() suspends after its frame's steps are done and resumes
        // with the first step of the following frame, which is again one step later.
        EXPECT_EQ(r.resumeStep, r.suspendStep + 1);
    }
    // Under time scale 0 there is no step, so it waits.
    World world;
    auto& r = world.createEntity("R").addComponent<Waiter>();
    // where stays at Update, which still runs under time scale 0; a launch from fixedUpdate would
    // not happen without steps.
    r.wait = Waiter::Wait::NextPhysicsStep;
    world.setTimeScale(0);
    for (int i = 0; i < 10; ++i)
        world.frame(0.05);
    EXPECT_TRUE(r.launched);
    EXPECT_EQ(r.resumes, 0);
    world.setTimeScale(1);
    // One frame at normal scale holds two steps. The routine resumes with the first of them, so
    // the difference is 1 even after ten frames of waiting.
    world.frame(0.05);
    EXPECT_EQ(r.resumes, 1);
    EXPECT_EQ(r.resumeStep, r.suspendStep + 1);
}

TEST(PathLookup, FromTheRootsActiveOnlyOrInactiveToo) {
    World w;
    w.log().setEchoToStderr(false);
    // Two roots share a name; only the second has the child, which is inactive.
    w.createEntity("Canvas");
    Entity& canvas = w.createEntity("Canvas");
    Entity& hud = w.createEntity("Hud", &canvas);
    Entity& score = w.createEntity("Score", &hud);
    // The first Canvas has no Hud, so the search has to go on to the next root with that name
    // instead of giving up there.
    EXPECT_EQ(w.find("Canvas/Hud/Score"), &score);
    EXPECT_EQ(w.find("/Canvas/Hud/Score"), &score) << "a leading '/' starts at the roots too";
    // Score itself stays switched on, but its parent is off, so find() passes it over. findAny()
    // follows the same path whatever the active state.
    hud.setActive(false);
    EXPECT_EQ(w.find("Canvas/Hud/Score"), nullptr);
    EXPECT_EQ(w.findAny("Canvas/Hud/Score"), &score);
    EXPECT_EQ(w.findAny("/Canvas/Hud"), &hud);
    EXPECT_EQ(w.findAny("Canvas/Hud/Missing"), nullptr);
    EXPECT_EQ(w.findAny("Nobody"), nullptr);
    // Hud and Score fall with their Canvas once the frame ends. The other Canvas is still there,
    // so the path fails at its second part.
    w.destroy(canvas);
    w.frame(kStep);
    EXPECT_EQ(w.findAny("Canvas/Hud/Score"), nullptr) << "destroyed entities are gone";
}
