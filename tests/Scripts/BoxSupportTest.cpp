/*
 * Drives a trigger that tips supports flat, a box that hurts on contact and a stick that sweeps
 * round, all placed in one shared JSON yard. The tests load that yard, run one frame and then call
 * the trigger and collision callbacks directly, so no bodies have to meet. YardWorld registers the
 * audio service before any scene is loaded and builds the colliders and collision records the
 * callbacks take. Results are read back as rotations, health points and whether the sound is
 * playing.
 */
#include <cmath>

#include "GameWorld.h"
#include "Scripts/Box.h"
#include "Scripts/BoxSupport.h"
#include "Scripts/Health.h"
#include "Scripts/Sound/GameAudio.h"
#include "Scripts/StickHorizontal.h"
#include "platform/audio/Audio.h"
#include "platform/core/Reflect.h"
#include "platform/physics/BoxCollider.h"

using namespace gametest;

namespace {

// Entity order matters: a test below patches the trigger as entities[8], component 1, so an entity
// inserted before it would send the patch elsewhere. The supports start at pitch 0, -60 and -90,
// which leaves 90, 30 and 0 degrees to tip.
const char* kYard = R"({"entities": [
  {"name": "Vars", "components": [{"type": "varValues"}]},
  {"name": "Player", "tag": "Player", "position": [-5, 0, 0], "components": [
    {"type": "BoxCollider"}, {"type": "Health", "VarsValues": "Vars"}]},
  {"name": "Floor", "tag": "Ground", "components": [{"type": "BoxCollider"}]},
  {"name": "Crate", "components": [{"type": "BoxCollider"}]},
  {"name": "Upright", "rotation": [0, 30, 0]},
  {"name": "Leaning", "rotation": [-60, 0, 20]},
  {"name": "Flat", "rotation": [-90, 45, 0]},
  {"name": "Sound", "components": [{"type": "AudioSource", "clip": "wall"}]},
  {"name": "Trigger", "components": [
    {"type": "BoxCollider", "isTrigger": true},
    {"type": "BoxSupport", "Supports": ["Upright", "Leaning"], "audioSource": "Sound"}]},
  {"name": "Box", "components": [{"type": "BoxCollider"}, {"type": "Box"}]},
  {"name": "Stick", "rotation": [10, 200, 30], "components": [
    {"type": "BoxCollider", "size": [0.2, 4, 0.2]}, {"type": "StickHorizontal", "velocidadRotacion": 90}]}]})";

class YardWorld : public GameWorld {
public:
    YardWorld() { w.addService(std::make_unique<td::Audio>(gameAudioOptions())); }
    BoxSupport& support() { return get<BoxSupport>("Trigger"); }
    td::Collider& col(std::string_view p) { return get<td::BoxCollider>(p); }
    // Fills in the collider and the entity and leaves the rest at its defaults. A caller may then
    // point the entity elsewhere to make the two disagree.
    td::Collision from(std::string_view p) {
        td::Collision c;
        c.collider = &col(p);
        c.entity = &at(p);
        return c;
    }
    // Brings a pitch above 180 into the negative range, so 270 reads as -90.
    float pitchOf(std::string_view p) {
        td::Vec3 e = at(p).transform().eulerAngles();
        return e.x > 180 ? e.x - 360 : e.x;
    }
    bool sounding() { return get<td::AudioSource>("Sound").isPlaying(); }
};

using Supports = Fixture<YardWorld>;

} // namespace

TEST_F(Supports, ThePlayerTipsEverySupportOnceToLieFlatKeepingYawAndRoll) {
    w.setAssetDir(TD_ASSET_DIR);
    load(kYard);
    frames(1);
    support().onTriggerEnter(col("Crate"));
    EXPECT_FALSE(support().rotacionRealizada) << "only the player sets it off";
    support().onTriggerEnter(col("Player"));
    EXPECT_TRUE(support().rotacionRealizada);
    // The goals are compared as quaternions because at pitch -90 yaw and roll turn about the same
    // line, so Euler angles are no longer unique there.
    const td::Quat uprightGoal = td::Quat::euler(-90, 30, 0);
    const td::Quat leaningGoal = td::Quat::euler(-90, 0, 20);
    // Each frame goes a growing fraction of what is left: well under way at 0.3 s, all but
    // done by the time the sound starts at 1 s.
    seconds(0.3);
    float mid = td::angleBetween(at("Upright").transform().rotation(), uprightGoal);
    EXPECT_GT(mid, 5);
    EXPECT_LT(mid, 85);
    // This ends 0.9 s after the entry and the next wait at 1.1 s, one on each side of the moment
    // the sound starts.
    seconds(0.6);
    EXPECT_FALSE(sounding()) << "the sound starts a second in";
    seconds(0.2);
    EXPECT_TRUE(sounding());
    support().onTriggerEnter(col("Player")); // a second entry changes nothing
    seconds(2);
    // 90 degrees at 30 a second: done within 3 s; the leaning one (30 degrees) long before.
    EXPECT_LT(td::angleBetween(at("Upright").transform().rotation(), uprightGoal), 0.01f);
    EXPECT_LT(td::angleBetween(at("Leaning").transform().rotation(), leaningGoal), 0.01f);
    EXPECT_NEAR(pitchOf("Upright"), -90, 0.05f);
}

TEST_F(Supports, ASupportAlreadyFlatIsSetAtOnceAndAQuickTipPlaysNoSound) {
    w.setAssetDir(TD_ASSET_DIR);
    td::Json scene = td::Json::parse(kYard);
    auto& bs = scene["entities"][8]["components"][1];
    bs["Supports"] = {"Flat", "Leaning"};
    bs["velocidadRotacion"] = 60; // the 30-degree tip takes half a second
    load(scene.dump());
    frames(1);
    support().onTriggerEnter(col("Player"));
    // Runs well past the one-second mark, so a sound that was merely late would be caught too.
    seconds(2);
    EXPECT_FALSE(sounding());
    EXPECT_LT(td::angleBetween(at("Flat").transform().rotation(), td::Quat::euler(-90, 45, 0)),
              0.01f);
    // And with no supports at all, it still arms only once.
    YardWorld g;
    td::Json empty = td::Json::parse(kYard);
    empty["entities"][8]["components"][1]["Supports"] = td::Json::array();
    g.load(empty.dump());
    g.frames(1);
    g.support().onTriggerEnter(g.col("Player"));
    EXPECT_TRUE(g.support().rotacionRealizada);
}

TEST_F(Supports, ABoxHurtsThePlayerAtEveryNewContactButNeverTheGround) {
    load(kYard);
    frames(1);
    auto& box = get<Box>("Box");
    Health& hp = get<Health>("Player");
    box.onCollisionEnter(from("Floor"));
    box.onCollisionEnter(from("Crate"));
    box.onCollisionEnter(td::Collision{});
    EXPECT_EQ(hp.currentHealth, 3);
    // Two contacts in a row cost a point each, from 3 to 1, with no grace time between them.
    box.onCollisionEnter(from("Player"));
    box.onCollisionEnter(from("Player"));
    EXPECT_EQ(hp.currentHealth, 1);
    // The ground test looks at the other entity (the body's), the hurt test at the collider.
    td::Collision c = from("Player");
    // The collider is still the player's but the entity is tagged as ground. The ground test has
    // to win, so health stays at 1.
    c.entity = &at("Floor");
    box.onCollisionEnter(c);
    EXPECT_EQ(hp.currentHealth, 1);
}

TEST_F(Supports, AStickIsLaidFlatInItsFirstFrameAndSweepsAboutTheVertical) {
    load(kYard);
    frames(1);
    td::Transform& t = at("Stick").transform();
    EXPECT_NEAR(pitchOf("Stick"), -90, 0.05f);
    EXPECT_NEAR(t.eulerAngles().z, 0, 0.05f);
    // Its long axis lies level.
    EXPECT_NEAR(t.up().y, 0, 1e-4);
    float yaw0 = t.eulerAngles().y;
    seconds(1);
    // Wrapping keeps the difference right when the yaw passes 360: from 300 to 30 is -270, which
    // becomes 90.
    float turned = td::wrapDegrees(t.eulerAngles().y - yaw0);
    EXPECT_NEAR(turned, 90, 0.5f);
    // Still level after a quarter turn, which a turn about a tilted axis would not give.
    EXPECT_NEAR(t.up().y, 0, 1e-4);

    Health& hp = get<Health>("Player");
    get<StickHorizontal>("Stick").onCollisionEnter(from("Crate"));
    EXPECT_EQ(hp.currentHealth, 3);
    get<StickHorizontal>("Stick").onCollisionEnter(from("Player"));
    EXPECT_EQ(hp.currentHealth, 2);
}
