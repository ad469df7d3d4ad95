/*
 * Checks two kinds of moving blade: one swings about z, holds and swings back, the other slides
 * between the heights of two markers while it spins. The motion tests let a set time pass and
 * compare the pose with values worked out from duration, or from distance and speed. Angles are
 * read back in [0, 360), so the swing is compared through angleGap, for which 359.9 and 0.1 are
 * close. Table rows that need a scene get a world of their own, so clock and pose start afresh.
 */
#include <cmath>

#include "EnemyWorld.h"
#include "Scripts/Traps/Axe.h"
#include "Scripts/Traps/AxeVertical.h"

using namespace enemytest;

namespace {

using Axes = Fixture<>;

float zAngle(EnemyWorld& ew, std::string_view path) {
    return ew.at(path).transform().eulerAngles().z;
}

/// Distance between two angles in degrees, the short way.
float angleGap(float a, float b) {
    // The raw gap is brought below 360 and then taken the shorter way: 350 and 10 give 340, and so
    // 20.
    float d = std::fmod(std::fabs(a - b), 360.0f);
    return std::min(d, 360.0f - d);
}

} // namespace

TEST(AxeShortWay, TurnsTheShorterWayRound) {
    struct Case {
        float a, b, t, expected;
    };
    // The rows fix three rules. t is clamped, so 2 gives the end and -1 the start. The result
    // isn't wrapped: from 0 to 270 it ends at -90, and from 350 to 440 it passes 395. An exact
    // half turn, 0 to 180, goes the positive way.
    const Case cases[] = {
        {0, 90, 0.5f, 45},  {0, 90, 1, 90},      {0, 90, 2, 90},     {0, 90, -1, 0},
        {0, 270, 1, -90},   {0, 270, 0.5f, -45}, {350, 440, 1, 440}, {350, 440, 0.5f, 395},
        {440, 350, 1, 350}, {90, 0, 0.5f, 45},   {0, 180, 1, 180},   {0, -90, 1, -90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " to " << c.b << " at " << c.t);
        EXPECT_NEAR(Axe::shortWay(c.a, c.b, c.t), c.expected, 1e-3);
    }
}

TEST_F(Axes, ASwingingAxeGoesOutHoldsAndComesBack) {
    struct Case {
        const char* name;
        float startZ, angle;
        float half, far; // z angle half way out, and at the far end, read back in [0, 360)
    };
    // Read back in [0, 360): 350 + 45 = 395 shows as 35 and 350 + 90 = 440 as 80. A target of 270
    // is reached by way of -45, which shows as 315.
    const Case cases[] = {
        {"defaults", 0, 90, 45, 90},
        {"270 is -90 the short way", 0, 270, 315, 270},
        {"through zero", 350, 90, 35, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnemyWorld ew;
        ew.load(scene(R"({"name": "Blade", "rotation": [10, 20, )" + std::to_string(c.startZ) +
                      R"(], "components": [{"type": "Axe", "targetRotationAngle": )" +
                      std::to_string(c.angle) + "}]}"));
        // The checks fall at 1 s (half way out), 2.05 s (just arrived), 3.95 s (just before the
        // hold ends) and 6.05 s (just back), so each phase of 2 s is tested close to its ends.
        ew.seconds(1.0);
        EXPECT_LT(angleGap(zAngle(ew, "Blade"), c.half), 1.0f);
        ew.seconds(1.05);
        EXPECT_LT(angleGap(zAngle(ew, "Blade"), c.far), 0.01f) << "at the far end after 2 s";
        ew.seconds(1.9);
        EXPECT_LT(angleGap(zAngle(ew, "Blade"), c.far), 0.01f) << "held for 2 s";
        // The flag covers the hold too, not just the time in motion.
        EXPECT_TRUE(ew.get<Axe>("Blade").isRotating);
        ew.seconds(2.1);
        EXPECT_LT(angleGap(zAngle(ew, "Blade"), c.startZ), 0.01f) << "back after 2 more";
        // The x and y angles are passed through untouched.
        td::Vec3 e = ew.at("Blade").transform().eulerAngles();
        EXPECT_NEAR(e.x, 10, 0.05);
        EXPECT_NEAR(e.y, 20, 0.05);
    }
}

TEST_F(Axes, TheNextSwingStartsInTheFrameAfterTheReturn) {
    load(scene(R"({"name": "Blade", "components": [{"type": "Axe", "rotationDuration": 0.5,
                   "delayBetweenRotations": 0.5}]})"));
    auto& axe = get<Axe>("Blade");
    int idleFrames = 0;
    for (int i = 0; i < 60 * 6; ++i) {
        frames(1);
        // A cycle takes 0.5 s out, 0.5 s of hold and 0.5 s back, so 6 s hold four of them. At one
        // idle frame between cycles, the limit of 5 leaves one to spare.
        idleFrames += !axe.isRotating;
    }
    EXPECT_GT(idleFrames, 0);
    EXPECT_LE(idleFrames, 5) << "never more than one frame between cycles";
}

TEST_F(Axes, AZeroDurationSnapsInsteadOfDividingByZero) {
    load(scene(R"({"name": "Blade", "components": [{"type": "Axe", "rotationDuration": 0,
                   "delayBetweenRotations": 1}]})"));
    // The hold of 1 s keeps the blade at the far end, so two frames are enough to see the snap.
    frames(2);
    EXPECT_NEAR(zAngle(*this, "Blade"), 90, 1e-3);
}

TEST_F(Axes, ASlidingAxeMovesOnlyItsHeightLegByLeg) {
    struct Case {
        const char* name;
        const char* end; // position of puntoFinal; puntoInicio is at (0, 1, 0)
        double leg;      // seconds per leg
        float rise;      // height change per second
    };
    // The leg's time comes from the full distance between the markers, though only the height is
    // used. At 2 units per second, 3 up and 4 across is 5 apart: 2.5 s, and a rise of 3 / 2.5 =
    // 1.2 per second.
    const Case cases[] = {
        {"4 apart vertically", "[0, 5, 0]", 2.0, 2.0f},
        {"3 up and 4 across", "[4, 4, 0]", 2.5, 1.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnemyWorld ew;
        ew.load(scene(std::string(R"({"name": "A", "position": [0, 1, 0]},
                       {"name": "B", "position": )") +
                      c.end + R"(},
                       {"name": "Blade", "position": [7, 9, -2], "components": [
                         {"type": "AxeVertical", "puntoInicio": "A", "puntoFinal": "B"}]})"));
        ew.frames(1);
        float y0 = ew.pos("Blade").y;
        EXPECT_EQ(y0, 1) << "starts at the first marker's height";
        ew.seconds(0.5);
        EXPECT_NEAR(ew.pos("Blade").y - y0, c.rise * 0.5f, 0.02f);
        // Compared exactly, as x and z must keep the values from the scene.
        EXPECT_EQ(ew.pos("Blade").x, 7);
        EXPECT_EQ(ew.pos("Blade").z, -2);
        ew.seconds(c.leg - 0.5);
        // 1 + 2 * 2 = 5 for the first row and 1 + 1.2 * 2.5 = 4 for the second.
        float top = 1 + c.rise * static_cast<float>(c.leg);
        EXPECT_NEAR(ew.pos("Blade").y, top, 0.05f) << "the end of the first leg";
        ew.seconds(c.leg / 2);
        EXPECT_NEAR(ew.pos("Blade").y, (top + 1) / 2, 0.05f) << "half way back";
        EXPECT_EQ(ew.errors(), 0);
    }
}

TEST_F(Axes, SlidingAxesSpinWithTheClock) {
    load(scene(R"({"name": "A"}, {"name": "B", "position": [0, 4, 0]},
                  {"name": "Blade1", "components": [
                    {"type": "AxeVertical", "puntoInicio": "A", "puntoFinal": "B"}]},
                  {"name": "Blade2", "position": [3, 0, 0], "components": [
                    {"type": "AxeVertical", "puntoInicio": "A", "puntoFinal": "B",
                     "velocidadMover": 5}]})"));
    seconds(1.5);
    // The spin is 90 degrees per second of the scene's clock, so 135 at 1.5 s. Both blades must
    // match although the second slides faster.
    td::Quat expected = td::Quat::euler(90, static_cast<float>(std::fmod(now() * 90, 360.0)), 90);
    EXPECT_LT(td::angleBetween(at("Blade1").transform().rotation(), expected), 0.1f);
    EXPECT_LT(td::angleBetween(at("Blade2").transform().rotation(), expected), 0.1f);
}

TEST_F(Axes, CoincidingMarkersLeaveTheBladeSpinningInPlace) {
    load(scene(R"({"name": "A", "position": [0, 2, 0]}, {"name": "B", "position": [0, 2, 0]},
                  {"name": "Blade", "position": [1, 0, 1], "components": [
                    {"type": "AxeVertical", "puntoInicio": "A", "puntoFinal": "B"}]})"));
    seconds(3);
    // The blade still takes the markers' height of 2 and keeps its own x and z. A distance of zero
    // must not reach the pose as NaN.
    EXPECT_EQ(pos("Blade"), td::Vec3(1, 2, 1));
    EXPECT_FALSE(std::isnan(at("Blade").transform().rotation().w));
    EXPECT_EQ(errors(), 1) << "one line at start, no spam";
}
