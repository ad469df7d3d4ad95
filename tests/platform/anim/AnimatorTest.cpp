/*
 * Drives animation controllers through a headless World and checks what comes out: the current
 * state, transforms, colours, recorded event calls and log lines. Most tests hand controller JSON
 * to the AnimationSystem under a name, give an Animator component that name, then run frames,
 * because transitions, poses and events move on as the world's frames pass. Others read
 * controllers from an asset directory, or call the parser directly. The fixture builds a new World
 * for each test and must install the animation module and register the component types before
 * entities use them. The last test runs two separately built worlds in step, one drawn and one
 * not, and compares them.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/anim/AnimationSystem.h"
#include "platform/anim/Animator.h"
#include "platform/anim/Module.h"
#include "platform/core/ColorTarget.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "support/Headless.h"
#include "support/Process.h"

using namespace td;

namespace {

// Binary fractions keep clip times exact frame after frame.
constexpr double kStep = 0.125;

/// Records the operations animation events call on it, in order.
struct Receiver : Component {
    // Null means the calls land in own. Setting it lets the list live outside the component, where
    // a test can compare it without looking the component up.
    std::vector<std::string>* journal = nullptr;
    std::vector<std::string> own;
    std::vector<std::string>& log() { return journal ? *journal : own; }
    // Logs its bare name, so the number of entries shows how often the event fired.
    void Ping() { log().push_back("Ping"); }
    // The number in the text shows which argument arrived: 7 in a clip gives "Count 7", and an
    // event without an argument gives "Count 0".
    void Count(int n) { log().push_back("Count " + std::to_string(n)); }
    // std::to_string writes six decimals, so 0.5 is recorded as "Scale 0.500000".
    void Scale(float f) { log().push_back("Scale " + std::to_string(f)); }
    void Say(std::string s) { log().push_back("Say " + s); }
    // Switches the entity off from inside an event call, while later events of the same step may
    // still be waiting. The entry is logged first, so the call itself shows up even though nothing
    // after it should.
    void Hide() {
        log().push_back("Hide");
        entity().setActive(false);
    }
    // Clips name an operation as text in "call", so each method is listed here under the exact
    // name the JSON uses. A method left out would be reported as an operation no component has.
    static void reflect(TypeBuilder<Receiver>& t) {
        t.method("Ping", &Receiver::Ping)
            .method("Count", &Receiver::Count)
            .method("Scale", &Receiver::Scale)
            .method("Say", &Receiver::Say)
            .method("Hide", &Receiver::Hide);
    }
};

/// A renderer stand-in whose colour clips can drive.
struct Tint : Component, ColorTarget {
    // Keeps the last colour written through setTargetColor, so a test reads directly what a track
    // delivered.
    Color color = Color::white();
    Color targetColor() const override { return color; }
    void setTargetColor(Color c) override { color = c; }
};

/// What a character's health does at the end of its death animation.
struct DeathRecorder : Component {
    // Must point at a list before an event arrives, as both methods write through it without a
    // fallback.
    std::vector<std::string>* journal = nullptr;
    void GameOver() { journal->push_back("GameOver"); }
    // Destroys the entity that carries this component and the running Animator, in the middle of
    // that Animator's event call. The journal entry comes first because the component may not be
    // touched after its entity is gone.
    void Deactivate() {
        journal->push_back("Deactivate");
        world().destroy(entity());
    }
    static void reflect(TypeBuilder<DeathRecorder>& t) {
        t.method("GameOver", &DeathRecorder::GameOver)
            .method("Deactivate", &DeathRecorder::Deactivate);
    }
};

// Common ground for the tests: a world with the animation module installed, the three test
// components registered by name and its log captured. Tests build their own entities and
// controllers on top.
struct AnimFixture : ::testing::Test {
    World w;
    AnimationSystem* sys = nullptr;
    std::unique_ptr<LogCapture> logs;

    void SetUp() override {
        w.log().setEchoToStderr(false);
        // Capturing starts before the module is installed, so lines logged during installation
        // count too. Several tests demand an exact number of lines, so an unexpected one makes
        // them fail.
        logs = std::make_unique<LogCapture>(w.log());
        // Controllers that a test names without adding them, such as "runner" and "fan", are read
        // from the anims folder below this directory.
        w.setAssetDir(TD_ASSET_DIR);
        anim::install(w, testsupport::headlessOptions());
        w.types().add<Receiver>("Receiver");
        w.types().add<DeathRecorder>("DeathRecorder");
        w.types().add<Tint>("Tint");
        // Fetched after install, since installing the module is what brings the animation system
        // into the world.
        sys = w.service<AnimationSystem>();
    }
    // Drops the capture while the world whose log it was given still exists.
    void TearDown() override { logs.reset(); }

    // Adds a controller from text under a name, with name.json as the file shown in messages. The
    // ASSERT leaves only this helper when parsing fails, so the calling test carries on and fails
    // later as well. The log text is read only in that case.
    void controller(const std::string& name, std::string_view json) {
        ASSERT_NE(sys->addController(w, name, json, name + ".json"), nullptr)
            << logs->lines().back().text;
    }
    Animator& animator(Entity& e, const std::string& name) {
        auto& a = e.addComponent<Animator>();
        // The name is set after the component is attached, so the Animator has to look the
        // controller up later than its own creation.
        a.controller = name;
        return a;
    }
    // Splits the time into steps of 0.125, so run(1.0) is eight frames. Tests that need one large
    // step call w.frame themselves.
    void run(double seconds) { w.advance(seconds, kStep); }
};

// A state without a clip and a short one that returns by itself: exitTime 1 leaves "hit" when its
// 0.25 second clip has played once. The event at time 0 records one Ping per entry into "hit". No
// transition uses "other", so that trigger can never be consumed.
constexpr const char* kHitController = R"({
    "parameters": {"hit": "trigger", "other": "trigger"},
    "entry": "idle",
    "states": {"idle": {}, "hit": {"clip": "hit", "loop": false}},
    "transitions": [
        {"from": "idle", "to": "hit", "conditions": [{"trigger": "hit"}]},
        {"from": "hit", "to": "idle", "exitTime": 1}
    ],
    "clips": {"hit": {"length": 0.25, "events": [{"time": 0, "call": "Ping"}]}}
})";

} // namespace

TEST_F(AnimFixture, TriggerFiresItsTransitionOnceAndIsConsumed) {
    controller("hit", kHitController);
    Entity& e = w.createEntity("E");
    auto& rec = e.addComponent<Receiver>();
    Animator& a = animator(e, "hit");
    // No frame has run since the controller was named, yet the entry state must already be
    // readable.
    EXPECT_EQ(a.currentState(), "idle");

    a.setTrigger("hit");
    EXPECT_TRUE(a.getTrigger("hit"));
    w.frame(kStep);
    EXPECT_EQ(a.currentState(), "hit");
    EXPECT_FALSE(a.getTrigger("hit")) << "the transition consumes its trigger";

    // The clip ends, the state returns to idle, and nothing sends it back.
    run(1.0);
    // One second is four times the clip's length. Had the trigger stayed set, the animator would
    // have gone back to "hit" and logged more than one Ping.
    EXPECT_EQ(a.currentState(), "idle");
    EXPECT_EQ(rec.own, std::vector<std::string>{"Ping"}) << "the hit state played once";

    // A trigger no transition from the current state uses stays set until one does.
    a.setTrigger("other");
    run(0.5);
    EXPECT_TRUE(a.getTrigger("other"));
    a.resetTrigger("other");
    EXPECT_FALSE(a.getTrigger("other"));
}

TEST_F(AnimFixture, ConditionsHoldStatesWhileTheyAreTrue) {
    controller("move", R"({
        "parameters": {"grounded": {"type": "bool", "default": true},
                       "speed": {"type": "float", "default": 0}},
        "entry": "run",
        "states": {"run": {}, "jump": {}, "fast": {}},
        "transitions": [
            {"from": "run", "to": "jump", "conditions": [{"bool": "grounded", "is": false}]},
            {"from": "jump", "to": "run", "conditions": [{"bool": "grounded"}]},
            {"from": "run", "to": "fast", "conditions": [{"float": "speed", "greater": 5}]},
            {"from": "fast", "to": "run", "conditions": [{"float": "speed", "less": 5}]}
        ]})");
    Entity& e = w.createEntity("E");
    Animator& a = animator(e, "move");
    EXPECT_TRUE(a.getBool("grounded")) << "declared default";

    // One row is one frame: set both parameters, step, compare the state. The rows share one
    // animator, so each starts in the state the row before it left, and their order matters.
    struct Step {
        bool grounded;
        float speed;
        const char* state;
    } steps[] = {
        {true, 0, "run"},    {false, 0, "jump"}, {false, 9, "jump"}, // jump has no way to "fast"
        {true, 9, "run"},                      // one transition per frame: back to run first...
        {true, 9, "fast"},                     // ...then on
        {true, 5, "fast"},                     // 5 is not less than 5
        {true, 4.5f, "run"}, {true, 5, "run"}, // nor above it
    };
    for (const Step& s : steps) {
        a.setBool("grounded", s.grounded);
        a.setFloat("speed", s.speed);
        w.frame(kStep);
        EXPECT_EQ(a.currentState(), s.state) << "grounded " << s.grounded << " speed " << s.speed;
    }
    // A bool keeps its state frame after frame.
    a.setBool("grounded", false);
    // Sixteen frames with the same value. Unlike a trigger, the bool is not used up by the
    // transition it caused, so nothing leads back to "run".
    run(2.0);
    EXPECT_EQ(a.currentState(), "jump");
}

TEST_F(AnimFixture, KeyframesInterpolatePositionRotationAndScaleOnChildren) {
    controller("pose", R"({
        "states": {"pose": {"clip": "pose"}},
        "clips": {"pose": {"length": 1, "tracks": [
            {"path": "Arm", "property": "position", "keys": [[0, [0, 0, 0]], [1, [2, 4, 0]]]},
            {"path": "Arm/Hand", "property": "rotation", "keys": [[0, [0, 0, 0]], [1, [0, 90, 0]]]},
            {"path": "Arm/Hand", "property": "scale", "keys": [[0, [1, 1, 1]], [1, [3, 1, 1]]]},
            {"path": "Leg", "property": "position", "interpolation": "step",
             "keys": [[0, [0, 0, 0]], [0.5, [0, 1, 0]], [1, [0, 2, 0]]]},
            {"path": "Leg", "property": "rotation", "relative": true,
             "keys": [[0, [0, 0, 0]], [1, [0, 0, 40]]]},
            {"path": "", "property": "scale", "keys": [[0, [1, 1, 1]], [1, [2, 2, 2]]]}
        ]}}})");
    // Track paths are relative to the entity that holds the Animator: "Arm/Hand" is a grandchild
    // of Root, and the empty path is Root itself.
    Entity& root = w.createEntity("Root");
    Entity& arm = w.createEntity("Arm", &root);
    Entity& hand = w.createEntity("Hand", &arm);
    Entity& leg = w.createEntity("Leg", &root);
    leg.transform().setLocalEulerAngles({0, 0, 10}); // the pose the relative track builds on
    animator(root, "pose");

    w.frame(0.25);
    w.frame(0.125); // clip time 0.375
    // At 0.375 of a one second clip, linear keys give 2 * 0.375 = 0.75 and 4 * 0.375 = 1.5 for the
    // arm, 90 * 0.375 = 33.75 degrees for the hand and 1 + 2 * 0.375 = 1.75 for its scale.
    Vec3 p = arm.transform().localPosition();
    EXPECT_NEAR(p.x, 0.75f, 1e-5f);
    EXPECT_NEAR(p.y, 1.5f, 1e-5f);
    EXPECT_NEAR(hand.transform().localEulerAngles().y, 33.75f, 1e-3f);
    EXPECT_NEAR(hand.transform().localScale().x, 1.75f, 1e-5f);
    EXPECT_EQ(leg.transform().localPosition(), (Vec3{0, 0, 0}))
        << "a step key holds until the next";
    // The relative track gives 40 * 0.375 = 15 degrees, added to the 10 the leg had before the
    // animator started. An absolute track would have replaced the 10.
    EXPECT_NEAR(leg.transform().localEulerAngles().z, 10 + 15, 1e-3f);
    EXPECT_NEAR(root.transform().localScale().y, 1.375f, 1e-5f);

    w.frame(0.25); // 0.625
    // 0.625 lies between the step keys at 0.5 and 1, so the leg holds the value of the earlier one
    // with no blending.
    EXPECT_EQ(leg.transform().localPosition(), (Vec3{0, 1, 0}));
    // Looping: 1.125 wraps to 0.125.
    w.frame(0.25);
    w.frame(0.25);
    // At clip time 0.125 the arm is at 2 * 0.125 = 0.25, so the time past the end is carried into
    // the new pass. A restart from zero would give 0.
    EXPECT_NEAR(arm.transform().localPosition().x, 0.25f, 1e-5f);
}

TEST_F(AnimFixture, ColourTracksDriveAColourTarget) {
    controller("flash", R"({
        "states": {"on": {"clip": "flash", "loop": false}},
        "clips": {"flash": {"tracks": [
            {"path": "Mesh", "property": "color", "keys": [[0, [1, 1, 1, 1]], [0.5, [1, 0, 0, 0.5]]]}
        ]}}})");
    Entity& root = w.createEntity("Root");
    auto& tint = w.createEntity("Mesh", &root).addComponent<Tint>();
    animator(root, "flash");
    w.frame(0.25);
    // Half way between the keys at 0 and 0.5: green falls from 1 to 0.5, and alpha from 1 to 0.75
    // on its way to 0.5.
    EXPECT_NEAR(tint.color.g, 0.5f, 1e-5f);
    EXPECT_NEAR(tint.color.a, 0.75f, 1e-5f);
    run(1.0);
    // Compared exactly: past the end the colour is the last key itself, not an interpolation that
    // comes close to it.
    EXPECT_EQ(tint.color, (Color{1, 0, 0, 0.5f})) << "a non-looping clip holds its last key";
}

TEST_F(AnimFixture, EventsFireOncePerPassEvenWhenAStepJumpsOverThem) {
    controller("loop", R"({
        "states": {"loop": {"clip": "loop"}},
        "clips": {"loop": {"length": 1, "events": [
            {"time": 0.5, "call": "Count", "arg": 7},
            {"time": 0.5, "call": "Say", "arg": "hi"},
            {"time": 0.75, "call": "Count"},
            {"time": 0.25, "call": "Scale", "arg": 0.5}
        ]}}})");
    Entity& e = w.createEntity("E");
    auto& rec = e.addComponent<Receiver>();
    Animator& a = animator(e, "loop");

    run(1.0); // one pass, small steps
    // The 0.25 event is written last in the clip but must fire first, while the two events at 0.5
    // keep the order in which they were written.
    EXPECT_EQ(rec.own, (std::vector<std::string>{"Scale 0.500000", "Count 7", "Say hi", "Count 0"}))
        << "in time order, same-time events in file order, a missing argument passed as 0";

    // Eight clip seconds per frame: every pass jumped over still fires each event once.
    rec.own.clear();
    a.speed = 8;
    w.frame(0.25);
    // At speed 8 a frame of 0.25 seconds covers 2 clip seconds, which is two passes of a one
    // second clip. Four events per pass make eight calls, two of them "Count 7".
    EXPECT_EQ(rec.own.size(), 8u);
    EXPECT_EQ(std::count(rec.own.begin(), rec.own.end(), "Count 7"), 2);
}

TEST_F(AnimFixture, NonLoopingEventsFireOnceAndAnEventThatHidesTheEntityStopsTheRest) {
    controller("once", R"({
        "states": {"once": {"clip": "once", "loop": false}},
        "clips": {"once": {"length": 0.5, "events": [
            {"time": 0.2, "call": "Ping"}, {"time": 0.3, "call": "Hide"}, {"time": 0.4, "call": "Ping"}
        ]}}})");
    Entity& e = w.createEntity("E");
    auto& rec = e.addComponent<Receiver>();
    animator(e, "once");
    // Clip time reaches 0.25, which passes only the first Ping at 0.2.
    w.frame(0.25);
    w.frame(0.25); // jumps over Hide and the last Ping in one step
    // The second step runs from 0.25 to 0.5 and covers both remaining events. Hide at 0.3
    // deactivates the entity, so the Ping at 0.4 must be dropped although its time was reached in
    // the same step.
    EXPECT_EQ(rec.own, (std::vector<std::string>{"Ping", "Hide"}));
    // Active again, the animator stays at the end of its clip. The dropped Ping is not made up
    // for, and the clip does not start over.
    e.setActive(true);
    run(1.0);
    EXPECT_EQ(rec.own.size(), 2u) << "a finished clip fires nothing more";
}

TEST_F(AnimFixture, RunnerDeathCallsGameOverThenDeactivate) {
    std::vector<std::string> journal;
    // The documented character layout.
    Entity& player = w.createEntity("Player");
    // The entity names matter: the runner controller's tracks find their parts by path, and a
    // required part that is absent would leave the animator idle.
    Entity& body = w.createEntity("Body", &player);
    for (const char* part : {"Head", "ArmL", "ArmR", "LegL", "LegR"})
        w.createEntity(part, &body);
    w.createEntity("Axe", body.find("ArmR"));
    auto& death = player.addComponent<DeathRecorder>();
    // Set before the first frame, because the recorder writes through this pointer when the death
    // events arrive.
    death.journal = &journal;
    Animator& a = animator(player, "runner");
    // Deactivate destroys the player during this test, after which player, death and a must not be
    // used. The EntityRef can still be asked whether its entity exists.
    EntityRef ref = &player;

    run(0.5);
    ASSERT_FALSE(a.failed()) << (logs->lines().empty() ? "" : logs->lines().back().text);
    EXPECT_EQ(a.currentState(), "run");
    a.setBool("grounded", false);
    w.frame(kStep);
    EXPECT_EQ(a.currentState(), "jump");
    // Grounded must be true again before the swing, as the check after it expects "run" and not
    // "jump".
    a.setBool("grounded", true);
    a.setTrigger("Attack");
    w.frame(kStep);
    EXPECT_EQ(a.currentState(), "attack");
    run(1.0);
    EXPECT_EQ(a.currentState(), "run") << "the swing ends back on the ground";

    a.setTrigger("die");
    w.frame(kStep);
    EXPECT_EQ(a.currentState(), "die");
    run(1.0);
    // One second after "die" begins the clip is still playing, so neither call may have been made.
    // The next second takes it past its end.
    EXPECT_TRUE(journal.empty()) << "not before the animation ends";
    run(1.0);
    EXPECT_EQ(journal, (std::vector<std::string>{"GameOver", "Deactivate"}));
    EXPECT_FALSE(ref.get()) << "Deactivate removed the character";
    // Destroying the entity also takes its Animator off the system's list, even though that
    // happened from within the Animator's own event.
    EXPECT_EQ(sys->animatorCount(), 0u);
}

TEST_F(AnimFixture, TimeScaleZeroFreezesPoseEventsAndTransitions) {
    controller("hit", kHitController);
    controller("slide", R"({
        "states": {"s": {"clip": "s"}},
        "clips": {"s": {"length": 1, "tracks": [{"property": "position", "keys": [[0, [0, 0, 0]], [1, [1, 0, 0]]]}]}}})");
    Entity& slider = w.createEntity("Slider");
    Animator& s = animator(slider, "slide");
    Entity& hitter = w.createEntity("Hitter");
    auto& rec = hitter.addComponent<Receiver>();
    Animator& h = animator(hitter, "hit");
    w.frame(0.25);
    // Taken after 0.25 seconds of movement, so a frozen pose differs from both the start and a
    // pose that kept moving.
    Vec3 before = slider.transform().localPosition();

    w.setTimeScale(0);
    // The trigger is set while time stands still. It has to wait, neither lost nor consumed, until
    // time moves again.
    h.setTrigger("hit");
    run(1.0);
    EXPECT_EQ(slider.transform().localPosition(), before);
    // An exact comparison: the frames at scale zero must add nothing at all to the time in the
    // state.
    EXPECT_EQ(s.stateTime(), 0.25f);
    EXPECT_EQ(h.currentState(), "idle");
    EXPECT_TRUE(h.getTrigger("hit"));
    EXPECT_TRUE(rec.own.empty());

    w.setTimeScale(1);
    w.frame(kStep);
    // The trigger set during the freeze takes effect in the first frame that has time to pass.
    EXPECT_EQ(h.currentState(), "hit");
    EXPECT_NE(slider.transform().localPosition(), before);
}

TEST_F(AnimFixture, TransitionDurationBlendsAndUnanimatedPartsReturnToRest) {
    controller("blend", R"({
        "parameters": {"go": "trigger"},
        "entry": "a",
        "states": {"a": {"clip": "a"}, "b": {"clip": "b"}},
        "transitions": [{"from": "a", "to": "b", "conditions": [{"trigger": "go"}], "duration": 0.5}],
        "clips": {
            "a": {"length": 1, "tracks": [
                {"path": "X", "property": "position", "keys": [[0, [4, 0, 0]]]},
                {"path": "Y", "property": "position", "keys": [[0, [0, 4, 0]]]}]},
            "b": {"length": 1, "tracks": [
                {"path": "X", "property": "position", "keys": [[0, [0, 0, 0]]]}]}
        }})");
    Entity& root = w.createEntity("Root");
    Entity& x = w.createEntity("X", &root);
    Entity& y = w.createEntity("Y", &root);
    // Set before the animator starts, so this is the pose Y returns to when the current state has
    // no track for it. Being neither zero nor the clip's 4, it cannot be mistaken for either.
    y.transform().setLocalPosition({0, 1, 0}); // its rest pose
    Animator& a = animator(root, "blend");
    w.frame(kStep);
    EXPECT_EQ(x.transform().localPosition().x, 4);
    EXPECT_EQ(y.transform().localPosition().y, 4);

    a.setTrigger("go");
    // This frame enters "b" but uses up none of the blend. The 0.25 seconds that follow are
    // therefore exactly half of the 0.5 second duration.
    w.frame(kStep); // the transition begins
    w.frame(0.25);  // half way through the blend
    // X goes from 4 in "a" to 0 in "b", so half way is 2. "b" has no track for Y, so Y blends from
    // 4 towards its rest value 1, and half way is 2.5.
    EXPECT_NEAR(x.transform().localPosition().x, 2.0f, 1e-5f);
    EXPECT_NEAR(y.transform().localPosition().y, 2.5f, 1e-5f);
    run(0.5);
    EXPECT_EQ(x.transform().localPosition().x, 0);
    EXPECT_EQ(y.transform().localPosition().y, 1) << "back exactly at rest";
    // Once at rest it is left alone: game code may move it.
    y.transform().setLocalPosition({9, 9, 9});
    run(0.25);
    EXPECT_EQ(y.transform().localPosition(), (Vec3{9, 9, 9}));
}

TEST_F(AnimFixture, ParametersWorkWithoutAControllerAndUnknownOnesAreReportedOnce) {
    Entity& bare = w.createEntity("Bare");
    Animator& plain = bare.addComponent<Animator>();
    // With no controller there is no list of declared parameters to check against, so any name is
    // accepted, kept and returned without a log line.
    plain.setTrigger("die");
    plain.setBool("grounded", true);
    plain.setFloat("speed", 2.5f);
    run(0.25);
    EXPECT_TRUE(plain.getTrigger("die"));
    EXPECT_TRUE(plain.getBool("grounded"));
    EXPECT_EQ(plain.getFloat("speed"), 2.5f);
    EXPECT_EQ(plain.currentState(), "");
    EXPECT_TRUE(logs->lines().empty());

    controller("hit", kHitController);
    Entity& e = w.createEntity("E");
    Animator& a = animator(e, "hit");
    // Two sets and one read of an undeclared name add up to a single log line. Game code may do
    // this every frame, and the log must not fill up.
    a.setBool("Spin", true);
    a.setBool("Spin", false);
    EXPECT_FALSE(a.getBool("Spin"));
    EXPECT_EQ(logs->lines().size(), 1u);
    EXPECT_TRUE(logs->contains("has no parameter 'Spin'"));
    a.setBool("hit", true); // a trigger, not a bool
    // A set through the wrong type is reported and has no effect on the trigger.
    EXPECT_FALSE(a.getTrigger("hit"));
    EXPECT_TRUE(logs->contains("parameter 'hit' of controller 'hit' is not a bool"));
}

TEST_F(AnimFixture, BrokenControllersAreRejectedWithTheFileAndTheReason) {
    // Each case pairs one mistake with a fragment of the message it must produce. Only the
    // fragment is searched for, so the wording around it can change.
    struct Case {
        const char* json;
        const char* expected;
    } cases[] = {
        {R"({"states": {"a": {}}, )", "bad.json: malformed JSON at line 1"},
        {R"({"states": {}})", "at least one state"},
        {R"({"entry": "b", "states": {"a": {}}})", "entry: unknown state 'b'"},
        {R"({"states": {"a": {}, "b": {}}})", "\"entry\" is missing"},
        {R"({"states": {"a": {"clip": "nope"}}})", "state 'a': unknown clip 'nope'"},
        {R"({"states": {"a": {}}, "transitions": [{"from": "a", "to": "c", "exitTime": 1}]})",
         "transition 0 (a -> c): unknown state 'c'"},
        {R"({"states": {"a": {}}, "transitions": [{"from": "a", "to": "a"}]})",
         "needs conditions or an exitTime"},
        {R"({"states": {"a": {}}, "transitions": [{"from": "any", "to": "a", "conditions": [{"trigger": "x"}]}]})",
         "unknown parameter 'x'"},
        {R"({"parameters": {"b": "bool"}, "states": {"a": {}},
             "transitions": [{"from": "any", "to": "a", "conditions": [{"trigger": "b"}]}]})",
         "parameter 'b' is not a trigger"},
        {R"({"parameters": {"b": "number"}, "states": {"a": {}}})",
         "unknown parameter type 'number'"},
        {R"({"states": {"a": {"clip": "c"}}, "clips": {"c": {"tracks": [{"path": "/Arm", "property": "scale", "keys": [[0, [1, 1, 1]]]}]}}})",
         "track 0: bad path '/Arm'"},
        {R"({"states": {"a": {"clip": "c"}}, "clips": {"c": {"tracks": [{"path": "Arm", "property": "size", "keys": [[0, [1, 1, 1]]]}]}}})",
         "unknown property 'size'"},
        {R"({"states": {"a": {"clip": "c"}}, "clips": {"c": {"tracks": [{"path": "Arm", "property": "scale", "keys": [[1, [1, 1, 1]], [0, [1, 1, 1]]]}]}}})",
         "key 1: keys must be in time order"},
        {R"({"states": {"a": {"clip": "c"}}, "clips": {"c": {"tracks": [{"path": "Arm", "property": "scale", "keys": [[0, [1, 1]]]}]}}})",
         "key 0: expected [x, y, z]"},
        {R"({"states": {"a": {"clip": "c"}}, "clips": {"c": {"length": 1, "events": [{"time": 2, "call": "Ping"}]}}})",
         "lies past the clip's length"},
        {R"({"states": {"a": {}}, "transition": []})", "unknown key 'transition'"},
    };
    for (const Case& c : cases) {
        std::string error;
        // Calls the parser directly, with no world involved. On failure it returns null and puts
        // the reason in error.
        auto parsed = parseAnimatorController(c.json, "bad", "bad.json", error);
        EXPECT_EQ(parsed, nullptr) << c.json;
        EXPECT_NE(error.find(c.expected), std::string::npos) << "got: " << error;
        // rfind with position 0 can match only at the very start, so this demands that the message
        // begin with the file name.
        EXPECT_EQ(error.rfind("bad.json", 0), 0u) << error;
    }
}

TEST_F(AnimFixture, AnimatorsWithBrokenControllersStayIdleAndHarmless) {
    Entity& missing = w.createEntity("Missing");
    // Nothing adds this controller and no file has its name, so the lookup fails. A second
    // animator uses the same name to show that the failure is reported once per controller, not
    // once per user.
    Animator& m = animator(missing, "does-not-exist");
    Entity& other = w.createEntity("Other");
    Animator& o = animator(other, "does-not-exist");
    controller("needsArm", R"({
        "states": {"a": {"clip": "c"}},
        "clips": {"c": {"tracks": [
            {"path": "Arm", "property": "position", "keys": [[0, [5, 5, 5]]]},
            {"path": "Tail", "property": "position", "optional": true, "keys": [[0, [5, 5, 5]]]}]}}})");
    // Has neither Arm nor Tail. The required Arm track makes the whole animator fail, and it
    // reports that instead of playing the rest.
    Entity& armless = w.createEntity("Armless");
    Animator& a = animator(armless, "needsArm");
    Entity& armed = w.createEntity("Armed");
    // Arm exists and Tail does not. Since the Tail track is optional, the animator runs and still
    // poses the arm.
    Entity& arm = w.createEntity("Arm", &armed);
    Animator& b = animator(armed, "needsArm");

    run(0.5);
    EXPECT_TRUE(m.failed());
    EXPECT_EQ(m.currentState(), "");
    EXPECT_EQ(logs->count(std::string(TD_ASSET_DIR) +
                          "/anims/does-not-exist.json: cannot open animator controller "
                          "'does-not-exist'"),
              1)
        << "logged once, however many animators use it";
    EXPECT_TRUE(o.failed());
    m.setTrigger("die"); // parameters still work
    EXPECT_TRUE(m.getTrigger("die"));

    EXPECT_TRUE(a.failed());
    EXPECT_EQ(a.currentState(), "");
    EXPECT_TRUE(logs->contains("Animator on 'Armless': needsArm.json: clip 'c': track 'Arm': no "
                               "entity at path 'Arm' below it; the animator stays idle"));
    EXPECT_FALSE(b.failed()) << "a missing optional track is skipped";
    EXPECT_EQ(arm.transform().localPosition(), (Vec3{5, 5, 5}));
    EXPECT_FALSE(logs->contains("Tail"));
}

TEST_F(AnimFixture, EventsReachTheNearestParentWhenTheAnimatorSitsOnAModelChild) {
    controller("once", R"({
        "states": {"s": {"clip": "c", "loop": false}},
        "clips": {"c": {"length": 0.25, "events": [{"time": 0.1, "call": "Ping"}]}}})");
    Entity& root = w.createEntity("Player");
    auto& onRoot = root.addComponent<Receiver>();
    Entity& mid = w.createEntity("Rig", &root);
    auto& onMid = mid.addComponent<Receiver>();
    // The animator's own entity has no Receiver, so the search for "Ping" goes up through Rig,
    // finds one there and stops before Player.
    Entity& model = w.createEntity("Model", &mid);
    animator(model, "once");
    run(0.5);
    EXPECT_EQ(onMid.own, std::vector<std::string>{"Ping"});
    EXPECT_TRUE(onRoot.own.empty()) << "only the nearest receiver";
    EXPECT_TRUE(logs->lines().empty());
}

TEST_F(AnimFixture, EventsWithoutAReceiverAreReportedOnce) {
    controller("loop", R"({
        "states": {"s": {"clip": "c"}},
        "clips": {"c": {"length": 0.25, "events": [{"time": 0.1, "call": "Nobody"}]}}})");
    Entity& e = w.createEntity("E");
    animator(e, "loop");
    // Two seconds are eight passes of the 0.25 second clip, each reaching the event at 0.1, and
    // yet one line is logged.
    run(2.0);
    EXPECT_EQ(logs->lines().size(), 1u);
    EXPECT_TRUE(logs->contains(
        "calls 'Nobody', but no component of this entity or its parents has that operation"));
}

TEST_F(AnimFixture, ShippedControllersBindToTheDocumentedCharacterLayouts) {
    struct Case {
        const char* controller;
        // Parents must come before their children, because each entity is created below one that
        // is looked up by the front part of its path.
        std::vector<const char*> paths;
        std::vector<const char*> triggers;
    } cases[] = {
        {"runner",
         {"Body", "Body/Head", "Body/ArmL", "Body/ArmR", "Body/ArmR/Axe", "Body/LegL", "Body/LegR"},
         {"Attack", "die"}},
        {"enemy", {"Body"}, {"attack", "Attack", "Idle", "Die"}},
        {"fan", {"Blades"}, {}},
        {"trampoline", {"Pad"}, {"squash"}},
    };
    for (const Case& c : cases) {
        Entity& root = w.createEntity(c.controller);
        for (const char* p : c.paths) {
            std::string path = p;
            // "Body/ArmR/Axe" splits at its last slash into the parent "Body/ArmR" and the name
            // "Axe". A path without a slash hangs directly below the root.
            auto slash = path.rfind('/');
            Entity* parent = slash == std::string::npos ? &root : root.find(path.substr(0, slash));
            ASSERT_NE(parent, nullptr) << path;
            w.createEntity(path.substr(slash == std::string::npos ? 0 : slash + 1), parent);
        }
        root.addComponent<Receiver>(); // some clips call into the game
        Animator& a = animator(root, c.controller);
        for (const char* t : c.triggers)
            a.setTrigger(t);
        // The triggers are set together, so the state reached is left open. What counts is that
        // the controller bound to its parts and is in some state.
        run(0.5);
        EXPECT_FALSE(a.failed()) << c.controller;
        EXPECT_NE(a.currentState(), "") << c.controller;
    }
    // Messages about undeclared or wrongly typed parameters contain this word, so a trigger the
    // controller does not declare as one is caught here. Other log lines are not checked.
    for (auto& l : logs->lines())
        EXPECT_EQ(l.text.find("parameter"), std::string::npos) << l.text;
}

TEST_F(AnimFixture, OnlyEnabledAnimatorsAdvance) {
    controller("hit", kHitController);
    Entity& e = w.createEntity("E");
    Animator& a = animator(e, "hit");
    w.frame(kStep);
    EXPECT_EQ(sys->animatorCount(), 1u);
    e.setActive(false);
    // The count drops as soon as the entity is switched off, without waiting for a frame.
    EXPECT_EQ(sys->animatorCount(), 0u);
    // The trigger stays pending through both ways of stopping an animator: first an inactive
    // entity, then a disabled component. No frame runs between the two, so it cannot take effect
    // early.
    a.setTrigger("hit");
    run(0.5);
    EXPECT_EQ(a.currentState(), "idle");
    e.setActive(true);
    a.setEnabled(false);
    run(0.5);
    EXPECT_EQ(a.currentState(), "idle");
    a.setEnabled(true);
    w.frame(kStep);
    EXPECT_EQ(a.currentState(), "hit");
    // play changes the state at once, with no frame and no transition. An unknown name returns
    // false and leaves the state as it was, which the check below confirms.
    EXPECT_TRUE(a.play("idle"));
    EXPECT_FALSE(a.play("nowhere"));
    EXPECT_EQ(a.currentState(), "idle");
}

TEST_F(AnimFixture, ControllerSetInSceneDataLoadsWithTheScene) {
    ASSERT_TRUE(w.loadSceneFromText(R"({"entities": [
        {"name": "Fan", "components": [{"type": "Animator", "controller": "fan", "speed": 2},
                                        {"type": "Receiver"}],
         "children": [{"name": "Blades"}]}]})",
                                    "S"))
        << w.lastLoadError();
    Entity* fan = w.find("Fan");
    ASSERT_NE(fan, nullptr);
    auto* a = fan->getComponent<Animator>();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->speed, 2);
    // At speed 2 this frame moves the clip by 0.25 seconds, enough to turn the blades away from
    // the default rotation they were loaded with.
    w.frame(kStep);
    EXPECT_EQ(a->currentState(), "blow");
    EXPECT_NE(fan->find("Blades")->transform().localRotation(), Quat{});
}

// The run loads every controller before its first segment is placed, so the frame that first
// shows an enemy or an explosion reads no file; a broken file is reported once and the rest load.
TEST_F(AnimFixture, PreloadingReadsEveryControllerOnceAndABrokenOneIsReportedOnce) {
    testsupport::TempDir dir("anim-preload");
    std::filesystem::create_directories(dir.path / "anims");
    dir.file("anims/spin.json", R"({"entry": "a", "states": {"a": {}}})");
    dir.file("anims/idle.json", R"({"entry": "b", "states": {"b": {}}})");
    dir.file("anims/broken.json", R"({"states": )");
    dir.file("anims/notes.txt", "not a controller");
    // Replaces the directory set by the fixture, so preloading sees just the files written above.
    w.setAssetDir(dir.path.string());
    sys->preloadAll(w);
    size_t errors = logs->lines().size();
    // The text file must be passed over silently as well, or there would be a second line.
    EXPECT_EQ(errors, 1u) << "only the broken file is reported";

    // The files are gone; the preloaded controllers still serve new animators.
    std::filesystem::remove_all(dir.path / "anims");
    for (const char* name : {"spin", "idle"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(sys->controller(w, name), nullptr);
    }
    // The broken controller is asked for again and stays null. The line count at the end shows
    // that neither this lookup nor the second preload repeats the report.
    EXPECT_EQ(sys->controller(w, "broken"), nullptr);
    sys->preloadAll(w); // nothing left to read: no more lines, no crash
    EXPECT_EQ(logs->lines().size(), errors);
}

namespace {

/// Stands in for a renderer: only the picture reads it or where its entity is.
struct Model : Component {};
/// Stands in for a collider: the game reads where it is.
struct Hitbox : Component {};

// The clips differ on purpose in what they move. "run" poses Body, Head and Arm, while "swing" has
// no track for Body, so Body fades to its rest pose during a swing and back out afterwards. Blends
// of 0.25 and 0.5 seconds and one event per clip give the comparison of two worlds poses, times
// and calls to disagree on.
constexpr const char* kLimbsController = R"({
    "parameters": {"swing": "trigger"},
    "entry": "run",
    "states": {"run": {"clip": "run"}, "swing": {"clip": "swing", "loop": false}},
    "transitions": [
        {"from": "run", "to": "swing", "conditions": [{"trigger": "swing"}], "duration": 0.25},
        {"from": "swing", "to": "run", "exitTime": 1, "duration": 0.5}
    ],
    "clips": {
        "run": {"length": 1, "tracks": [
            {"path": "Body", "property": "position", "relative": true,
             "keys": [[0, [0, 0, 0]], [0.5, [0, 0.3, 0]], [1, [0, 0, 0]]]},
            {"path": "Body/Head", "property": "rotation", "relative": true,
             "keys": [[0, [-10, 0, 0]], [0.5, [10, 0, 0]], [1, [-10, 0, 0]]]},
            {"path": "Arm", "property": "rotation",
             "keys": [[0, [30, 0, 0]], [0.5, [-30, 0, 0]], [1, [30, 0, 0]]]}],
            "events": [{"time": 0.5, "call": "Ping"}]},
        "swing": {"length": 0.75, "tracks": [
            {"path": "Arm", "property": "rotation", "keys": [[0, [0, 0, 0]], [0.75, [0, 0, 90]]]},
            {"path": "Body/Head", "property": "rotation", "keys": [[0, [0, 0, 0]], [0.75, [0, 45, 0]]]}],
            "events": [{"time": 0.25, "call": "Count", "arg": 2}]}
    }})";

/// A character whose body and head hold only drawn things, and whose arm carries a hitbox.
struct Limbs {
    World w;
    AnimationSystem* sys = nullptr;
    Entity* body = nullptr;
    Entity* head = nullptr;
    Entity* arm = nullptr;
    Entity* blade = nullptr;
    Animator* a = nullptr;
    std::vector<std::string> journal;

    // Two objects built with different values of draws are otherwise identical, so a difference
    // between them comes from drawing alone.
    explicit Limbs(bool draws) {
        w.log().setEchoToStderr(false);
        w.setDrawsFrames(draws);
        anim::install(w, testsupport::headlessOptions());
        w.types().add<Receiver>("Receiver");
        // This mark is what sets Model apart from Hitbox, as both structs are empty. It tells the
        // world that the component matters to the picture only.
        w.types().add<Model>("Model").drawnOnly();
        w.types().add<Hitbox>("Hitbox");
        sys = w.service<AnimationSystem>();
        // An EXPECT, because the fatal ASSERT macros return from the enclosing function and cannot
        // be used in a constructor.
        EXPECT_NE(sys->addController(w, "limbs", kLimbsController, "limbs.json"), nullptr);
        Entity& root = w.createEntity("Root");
        // The Receiver keeps a pointer to this object's journal, so a Limbs must stay where it was
        // built. Copying is deleted below, which also rules out moving.
        root.addComponent<Receiver>().journal = &journal;
        body = &w.createEntity("Body", &root);
        body->addComponent<Model>();
        // Rest poses are set before the Animator is added, as the relative tracks build on them.
        // With Body at height 1, a part at rest can be told from one that was reset to zero.
        body->transform().setLocalPosition({0, 1, 0});
        head = &w.createEntity("Head", body);
        head->addComponent<Model>();
        head->transform().setLocalRotation(Quat::euler(0, 20, 0));
        arm = &w.createEntity("Arm", &root);
        arm->addComponent<Model>();
        blade = &w.createEntity("Blade", arm);
        // Arm has a Model like Body and Head, but this Hitbox hangs below it. The game can read
        // where the blade is, so the arm has to be posed even when nothing is drawn.
        blade->addComponent<Hitbox>();
        blade->transform().setLocalPosition({0, -1, 0});
        a = &root.addComponent<Animator>();
        a->controller = "limbs";
    }
    Limbs(const Limbs&) = delete;
    Limbs& operator=(const Limbs&) = delete;
};

/// The same bits, not merely close: the undrawn world must be the drawn one exactly.
void expectSamePose(const Entity& a, const Entity& b) {
    EXPECT_EQ(a.transform().localPosition(), b.transform().localPosition()) << a.name();
    EXPECT_TRUE(a.transform().localRotation() == b.transform().localRotation()) << a.name();
}

} // namespace

TEST(AnimatorUndrawn, PartsOnlyThePictureShowsRestWhileClockEventsAndTheGameKeepStep) {
    Limbs drawn(true), bare(false);
    // Read before the first frame, while no animation has touched the body yet.
    const Vec3 bodyRest = bare.body->transform().localPosition();
    constexpr double kFrame = 1.0 / 16; // blends last several frames
    int headMoved = 0;
    // Steps both worlds by the same number of frames and compares them after each one. With swing
    // set, both get the trigger before the first of these frames only. A failed ASSERT inside ends
    // this call but not the test.
    auto both = [&](int frames, bool swing = false) {
        for (int i = 0; i < frames; ++i) {
            if (swing && i == 0) {
                drawn.a->setTrigger("swing");
                bare.a->setTrigger("swing");
            }
            // Taken before the step, so the checks below can tell whether this very frame changed
            // the state or wrote to either head.
            const std::string state = bare.a->currentState();
            const Quat head = bare.head->transform().localRotation();
            const Quat drawnHead = drawn.head->transform().localRotation();
            drawn.w.frame(kFrame);
            bare.w.frame(kFrame);
            // Between changes of state a resting part is not written.
            if (!bare.w.drawsFrames() && bare.head->childCount() == 0 &&
                bare.a->currentState() == state) {
                EXPECT_TRUE(bare.head->transform().localRotation() == head);
                // Counts frames in which the drawn head turned while the undrawn one was left
                // alone. Without it, the check above would also pass if the clip moved nothing.
                headMoved += !(drawn.head->transform().localRotation() == drawnHead);
            }
            ASSERT_EQ(bare.a->currentState(), drawn.a->currentState());
            ASSERT_EQ(bare.a->stateTime(), drawn.a->stateTime());
            ASSERT_EQ(bare.journal, drawn.journal);
            // The arm carries something of the game: it is posed as ever.
            expectSamePose(*bare.arm, *drawn.arm);
            // A world position, so it also covers the arm's rotation: the blade sits one unit
            // below the arm and swings with it.
            EXPECT_EQ(bare.blade->transform().position(), drawn.blade->transform().position());
        }
    };

    // Running, swinging (a blend in from the running pose, the body fading out, a blend back),
    // swinging again half way through the way back.
    both(20);
    // One frame starts the swing and twelve more play its 0.75 seconds at 1/16 each. The
    // eighteenth therefore falls about half way through the eight frame blend back, where the next
    // trigger interrupts it.
    both(18, true);
    both(6, true);
    both(8);
    EXPECT_EQ(drawn.a->currentState(), "run");
    // 52 frames have run by now, so more than 20 movements show that the resting head skipped a
    // good part of the work.
    EXPECT_GT(headMoved, 20) << "the drawn head moved while the bare one stood";
    EXPECT_NE(drawn.journal.size(), 0u);
    EXPECT_EQ(bare.body->transform().localPosition(), bodyRest) << "the body is back at rest";
    EXPECT_FALSE(drawn.body->transform().localPosition() == bodyRest);

    // Asked from outside, mid-blend, the parts stand where the drawn world has them.
    both(1, true);
    both(2);
    // Two frames into the four frame blend, the undrawn parts may lag behind. This call brings
    // them to the pose the drawn world shows, for code that reads them between frames.
    bare.sys->settlePoses();
    expectSamePose(*bare.body, *drawn.body);
    expectSamePose(*bare.head, *drawn.head);

    // Something of the game fixed below the head: from the next frame on it is posed as ever.
    drawn.w.createEntity("Visor", drawn.head).addComponent<Hitbox>();
    // Added in both worlds to keep them alike. The head now has a child, which also ends the check
    // that it is not written.
    bare.w.createEntity("Visor", bare.head).addComponent<Hitbox>();
    both(1);
    expectSamePose(*bare.head, *drawn.head);
    both(16);
    expectSamePose(*bare.head, *drawn.head);

    // Drawn again while the body fades out of a pose it never showed, it is right at once.
    both(1, true);
    both(1);
    // The swing's blend in lasts four frames, so drawing is switched on in the middle of it. One
    // frame later the body must match exactly, with no jump from where it rested.
    bare.w.setDrawsFrames(true);
    both(1);
    expectSamePose(*bare.body, *drawn.body);
    both(10);
    expectSamePose(*bare.body, *drawn.body);

    // An animator switched off mid-blend leaves its parts as a drawn world shows them.
    bare.w.setDrawsFrames(false);
    // Fifteen frames after the swing began, its 0.75 seconds are over and the half second blend
    // back to "run" is under way.
    both(3);
    drawn.a->setEnabled(false);
    // No frame runs between this and the comparison, so switching the animator off must itself put
    // the parts where they belong.
    bare.a->setEnabled(false);
    expectSamePose(*bare.body, *drawn.body);
}
