/*
 * Runs the bomb traps through arming, countdown, defusing and explosion in a small world built
 * from JSON. field() lists the bombs in an arming trigger and a defuse button, BombWorld loads it
 * and keeps a reference to each bomb, and the tests hand contacts straight to the handlers and
 * then let time pass. Results are read from the label text, from whether a bomb's reference still
 * holds and from the explosions at the root of the world. start() must come before arm() or
 * press(), because it loads the entities they look up.
 */
#include <string>

#include "EnemyWorld.h"
#include "Scripts/Traps/AOEDamage.h"
#include "Scripts/Traps/BombHandler.h"
#include "Scripts/Traps/ButtonBomb.h"
#include "Scripts/Traps/ColliderBomb.h"
#include "platform/ui/Text.h"

using namespace enemytest;

namespace {

// The label is given by its full path, such as Field/B1/Label, so these bombs work only as
// children of a root called Field.
std::string bomb(const std::string& name, float x) {
    return R"({"name": ")" + name + R"(", "position": [)" + std::to_string(x) +
           R"(, 0, 0], "components": [{"type": "BoxCollider", "isTrigger": true},
        {"type": "BombHandler", "contador": ")" +
           "Field/" + name + R"(/Label", "explosionPrefab": {"path": "Templates/Boom"}}],
       "children": [{"name": "Label", "components": [{"type": "Text", "text": "?"}]}]})";
}

/// Three bombs, an arming trigger and a defuse button that list them (and a few entries that
/// are not bombs), and the explosion template.
std::string field() {
    // The null and Crate entries stand between B1 and B2, so a handler that stopped at the first
    // entry that is no bomb would leave B2 and B3 untouched and fail the tests.
    return scene(R"(
      {"name": "Templates", "active": false, "children": [
        {"name": "Boom", "components": [{"type": "BoxCollider", "isTrigger": true, "size": [4, 4, 4]},
          {"type": "AOEDamage"}, {"type": "Lifetime", "seconds": 1.5}]}]},
      {"name": "Field", "children": [)" +
                 bomb("B1", 10) + "," + bomb("B2", 20) + "," + bomb("B3", 30) + R"(]},
      {"name": "Arm", "components": [{"type": "ColliderBomb",
        "bombas": ["Field/B1", null, "Crate", "Field/B2", "Field/B3"]}]},
      {"name": "Button", "components": [{"type": "ButtonBomb",
        "bombas": ["Field/B1", null, "Crate", "Field/B2", "Field/B3"]}]})");
}

class BombWorld : public EnemyWorld {
public:
    // These turn false once the entity is removed, which is how the tests see that a bomb has
    // gone; a plain pointer would dangle.
    td::EntityRef b1, b2, b3;
    void start() {
        load(field());
        frames(1);
        b1 = &at("Field/B1");
        b2 = &at("Field/B2");
        b3 = &at("Field/B3");
    }
    void arm() { get<ColliderBomb>("Arm").onTriggerEnter(col("Player")); }
    void press() { get<ButtonBomb>("Button").onCollisionEnter(contact("Player")); }
    std::string label(const td::EntityRef& b) {
        return b->find("Label")->getComponent<td::Text>()->text;
    }
    bool labelShown(const td::EntityRef& b) { return b->find("Label")->activeSelf(); }
    /// Explosions now in the world, and where.
    int explosions(td::Vec3* where = nullptr) {
        int n = 0;
        // The template is a child of Templates, not a root, so it is left out. An explosion lives
        // 1.5 s, so the count has to be taken before that. With several explosions, where ends up
        // holding the position of the last one found.
        for (td::Entity* r : w.roots())
            if (r->getComponent<AOEDamage>() && r->activeSelf()) {
                ++n;
                if (where)
                    *where = r->transform().position();
            }
        return n;
    }
};

using Bombs = Fixture<BombWorld>;

} // namespace

TEST_F(Bombs, ArmedBombsCountDownOnTheirLabelsAndExplodeAtZero) {
    start();
    EXPECT_EQ(label(b1), "?") << "idle until armed";
    arm();
    EXPECT_EQ(label(b1), "10");
    EXPECT_EQ(label(b3), "10");
    // The extra half frame keeps rounding from leaving the first tick just out of reach.
    seconds(1.0 + 0.5 / 60);
    EXPECT_EQ(label(b2), "9");
    seconds(8);
    EXPECT_EQ(label(b2), "1");
    ASSERT_TRUE(b2);
    seconds(1);
    EXPECT_FALSE(b1);
    EXPECT_FALSE(b2);
    EXPECT_FALSE(b3);
    // All three went off within the last second and an explosion lasts 1.5 s, so none has cleared
    // itself away yet.
    EXPECT_EQ(explosions(), 3);
    EXPECT_EQ(errors(), 0);
}

TEST_F(Bombs, WalkingIntoABombExplodesItAtOnceWhateverItsState) {
    struct Case {
        const char* name;
        bool armed, pressed;
    };
    const Case cases[] = {
        {"never armed", false, false}, {"counting", true, false}, {"stopped", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BombWorld bw;
        bw.start();
        if (c.armed)
            bw.arm();
        bw.seconds(3);
        if (c.pressed)
            bw.press();
        bw.get<BombHandler>("Field/B2").onTriggerEnter(bw.col("Player"));
        bw.get<BombHandler>("Field/B2").onTriggerEnter(bw.col("Player")); // same frame: once
        bw.frames(1);
        EXPECT_FALSE(bw.b2);
        td::Vec3 where;
        EXPECT_EQ(bw.explosions(&where), 1);
        EXPECT_EQ(where, td::Vec3(20, 0, 0));
        ASSERT_TRUE(bw.b1);
        // Stopped at 7, or still counting from 10 three seconds later: 7 either way.
        EXPECT_EQ(bw.label(bw.b1), c.armed ? "7" : "?");
    }
}

TEST_F(Bombs, OthersStepOnlyWhenThePlayerIsTheOneEntering) {
    start();
    auto& b = get<BombHandler>("Field/B1");
    b.onTriggerEnter(col("Crate"));
    b.onTriggerEnter(col("Axe"));
    b.onCollisionEnter(contact("Crate"));
    b.onCollisionEnter(td::Collision{});
    get<ColliderBomb>("Arm").onTriggerEnter(col("Crate"));
    frames(1);
    EXPECT_TRUE(b1);
    EXPECT_EQ(label(b1), "?");
}

TEST_F(Bombs, TheButtonStopsEveryListedBombAndHidesItsLabel) {
    start();
    arm();
    seconds(4);
    press();
    // Twice the full count of 10, so a bomb that was still ticking would have gone off by now.
    seconds(20);
    EXPECT_TRUE(b1);
    EXPECT_TRUE(b2);
    EXPECT_TRUE(b3);
    EXPECT_FALSE(labelShown(b1));
    EXPECT_EQ(get<BombHandler>("Field/B1").tiempoRestante, 6) << "the count keeps its value";
    EXPECT_EQ(explosions(), 0);
    // Armed again: counting restarts with the label still hidden.
    arm();
    EXPECT_FALSE(labelShown(b1));
    EXPECT_EQ(label(b1), "10");
    seconds(10.1);
    EXPECT_FALSE(b1);
}

TEST_F(Bombs, TouchingACountingBombsBodyLogsAndExplodesItAtTheNextTick) {
    start();
    arm();
    // Two ticks have passed and the third is due at 3 s, so the touch falls between ticks. The
    // bomb must outlast the touch itself and go off at that third tick, which the 0.6 s wait, up
    // to 3.1 s, covers; the untouched B2 is then at 7.
    seconds(2.5);
    get<BombHandler>("Field/B1").onCollisionEnter(contact("Player"));
    EXPECT_EQ(log.count("2"), 1);
    EXPECT_TRUE(b1);
    seconds(0.6);
    EXPECT_FALSE(b1);
    EXPECT_TRUE(b2);
    // A stopped bomb does not go off from a touch.
    press();
    get<BombHandler>("Field/B2").onCollisionEnter(contact("Player"));
    seconds(3);
    EXPECT_TRUE(b2);
}

TEST_F(Bombs, ArmingTwiceCountsTwiceAsFastAndTheButtonCancelsBoth) {
    start();
    arm();
    seconds(0.5);
    // This comes before the first tick, so the count is still 10. The two countdowns then tick at
    // 1 and 2 s and at 1.5 and 2.5 s: four ticks by 2.52 s, which leaves 6. Six more, from 3 to
    // 5.5 s, bring it to 0.
    arm();
    seconds(2.0 + 1.0 / 60);
    EXPECT_EQ(label(b1), "6") << "two ticks a second since the second arming";
    seconds(3);
    EXPECT_FALSE(b1) << "about five seconds after the second arming";

    BombWorld other;
    other.start();
    other.arm();
    other.seconds(0.5);
    other.arm();
    other.seconds(1);
    other.press();
    other.seconds(12);
    EXPECT_TRUE(other.b1);
}

TEST_F(Bombs, TheButtonStillStopsTheOthersAfterOneExploded) {
    start();
    arm();
    // B1 is the first entry in the button's list, so the button must get past a bomb that no
    // longer exists to reach B2 and B3.
    get<BombHandler>("Field/B1").onTriggerEnter(col("Player"));
    frames(1);
    ASSERT_FALSE(b1);
    press();
    seconds(12);
    EXPECT_TRUE(b2);
    EXPECT_TRUE(b3);
    EXPECT_EQ(errors(), 0);
}

TEST_F(Bombs, AnExplosionHurtsEachEntryOnceAndClearsItselfAway) {
    start();
    get<BombHandler>("Field/B1").onTriggerEnter(col("Player"));
    frames(1);
    td::Entity* boom = nullptr;
    for (td::Entity* r : w.roots())
        if (r->getComponent<AOEDamage>() && r->activeSelf())
            boom = r;
    ASSERT_NE(boom, nullptr);
    td::EntityRef ref = boom;
    auto& aoe = *boom->getComponent<AOEDamage>();
    // Neither of these costs the player health: the crate lacks the Player tag, and the dummy has
    // the tag but no Health.
    aoe.onTriggerEnter(col("Crate"));
    aoe.onTriggerEnter(col("Dummy"));
    EXPECT_EQ(hp().currentHealth, 3);
    aoe.onTriggerEnter(col("Player"));
    EXPECT_EQ(hp().currentHealth, 2);
    seconds(1.6);
    EXPECT_FALSE(ref) << "removed once it has played";
}

TEST_F(Bombs, AnUnexplodedBombTakesItsWaitingExplosionWithIt) {
    start();
    size_t before = w.liveEntityCount();
    w.destroy(at("Field"));
    frames(1);
    // The field, its three bombs and their labels, and the three explosions made for them.
    EXPECT_EQ(w.liveEntityCount(), before - 10);
}

TEST_F(Bombs, EmptyListsAndABombWithoutLabelOrExplosionAreHarmless) {
    load(scene(R"({"name": "Lone", "components": [{"type": "BombHandler", "tiempoInicial": 1}]},
                  {"name": "Arm", "components": [{"type": "ColliderBomb"}]},
                  {"name": "Button", "components": [{"type": "ButtonBomb", "bombas": []}]})"));
    frames(1);
    get<ColliderBomb>("Arm").onTriggerEnter(col("Player"));
    get<ButtonBomb>("Button").onCollisionEnter(contact("Player"));
    // Called directly, because the trigger and the button here list no bombs.
    get<BombHandler>("Lone").Inicio();
    seconds(1.1);
    EXPECT_EQ(w.findAny("Lone"), nullptr) << "it went off, with nothing to show";
    EXPECT_EQ(errors(), 0);
}
