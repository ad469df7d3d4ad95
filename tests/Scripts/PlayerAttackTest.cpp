#include "GameWorld.h"
#include "Scripts/PlayerAttack.h"
#include "platform/anim/Animator.h"
#include "platform/core/Reflect.h"

using namespace gametest;

namespace {

/// Stands in for the enemies' health: registered under the name PlayerAttack calls.
struct EnemyStandIn : td::Component {
    int hits = 0;
    void TakeDamage() { ++hits; }
    static void reflect(td::TypeBuilder<EnemyStandIn>& t) {
        t.method("TakeDamage", &EnemyStandIn::TakeDamage);
    }
};

// The 90 degree turn makes the player face +x. Layers 9 and 10 form the mask, which leaves out
// Ghost on 11. Rock is tagged Enemy but has no HealthEnemy, so a swing has to cope with an enemy
// that cannot take damage. Far spans x = 2.7 to 2.9, past the default box but within a deeper one.
const char* kArena = R"({"entities": [
  {"name": "Player", "tag": "Player", "layer": 8, "rotation": [0, 90, 0], "components": [
    {"type": "BoxCollider"}, {"type": "Animator"},
    {"type": "PlayerAttack", "enemigoLayer": [9, 10], "attack": "attack"}]},
  {"name": "Orc", "tag": "Enemy", "layer": 9, "position": [1.5, 0, 0], "components": [
    {"type": "BoxCollider", "size": [0.5, 0.5, 0.5]}, {"type": "HealthEnemy"}]},
  {"name": "Wall", "tag": "wall", "layer": 10, "position": [1, 0, 1.2], "components": [
    {"type": "BoxCollider"}, {"type": "Wall", "scriptObject": "WallControl"}]},
  {"name": "WallControl", "components": [{"type": "WallHandler", "wallExplode": "WallControl/Intact"}],
   "children": [{"name": "Intact"}]},
  {"name": "Rock", "tag": "Enemy", "layer": 9, "position": [1, 0, -0.8], "components": [
    {"type": "BoxCollider", "size": [0.5, 0.5, 0.5]}]},
  {"name": "Ghost", "tag": "Enemy", "layer": 11, "position": [1, 0, 0], "components": [
    {"type": "BoxCollider", "size": [0.5, 0.5, 0.5]}, {"type": "HealthEnemy"}]},
  {"name": "Untagged", "layer": 9, "position": [0.5, 0, 0.5], "components": [
    {"type": "BoxCollider", "size": [0.5, 0.5, 0.5]}, {"type": "HealthEnemy"},
    {"type": "Wall", "scriptObject": "UntaggedControl"}]},
  {"name": "UntaggedControl", "components": [{"type": "WallHandler", "wallExplode": "UntaggedControl/Intact"}],
   "children": [{"name": "Intact"}]},
  {"name": "Behind", "tag": "Enemy", "layer": 9, "position": [-1.5, 0, 0], "components": [
    {"type": "BoxCollider", "size": [0.5, 0.5, 0.5]}, {"type": "HealthEnemy"}]},
  {"name": "Far", "tag": "Enemy", "layer": 9, "position": [2.8, 0, 0], "components": [
    {"type": "BoxCollider", "size": [0.2, 0.2, 0.2]}, {"type": "HealthEnemy"}]}
]})";

class ArenaWorld : public GameWorld {
public:
    ArenaWorld() {
        // The registered name has to match the type string in the JSON, or the targets would not
        // get the counting component.
        w.types().add<EnemyStandIn>("HealthEnemy");
        withPhysics();
        withInput();
    }
    // The box size is x for width, y for height and z for depth in the character's own axes. It
    // replaces the loaded value before the first frame runs.
    void start(td::Vec3 box = {2, 1, 2}) {
        load(kArena);
        get<PlayerAttack>("Player").tamanioCaja = box;
        frames(2);
    }
    PlayerAttack& attack() { return get<PlayerAttack>("Player"); }
    int hits(std::string_view path) { return get<EnemyStandIn>(path).hits; }
};

using AttackTest = Fixture<ArenaWorld>;

} // namespace

TEST_F(AttackTest, ASwingHitsTheEnemiesAndWallsInTheBoxAhead) {
    start();
    attack().PerformAttack();
    EXPECT_TRUE(get<td::Animator>("Player").getTrigger("Attack"));
    EXPECT_EQ(hits("Orc"), 1);
    EXPECT_FALSE(at("WallControl/Intact").activeSelf()) << "the wall in the box breaks";
    EXPECT_EQ(hits("Ghost"), 0) << "outside the layer mask";
    EXPECT_EQ(hits("Untagged"), 0) << "neither an enemy nor a wall";
    EXPECT_TRUE(at("UntaggedControl/Intact").activeSelf());
    EXPECT_EQ(hits("Behind"), 0);
    EXPECT_EQ(hits("Far"), 0);
}

TEST_F(AttackTest, TheBoxTurnsWithTheCharacter) {
    // Four units deep along the character's forward axis, which is world +x.
    start({1, 1, 4});
    attack().PerformAttack();
    EXPECT_EQ(hits("Far"), 1);
    EXPECT_TRUE(at("WallControl/Intact").activeSelf()) << "the box is only one unit wide now";
}

TEST_F(AttackTest, TheCooldownSpacesSwings) {
    start();
    // Waits add up from the last accepted swing. The one at 0.5 is refused and does not restart
    // the cooldown, so the next, at 1.0, hits. After that 0.95 is too early and 1.05 is enough.
    struct Step {
        double wait;
        int hitsAfter;
    } steps[] = {{0, 1}, {0.5, 1}, {0.5, 2}, {0.95, 2}, {0.1, 3}};
    for (auto& s : steps) {
        seconds(s.wait);
        attack().PerformAttack();
        EXPECT_EQ(hits("Orc"), s.hitsAfter) << "after waiting " << s.wait;
    }
}

TEST_F(AttackTest, ASwingExactlyOneCooldownLaterIsTakenLateInARun) {
    start();
    attack().cooldown = 0.25f;
    // Near 100 seconds neighbouring floats lie about 0.0000076 apart, so rounding the clock to
    // float moves it by a visible amount.
    seconds(100);
    // A frame whose clock rounds up as a float: a swing time kept in float would then be later
    // than the swing itself, and the next swing one cooldown on would be refused.
    int guard = 0;
    while (static_cast<double>(static_cast<float>(w.time().time)) <= w.time().time && guard++ < 100)
        frames(1);
    // If no suitable frame turned up within the limit, the test would prove nothing, so it fails
    // here.
    ASSERT_LT(guard, 100);
    attack().PerformAttack();
    ASSERT_EQ(hits("Orc"), 1);
    const double swing = w.time().time;
    w.frame(0.25);
    // A quarter is exact in binary, and this confirms that the clock advanced by precisely one
    // cooldown; otherwise the boundary would not be tested.
    ASSERT_EQ(w.time().time - swing, 0.25);
    attack().PerformAttack();
    EXPECT_EQ(hits("Orc"), 2);
    w.frame(0.125);
    attack().PerformAttack();
    EXPECT_EQ(hits("Orc"), 2) << "half a cooldown later";
}

TEST_F(AttackTest, TheAttackActionSwingsUnlessTheComponentIsOff) {
    start();
    input->injectPerformed("attack");
    frames(1);
    EXPECT_EQ(hits("Orc"), 1);
    // Waiting past the cooldown first leaves the disabled component as the only reason for the
    // next press to do nothing.
    seconds(1.1);
    attack().setEnabled(false);
    input->injectPerformed("attack");
    frames(1);
    EXPECT_EQ(hits("Orc"), 1);
    // No wait is needed here: the ignored press started no cooldown, so the next one swings at
    // once.
    attack().setEnabled(true);
    input->injectPerformed("attack");
    frames(1);
    EXPECT_EQ(hits("Orc"), 2);
}
