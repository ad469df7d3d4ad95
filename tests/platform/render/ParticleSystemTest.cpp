/*
 * Runs particle effects in worlds without a renderer and checks how many particles are alive,
 * where they are and when an effect counts as playing. Most tests use ParticleWorld, set fields on
 * its one ParticleSystem, call play() and then move time with frame() or seconds(). The order
 * matters, because play() by itself creates no particles; they appear when a frame runs. Expected
 * counts come from rate, lifetime and elapsed time, with a small tolerance for particles born or
 * dying on a step boundary.
 */
#include <gtest/gtest.h>

#include "RenderFixture.h"

using namespace td;

namespace {

constexpr double kStep = 1.0 / 60;

/// A world with the particle simulator and no renderer, as in a --no-render run.
struct ParticleWorld {
    // Members are initialised in the order they are declared, and the references below are made
    // from w or from e, so w has to stay first.
    World w;
    ParticleSimulator& sim = w.addService(std::make_unique<ParticleSimulator>());
    Entity& e = w.createEntity("Effect");
    ParticleSystem& ps = e.addComponent<ParticleSystem>();
    ParticleWorld() {
        // Nothing is emitted until a test asks for it, and the cap is high enough not to limit
        // tests that leave it alone.
        ps.rate = 0;
        ps.lifetime = 1;
        ps.maxParticles = 1000;
    }
    void seconds(double s) { w.advance(s, kStep); }
};

} // namespace

TEST(ParticleSystem, SteadyRateSettlesAtRateTimesLifetime) {
    struct Case {
        float rate, lifetime;
    } cases[] = {{20, 0.5f}, {60, 1.0f}, {5, 2.0f}};
    for (const Case& c : cases) {
        ParticleWorld pw;
        pw.ps.rate = c.rate;
        pw.ps.lifetime = c.lifetime;
        pw.ps.play();
        // After half a lifetime nothing has died yet, so the count is rate times elapsed time: 20
        // per second for 0.25 s gives 5.
        pw.seconds(0.5 * c.lifetime);
        EXPECT_NEAR(pw.ps.liveCount(), c.rate * c.lifetime * 0.5f, 1.5f)
            << "half way to steady, rate " << c.rate;
        // Now 2.5 lifetimes have passed and deaths balance births, so the count stays at rate
        // times lifetime: 20 * 0.5 = 10.
        pw.seconds(2.0 * c.lifetime);
        EXPECT_NEAR(pw.ps.liveCount(), c.rate * c.lifetime, 1.5f) << "steady, rate " << c.rate;
        EXPECT_EQ(pw.sim.liveCount(), pw.ps.liveCount());
    }
}

TEST(ParticleSystem, BurstComesOutAtOnceAndDiesAfterItsLifetime) {
    ParticleWorld pw;
    pw.ps.burst = 30;
    pw.ps.lifetime = 0.5f;
    pw.ps.play();
    EXPECT_EQ(pw.ps.liveCount(), 0) << "particles appear in the frame's animate phase";
    pw.w.frame(kStep);
    EXPECT_EQ(pw.ps.liveCount(), 30);
    // With the frame above, the burst is about 0.42 s old here, short of its 0.5 s lifetime. The
    // next 0.2 s takes it past that.
    pw.seconds(0.4);
    EXPECT_EQ(pw.ps.liveCount(), 30);
    pw.seconds(0.2);
    EXPECT_EQ(pw.ps.liveCount(), 0);
    // Playing while already playing does not burst again; emit() always adds.
    pw.ps.play();
    pw.w.frame(kStep);
    EXPECT_EQ(pw.ps.liveCount(), 0);
    pw.ps.emit(7);
    pw.w.frame(kStep);
    EXPECT_EQ(pw.ps.liveCount(), 7);
}

TEST(ParticleSystem, StopEndsEmissionAndLetsLiveParticlesFade) {
    ParticleWorld pw;
    pw.ps.rate = 30;
    pw.ps.play();
    // Longer than the 1 s lifetime, so about 30 particles are alive and the system is steady
    // before it is stopped.
    pw.seconds(1.5);
    int before = pw.ps.liveCount();
    EXPECT_GT(before, 20);
    pw.ps.stop();
    EXPECT_FALSE(pw.ps.isPlaying());
    pw.w.frame(kStep);
    EXPECT_LE(pw.ps.liveCount(), before) << "nothing new after stop";
    EXPECT_GT(pw.ps.liveCount(), 0) << "live particles stay until they die";
    // Slightly more than one lifetime, so even a particle born in the last frame before stop() has
    // died.
    pw.seconds(1.05);
    EXPECT_EQ(pw.ps.liveCount(), 0);
}

TEST(ParticleSystem, NonLoopingEffectStopsAfterItsDuration) {
    ParticleWorld pw;
    pw.ps.rate = 40;
    pw.ps.loop = false;
    pw.ps.duration = 0.5f;
    pw.ps.lifetime = 3;
    pw.ps.play();
    // The two steps end on either side of the 0.5 s duration, at 0.45 s and 0.55 s.
    pw.seconds(0.45);
    EXPECT_TRUE(pw.ps.isPlaying());
    pw.seconds(0.1);
    EXPECT_FALSE(pw.ps.isPlaying());
    // With a lifetime of 3 s nothing dies during the test, so the live count is also the total
    // emitted: 40 * 0.5 = 20. Any emission after the end would raise it in the last second.
    int emitted = pw.ps.liveCount();
    EXPECT_NEAR(emitted, 20, 2);
    pw.seconds(1);
    EXPECT_EQ(pw.ps.liveCount(), emitted);
}

TEST(ParticleSystem, CapsAtMaxParticlesAndThinsOutAtLowQuality) {
    ParticleWorld pw;
    pw.ps.rate = 500;
    pw.ps.maxParticles = 50;
    pw.ps.play();
    // Without the cap, 500 per second living 1 s would bring the count near 500, so 50 shows that
    // maxParticles is the limit.
    pw.seconds(1);
    EXPECT_EQ(pw.ps.liveCount(), 50);

    ParticleWorld high, low;
    for (ParticleWorld* p : {&high, &low}) {
        p->ps.rate = 40;
        p->ps.play();
    }
    // Only this world is turned down, and before any time passes, so the two runs differ in
    // nothing but quality from their first particle on.
    low.w.platform().qualityLevel = 0;
    high.seconds(2);
    low.seconds(2);
    EXPECT_NEAR(high.ps.liveCount(), 40, 2);
    EXPECT_LT(low.ps.liveCount(), high.ps.liveCount() / 2);
    EXPECT_GT(low.ps.liveCount(), 0);
}

TEST(ParticleSystem, PausedGameFreezesParticles) {
    ParticleWorld pw;
    pw.ps.rate = 30;
    // Fast particles make a leak in the pause obvious: 2 s of running time would move one 6 units,
    // and with a 1 s lifetime would also have replaced all of them.
    pw.ps.speed = 3;
    pw.ps.play();
    pw.seconds(0.5);
    pw.w.setTimeScale(0);
    int n = pw.ps.liveCount();
    Vec3 p = pw.ps.particles()[0].position;
    pw.seconds(2);
    EXPECT_EQ(pw.ps.liveCount(), n);
    EXPECT_EQ(pw.ps.particles()[0].position, p);
}

TEST(ParticleSystem, DeactivatingClearsAndPlayOnAwakeRestartsOnActivation) {
    ParticleWorld pw;
    pw.ps.playOnAwake = true;
    pw.ps.rate = 30;
    // The entity was already active when playOnAwake was set, so it is switched off and on again
    // to give the system an activation to react to.
    pw.e.setActive(false);
    pw.e.setActive(true);
    EXPECT_TRUE(pw.ps.isPlaying());
    pw.seconds(0.5);
    EXPECT_GT(pw.ps.liveCount(), 10);
    pw.e.setActive(false);
    EXPECT_EQ(pw.ps.liveCount(), 0);
    EXPECT_FALSE(pw.ps.isPlaying());
    pw.seconds(0.5);
    EXPECT_EQ(pw.sim.liveCount(), 0);
    EXPECT_TRUE(pw.sim.systems().empty());
}

TEST(ParticleSystem, ParticlesLeaveAlongTheEntityUpAxisAndFallWithGravity) {
    ParticleWorld pw;
    pw.e.transform().setPosition({5, 0, 0});
    pw.e.transform().setEulerAngles({90, 0, 0}); // up turns to +z
    // No spread sends every particle exactly along the up axis, so x and y can be checked tightly.
    pw.ps.spread = 0;
    pw.ps.speed = 4;
    pw.ps.burst = 5;
    pw.ps.play();
    pw.seconds(0.5);
    ASSERT_EQ(pw.ps.liveCount(), 5);
    for (auto& p : pw.ps.particles()) {
        EXPECT_NEAR(p.position.x, 5, 1e-3);
        // The burst appears during the first frame, so its particles may have moved for one frame
        // less than the half second: 2 - 0.067 = 1.933. The tolerance also covers the full 2.
        EXPECT_NEAR(p.position.z, 4 * 0.5f - 4 / 60.0f, 0.1f) << "moved along +z";
        EXPECT_NEAR(p.position.y, 0, 1e-3);
    }
    ParticleWorld fall;
    fall.ps.speed = 0;
    fall.ps.gravity = 10;
    fall.ps.burst = 1;
    fall.ps.play();
    fall.seconds(0.5);
    ASSERT_EQ(fall.ps.liveCount(), 1);
    // Free fall for 0.5 s at 10 gives a drop of 1.25 and a speed of 5. The bounds are looser
    // because of the late first frame and the stepwise integration.
    EXPECT_LT(fall.ps.particles()[0].position.y, -0.8f);
    EXPECT_LT(fall.ps.particles()[0].velocity.y, -4.5f);
}

TEST(ParticleSystem, SameSceneGivesTheSameParticles) {
    // Each run builds its world from nothing, and the results are compared exactly. Spread, radius
    // and speed variation are all non-zero, so random values that differed from one world to the
    // next would show as different positions.
    auto run = [] {
        World w;
        // The scene text names its component as a string, so the types must be registered before
        // loading. ParticleWorld needs no such step because it adds the component directly.
        td::render::registerTypes(w.types());
        w.addService(std::make_unique<ParticleSimulator>());
        w.loadSceneFromText(
            R"({"entities": [{"name": "Fx", "components": [{"type": "ParticleSystem",
            "playOnAwake": true, "rate": 25, "spread": 60, "radius": 0.5, "speedVariation": 0.5}]}]})",
            "S");
        w.advance(1.0, kStep);
        std::vector<Vec3> out;
        for (auto& p : w.findObjectOfType<ParticleSystem>()->particles())
            out.push_back(p.position);
        return out;
    };
    std::vector<Vec3> a = run(), b = run();
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b);
}

TEST(ParticleSystem, CopiesFromPreparedOrRecycledMemoryHaveRoomForTheirParticles) {
    ParticleWorld pw;
    pw.e.setActive(false);
    pw.ps.maxParticles = 300;
    pw.ps.burst = 300;
    pw.w.prepareCopy(pw.e);
    Entity& a = pw.w.instantiate(pw.e);
    // Checked before the copy is activated or played, so the room cannot have come from emitting
    // particles.
    EXPECT_GE(a.getComponent<ParticleSystem>()->particles().capacity(), 300u) << "prepared";
    // Played, then destroyed: its buffer goes to the next copy.
    a.setActive(true);
    a.getComponent<ParticleSystem>()->play();
    pw.seconds(0.1);
    EXPECT_GT(a.getComponent<ParticleSystem>()->liveCount(), 0);
    pw.w.destroy(a);
    pw.seconds(kStep);
    pw.w.prepareCopy(pw.e);
    Entity& b = pw.w.instantiate(pw.e);
    const ParticleSystem& again = *b.getComponent<ParticleSystem>();
    EXPECT_GE(again.particles().capacity(), 300u) << "recycled";
    // A recycled buffer may keep its capacity but must not bring back the old particles.
    EXPECT_EQ(again.liveCount(), 0);
}

TEST(ParticleSystem, AWorldThatDrawsNothingPlaysAndStopsEffectsOnTimeWithoutParticles) {
    struct Case {
        const char* what;
        bool loop;
        float duration;
        int burst;
        float rate;
    } cases[] = {
        {"one-off burst", false, 0.5f, 20, 0},
        {"one-off stream", false, 1.25f, 0, 30},
        {"looping stream", true, 0.4f, 5, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParticleWorld drawn, bare;
        bare.w.setDrawsFrames(false);
        for (ParticleWorld* pw : {&drawn, &bare}) {
            pw->ps.loop = c.loop;
            pw->ps.duration = c.duration;
            pw->ps.burst = c.burst;
            pw->ps.rate = c.rate;
            pw->ps.play();
        }
        // 180 frames are 3 s. The longest one-off lasts 1.25 s, or 75 frames, so by frame 100 both
        // one-offs have ended and play() starts them again, while the looping case is still
        // playing.
        for (int frame = 0; frame < 180; ++frame) {
            if (frame == 100)
                for (ParticleWorld* pw : {&drawn, &bare})
                    pw->ps.play(); // again, after a one-off has ended
            drawn.w.frame(kStep);
            bare.w.frame(kStep);
            // Comparing every frame catches an effect that ends even one frame early or late in
            // the world that draws nothing. Game logic that waits for isPlaying() would otherwise
            // run differently there.
            ASSERT_EQ(bare.ps.isPlaying(), drawn.ps.isPlaying()) << "frame " << frame;
            ASSERT_EQ(bare.ps.liveCount(), 0);
        }
    }
}
