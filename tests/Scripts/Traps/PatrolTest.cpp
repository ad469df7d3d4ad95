/*
 * Drives a guard between two markers and checks its timing, its facing and its wait at each end.
 * Every test builds its scene through patrol(), with extra component fields where it needs them,
 * then advances time and reads the guard's position and its two state flags. Times add up across
 * one test, so each wait is checked just before or just after a change is due.
 */
#include "EnemyWorld.h"
#include "Scripts/Traps/EnemyMovementAndRotation.h"

using namespace enemytest;

namespace {

// The text in fields is spliced in after the last member of the component's object, so it must be
// empty or begin with a comma.
std::string patrol(const std::string& fields) {
    return scene(R"({"name": "A", "position": [0, 0, 0]}, {"name": "B", "position": [4, 0, 0]},
      {"name": "Guard", "rotation": [0, 45, 0], "components": [{"type": "Animator"},
        {"type": "EnemyMovementAndRotation", "puntoA": "A", "puntoB": "B")" +
                 fields + "}]}");
}

using Patrol = Fixture<>;

} // namespace

TEST_F(Patrol, TravelsWaitsAndFacesAtEachEnd) {
    load(patrol(""));
    auto& p = get<EnemyMovementAndRotation>("Guard");
    const td::Quat start = td::Quat::euler(0, 45, 0);
    // 4 s out, 2 s at B, 4 s back, 2 s at A.
    seconds(2);
    EXPECT_NEAR(pos("Guard").x, 2, 0.05);
    EXPECT_FALSE(p.enEspera);
    // Spinning at 30 degrees a second about its own up axis, from its start.
    EXPECT_NEAR(td::angleBetween(at("Guard").transform().rotation(), start), 60, 1.0);
    // 4.05 s in total, just past the arrival at 4 s.
    seconds(2.05);
    EXPECT_TRUE(p.enEspera);
    EXPECT_LT(td::distance(pos("Guard"), {4, 0, 0}), 0.01f);
    EXPECT_LT(td::angleBetween(at("Guard").transform().rotation(), td::Quat::euler(0, 180, 0)),
              0.01f);
    EXPECT_FALSE(get<td::Animator>("Guard").getBool("Spin"));
    EXPECT_TRUE(took("Guard", "Idle"));
    frames(1);
    EXPECT_TRUE(took("Guard", "Idle")) << "every waiting frame";
    seconds(2);
    EXPECT_FALSE(p.enEspera);
    EXPECT_TRUE(get<td::Animator>("Guard").getBool("Spin"));
    EXPECT_FALSE(p.enDireccionAB);
    // A little under 10 s in total, so the guard is still on its way back; the next 0.15 s carries
    // it past 10.
    seconds(3.9);
    EXPECT_FALSE(p.enEspera) << "four seconds back";
    seconds(0.15);
    EXPECT_TRUE(p.enEspera);
    EXPECT_LT(td::distance(pos("Guard"), {0, 0, 0}), 0.01f);
    EXPECT_LT(td::angleBetween(at("Guard").transform().rotation(), start), 0.01f);
    EXPECT_TRUE(p.enDireccionAB);
}

TEST_F(Patrol, ABigStepLandsExactlyOnTheMarker) {
    // One frame at this speed covers 500 / 60, about 8.3 units, while B is only 4 away, so the
    // step has to be cut short at the marker.
    load(patrol(R"(, "velocidadMovimiento": 500)"));
    frames(1);
    EXPECT_EQ(pos("Guard"), td::Vec3(4, 0, 0));
    EXPECT_TRUE(get<EnemyMovementAndRotation>("Guard").enEspera);
}

TEST_F(Patrol, AMovingMarkerIsFollowed) {
    load(patrol(""));
    seconds(1);
    // The guard is near x = 1 by now, so the moved marker is 3 units away. It gets there at about
    // 4 s and is still waiting when checked at 5 s.
    at("B").transform().setPosition({1, 0, 3});
    seconds(4);
    EXPECT_LT(td::distance(pos("Guard"), {1, 0, 3}), 0.01f);
}

TEST_F(Patrol, WithoutSpeedItSpinsInPlace) {
    load(patrol(R"(, "velocidadMovimiento": 0)"));
    // Placed between the markers, so that standing still cannot be mistaken for having arrived.
    at("Guard").transform().setPosition({2, 0, 0});
    seconds(3);
    EXPECT_EQ(pos("Guard"), td::Vec3(2, 0, 0));
    EXPECT_FALSE(get<EnemyMovementAndRotation>("Guard").enEspera);
}
