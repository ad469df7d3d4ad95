// The RunnerTest scene driven end to end through the game binary's scenario player.
#include <gtest/gtest.h>

#include "support/Process.h"

using testsupport::runBinary;
using testsupport::TempDir;
using testsupport::valueOf;

namespace {

// Writes the scenario into the test's own temp directory, which is also the data directory, and
// runs the game binary on it without rendering. The flags go last on the command line, so the
// default empty string adds nothing.
testsupport::RunResult play(const TempDir& dir, const std::string& scenario,
                            const std::string& flags = "") {
    std::string file = dir.file("runner.json", scenario);
    return runBinary("--scenario " + file + " --data-dir " + dir.path.string() + " --no-render " +
                     flags);
}

// Reads one number of a printed vector: 0 is x (the way the runner advances), 1 is y (height) and
// 2 is z (sideways, left being positive). The value printed under the label must be an array
// longer than i.
float component(const testsupport::RunResult& r, const std::string& label, int i) {
    return valueOf(r, label)[static_cast<size_t>(i)].get<float>();
}

} // namespace

TEST(RunnerScene, RunsSteersAndDoubleJumpsFromTheKeyboardAndActions) {
    TempDir dir("runner-scene");
    // Input stays as it was last set: the left key steers until its "down": false step, and the
    // movement vector until [0, 0] is sent. Each print therefore samples the result of the steps
    // above it, and moving one changes the figures expected below.
    auto r = play(dir, R"({"scene": "RunnerTest", "steps": [
        {"seconds": 1},
        {"print": {"entity": "tag:Player", "what": "position"}, "label": "start"},
        {"print": {"entity": "tag:Player", "component": "Player_running", "field": "isGrounded"}, "label": "grounded"},
        {"key": "left", "down": true},
        {"seconds": 0.5},
        {"key": "left", "down": false},
        {"print": {"entity": "tag:Player", "what": "position"}, "label": "left"},
        {"action": "movement", "vector": [1, 0]},
        {"seconds": 0.25},
        {"action": "movement", "vector": [0, 0]},
        {"print": {"entity": "tag:Player", "what": "position"}, "label": "right"},
        {"key": "space"},
        {"frames": 20},
        {"print": {"entity": "tag:Player", "what": "position"}, "label": "rising"},
        {"action": "jump"},
        {"frames": 2},
        {"action": "jump"},
        {"frames": 2},
        {"print": {"entity": "tag:Player", "component": "Player_running", "field": "jumpCount"}, "label": "jumps"},
        {"print": {"entity": "tag:Player", "component": "Player_running", "field": "isGrounded"}, "label": "air"},
        {"seconds": 3},
        {"print": {"entity": "tag:Player", "component": "Player_running", "field": "isGrounded"}, "label": "landed"},
        {"print": {"entity": "tag:Player", "what": "position"}, "label": "end"},
        {"call": {"entity": "tag:Player", "component": "Player_running", "method": "StopMovement"}},
        {"seconds": 1},
        {"print": {"entity": "tag:Player", "what": "position"}, "label": "stopped"}
    ]})");
    // Stops here when the run failed, with its output, since the labels read below may then never
    // have been printed.
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.lines.back()["type"], "end");
    // About five units along +x in the first second, on the floor.
    EXPECT_NEAR(component(r, "start", 0), 5.0f, 0.3f);
    EXPECT_NEAR(component(r, "start", 1), 0.95f, 0.05f);
    EXPECT_EQ(valueOf(r, "grounded"), true);
    // Left arrow for half a second: +z by 2.5; then right for a quarter: back by 1.25.
    EXPECT_NEAR(component(r, "left", 2), 2.5f, 0.15f);
    // Both figures follow from a sideways speed of 5 units a second: 0.5 s gives 2.5, then 0.25 s
    // the other way takes off 1.25. They are absolute z values, so they also need the runner to
    // start at z 0.
    EXPECT_NEAR(component(r, "right", 2), 1.25f, 0.15f);
    // Twenty frames after the space key the runner is more than 1.5 units above its standing
    // height of 0.95.
    EXPECT_GT(component(r, "rising", 1), 2.5f);
    // Three jumps are asked for, one by key and two by action, but the count stops at 2: the last
    // request, made in the air, is refused.
    EXPECT_EQ(valueOf(r, "jumps"), 2);
    EXPECT_EQ(valueOf(r, "air"), false);
    EXPECT_EQ(valueOf(r, "landed"), true);
    EXPECT_NEAR(component(r, "end", 1), 0.95f, 0.05f);
    // StopMovement is called just after "end" is printed. A runner still advancing at about 5
    // units a second would be some 5 units further on after that second.
    EXPECT_NEAR(component(r, "stopped", 0), component(r, "end", 0), 0.05f);
}

TEST(RunnerScene, TouchSteersOnATouchPlatform) {
    TempDir dir("runner-touch");
    // A 1280 pixel wide screen: the left half ends at 640.
    auto r = play(dir, R"({"scene": "RunnerTest", "steps": [
        {"seconds": 0.5},
        {"touch": {"id": 0, "phase": "began", "x": 639, "y": 300}},
        {"seconds": 0.5},
        {"print": {"entity": "tag:Player", "what": "position"}, "label": "left"},
        {"touch": {"id": 0, "phase": "ended"}},
        {"seconds": 0.5},
        {"print": {"entity": "tag:Player", "what": "position"}, "label": "lifted"},
        {"touch": {"id": 0, "phase": "began", "x": 640, "y": 300}},
        {"seconds": 0.25},
        {"print": {"entity": "tag:Player", "what": "position"}, "label": "right"}
    ]})",
                  "--touch");
    ASSERT_EQ(r.status, 0) << r.out;
    // x 639 is the last pixel of the left half and 640, used for the second touch, the first of
    // the right half, so the two together pin the boundary.
    EXPECT_NEAR(component(r, "left", 2), 2.5f, 0.15f);
    // Half a second with no finger down must leave z where it was: lifting ends the steering at
    // once.
    EXPECT_NEAR(component(r, "lifted", 2), component(r, "left", 2), 0.02f);
    EXPECT_NEAR(component(r, "right", 2), component(r, "left", 2) - 1.25f, 0.15f);

    // Without --touch the same touches do not steer.
    auto desk = play(dir, R"({"scene": "RunnerTest", "steps": [
        {"touch": {"id": 0, "phase": "began", "x": 100, "y": 300}},
        {"seconds": 0.5},
        {"print": {"entity": "tag:Player", "what": "position"}, "label": "p"}
    ]})");
    ASSERT_EQ(desk.status, 0) << desk.out;
    // x 100 lies in the left half, so with --touch this half second would have given z 2.5.
    EXPECT_NEAR(component(desk, "p", 2), 0.0f, 0.01f);
}

TEST(RunnerScene, BadInputStepsNameTheProblem) {
    TempDir dir("runner-bad");
    auto r = play(dir, R"({"scene": "RunnerTest", "steps": [{"frames": 2}, {"action": "dash"}]})");
    // The unknown action must end the run with status 2, not be skipped.
    EXPECT_EQ(r.status, 2);
    // back() on an empty list is undefined, so an empty output has to stop the test here.
    ASSERT_FALSE(r.lines.empty());
    // Steps are counted from 1 in the message: "dash" is the second entry. A last line without
    // "text" yields an empty string, so the check fails with the output shown.
    EXPECT_NE(r.lines.back().value("text", "").find("step 2: unknown input action 'dash'"),
              std::string::npos)
        << r.out;
}

TEST(RunnerScene, OneFingerHoldsJumpWhileASecondSteers) {
    TempDir dir("runner-two-fingers");
    // The run at 1280 x 720: JUMP's middle is at (1188, 223) pixels from the bottom left.
    auto r = play(dir, R"({"scene": "1", "seed": 4, "steps": [
        {"seconds": 1},
        {"set": {"entity": "type:ControllerUI", "component": "ControllerUI", "field": "isInvulnerable", "value": true}},
        {"print": {"entity": "tag:Player", "what": "position"}, "label": "before"},
        {"touch": {"id": 0, "phase": "began", "x": 1188, "y": 223}},
        {"frames": 2},
        {"print": {"entity": "tag:Player", "component": "Player_running", "field": "jumpCount"}, "label": "jumped"},
        {"touch": {"id": 1, "phase": "began", "x": 200, "y": 400}},
        {"seconds": 0.3},
        {"print": {"entity": "tag:Player", "what": "position"}, "label": "steered"},
        {"touch": {"id": 1, "phase": "ended"}},
        {"seconds": 0.3},
        {"print": {"entity": "tag:Player", "what": "position"}, "label": "held"}
    ]})",
                  "--touch");
    ASSERT_EQ(r.status, 0) << r.out;
    // The count is read two frames after the first finger lands and before the second one does, so
    // only the finger on JUMP can have caused the jump.
    EXPECT_EQ(valueOf(r, "jumped"), 1) << "the press on JUMP jumped";
    // The second finger, on the left half, steers left (+z); the finger on JUMP, in the right
    // half, never steers: once the second lifts the runner goes straight on.
    EXPECT_GT(component(r, "steered", 2) - component(r, "before", 2), 1.2f);
    // The finger on JUMP is still down during these 0.3 s. If it steered right at 5 units a
    // second, z would fall by about 1.5, far outside the tolerance of 0.3.
    EXPECT_NEAR(component(r, "held", 2), component(r, "steered", 2), 0.3f);
}
