// The autopilot on small tracks: it must clear gaps (with the air jump when one jump is not
// enough), steer round spike beds and sliding saws, and take the coins it can reach.
#include <algorithm>
#include <cmath>
#include <string>

#include "GameWorld.h"
#include "Scripts/Autopilot.h"
#include "Scripts/Health.h"
#include "Scripts/Player_running.h"

using namespace gametest;

namespace {

/// A runner built like the run's characters (same speeds, jumps and capsule), on layer 8.
constexpr const char* kRunner = R"(
  {"name": "Vars", "components": [{"type": "varValues"}]},
  {"name": "Runner", "tag": "Player", "layer": 8, "position": [2, 0.95, 0], "rotation": [0, 90, 0], "components": [
    {"type": "Rigidbody", "mass": 1, "freezeRotationX": true, "freezeRotationY": true, "freezeRotationZ": true},
    {"type": "CapsuleCollider", "radius": 0.35, "height": 1.8},
    {"type": "Animator"},
    {"type": "Player_running", "moveSpeed": 9, "lateralSpeed": 7, "jumpForce": 6.5, "secondJumpForce": 6,
     "movement": "movement", "jump": "jump"},
    {"type": "Health", "VarsValues": "Vars"},
    {"type": "Autopilot"}]})";

/// A floor tagged "Ground" from x0 to x1, as wide as the run's track.
std::string floor(const std::string& name, float x0, float x1) {
    return R"({"name": ")" + name + R"(", "tag": "Ground", "position": [)" +
           std::to_string((x0 + x1) / 2) + R"(, -0.5, 0], "scale": [)" + std::to_string(x1 - x0) +
           R"(, 1, 7], "components": [{"type": "BoxCollider"}]})";
}

std::string coin(const std::string& name, float x, float z) {
    return R"({"name": ")" + name + R"(", "layer": 14, "position": [)" + std::to_string(x) +
           ", 0.95, " + std::to_string(z) +
           R"(], "components": [{"type": "BoxCollider", "isTrigger": true, "size": [0.9, 1, 0.9]}, {"type": "Coin"}]})";
}

class TrackWorld : public GameWorld {
public:
    TrackWorld() {
        withInput();
        withPhysics();
    }
    void track(const std::string& parts) {
        load(std::string(R"({"entities": [)") + kRunner + "," + parts + "]}");
    }
    td::Vec3 runner() { return at("Runner").transform().position(); }
    Health& health() { return get<Health>("Runner"); }
    Autopilot& pilot() { return get<Autopilot>("Runner"); }
};

using AutopilotTrack = Fixture<TrackWorld>;

} // namespace

TEST_F(AutopilotTrack, JumpsGapsAndUsesTheAirJumpOnlyWhenOneJumpFallsShort) {
    struct Case {
        const char* name;
        float gap;
        bool airJump;
    };
    for (Case c :
         {Case{"short gap", 5, false}, Case{"long gap", 8, false}, Case{"wide gap", 13, true}}) {
        SCOPED_TRACE(c.name);
        TrackWorld t;
        t.track(floor("Near", -5, 30) + "," + floor("Far", 30 + c.gap, 90));
        int most = 0;
        for (int i = 0; i < 60 * 7; ++i) {
            t.frames(1);
            most = std::max(most, t.get<Player_running>("Runner").jumpCount);
        }
        td::Vec3 p = t.runner();
        EXPECT_GT(p.x, 50) << "it kept running";
        EXPECT_NEAR(p.y, 0.9f, 0.1f) << "and stands on the far floor";
        EXPECT_GE(t.pilot().jumpsRequested(), 1);
        EXPECT_EQ(most == 2, c.airJump) << "jumps in one go: " << most;
    }
}

TEST_F(AutopilotTrack, SteersRoundSpikeBedsAndSlidingSawsWithoutAHit) {
    track(floor("Floor", -5, 120) + R"(,
      {"name": "BedRight", "layer": 13, "position": [20, 0, -1.5], "components": [
        {"type": "BoxCollider", "isTrigger": true, "size": [3, 0.5, 4]}, {"type": "SpikeFloor"}]},
      {"name": "BedLeft", "layer": 13, "position": [40, 0, 1.5], "components": [
        {"type": "BoxCollider", "isTrigger": true, "size": [3, 0.5, 4]}, {"type": "SpikeFloor"}]},
      {"name": "EndA", "position": [60, 0, -2.6]}, {"name": "EndB", "position": [60, 0, 2.6]},
      {"name": "Saw", "layer": 13, "position": [60, 0.62, -2.6], "components": [
        {"type": "SphereCollider", "radius": 0.52},
        {"type": "SpikeController", "punto1": "EndA", "punto2": "EndB", "movementSpeed": 0.45}]},
      {"name": "PointA", "position": [78, 0, -2.5]}, {"name": "PointB", "position": [78, 0, 2.5]},
      {"name": "Mace", "layer": 13, "position": [78, 0.75, 0], "components": [
        {"type": "SphereCollider", "radius": 0.5},
        {"type": "Spike2Controller", "targetPoints": ["PointA", "PointB"], "movementSpeed": 2}]})");
    float zAtRightBed = 0, zAtLeftBed = 0;
    for (int i = 0; i < 60 * 11; ++i) {
        frames(1);
        float x = runner().x;
        if (std::fabs(x - 20) < 0.2f)
            zAtRightBed = runner().z;
        if (std::fabs(x - 40) < 0.2f)
            zAtLeftBed = runner().z;
    }
    EXPECT_EQ(health().currentHealth, 3);
    EXPECT_GT(runner().x, 95);
    // Round the beds, not over them (a jump would also clear them, but costs more).
    EXPECT_GT(zAtRightBed, 0.6f);
    EXPECT_LT(zAtLeftBed, -0.6f);
}

TEST_F(AutopilotTrack, GoesForTheCoinsItCanReach) {
    std::string coins;
    for (int i = 0; i < 6; ++i)
        coins += "," + coin("Coin" + std::to_string(i), 20.0f + 2.0f * static_cast<float>(i), 2.2f);
    track(floor("Floor", -5, 60) + coins);
    seconds(4);
    EXPECT_EQ(w.store().getInt("coins1", 0), 6);
}

TEST_F(AutopilotTrack, LetsGoOfTheControlsOnceTheRunnerIsDead) {
    track(floor("Floor", -5, 60) + "," + coin("Coin", 12, 2.5));
    frames(30);
    ASSERT_NE(pilot().targetZ(), 0);
    health().TakeDamage(5);
    frames(2);
    ASSERT_NE(input->findAction("movement"), nullptr);
    EXPECT_EQ(input->findAction("movement")->readVector().x, 0);
    int jumps = pilot().jumpsRequested();
    frames(60);
    EXPECT_EQ(pilot().jumpsRequested(), jumps);
}

TEST_F(AutopilotTrack, GivingUpOnHopelessPlansChangesNoChoice) {
    // Gaps, beds across most lanes, a sliding saw, a walking mace and coins scattered over the
    // lanes: plenty of plans that lose early, and near ties between lanes. The runner driven by
    // the search that gives up on plans must do exactly what the one trying every plan does.
    std::string parts =
        floor("Start", -5, 30) + "," + floor("Mid", 36, 70) + "," + floor("End", 79, 140) + R"(,
      {"name": "BedA", "layer": 13, "position": [18, 0, -1], "components": [
        {"type": "BoxCollider", "isTrigger": true, "size": [2, 0.5, 5]}, {"type": "SpikeFloor"}]},
      {"name": "BedB", "layer": 13, "position": [48, 0, 1.5], "components": [
        {"type": "BoxCollider", "isTrigger": true, "size": [3, 0.5, 4]}, {"type": "SpikeFloor"}]},
      {"name": "EndA", "position": [60, 0, -2.6]}, {"name": "EndB", "position": [60, 0, 2.6]},
      {"name": "Saw", "layer": 13, "position": [60, 0.62, -2.6], "components": [
        {"type": "SphereCollider", "radius": 0.52},
        {"type": "SpikeController", "punto1": "EndA", "punto2": "EndB", "movementSpeed": 0.45}]},
      {"name": "PointA", "position": [95, 0, -2.5]}, {"name": "PointB", "position": [95, 0, 2.5]},
      {"name": "Mace", "layer": 13, "position": [95, 0.75, 0], "components": [
        {"type": "SphereCollider", "radius": 0.5},
        {"type": "Spike2Controller", "targetPoints": ["PointA", "PointB"], "movementSpeed": 2}]})";
    for (int i = 0; i < 24; ++i)
        parts += "," + coin("Coin" + std::to_string(i), 10.0f + 5.0f * static_cast<float>(i),
                            static_cast<float>(i % 5) - 2.0f);
    TrackWorld every;
    every.track(parts);
    every.pilot().tryEveryPlan = true;
    track(parts);
    for (int i = 0; i < 60 * 14; ++i) {
        frames(1);
        every.frames(1);
        ASSERT_EQ(pilot().targetZ(), every.pilot().targetZ()) << "frame " << i;
        ASSERT_EQ(pilot().jumpsRequested(), every.pilot().jumpsRequested()) << "frame " << i;
        ASSERT_EQ(runner().x, every.runner().x) << "frame " << i;
        ASSERT_EQ(runner().z, every.runner().z) << "frame " << i;
    }
    EXPECT_GT(runner().x, 120) << "it got through";
    EXPECT_EQ(health().currentHealth, 3);
    EXPECT_GT(pilot().plansCutShort(), 60 * 14) << "and gave up on plans on the way";
    EXPECT_EQ(every.pilot().plansCutShort(), 0);
}

TEST_F(AutopilotTrack, SeesWhereAFallingCrateWillLand) {
    // The crate drops from high above the runner's lane and reaches the track just as the
    // runner gets there: seen only where it is now, it would be out of the way until too late.
    track(floor("Floor", -5, 80) + R"(,
      {"name": "Crate", "layer": 13, "position": [20, 19, 0], "scale": [0.9, 0.9, 0.9],
       "components": [{"type": "Rigidbody", "mass": 2}, {"type": "BoxCollider"}, {"type": "Box"}]})");
    seconds(4);
    EXPECT_GT(runner().x, 30);
    EXPECT_EQ(health().currentHealth, 3);
}
