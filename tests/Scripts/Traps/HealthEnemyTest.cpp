/*
 * Checks how an enemy dies: by a direct TakeDamage call, by contact with the player's axe, or by a
 * swing of PlayerAttack. The first hit sets isDead, sets the Die trigger and switches off the
 * listed components. The entity itself goes only later, through Deactivate, which one test calls
 * by hand, or at the end of the death animation, which another test plays. The contact tests call
 * the handler themselves, while AttackWorld adds physics and input for the swing.
 */
#include "EnemyWorld.h"
#include "Scripts/PlayerAttack.h"
#include "Scripts/Spin.h"
#include "Scripts/Traps/EnemyShooting.h"
#include "Scripts/Traps/HealthEnemy.h"
#include "platform/anim/AnimationSystem.h"
#include "platform/physics/PhysicsWorld.h"

using namespace enemytest;

namespace {

// The list names EnemyShooting and Spin but not the Animator, so a test can tell switching off the
// listed components from switching off everything.
const char* kOrc = R"(
  {"name": "Orc", "tag": "Enemy", "layer": 9, "components": [
    {"type": "BoxCollider"}, {"type": "Animator"},
    {"type": "EnemyShooting"}, {"type": "Spin"},
    {"type": "HealthEnemy", "components": [{"entity": "Orc", "type": "EnemyShooting"},
                                           {"entity": "Orc", "type": "Spin"}]}]})";

using EnemyHealth = Fixture<>;

} // namespace

TEST_F(EnemyHealth, EveryWayOfHittingKillsOnce) {
    struct Case {
        const char* name;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {"attack twice", "attack", "attack"},
        {"axe then attack (same frame)", "axe", "attack"},
        {"attack then axe", "attack", "axe"},
        {"axe twice", "axe", "axe"},
    };
    // A new world for each case, since the enemy stays dead after the first hit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnemyWorld ew;
        ew.load(scene(kOrc));
        ew.frames(1);
        auto& enemy = ew.get<HealthEnemy>("Orc");
        auto hit = [&](std::string_view how) {
            if (how == "attack")
                enemy.TakeDamage();
            else
                enemy.onCollisionEnter(ew.contact("Axe"));
        };
        hit(c.first);
        EXPECT_TRUE(enemy.isDead);
        // took() also clears the trigger, so the check after the second hit sees only what that
        // hit set.
        EXPECT_TRUE(ew.took("Orc", "Die"));
        // The listed components, in order; the enemy's other components stay on.
        EXPECT_FALSE(ew.get<EnemyShooting>("Orc").enabled());
        EXPECT_FALSE(ew.get<Spin>("Orc").enabled());
        EXPECT_TRUE(ew.get<td::Animator>("Orc").enabled());
        // Switched back on by someone else: a second hit changes nothing.
        ew.get<EnemyShooting>("Orc").setEnabled(true);
        hit(c.second);
        EXPECT_TRUE(ew.get<EnemyShooting>("Orc").enabled());
        EXPECT_FALSE(ew.took("Orc", "Die"));
        EXPECT_TRUE(enemy.isDead);
    }
}

TEST_F(EnemyHealth, OnlyTheAxeHurtsByContact) {
    load(scene(kOrc));
    frames(1);
    auto& enemy = get<HealthEnemy>("Orc");
    enemy.onCollisionEnter(contact("Player"));
    enemy.onCollisionEnter(contact("Crate"));
    enemy.onCollisionEnter(contact("Dummy"));
    enemy.onCollisionEnter(td::Collision{});
    EXPECT_FALSE(enemy.isDead);
    EXPECT_TRUE(get<EnemyShooting>("Orc").enabled());
}

TEST_F(EnemyHealth, ADeadEnemyStaysUntilDeactivateRemovesIt) {
    load(scene(kOrc));
    frames(1);
    td::EntityRef orc = &at("Orc");
    get<HealthEnemy>("Orc").TakeDamage();
    // Two seconds at 60 frames a second. No animation system is added here, so no death animation
    // can end and remove the enemy.
    frames(120);
    ASSERT_TRUE(orc);
    EXPECT_TRUE(orc->activeSelf()) << "still in the scene, still solid";
    get<HealthEnemy>("Orc").Deactivate();
    EXPECT_TRUE(orc) << "removed at the end of the frame";
    frames(1);
    EXPECT_FALSE(orc);
}

TEST_F(EnemyHealth, ABareEnemyDiesQuietlyAndGoneEntriesAreSkipped) {
    load(scene(R"(
      {"name": "Helper", "components": [{"type": "Spin"}]},
      {"name": "Bare", "tag": "Enemy", "components": [{"type": "HealthEnemy",
        "components": [{"entity": "/Helper", "type": "Spin"}]}]})"));
    frames(1);
    // The helper is gone after the next frame, so the list holds a dead entry by the time the hit
    // comes. Bare has no Animator either, so the death has no trigger to set.
    w.destroy(at("Helper"));
    frames(1);
    get<HealthEnemy>("Bare").TakeDamage();
    EXPECT_TRUE(get<HealthEnemy>("Bare").isDead);
    EXPECT_EQ(errors(), 0);
}

TEST_F(EnemyHealth, TheDieAnimationEndsByRemovingTheEnemy) {
    w.setAssetDir(TD_ASSET_DIR);
    w.addService(std::make_unique<td::AnimationSystem>());
    load(scene(R"(
      {"name": "Skel", "tag": "Enemy", "components": [
        {"type": "Animator", "controller": "enemy"}, {"type": "HealthEnemy"}],
       "children": [{"name": "Body"}]})"));
    frames(2);
    // Nothing in this test calls Deactivate, so the removal, between 0.5 and 1.5 s after the hit,
    // has to come from the enemy controller's animation.
    td::EntityRef skel = &at("Skel");
    get<HealthEnemy>("Skel").TakeDamage();
    seconds(0.5);
    EXPECT_TRUE(skel) << "the death plays first";
    seconds(1.0);
    EXPECT_FALSE(skel);
    EXPECT_EQ(errors(), 0);
}

namespace {

class AttackWorld : public EnemyWorld {
public:
    // Set up in the constructor so that both are in place before a test loads its scene.
    AttackWorld() {
        withPhysics();
        withInput();
    }
};

} // namespace

using Attack = Fixture<AttackWorld>;

TEST_F(Attack, TheAxeSwingKillsTheEnemiesInReach) {
    // Hero is turned 90 degrees so that it swings towards +x, where the enemies stand, and
    // enemigoLayer names their layer, 9. Along x, Near spans 1.25 to 1.75 and Twice's boxes span
    // 1.0 to 1.4 and 1.3 to 1.7, all within reach; Away begins only at 5.75. The scene is written
    // out in full because scene() would add the arena with its own Player.
    load(R"({"entities": [
      {"name": "Hero", "tag": "Player", "layer": 8, "rotation": [0, 90, 0], "components": [
        {"type": "BoxCollider"}, {"type": "Animator"},
        {"type": "PlayerAttack", "enemigoLayer": [9], "attack": "attack"}]},
      {"name": "Near", "tag": "Enemy", "layer": 9, "position": [1.5, 0, 0], "components": [
        {"type": "BoxCollider", "size": [0.5, 0.5, 0.5]}, {"type": "Animator"},
        {"type": "HealthEnemy"}]},
      {"name": "Twice", "tag": "Enemy", "layer": 9, "position": [1.2, 0, 0.5], "components": [
        {"type": "BoxCollider", "size": [0.4, 0.4, 0.4]},
        {"type": "BoxCollider", "size": [0.4, 0.4, 0.4], "center": [0.3, 0, 0]},
        {"type": "Animator"}, {"type": "HealthEnemy"}]},
      {"name": "Away", "tag": "Enemy", "layer": 9, "position": [6, 0, 0], "components": [
        {"type": "BoxCollider", "size": [0.5, 0.5, 0.5]}, {"type": "HealthEnemy"}]}]})");
    frames(2);
    get<PlayerAttack>("Hero").PerformAttack();
    EXPECT_TRUE(get<HealthEnemy>("Near").isDead);
    EXPECT_TRUE(get<HealthEnemy>("Twice").isDead);
    EXPECT_TRUE(took("Twice", "Die")) << "two colliders in the box, one death";
    EXPECT_FALSE(get<HealthEnemy>("Away").isDead);
    EXPECT_EQ(errors(), 0);
}
