/*
 * Follows a skeleton that throws barrels from a pool: the rhythm of the throws, each barrel's path
 * and lifetime, the growth of the pool, and the push a barrel gives the player. thrower() writes
 * the scene with an inactive barrel template, and the first frame fills the pool and makes the
 * first throw, so the tests run a frame before they look at barrels. Pushes are started by calling
 * onCollisionEnter directly and then read from the player's velocity, which needs physics switched
 * on.
 */
#include <vector>

#include "EnemyWorld.h"
#include "Scripts/Traps/Barril.h"
#include "Scripts/Traps/SkeletonBarril.h"
#include "platform/physics/Rigidbody.h"

using namespace enemytest;

namespace {

// fields goes into the skeleton's component and barrel into the template's Barril. A non-empty one
// must begin with a comma, as it follows other fields.
std::string thrower(const std::string& fields, const std::string& barrel = "") {
    return scene(R"(
      {"name": "Templates", "active": false, "children": [
        {"name": "Barrel", "rotation": [0, 0, 90], "components": [
          {"type": "Rigidbody", "useGravity": false},
          {"type": "BoxCollider"}, {"type": "Barril")" +
                 barrel + R"(}]}]},
      {"name": "Spawn", "position": [5, 1, -2], "rotation": [0, 90, 0]},
      {"name": "Skeleton", "components": [{"type": "Animator"}, {"type": "SkeletonBarril",
        "barrelPrefab": {"path": "Templates/Barrel"}, "barrelSpawnPoint": "Spawn")" +
                 fields + "}]}");
}

class BarrelWorld : public EnemyWorld {
public:
    SkeletonBarril& skeleton() { return get<SkeletonBarril>("Skeleton"); }
    // Refers to the live pool, which can grow. Code that needs the list after the skeleton is gone
    // must copy it.
    const std::vector<td::EntityRef>& barrels() { return skeleton().barrelPool->pooledObjects(); }
    int out() {
        int n = 0;
        for (auto& b : barrels())
            n += b && b->activeSelf();
        return n;
    }
};

using Barrels = Fixture<BarrelWorld>;

} // namespace

TEST_F(Barrels, TheFirstBarrelLeavesAtOnceAndTheNextOnesOnTheInterval) {
    load(thrower(""));
    std::vector<double> throws;
    for (int i = 0; i < 60 * 7; ++i) {
        frames(1);
        bool attack = took("Skeleton", "Attack");
        bool idle = took("Skeleton", "Idle");
        // The two triggers are read separately each frame, so one without the other is caught.
        EXPECT_EQ(attack, idle) << "both with every throw";
        if (attack)
            throws.push_back(now());
        ASSERT_LE(out(), 2) << "a throw every 2 s, each lasting 3 s";
    }
    // Throws at about 0, 2, 4 and 6 s fit into the 7 s.
    ASSERT_EQ(throws.size(), 4u);
    EXPECT_NEAR(throws[0], 1.0 / 60, 1e-6);
    for (size_t i = 1; i < throws.size(); ++i)
        EXPECT_NEAR(throws[i] - throws[i - 1], 2.0, 0.02);
    EXPECT_EQ(barrels().size(), 10u) << "ten made at start, never exhausted";
    // The first barrels are reused in turn.
    EXPECT_TRUE(barrels()[0]->activeSelf() || barrels()[1]->activeSelf());
    // Barrel 0 is out from 0 to 3 s and so is free again for the throw at 4 s; barrel 1 goes at 2
    // s and 6 s. The other eight are not needed.
    for (size_t i = 2; i < barrels().size(); ++i)
        EXPECT_FALSE(barrels()[i]->activeSelf());
}

TEST_F(Barrels, AThrowGoesFromTheSpawnPointAlongItsForwardAxisKeepingItsRotation) {
    load(thrower(R"(, "barrelSpeed": 7)"));
    frames(1);
    td::Entity& b = *barrels()[0];
    EXPECT_LT(td::distance(b.transform().position(), {5, 1, -2}), 1e-4f);
    td::Vec3 v = b.getComponent<td::Rigidbody>()->velocity();
    // The spawn point's turn of 90 degrees about y takes forward, (0, 0, 1), to (1, 0, 0); times
    // the speed of 7 that gives (7, 0, 0).
    EXPECT_LT(td::distance(v, {7, 0, 0}), 1e-3f);
    EXPECT_NEAR(b.transform().eulerAngles().z, 90, 1e-3) << "its rotation is left alone";
}

TEST_F(Barrels, EveryBarrelVanishesAfterItsLifetime) {
    load(thrower(""));
    frames(1);
    td::EntityRef first = barrels()[0];
    // Stops two frames short of the 3 s lifetime, then steps over its end.
    seconds(3.0 - 2.0 / 60);
    EXPECT_TRUE(first->activeSelf());
    seconds(2.0 / 60);
    EXPECT_FALSE(first->activeSelf());
    // Thrown again by the throw at 4 s.
    seconds(1.1);
    EXPECT_TRUE(first->activeSelf());
}

TEST_F(Barrels, AllOutMakesExactlyOneMore) {
    // Ten throws a second with a lifetime of 5 s: no barrel returns within the 3 s, so the ten run
    // out after about one second.
    load(thrower(R"(, "timeBetweenBarrels": 0.1)", R"(, "tiempoDeVida": 5)"));
    frames(1);
    size_t before = 0;
    for (int i = 0; i < 60 * 3; ++i) {
        before = barrels().size();
        int outBefore = out();
        frames(1);
        // Growth is allowed only in a frame that began with every barrel out and made a throw; in
        // all others the size must stay the same.
        if (outBefore == static_cast<int>(before) && out() > outBefore)
            EXPECT_EQ(barrels().size(), before + 1);
        else
            EXPECT_EQ(barrels().size(), before);
    }
    EXPECT_GT(barrels().size(), 10u);
    EXPECT_EQ(static_cast<int>(barrels().size()), out()) << "the newest is out too";
}

namespace {

class PushWorld : public BarrelWorld {
public:
    // Switched on before a scene is loaded, as the other push test does.
    PushWorld() { withPhysics(); }
    td::Rigidbody& body() { return get<td::Rigidbody>("Player"); }
};

} // namespace

using Pushes = Fixture<PushWorld>;

TEST_F(Pushes, AHitShovesThePlayerAlongWorldZAndDoesNoDamage) {
    struct Case {
        const char* name;
        double contactAt; // seconds into the throw
        int contacts;
        float expected; // total velocity change along z
    };
    // A push adds 10 over one second. A contact at 2.5 s has 0.5 s of the barrel's 3 s left and so
    // gives 5. In the last row the second contact comes 0.5 s after the first, and the two add up
    // to 20.
    const Case cases[] = {
        {"a whole push", 0.5, 1, 10},
        {"cut short by the lifetime", 2.5, 1, 5},
        {"two pushes overlap", 0.5, 2, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PushWorld pw;
        // The long interval keeps a second barrel out of the test.
        pw.load(thrower(R"(, "timeBetweenBarrels": 100)"));
        pw.frames(1);
        pw.seconds(c.contactAt);
        auto& barril = *pw.barrels()[0]->getComponent<Barril>();
        barril.onCollisionEnter(pw.contact("Player"));
        td::Vec3 first = pw.body().velocity();
        EXPECT_NEAR(first.z, 0.2f, 1e-4) << "the first change comes at once";
        if (c.contacts == 2) {
            pw.seconds(0.5);
            barril.onCollisionEnter(pw.contact("Player"));
        }
        pw.seconds(3);
        td::Vec3 v = pw.body().velocity();
        // The tolerance is a little more than one step of 0.2 per contact.
        EXPECT_NEAR(v.z, c.expected, 0.25f * static_cast<float>(c.contacts));
        EXPECT_NEAR(v.x, 0, 1e-4);
        EXPECT_EQ(pw.hp().currentHealth, 3);
    }
}

TEST_F(Barrels, OnlyThePlayerIsPushed) {
    withPhysics();
    load(thrower(R"(, "timeBetweenBarrels": 100)"));
    frames(1);
    auto& barril = *barrels()[0]->getComponent<Barril>();
    barril.onCollisionEnter(contact("Crate"));
    barril.onCollisionEnter(contact("Dummy")); // tagged, but no rigid body
    // A contact with no collider must be ignored without an error.
    barril.onCollisionEnter(td::Collision{});
    seconds(1);
    EXPECT_EQ(get<td::Rigidbody>("Player").velocity().z, 0);
    EXPECT_EQ(errors(), 0);
}

TEST_F(Barrels, BarrelsGoWithTheirThrower) {
    load(thrower(""));
    frames(1);
    size_t withPool = w.liveEntityCount();
    // A copy, because the pool goes with the skeleton.
    std::vector<td::EntityRef> all(barrels());
    w.destroy(at("Skeleton"));
    frames(1);
    for (auto& b : all)
        EXPECT_FALSE(b);
    // The skeleton and its ten barrels.
    EXPECT_EQ(w.liveEntityCount(), withPool - 11);
}
