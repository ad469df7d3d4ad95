/*
 * Steps a small scene frame by frame to check when the launcher and the archer fire, what an arrow
 * does on contact, and how the pools and their counts behave. launchers() writes a scene in which
 * both shooters share one arrow template and one spawn point; a cap of 0 silences the one a test
 * doesn't want. Hits are made by calling onCollisionEnter directly, which puts the arrow back in
 * its pool and lowers its shooter's flechasActivas. That count and the active entities in the pool
 * have to agree.
 */
#include <vector>

#include "EnemyWorld.h"
#include "Scripts/Traps/Arrow.h"
#include "Scripts/Traps/ArrowMovement.h"
#include "Scripts/Traps/EnemyShooting.h"
#include "platform/physics/Rigidbody.h"

using namespace enemytest;

namespace {

/// An arrow template (inactive, so it never flies itself), a spawn point turned so that its up
/// axis points along +x, and one launcher of each kind.
std::string launchers(const std::string& arrowFields, const std::string& archerFields) {
    // The two arguments are pasted in just before the closing brace of each component, so a
    // non-empty one must begin with a comma. An empty one leaves the component's defaults.
    return scene(R"(
      {"name": "Templates", "active": false, "children": [
        {"name": "Flecha", "components": [
          {"type": "Rigidbody", "useGravity": false, "angularDrag": 0},
          {"type": "BoxCollider", "size": [0.1, 0.6, 0.1]},
          {"type": "ArrowMovement", "velocidadFlecha": 12}]}]},
      {"name": "Spawn", "position": [3, 1, 2], "rotation": [0, 0, -90]},
      {"name": "Launcher", "components": [{"type": "Arrow", "flechaPrefab": {"path": "Templates/Flecha"},
        "spawnPoint": "Spawn")" +
                 arrowFields + R"(}]},
      {"name": "Archer", "components": [{"type": "Animator"}, {"type": "EnemyShooting",
        "flechaPrefab": {"path": "Templates/Flecha"}, "spawnPoint": "Spawn")" +
                 archerFields + R"(}]})");
}

class ArrowWorld : public EnemyWorld {
public:
    // Looked up by name on each call, so a scene must be loaded first.
    Arrow& launcher() { return get<Arrow>("Launcher"); }
    EnemyShooting& archer() { return get<EnemyShooting>("Archer"); }
    /// Arrows of a pool now in flight.
    static int flying(const std::vector<td::EntityRef>& pool) {
        int n = 0;
        // A reference to a destroyed arrow tests false and isn't counted.
        for (auto& a : pool)
            n += a && a->activeSelf();
        return n;
    }
    /// Stops one flying arrow of the pool as a wall would.
    void stopOne(const std::vector<td::EntityRef>& pool) {
        // Takes the first active arrow in pool order and does nothing if none is flying. A crate
        // is used because it stops an arrow without costing health.
        for (auto& a : pool)
            if (a && a->activeSelf()) {
                a->getComponent<ArrowMovement>()->onCollisionEnter(contact("Crate"));
                return;
            }
    }
};

using Arrows = Fixture<ArrowWorld>;

} // namespace

TEST_F(Arrows, EachLauncherMakesItsPoolAtStartInactiveAndApart) {
    load(launchers("", ""));
    // The pools are filled when the components start, which takes one frame.
    frames(1);
    for (auto* pool : {&launcher().flechasPool, &archer().flechasPool}) {
        // Four is the default cap, as neither launcher was given one.
        ASSERT_EQ(pool->size(), 4u);
        for (auto& a : *pool) {
            ASSERT_TRUE(a);
            EXPECT_FALSE(a->activeSelf());
            EXPECT_EQ(a->parent(), nullptr) << "separate entities";
        }
    }
}

TEST_F(Arrows, TheLauncherFiresEveryIntervalUpToItsCap) {
    load(launchers("", R"(, "maxFlechasActivas": 0)"));
    std::vector<double> shots;
    int last = 0;
    for (int i = 0; i < 60 * 12; ++i) {
        frames(1);
        // No arrow is stopped in these 12 seconds, so a change in the count can only be a shot.
        if (launcher().flechasActivas != last) {
            last = launcher().flechasActivas;
            shots.push_back(now());
        }
        ASSERT_EQ(flying(launcher().flechasPool), launcher().flechasActivas);
    }
    // Two seconds apart, four at most in the air.
    ASSERT_EQ(shots.size(), 4u);
    // Shots are due at 2, 4, 6 and 8 s. The tolerance is a little more than one frame of 1/60 s.
    for (size_t i = 0; i < shots.size(); ++i)
        EXPECT_NEAR(shots[i], 2.0 * static_cast<double>(i + 1), 0.02);
    // One stopped: the next shot leaves in the very next frame.
    stopOne(launcher().flechasPool);
    // The count falls within the call itself, with no frame in between. The last shot was at about
    // 8 s and it is now 12 s, so the interval is long over and the free place is filled at once.
    EXPECT_EQ(launcher().flechasActivas, 3);
    frames(1);
    EXPECT_EQ(launcher().flechasActivas, 4);
    EXPECT_NEAR(launcher().tiempoUltimaGeneracion, now(), 1e-4);
}

TEST_F(Arrows, AFiredArrowLeavesFromTheSpawnPointAlongItsUpAxis) {
    load(launchers("", R"(, "maxFlechasActivas": 0)"));
    // The template's own resting state is what every shot starts from.
    at("Templates/Flecha").getComponent<td::Rigidbody>()->setAngularVelocity({0, 3, 0});
    // Just past the first shot, which is due at 2 s.
    seconds(2.01);
    td::Entity* a = launcher().flechasPool[0].get();
    ASSERT_TRUE(a->activeSelf());
    EXPECT_LT(td::distance(a->transform().position(), {3, 1, 2}), 1e-4f);
    td::Vec3 v = a->getComponent<td::Rigidbody>()->velocity();
    // The spawn point's turn of -90 degrees about z takes up, (0, 1, 0), to (1, 0, 0); times the
    // template's speed of 12 that gives (12, 0, 0).
    EXPECT_LT(td::distance(v, {12, 0, 0}), 1e-3f) << v.x << " " << v.y << " " << v.z;
    EXPECT_LT(td::distance(a->getComponent<td::Rigidbody>()->angularVelocity(), {0, 3, 0}), 1e-4f);
}

TEST_F(Arrows, AnArrowHurtsThePlayerOncePerFlightAndCanHurtAgainWhenReused) {
    // With a cap of 1 the next shot has to reuse the same arrow, so anything left over from the
    // first flight would show.
    load(launchers(R"(, "maxFlechasActivas": 1)", R"(, "maxFlechasActivas": 0)"));
    seconds(2.01);
    auto& flecha = *launcher().flechasPool[0]->getComponent<ArrowMovement>();
    flecha.onCollisionEnter(contact("Player"));
    flecha.onCollisionEnter(contact("Player")); // a second contact of the same step
    // Health starts at 3, so 2 means the second contact was ignored. The count of 0 below likewise
    // shows that the arrow was given back once, not twice.
    EXPECT_EQ(hp().currentHealth, 2);
    EXPECT_FALSE(flecha.entity().activeSelf());
    EXPECT_EQ(launcher().flechasActivas, 0);
    seconds(2.0);
    ASSERT_TRUE(flecha.entity().activeSelf()) << "the same arrow, fired again";
    flecha.onCollisionEnter(contact("Player"));
    EXPECT_EQ(hp().currentHealth, 1);
}

TEST_F(Arrows, AnArrowStopsOnAnythingAndHurtsOnlyThePlayer) {
    struct Case {
        const char* what;
        bool nullCollider;
    };
    // The last row passes a default Collision, to cover a contact without a collider.
    const Case cases[] = {{"Crate", false}, {"Dummy", false}, {"Axe", false}, {"", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh world for each row, so health starts at 3 and no arrow is in flight.
        ArrowWorld aw;
        aw.load(launchers(R"(, "maxFlechasActivas": 1)", R"(, "maxFlechasActivas": 0)"));
        aw.seconds(2.01);
        auto& flecha = *aw.launcher().flechasPool[0]->getComponent<ArrowMovement>();
        flecha.onCollisionEnter(c.nullCollider ? td::Collision{} : aw.contact(c.what));
        EXPECT_FALSE(flecha.entity().activeSelf());
        EXPECT_EQ(aw.hp().currentHealth, 3);
        EXPECT_EQ(aw.launcher().flechasActivas, 0);
    }
}

TEST_F(Arrows, TheTenthFlightStillCountsOnce) {
    load(launchers(R"(, "maxFlechasActivas": 1, "generacionIntervalo": 0.1)",
                   R"(, "maxFlechasActivas": 0)"));
    // Remembers the arrow of the first flight, so that each later one can be shown to use the same
    // entity.
    td::EntityRef only;
    for (int flight = 0; flight < 10; ++flight) {
        while (launcher().flechasActivas == 0)
            frames(1);
        if (!only)
            only = launcher().flechasPool[0];
        ASSERT_EQ(launcher().flechasPool[0], only);
        EXPECT_EQ(launcher().flechasActivas, 1);
        stopOne(launcher().flechasPool);
        EXPECT_EQ(launcher().flechasActivas, 0) << "flight " << flight;
    }
    // One listener after ten flights. If every shot added its own, a single hit would lower the
    // count several times.
    EXPECT_EQ(only->getComponent<ArrowMovement>()->OnFlechaDestroyed.size(), 1u);
}

TEST_F(Arrows, TheArcherHoldsAfterAnyStoppedArrow) {
    load(launchers(R"(, "maxFlechasActivas": 0)", ""));
    // The archer's first shot leaves when the clock has passed both its hold and its interval.
    std::vector<double> shots;
    int last = 0;
    bool stopped = false;
    for (int i = 0; i < 60 * 14; ++i) {
        frames(1);
        if (took("Archer", "attack"))
            shots.push_back(now());
        // The count may rise only in a frame whose attack trigger was just recorded, so arrow and
        // animation start together.
        if (archer().flechasActivas > last) {
            EXPECT_NEAR(shots.back(), now(), 1e-9);
        }
        last = archer().flechasActivas;
        // The first arrow hits a wall one second after it left.
        if (!stopped && !shots.empty() && now() >= shots[0] + 1) {
            stopOne(archer().flechasPool);
            stopped = true;
        }
    }
    ASSERT_GE(shots.size(), 2u);
    EXPECT_NEAR(shots[0], 5.0, 0.02);
    // Traced through: the first shot at 5 s, the hit at 6 s, then the hold of 5 s gives 11 s. The
    // interval alone would have allowed a shot at 7 s.
    EXPECT_NEAR(shots[1], 11.0, 0.02) << "five seconds after the hit, not two after the shot";
}

TEST_F(Arrows, NoArrowsMeansNothingIsEverFired) {
    // With all waiting times at 0 the clocks would allow a shot in every frame, so the cap alone
    // holds them back.
    load(launchers(R"(, "maxFlechasActivas": 0, "generacionIntervalo": 0)",
                   R"(, "maxFlechasActivas": 0, "generacionIntervalo": 0, "tiempoDeDisparo": 0)"));
    for (int i = 0; i < 120; ++i) {
        frames(1);
        ASSERT_FALSE(took("Archer", "attack"));
    }
    EXPECT_TRUE(launcher().flechasPool.empty());
    EXPECT_TRUE(archer().flechasPool.empty());
    EXPECT_EQ(launcher().flechasActivas, 0);
    EXPECT_EQ(errors(), 0);
}

TEST_F(Arrows, ALauncherStartingLateFiresInItsFirstFrame) {
    load(launchers("", "") + "");
    at("Launcher").setActive(false);
    at("Archer").setActive(false);
    // Longer than the launcher's 2 s and the archer's 5 s. The waits are measured on the scene's
    // clock, not from the moment of activation, so both are over when the entities wake.
    seconds(7);
    at("Launcher").setActive(true);
    at("Archer").setActive(true);
    frames(1);
    EXPECT_EQ(launcher().flechasActivas, 1);
    EXPECT_EQ(archer().flechasActivas, 1);
}

TEST_F(Arrows, ArrowsGoWithTheirLauncher) {
    load(launchers("", ""));
    frames(1);
    // Counted after the first frame, so the pooled arrows are included.
    size_t withLaunchers = w.liveEntityCount();
    seconds(5.1); // some arrows in flight, some pooled
    // Copied before the launchers are destroyed, because the pools belong to their components.
    std::vector<td::EntityRef> all(launcher().flechasPool);
    all.insert(all.end(), archer().flechasPool.begin(), archer().flechasPool.end());
    w.destroy(at("Launcher"));
    w.destroy(at("Archer"));
    frames(1);
    for (auto& a : all)
        EXPECT_FALSE(a);
    // The two launchers and four arrows of each: 2 + 8 = 10.
    EXPECT_EQ(w.liveEntityCount(), withLaunchers - 10);
    EXPECT_EQ(errors(), 0);
}

TEST_F(Arrows, MissingReferencesAreReportedAndNothingFires) {
    load(scene(R"({"name": "Launcher", "components": [{"type": "Arrow"}]},
                  {"name": "Archer", "components": [{"type": "EnemyShooting"}]})"));
    seconds(3);
    EXPECT_EQ(launcher().flechasActivas, 0);
    EXPECT_EQ(archer().flechasActivas, 0);
    EXPECT_TRUE(log.contains("Arrow on 'Launcher': 'flechaPrefab' is not set"));
    EXPECT_TRUE(log.contains("EnemyShooting on 'Archer': 'spawnPoint' is not set"));
}
