/*
 * Runs a ShowcaseDriver in a small world without a renderer and reads back the line, sky,
 * particles and entity scale it drives. DriverWorld registers the types and services, then loads a
 * scene whose numbers give the expected values in the tests. Each test builds a world of its own,
 * so frames stepped in one do not affect the other.
 */
#include <gtest/gtest.h>

#include "Scripts/ShowcaseDriver.h"
#include "platform/render/RenderFixture.h"
#include "platform/tween/Tween.h"

using namespace td;

namespace {

/// The driver's moving parts, without a renderer (as in a --no-render run).
struct DriverWorld {
    World w;
    ShowcaseDriver* driver = nullptr;
    DriverWorld() {
        // The scene text names its component types, so they are registered before it is loaded.
        td::render::registerTypes(w.types());
        w.types().add<ShowcaseDriver>("ShowcaseDriver");
        w.log().setEchoToStderr(false);
        w.addService(std::make_unique<ParticleSimulator>());
        w.addService(std::make_unique<Tweener>());
        bool ok = w.loadSceneFromText(R"({"entities": [
            {"name": "Env", "components": [{"type": "Environment"}]},
            {"name": "Laser", "components": [{"type": "LineRenderer", "positions": [[0, 0, 0], [1, 0, 0]]}]},
            {"name": "Fx", "components": [{"type": "ParticleSystem", "rate": 0, "lifetime": 5}]},
            {"name": "Coin", "position": [0, 2, 0], "scale": 2},
            {"name": "Driver", "components": [{"type": "ShowcaseDriver", "line": "Laser", "minWidth": 0.2,
              "maxWidth": 0.6, "pulseSeconds": 2, "skySpeed": 10, "spinners": ["Coin"], "spinSpeed": 90,
              "bobHeight": 0, "burster": "Fx", "burstSeconds": 1, "burstCount": 12, "popIn": ["Coin"],
              "popSeconds": 0.5}]}
        ]})",
                                      "S");
        EXPECT_TRUE(ok) << w.lastLoadError();
        driver = w.findObjectOfType<ShowcaseDriver>();
    }
};

} // namespace

TEST(ShowcaseDriver, PulsesTheLineTurnsTheSkyAndBursts) {
    DriverWorld dw;
    ASSERT_NE(dw.driver, nullptr);
    auto* line = dw.w.find("Laser")->getComponent<LineRenderer>();
    float lo = 1e9f, hi = -1e9f;
    // 150 frames of 1/60 s make 2.5 s, longer than one 2 s pulse, so the width passes both ends,
    // 0.2 and 0.6.
    for (int i = 0; i < 150; ++i) {
        dw.w.frame(1.0 / 60);
        EXPECT_EQ(line->startWidth, line->endWidth);
        lo = std::min(lo, line->startWidth);
        hi = std::max(hi, line->startWidth);
    }
    EXPECT_NEAR(lo, 0.2f, 0.01f);
    EXPECT_NEAR(hi, 0.6f, 0.01f);
    Environment* env = Environment::active(dw.w);
    ASSERT_NE(env, nullptr);
    EXPECT_NEAR(env->skyMaterial().getFloat("_Rotation"), 25, 0.5f)
        << "10 degrees a second for 2.5 s";
    // Bursts at 1 s and 2 s give 2 * 12 = 24; a rate of 0 adds none between them, and with a
    // lifetime of 5 s none has died yet.
    EXPECT_EQ(dw.w.find("Fx")->getComponent<ParticleSystem>()->liveCount(), 24)
        << "a burst every second";
    // The slider's operation changes the speed without a jump.
    ASSERT_EQ(callMethod(*dw.driver, "SetSkySpeed", Value(0.0f)), "");
    float held = env->skyMaterial().getFloat("_Rotation");
    // An angle worked out as speed times elapsed time would drop to 0 here, so the match needs a
    // turn that is added up as time passes.
    dw.w.advance(1.0);
    EXPECT_FLOAT_EQ(env->skyMaterial().getFloat("_Rotation"), held);
}

TEST(ShowcaseDriver, PopsEntitiesInWithATweenAndCyclesQuality) {
    DriverWorld dw;
    Transform& coin = dw.w.find("Coin")->transform();
    dw.w.frame(1.0 / 60);
    EXPECT_LT(coin.localScale().x, 0.5f) << "starts small";
    // Twice the 0.5 s popSeconds, so the tween is over.
    dw.w.advance(1.0);
    EXPECT_NEAR(coin.localScale().x, 2, 1e-4) << "grows back to its own scale";

    dw.w.platform().qualityLevel = 4;
    ASSERT_EQ(callMethod(*dw.driver, "CycleQuality", Value()), "");
    EXPECT_EQ(dw.w.platform().qualityLevel, 5);
    ASSERT_EQ(callMethod(*dw.driver, "CycleQuality", Value()), "");
    EXPECT_EQ(dw.w.platform().qualityLevel, 0) << "wraps to the first level";
}
