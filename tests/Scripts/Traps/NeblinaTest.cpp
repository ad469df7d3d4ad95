/*
 * Checks that the fog moves along its own x axis in game time, takes 6 health from the player
 * alone, and strikes once for each entry. The tests share one scene, and the two about damage run
 * a frame and then raise the player's health through roomy() before counting hits. One calls the
 * contact handlers by hand without physics. The other turns physics on before loading and lets the
 * fog travel into a player who stands still.
 */
#include "Scripts/GameWorld.h"
#include "Scripts/Health.h"
#include "Scripts/Traps/Neblina.h"
#include "platform/physics/BoxCollider.h"

using namespace gametest;

namespace {

const char* kFog = R"({"entities": [
  {"name": "Vars", "components": [{"type": "varValues"}]},
  {"name": "Player", "tag": "Player", "position": [10, 1, 0], "components": [
    {"type": "Rigidbody", "useGravity": false}, {"type": "BoxCollider"},
    {"type": "Health", "VarsValues": "Vars"}]},
  {"name": "Barrel", "position": [10, 1, 5], "components": [{"type": "BoxCollider"}]},
  {"name": "Fog", "components": [
    {"type": "BoxCollider", "isTrigger": true, "size": [2, 4, 4]}, {"type": "Neblina"}]},
  {"name": "Turned", "position": [0, 0, 20], "rotation": [0, -90, 0], "components": [{"type": "Neblina", "speed": 2}]}]})";

class FogWorld : public GameWorld {
public:
    /// The run always starts at 3; give the player room to take two hits of 6.
    Health& roomy() {
        Health& hp = get<Health>("Player");
        hp.startingHealth = hp.currentHealth = 20;
        return hp;
    }
};
using Fog = Fixture<FogWorld>;

} // namespace

TEST_F(Fog, AdvancesAlongItsOwnXAxis) {
    load(kFog);
    seconds(1);
    EXPECT_NEAR(at("Fog").transform().position().x, 5, 0.01f) << "5 units a second";
    td::Vec3 p = at("Turned").transform().position();
    // Turned -90 about y, its own x is world +z.
    EXPECT_NEAR(p.x, 0, 1e-3);
    EXPECT_NEAR(p.z, 22, 0.01f);
    // At time scale 0 another second of frames must leave x at 5, so the advance follows game time
    // and not real time.
    w.setTimeScale(0);
    seconds(1);
    EXPECT_NEAR(at("Fog").transform().position().x, 5, 0.01f);
}

TEST_F(Fog, TakesSixOncePerContactAndEntryFromThePlayerOnly) {
    load(kFog);
    frames(1);
    Health& hp = roomy();
    auto& fog = get<Neblina>("Fog");
    fog.onTriggerEnter(get<td::BoxCollider>("Barrel"));
    // A default collision carries no collider, and the handler has to ignore it.
    td::Collision none;
    fog.onCollisionEnter(none);
    EXPECT_EQ(hp.currentHealth, 20);
    fog.onTriggerEnter(get<td::BoxCollider>("Player"));
    EXPECT_EQ(hp.currentHealth, 14);
    // A solid collider and a trigger volume each deal 6 when both contacts begin.
    td::Collision solid;
    solid.collider = &get<td::BoxCollider>("Player");
    solid.entity = &at("Player");
    // Clears what the first hit may have left behind, so the second contact is counted at once: 14
    // - 6 = 8.
    hp.invulnerable = false;
    fog.onCollisionEnter(solid);
    EXPECT_EQ(hp.currentHealth, 8);
}

TEST_F(Fog, CatchesAPlayerWhoStandsStillOnceAndNotAgainWhileInside) {
    withPhysics();
    load(kFog);
    frames(1);
    Health& hp = roomy();
    // At 5 units a second the fog's centre is near x = 7.5, and its front, 1 further on, near 8.5:
    // still short of the player at 10.
    seconds(1.5);
    EXPECT_EQ(hp.currentHealth, 20);
    seconds(1.0);
    EXPECT_EQ(hp.currentHealth, 14) << "the fog's front reached the player";
    hp.invulnerable = false;
    seconds(0.3);
    EXPECT_EQ(hp.currentHealth, 14) << "still inside: no more";
}
