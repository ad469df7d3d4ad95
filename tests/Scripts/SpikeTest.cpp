/*
 * Checks three kinds of spike, first for the damage they do and then for how they move. Some tests
 * call the contact handlers directly with hand-made collisions, while others turn physics on and
 * let real contacts arrive. The scenes share a player with 3 health, plus a barrel and a second
 * entity tagged Player that has no Health. Movement is followed frame by frame through the
 * controllers' own fields and the entities' positions.
 */
#include <cmath>
#include <set>

#include "GameWorld.h"
#include "Scripts/Health.h"
#include "Scripts/Traps/Spike2Controller.h"
#include "Scripts/Traps/SpikeController.h"
#include "Scripts/Traps/SpikeFloor.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Rigidbody.h"

using namespace gametest;

namespace {

/// A player without HUD or flash window, so every hit that lands counts.
const char* kPlayer = R"(
  {"name": "Vars", "components": [{"type": "varValues"}]},
  {"name": "Player", "tag": "Player", "position": [0, 3, 0], "components": [
    {"type": "Rigidbody", "freezeRotationX": true, "freezeRotationY": true, "freezeRotationZ": true},
    {"type": "BoxCollider"}, {"type": "Health", "VarsValues": "Vars"}]},
  {"name": "Barrel", "position": [20, 0, 0], "components": [{"type": "BoxCollider"}]},
  {"name": "Ghost", "tag": "Player", "position": [-20, 0, 0], "components": [{"type": "BoxCollider"}]})";

// Puts the shared entities in front of `more`, joined by a comma, so `more` has to hold at least
// one entity and no comma at either end.
std::string scene(const std::string& more) {
    return std::string(R"({"entities": [)") + kPlayer + "," + more + "]}";
}

class SpikeWorld : public GameWorld {
public:
    Health& hp() { return get<Health>("Player"); }
    td::Collider& col(std::string_view path) { return get<td::BoxCollider>(path); }
    // Fills in just the collider and the entity, enough to call a handler without running physics.
    td::Collision contact(std::string_view path) {
        td::Collision c;
        c.collider = &col(path);
        c.entity = &at(path);
        return c;
    }
    td::Vec3 pos(std::string_view path) { return at(path).transform().position(); }
};

using Spikes = Fixture<SpikeWorld>;

} // namespace

TEST_F(Spikes, EachSpikeHurtsThePlayerByOneWhenAContactBegins) {
    load(scene(R"(
      {"name": "Floor", "components": [{"type": "SpikeFloor"}]},
      {"name": "Slider", "components": [{"type": "SpikeController"}]},
      {"name": "Wanderer", "components": [{"type": "Spike2Controller"}]})"));
    // Lets the components start before their handlers are called directly.
    frames(1);
    get<SpikeFloor>("Floor").onCollisionEnter(contact("Player"));
    EXPECT_EQ(hp().currentHealth, 2);
    // A floor with a solid collider and a trigger volume hurts through each.
    get<SpikeFloor>("Floor").onTriggerEnter(col("Player"));
    EXPECT_EQ(hp().currentHealth, 1);
    // Back to 3, so the two hits that follow leave the player alive at 1.
    hp().AddHealth(2);
    get<SpikeController>("Slider").onCollisionEnter(contact("Player"));
    EXPECT_EQ(hp().currentHealth, 2);
    get<Spike2Controller>("Wanderer").onCollisionEnter(contact("Player"));
    EXPECT_EQ(hp().currentHealth, 1);
}

TEST_F(Spikes, OtherPartiesAndPlayersWithoutHealthAreLeftAlone) {
    load(scene(R"(
      {"name": "Floor", "components": [{"type": "SpikeFloor"}]},
      {"name": "Slider", "components": [{"type": "SpikeController"}]},
      {"name": "Wanderer", "components": [{"type": "Spike2Controller"}]})"));
    frames(1);
    td::Collision none;
    // The barrel fails on its tag; the ghost has the right tag but no Health to take from.
    for (auto* who : {"Barrel", "Ghost"}) {
        get<SpikeFloor>("Floor").onCollisionEnter(contact(who));
        get<SpikeFloor>("Floor").onTriggerEnter(col(who));
        get<SpikeController>("Slider").onCollisionEnter(contact(who));
        get<Spike2Controller>("Wanderer").onCollisionEnter(contact(who));
    }
    get<SpikeFloor>("Floor").onCollisionEnter(none);
    get<SpikeController>("Slider").onCollisionEnter(none);
    get<Spike2Controller>("Wanderer").onCollisionEnter(none);
    EXPECT_EQ(hp().currentHealth, 3);
}

TEST_F(Spikes, StandingOnASpikeFloorHurtsOncePerContact) {
    withPhysics();
    load(scene(R"({"name": "Floor", "position": [0, -0.5, 0], "components": [
        {"type": "BoxCollider", "size": [10, 1, 10]}, {"type": "SpikeFloor"}]})"));
    // The floor's top is at -0.5 + 0.5 = 0, so the player's unit box comes to rest with its centre
    // at 0.5. Most of the 3 s is spent standing there, which must not cost more health.
    seconds(3);
    EXPECT_NEAR(pos("Player").y, 0.5f, 0.05f) << "resting on the floor";
    EXPECT_EQ(hp().currentHealth, 2);
    // Lifted off and dropped again: a new contact.
    at("Player").transform().setPosition({0, 2, 0});
    // Removes any speed left over, so the second drop starts from rest.
    get<td::Rigidbody>("Player").setVelocity({0, 0, 0});
    seconds(3);
    EXPECT_EQ(hp().currentHealth, 1);
}

TEST_F(Spikes, ASlidingSpikeTurnsExactlyAtEachEnd) {
    load(scene(R"(
      {"name": "P1", "position": [0, 0, -2]}, {"name": "P2", "position": [9, 9, 2]},
      {"name": "Slider", "position": [5, 1, 0], "components": [
        {"type": "SpikeController", "punto1": "P1", "punto2": "P2"}]})"));
    auto& s = get<SpikeController>("Slider");
    int turnsAtTop = 0, turnsAtBottom = 0;
    float lastT = 0;
    for (int i = 0; i < 60; ++i) {
        frames(1);
        td::Vec3 p = pos("Slider");
        EXPECT_EQ(p.x, 5);
        EXPECT_EQ(p.y, 1);
        // Only z follows the end points: t = 0.25 gives -1. The x and y checked above stay the
        // slider's own, although P2 has 9 for both.
        EXPECT_FLOAT_EQ(p.z, -2 + 4 * s.t);
        if (s.t == 1) {
            ++turnsAtTop;
            EXPECT_FALSE(s.movingToEndPoint);
            EXPECT_FLOAT_EQ(p.z, 2);
        }
        // The test on lastT tells an arrival at the bottom from a slide that has not yet left it.
        if (s.t == 0 && lastT > 0) {
            ++turnsAtBottom;
            EXPECT_TRUE(s.movingToEndPoint);
            EXPECT_FLOAT_EQ(p.z, -2);
        }
        EXPECT_GE(s.t, 0);
        EXPECT_LE(s.t, 1);
        lastT = s.t;
    }
    // A slide lasts 0.2 s: in one second it reaches each end two or three times, without pausing.
    EXPECT_GE(turnsAtTop, 2);
    EXPECT_GE(turnsAtBottom, 2);
}

TEST_F(Spikes, ASlidingSpikeWithBothEndsAtOneZStaysButSpins) {
    load(scene(R"(
      {"name": "P1", "position": [0, 0, 1]}, {"name": "P2", "position": [4, 0, 1]},
      {"name": "Slider", "position": [5, 1, 1], "rotation": [0, 90, 0], "components": [
        {"type": "SpikeController", "punto1": "P1", "punto2": "P2", "rotationSpeed": 90}]})"));
    // Taken before the spin, as the axis that has to stay put while the up vector turns around it.
    td::Vec3 forward = at("Slider").transform().forward();
    seconds(1);
    EXPECT_EQ(pos("Slider"), td::Vec3(5, 1, 1));
    // A quarter turn about its own forward axis.
    auto& t = at("Slider").transform();
    EXPECT_LT((t.forward() - forward).length(), 1e-4f);
    // After 90 degrees the up vector lies level, so its dot product with world up is near 0. The
    // 0.03 allows about 1.7 degrees.
    EXPECT_NEAR(std::fabs(td::dot(t.up(), {0, 1, 0})), 0.0f, 0.03f);
}

TEST_F(Spikes, AWanderingSpikeWithOneTargetGoesThereAndStaysAtItsHeight) {
    load(scene(R"(
      {"name": "T", "position": [3, 10, 4]},
      {"name": "Wanderer", "position": [0, 1, 0], "components": [
        {"type": "Spike2Controller", "targetPoints": ["T"]}]})"));
    frames(1);
    // Five units away at five units per second.
    seconds(0.5);
    // Half a second covers 2.5 of the 5 units, half of the way to x = 3. The distance is the level
    // one, from 3 and 4; the target's height of 10 plays no part.
    EXPECT_NEAR(pos("Wanderer").x, 1.5f, 0.1f);
    EXPECT_EQ(pos("Wanderer").y, 1);
    seconds(0.6);
    // 1.1 s have gone by for a trip of 1 s, so an exact match means that the spike stops on the
    // target without overshooting.
    EXPECT_EQ(pos("Wanderer"), td::Vec3(3, 1, 4));
    seconds(1);
    EXPECT_EQ(pos("Wanderer"), td::Vec3(3, 1, 4));
    EXPECT_EQ(get<Spike2Controller>("Wanderer").currentTarget.get(), &at("T"));
}

TEST_F(Spikes, AWanderingSpikeMovesOnWhenHorizontallyClose) {
    // A fixed seed makes the choice of targets the same on every run.
    w.random().seed(5);
    // A and B lie about 50 units above and below the path, so a distance that counted height would
    // never come close to zero for them.
    load(scene(R"(
      {"name": "A", "position": [0, 50, 0]}, {"name": "B", "position": [4, -50, 0]},
      {"name": "C", "position": [4, 0, 4]},
      {"name": "Wanderer", "position": [2, 1, 2], "components": [
        {"type": "Spike2Controller", "targetPoints": ["A", "B", "C"], "movementSpeed": 8}]})"));
    auto& s = get<Spike2Controller>("Wanderer");
    std::set<td::Entity*> reached;
    td::Entity* heading = nullptr;
    for (int i = 0; i < 600; ++i) {
        frames(1);
        td::Entity* now = s.currentTarget.get();
        ASSERT_NE(now, nullptr);
        // A change of target shows only after the frame that made it, so the position is compared
        // with the target just left. On the first pass heading is null and nothing is counted.
        if (heading && now != heading) {
            td::Vec3 d = pos("Wanderer") - heading->transform().position();
            EXPECT_LT(std::hypot(d.x, d.z), 0.1f);
            reached.insert(heading);
        }
        heading = now;
        EXPECT_EQ(pos("Wanderer").y, 1);
    }
    EXPECT_EQ(reached.size(), 3u);
}

TEST_F(Spikes, AHitInALongFirstFrameIsTakenAndTheRunGoesOn) {
    // A spike floor under the character from the first moment; the first frame is a long one
    // (a window's first frame), so physics steps and contacts come in the frame that also
    // starts Health. Health starts first, takes the hit, and nothing is marked dead.
    withPhysics();
    load(scene(R"(
      {"name": "Floor", "position": [0, 2.4, 0], "components": [
        {"type": "BoxCollider"}, {"type": "SpikeFloor"}]})"));
    // The floor's box reaches up to 2.9 and the player's down to 2.5, so they overlap from the
    // start and the first physics step already has a contact.
    w.frame(0.05);
    EXPECT_EQ(hp().currentHealth, 2);
    EXPECT_FALSE(hp().dead);
    seconds(1);
    EXPECT_FALSE(hp().dead);
    EXPECT_GT(hp().currentHealth, 0);
}
