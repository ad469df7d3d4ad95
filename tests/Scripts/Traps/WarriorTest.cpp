/*
 * Checks that the warrior attacks at a fixed period of game time, and that its weapon takes one
 * health for each contact with the player. The attack tests step frames and look for the Attack
 * trigger on the animator. The weapon test passes contacts straight to the handler, so it needs no
 * physics. Two tests also disable a component and expect its effect to go on.
 */
#include <vector>

#include "EnemyWorld.h"
#include "Scripts/Traps/SkeletonWarrior.h"
#include "Scripts/Traps/WarriorAxe.h"

using namespace enemytest;

namespace {

const char* kWarrior = R"(
  {"name": "Warrior", "components": [{"type": "Animator"}, {"type": "SkeletonWarrior"}],
   "children": [{"name": "Weapon", "components": [{"type": "BoxCollider"}, {"type": "WarriorAxe"}]}]})";

using Warrior = Fixture<>;

} // namespace

TEST_F(Warrior, AttacksEveryPeriodFromStartAndStandsStillWhilePaused) {
    load(scene(kWarrior));
    std::vector<double> attacks;
    // 600 frames are 10 s, of which frames 240 to 299 are paused, leaving 9 s of game time.
    for (int i = 0; i < 60 * 10; ++i) {
        if (i == 60 * 4)
            w.setTimeScale(0);
        if (i == 60 * 5)
            w.setTimeScale(1);
        frames(1);
        if (took("Warrior", "Attack"))
            attacks.push_back(now());
    }
    // Three seconds of game time apart, the first one period after start; the paused second
    // does not count.
    ASSERT_EQ(attacks.size(), 2u);
    EXPECT_NEAR(attacks[0], 3.0, 0.02);
    // This attack comes about 7 s into the loop, but the paused second is not counted, so the
    // clock reads 6.
    EXPECT_NEAR(attacks[1], 6.0, 0.02);
    seconds(3);
    EXPECT_TRUE(took("Warrior", "Attack")) << "at 9 s of game time";
}

TEST_F(Warrior, ADeadWarriorKeepsSwingingUntilItIsRemoved) {
    load(scene(kWarrior));
    frames(1);
    // Disabling the component must not cancel the attacks already under way, so one still comes
    // after 3 s.
    get<SkeletonWarrior>("Warrior").setEnabled(false);
    seconds(3.1);
    EXPECT_TRUE(took("Warrior", "Attack"));
}

TEST_F(Warrior, TheWeaponHurtsThePlayerAtEveryNewContactOnly) {
    load(scene(kWarrior));
    frames(1);
    auto& weapon = get<WarriorAxe>("Warrior/Weapon");
    // None of these is the player, so health stays at 3, as it does for a contact without a
    // collider.
    for (auto* other : {"Crate", "Dummy", "Axe"})
        weapon.onCollisionEnter(contact(other));
    weapon.onCollisionEnter(td::Collision{});
    EXPECT_EQ(hp().currentHealth, 3);
    weapon.onCollisionEnter(contact("Player"));
    EXPECT_EQ(hp().currentHealth, 2);
    weapon.setEnabled(false); // switched off by a death: contacts still reach it
    weapon.onCollisionEnter(contact("Player"));
    EXPECT_EQ(hp().currentHealth, 1);
}
