/*
 * Pins down how damage, healing, falling and death change a character, and what the health bar
 * shows. HealthWorld holds the run scene as editable JSON: changes go in first, then
 * startAfterShield() loads it and waits out the free shield, during which hits have no effect.
 * Tests then call Health directly and read the outcome from the components around it, such as the
 * material colour, camera shake, runner and animator. The health bar tests use a smaller scene in
 * which the equipped skin decides whose health is shown.
 */
#include <string>

#include "GameWorld.h"
#include "RunScene.h"
#include "Scripts/ControllerUI.h"
#include "Scripts/Health.h"
#include "Scripts/Healthbar.h"
#include "Scripts/PlayerAttack.h"
#include "Scripts/Player_running.h"
#include "platform/anim/Animator.h"
#include "platform/core/Reflect.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/MeshRenderer.h"
#include "platform/shake/CameraShaker.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

using namespace gametest;

namespace {

const td::Color kRed{1, 0, 0, 0.5f};
const td::Color kWhite{1, 1, 1, 1};

class HealthWorld : public GameWorld {
public:
    td::Json scene = runScene();

    // Installed before any load, because the invulnerability window also makes layers 10 and 11
    // ignore each other through this service.
    HealthWorld() { withPhysics(); }
    // Edits the JSON only, so call it before the scene is loaded.
    void setHealthField(const char* field, td::Json v) {
        component(scene, "Player", "Health")[field] = std::move(v);
    }

    /// Loads the run and lets the free shield of the run's start run out.
    void startAfterShield() {
        load(scene.dump());
        // Besides ending the shield, this puts the run at 5 whole seconds, which the game-over
        // test reads as 00:05.
        seconds(5.05);
        ASSERT_FALSE(ui().isInvulnerable);
    }
    Health& hp() { return get<Health>("Player"); }
    ControllerUI& ui() { return get<ControllerUI>("HUD"); }
    td::Color colour() { return get<td::MeshRenderer>("Player").material().color; }
    bool shaking() { return get<td::CameraShaker>("Camera").isShaking(); }
    bool attackOn() { return get<PlayerAttack>("Player").enabled(); }
    bool running() { return get<Player_running>("Player").enabled; }
    bool dieSet() { return get<td::Animator>("Player").getTrigger("die"); }
};

using HealthTest = Fixture<HealthWorld>;

} // namespace

TEST_F(HealthTest, StartsWithThreePointsWhateverTheTuningRecordSays) {
    load(scene.dump());
    frames(1);
    EXPECT_EQ(get<varValues>("Vars").healthPlayer, 3);
    EXPECT_EQ(hp().startingHealth, 3);
    EXPECT_EQ(hp().currentHealth, 3);
    EXPECT_TRUE(hp().current());
}

// Health is held between 0 and 3: 2 minus -5 is 7 and becomes 3, 3 minus 6 is -3 and becomes 0.
// Reaching 0 is death; anything above it, such as 0.5, survives and opens the flash window.
TEST_F(HealthTest, DamageContract) {
    struct Case {
        const char* what;
        float before;
        float damage;
        float after;
        bool survives;
    } cases[] = {
        {"a hit of 1 at 3", 3, 1, 2, true},
        {"a fractional hit", 3, 2.5f, 0.5f, true},
        {"zero at full health still flashes", 3, 0, 3, true},
        {"a negative amount heals up to the start value", 2, -5, 3, true},
        {"the fog's 6 kills at once", 3, 6, 0, false},
        {"landing exactly on zero kills", 1, 1, 0, false},
        {"all three points", 3, 3, 0, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new world for each case, because death switches components off and an open window
        // would swallow the next hit.
        HealthWorld run;
        run.startAfterShield();
        run.hp().AddHealth(c.before - 3);
        run.hp().TakeDamage(c.damage);
        EXPECT_FLOAT_EQ(run.hp().currentHealth, c.after);
        EXPECT_EQ(run.hp().dead, !c.survives);
        EXPECT_EQ(run.hp().invulnerable, c.survives);
        EXPECT_EQ(run.shaking(), c.survives);
        EXPECT_EQ(run.colour(), c.survives ? kRed : kWhite);
        // Death switches the listed components off, stops the runner and plays "die".
        EXPECT_EQ(run.attackOn(), c.survives);
        EXPECT_EQ(run.running(), c.survives);
        EXPECT_EQ(run.dieSet(), !c.survives);
        // Death alone never shows the game-over panel.
        EXPECT_FALSE(run.at("Canvas/Over").activeSelf());
    }
}

TEST_F(HealthTest, TheFlashWindowRunsOnGameTimeAndIgnoresHits) {
    startAfterShield();
    hp().TakeDamage(1);
    EXPECT_TRUE(physics->isLayerCollision2DIgnored(10, 11));
    // Two flashes in one second: red and white a quarter second each.
    const td::Color expected[] = {kRed, kWhite, kRed, kWhite};
    // Samples fall 0.2 s into each quarter, clear of the colour changes. The 0.05 s steps reach
    // the next quarter, so the loop ends at 4 * 0.2 + 3 * 0.05 = 0.95 s.
    for (int quarter = 0; quarter < 4; ++quarter) {
        seconds(0.2);
        EXPECT_EQ(colour(), expected[quarter]) << quarter;
        // A hit inside the window must neither cost health nor restart the window, which would
        // then outlast the end checked below.
        hp().TakeDamage(1);
        EXPECT_EQ(hp().currentHealth, 2);
        if (quarter < 3)
            seconds(0.05);
    }
    // A pause holds the window open.
    w.setTimeScale(0);
    seconds(3);
    EXPECT_TRUE(hp().invulnerable);
    w.setTimeScale(1);
    // Game time goes from 0.95 to 0.98 s, still inside the window, and then to 1.03 s, just past
    // it.
    seconds(0.03);
    EXPECT_TRUE(hp().invulnerable);
    seconds(0.05);
    EXPECT_FALSE(hp().invulnerable);
    EXPECT_FALSE(physics->isLayerCollision2DIgnored(10, 11));
    EXPECT_EQ(colour(), kWhite);
    hp().TakeDamage(1);
    EXPECT_EQ(hp().currentHealth, 1);
}

TEST_F(HealthTest, WithNoFlashesTheNextHitCountsAtOnce) {
    setHealthField("numberofFlashes", 0);
    startAfterShield();
    hp().TakeDamage(1);
    // A count of 0 leaves no flash cycles, so the window is already closed when TakeDamage()
    // returns, though the shake still plays.
    EXPECT_FALSE(hp().invulnerable);
    EXPECT_FALSE(physics->isLayerCollision2DIgnored(10, 11));
    EXPECT_TRUE(shaking());
    hp().TakeDamage(1);
    EXPECT_EQ(hp().currentHealth, 1);
}

TEST_F(HealthTest, AFractionalFlashCountRunsWholeCyclesOfTheSameLength) {
    setHealthField("numberofFlashes", 1.5);
    setHealthField("iFramesDuration", 1.5);
    startAfterShield();
    hp().TakeDamage(1);
    // Two cycles of 1 s each (1.5 / 1.5), so the window lasts 2 s.
    seconds(1.9);
    // A count cut down to 1 would have ended after 1 s, so this shows that 1.5 is rounded up.
    EXPECT_TRUE(hp().invulnerable);
    seconds(0.2);
    EXPECT_FALSE(hp().invulnerable);
}

// The window opens inside the first TakeDamage(), not on the next frame, so the second call is
// already ignored.
TEST_F(HealthTest, TwoHitsInOneFrameCountOnce) {
    startAfterShield();
    hp().TakeDamage(1);
    hp().TakeDamage(1);
    EXPECT_EQ(hp().currentHealth, 2);
}

TEST_F(HealthTest, ASecondLethalHitRunsNoDeathStepsAgain) {
    startAfterShield();
    hp().TakeDamage(6);
    ASSERT_TRUE(hp().dead);
    auto& anim = get<td::Animator>("Player");
    auto& body = get<td::Rigidbody>("Player");
    // Trigger, velocity and attack are set to values that the death steps would change, so running
    // them again would show.
    anim.resetTrigger("die");
    body.setVelocity({0, -3, 0});
    get<PlayerAttack>("Player").setEnabled(true);
    hp().TakeDamage(1);
    EXPECT_EQ(hp().currentHealth, 0);
    EXPECT_FALSE(anim.getTrigger("die"));
    EXPECT_EQ(body.velocity(), td::Vec3(0, -3, 0));
    EXPECT_TRUE(attackOn());
}

TEST_F(HealthTest, TheShieldIgnoresEveryHit) {
    w.store().setInt("shields", 1);
    load(scene.dump());
    frames(1);
    // The free shield of the run's start.
    hp().TakeDamage(6);
    EXPECT_EQ(hp().currentHealth, 3);
    EXPECT_FALSE(shaking());
    EXPECT_FALSE(hp().invulnerable);
    seconds(5.1);
    // Used only after the free shield has ended, so the protection checked next comes from the
    // stored one.
    ui().UseShield();
    ASSERT_TRUE(ui().isInvulnerable);
    hp().TakeDamage(1);
    EXPECT_EQ(hp().currentHealth, 3);
    EXPECT_EQ(colour(), kWhite);
    seconds(5.1);
    hp().TakeDamage(1);
    EXPECT_EQ(hp().currentHealth, 2);
}

TEST_F(HealthTest, AddHealthStaysWithinRangeAndDoesNotRevive) {
    startAfterShield();
    hp().AddHealth(1);
    EXPECT_EQ(hp().currentHealth, 3);
    hp().AddHealth(-1);
    EXPECT_FALSE(hp().current());
    hp().AddHealth(1);
    EXPECT_EQ(hp().currentHealth, 3);
    EXPECT_FALSE(hp().invulnerable);
    hp().AddHealth(-10);
    EXPECT_EQ(hp().currentHealth, 0);

    hp().TakeDamage(3);
    ASSERT_TRUE(hp().dead);
    // Healing raises health from 0 to 1 but leaves `dead` set, so health above 0 does not by
    // itself mean the character is alive.
    hp().AddHealth(1);
    EXPECT_EQ(hp().currentHealth, 1);
    EXPECT_TRUE(hp().dead);
}

TEST_F(HealthTest, FallSwitchesOffWithoutDyingAndLaterHitsOnlyFlash) {
    startAfterShield();
    hp().Fall();
    EXPECT_TRUE(hp().dead);
    EXPECT_EQ(hp().currentHealth, 3);
    EXPECT_FALSE(attackOn());
    EXPECT_TRUE(running());
    EXPECT_FALSE(dieSet());
    EXPECT_FALSE(shaking());

    // Flashing depends on the health left, not on `dead`: 3 - 1 leaves 2, so the window opens.
    hp().TakeDamage(1);
    EXPECT_TRUE(hp().invulnerable);
    EXPECT_TRUE(shaking());
    seconds(1.1);
    // The 1.1 s wait let the window close, so this hit counts and 2 - 2 gives 0. The death steps
    // are skipped because Fall() has already set `dead`.
    hp().TakeDamage(2);
    EXPECT_EQ(hp().currentHealth, 0);
    EXPECT_TRUE(running());
    EXPECT_FALSE(dieSet());
}

TEST_F(HealthTest, GameOverSwapsThePanelsAndFillsInScoreAndTime) {
    startAfterShield();
    hp().TakeDamage(6);
    hp().GameOver();
    EXPECT_FALSE(at("Canvas/Hud").activeSelf());
    EXPECT_TRUE(at("Canvas/Over").activeSelf());
    EXPECT_EQ(get<td::Text>("Canvas/Over/Score").text, "12");
    EXPECT_EQ(get<td::Text>("Canvas/Over/Time").text, "00:05");
}

TEST_F(HealthTest, DeactivateRemovesTheCharacterAndEndsItsWindow) {
    startAfterShield();
    hp().TakeDamage(1);
    ASSERT_TRUE(physics->isLayerCollision2DIgnored(10, 11));
    // This reference becomes empty once the entity is gone, so it can still be tested then; at()
    // would throw instead.
    td::EntityRef player = &at("Player");
    hp().Deactivate();
    EXPECT_TRUE(player.get());
    frames(1);
    EXPECT_FALSE(player.get());
    EXPECT_FALSE(physics->isLayerCollision2DIgnored(10, 11));
    // Runs past the window's normal end, so anything still acting on the removed character would
    // show up.
    seconds(2);
}

TEST_F(HealthTest, ACharacterDeactivatedMidWindowComesBackVulnerable) {
    startAfterShield();
    hp().TakeDamage(1);
    at("Player").setActive(false);
    // No frame passes between the two calls, so the switch itself has to end the window and
    // restore the colour.
    at("Player").setActive(true);
    EXPECT_FALSE(hp().invulnerable);
    EXPECT_EQ(colour(), kWhite);
    hp().TakeDamage(1);
    EXPECT_EQ(hp().currentHealth, 1);
}

TEST_F(HealthTest, ComponentListsNameTheirEntityAndType) {
    // `index` counts from 0, so 1 asks for a second PlayerAttack on the player.
    struct Case {
        td::Json value;
        const char* says;
    } cases[] = {
        {{{"entity", "Player"}, {"type", "Nope"}}, "unknown component type 'Nope'"},
        {{{"entity", "Vars"}, {"type", "PlayerAttack"}}, "entity 'Vars' has no PlayerAttack"},
        {{{"entity", "Nowhere"}, {"type", "PlayerAttack"}}, "no entity at path 'Nowhere'"},
        {"Player", "expected {\"entity\": path, \"type\": component type}"},
        {{{"entity", "Player"}, {"type", "PlayerAttack"}, {"index", 1}},
         "has no PlayerAttack number 1"},
    };
    for (auto& c : cases) {
        td::Json s = runScene();
        component(s, "Player", "Health")["components"] = td::Json::array({c.value});
        // Calls the world directly, as load() would throw on the failure expected here. The
        // message must give both the cause and the field.
        EXPECT_FALSE(w.loadSceneFromText(s.dump(), "1", 1));
        EXPECT_NE(w.lastLoadError().find(c.says), std::string::npos) << w.lastLoadError();
        EXPECT_NE(w.lastLoadError().find("field 'components'"), std::string::npos)
            << w.lastLoadError();
    }
}

namespace {

/// Three skins, each with its own health, and a health bar that lists them.
const char* kSkins = R"({"entities": [
  {"name": "Vars", "components": [{"type": "varValues"}]},
  {"name": "Skin0", "tag": "Player", "components": [{"type": "Health", "VarsValues": "Vars"}]},
  {"name": "Skin1", "tag": "Player", "components": [{"type": "Health", "VarsValues": "Vars"}]},
  {"name": "Skin2", "tag": "Player", "components": [{"type": "Health", "VarsValues": "Vars"}]},
  {"name": "Bar", "components": [{"type": "Healthbar", "playerHealth": "Skin0",
    "totalhealthbar": "Total", "currenthealBar": "Current", "player": ["Skin0", "Skin1", "Skin2"]}]},
  {"name": "Total", "components": [{"type": "Image", "fillMethod": "horizontal"}]},
  {"name": "Current", "components": [{"type": "Image", "fillMethod": "horizontal"}]}
]})";

using HealthbarTest = Fixture<GameWorld>;

} // namespace

TEST_F(HealthbarTest, FollowsTheEquippedSkinOnATenPointScale) {
    w.store().setInt("equipedSkin", 2);
    load(kSkins);
    frames(1);
    EXPECT_EQ(get<Healthbar>("Bar").playerHealth.get(), &get<Health>("Skin2"));
    EXPECT_FLOAT_EQ(get<td::Image>("Total").fillAmount, 0.3f);
    // The skins now stand at 2 and 1, so a current bar of 2 / 10 = 0.2 can only come from Skin2,
    // while the total stays at 3 / 10.
    get<Health>("Skin2").AddHealth(-1);
    get<Health>("Skin0").AddHealth(-2);
    frames(1);
    EXPECT_FLOAT_EQ(get<td::Image>("Current").fillAmount, 0.2f);
    EXPECT_FLOAT_EQ(get<td::Image>("Total").fillAmount, 0.3f);
}

TEST_F(HealthbarTest, AnUnknownSkinKeepsTheSceneHealth) {
    // 7 is past the end of the three-entry `player` list, so the bar keeps the Skin0 reference
    // from the scene.
    w.store().setInt("equipedSkin", 7);
    load(kSkins);
    frames(1);
    EXPECT_EQ(get<Healthbar>("Bar").playerHealth.get(), &get<Health>("Skin0"));
    get<Health>("Skin0").AddHealth(-1);
    frames(1);
    EXPECT_FLOAT_EQ(get<td::Image>("Current").fillAmount, 0.2f);
}
