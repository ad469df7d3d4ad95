/*
 * Checks camera shake from the bottom up: the noise, the preset parser and its fade envelope, then
 * whole shakes inside a World. The World tests put a CameraShaker on an entity, start a shake by
 * direct call, reflected method or preset name, step time in fixed slices, and then read the
 * transform or a receiver. The fixture gives each test its own world and log capture. Many limits
 * in the assertions follow from the amplitudes and fades set in preset(), so changing those values
 * changes what the tests prove.
 */
#include <gtest/gtest.h>

#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/shake/CameraShaker.h"
#include "platform/shake/Module.h"
#include "platform/shake/Noise.h"
#include "platform/shake/ShakeReceiver.h"
#include "platform/shake/ShakeSystem.h"
#include "support/Headless.h"

using namespace td;

namespace {

// A power of two, so frame times add up without rounding: 24 steps are exactly 0.375 s. Tests that
// count frames rely on this to stop just short of a shake's end.
constexpr double kStep = 1.0 / 64.0;

/// What a game component holding a shaker and a preset looks like in scene data.
struct HurtFeedback : Component {
    Ref<CameraShaker> shaker;
    ShakePresetRef preset;
    void Hit() { shaker->shakeOnce(preset); }
    // Scene text and callMethod find members by these strings, so renaming one breaks the tests at
    // run time, not at compile time.
    static void reflect(TypeBuilder<HurtFeedback>& t) {
        t.field("shaker", &HurtFeedback::shaker).field("preset", &HurtFeedback::preset);
        t.method("Hit", &HurtFeedback::Hit);
    }
};

/// Takes offsets instead of being moved, as a virtual camera does.
struct Collector : Component, ShakeReceiver {
    Vec3 pos, rot;
    int calls = 0;
    // Offsets are summed, so pos and rot are running totals and not the current offset. The call
    // count shows whether a given frame delivered anything.
    void addShake(Vec3 p, Vec3 r) override {
        pos += p;
        rot += r;
        ++calls;
    }
};

ShakePreset preset(float duration) {
    ShakePreset p;
    p.duration = duration;
    p.position = {0.3f, 0.2f, 0.1f};
    p.rotation = {2, 3, 4};
    p.frequency = 20;
    p.fadeIn = 0.05f;
    p.fadeOut = 0.1f;
    return p;
}

struct ShakeFixture : ::testing::Test {
    World w;
    std::unique_ptr<LogCapture> logs;
    void SetUp() override {
        w.log().setEchoToStderr(false);
        logs = std::make_unique<LogCapture>(w.log());
        w.setAssetDir(TD_ASSET_DIR);
        shake::install(w, testsupport::headlessOptions());
        // Scene text names this type, so it has to be registered before a test loads a scene.
        w.types().add<HurtFeedback>("HurtFeedback");
    }
    // Lets go of the capture while the world whose log it was built on is still alive.
    void TearDown() override { logs.reset(); }
    void run(double seconds) { w.advance(seconds, kStep); }
};

/// Largest offsets from `base` seen while stepping, in the base's own axes.
struct Extent {
    Vec3 pos;
    float angle = 0;
    void see(const Transform& t, Vec3 basePos, Quat baseRot) {
        // Turns the offset from the parent's axes into the base's own. For a camera turned by 90
        // degrees, a sideways shake lies along another parent axis and would be held against the
        // wrong amplitude.
        Vec3 d = baseRot.inverse() * (t.localPosition() - basePos);
        // Each axis keeps its own maximum, so the three values may come from different frames.
        pos = {std::max(pos.x, std::fabs(d.x)), std::max(pos.y, std::fabs(d.y)),
               std::max(pos.z, std::fabs(d.z))};
        angle = std::max(angle, angleBetween(t.localRotation(), baseRot));
    }
};

} // namespace

TEST(Noise, StaysWithinOneAndIsSmooth) {
    float prev = perlinNoise(0.1f, 0.37f, 3.0f);
    float largest = 0;
    for (int i = 1; i < 5000; ++i) {
        float n = perlinNoise(0.1f + static_cast<float>(i) * 0.01f, 0.37f, 3.0f);
        EXPECT_LE(std::fabs(n), 1.0f);
        EXPECT_LT(std::fabs(n - prev), 0.1f) << "no jumps between nearby samples";
        largest = std::max(largest, std::fabs(n));
        prev = n;
    }
    // Without this, noise that is zero everywhere would pass both checks in the loop.
    EXPECT_GT(largest, 0.3f);
}

TEST(ShakePresetFormat, ReadsPresetsAndNamesWhatIsWrong) {
    std::string error;
    auto p = parseShakePreset(R"({"duration": 0.5, "position": [0.1, 0.2, 0], "rotation": 2,
                                  "frequency": 10, "fadeIn": 0.1, "fadeOut": 0.2})",
                              "p.json", error);
    ASSERT_NE(p, nullptr) << error;
    EXPECT_EQ(p->duration, 0.5f);
    EXPECT_EQ(p->position, (Vec3{0.1f, 0.2f, 0}));
    EXPECT_EQ(p->rotation, (Vec3{2, 2, 2}));
    EXPECT_EQ(p->frequency, 10);

    // The expected text is only a part of the message. Durations 0 and -1 fail differently: 0
    // passes as a number of 0 or more and is then refused for not being above 0.
    struct Case {
        const char* json;
        const char* expected;
    } bad[] = {
        {R"({"duration": 0.5,)", "p.json: malformed JSON"},
        {R"({"duration": 0})", "\"duration\" must be above 0"},
        {R"({"duration": -1})", "\"duration\" must be a number of 0 or more"},
        {R"({"duration": 1, "position": [1, 2]})", "\"position\" must be [x, y, z]"},
        {R"({"duration": 1, "rotation": [1, -2, 0]})", "\"rotation\" must be [x, y, z]"},
        {R"({"duration": 1, "amplitude": 2})", "unknown key 'amplitude'"},
        {R"([1, 2])", "a shake preset is an object"},
    };
    for (const Case& c : bad) {
        // Keeps the message of the previous case from satisfying this one.
        error.clear();
        EXPECT_EQ(parseShakePreset(c.json, "p.json", error), nullptr) << c.json;
        EXPECT_NE(error.find(c.expected), std::string::npos) << "got: " << error;
    }
}

TEST(ShakePresetFormat, EnvelopeFadesInAndOut) {
    ShakePreset p = preset(1);
    EXPECT_EQ(p.envelope(0), 0);
    // Halfway through the fade-in: 0.025 / 0.05 = 0.5.
    EXPECT_NEAR(p.envelope(0.025f), 0.5f, 1e-5f);
    EXPECT_EQ(p.envelope(0.5f), 1);
    // Halfway through the fade-out: 0.05 s remain of 0.1, which gives 0.5 again.
    EXPECT_NEAR(p.envelope(0.95f), 0.5f, 1e-4f);
    EXPECT_EQ(p.envelope(1), 0);
}

TEST_F(ShakeFixture, ShippedPresetsLoadFromSceneDataByName) {
    ASSERT_TRUE(w.loadSceneFromText(R"({"entities": [
        {"name": "Cam", "components": [{"type": "CameraShaker"}]},
        {"name": "Player", "components": [{"type": "HurtFeedback", "shaker": "Cam", "preset": "hurt"}]},
        {"name": "Bump", "components": [{"type": "HurtFeedback", "shaker": "Cam", "preset": "small"}]},
        {"name": "Inline", "components": [{"type": "HurtFeedback", "shaker": "Cam",
                                          "preset": {"duration": 0.1, "position": 1}}]}]})",
                                    "S"))
        << w.lastLoadError();
    auto* hurt = w.find("Player")->getComponent<HurtFeedback>();
    ASSERT_TRUE(hurt->preset);
    EXPECT_EQ(hurt->preset.name, "hurt");
    EXPECT_LT(hurt->preset.get()->duration, 0.6f) << "a hit shake is short";
    EXPECT_TRUE(w.find("Bump")->getComponent<HurtFeedback>()->preset);
    EXPECT_EQ(w.find("Inline")->getComponent<HurtFeedback>()->preset.get()->position, Vec3::one());

    callMethod(*hurt, "Hit", {});
    // No frame has run since the call, so a shake counts as running from the moment it is started.
    EXPECT_TRUE(w.find("Cam")->getComponent<CameraShaker>()->isShaking());

    // A preset that does not exist fails the load and says which field and file.
    EXPECT_FALSE(w.loadSceneFromText(R"({"entities": [
        {"name": "P", "components": [{"type": "HurtFeedback", "preset": "wobble"}]}]})",
                                     "T", -1, "t.json"));
    EXPECT_NE(w.lastLoadError().find("field 'preset'"), std::string::npos) << w.lastLoadError();
    EXPECT_NE(w.lastLoadError().find("shakes/wobble.json: cannot open shake preset 'wobble'"),
              std::string::npos)
        << w.lastLoadError();
}

TEST_F(ShakeFixture, AShakeStaysWithinItsAmplitudeAndReturnsExactlyToRest) {
    Entity& cam = w.createEntity("Cam");
    Vec3 basePos{1.5f, 2.25f, -3.1f};
    Quat baseRot = Quat::euler(20, 90, 0);
    cam.transform().setLocalPosition(basePos);
    cam.transform().setLocalRotation(baseRot);
    // Reads back what the transform really holds, because the final checks compare for exact
    // equality.
    basePos = cam.transform().localPosition();
    baseRot = cam.transform().localRotation();
    auto& shaker = cam.addComponent<CameraShaker>();
    ShakePreset p = preset(0.4f);
    shaker.shake(p);

    Extent seen;
    bool moved = false;
    for (int i = 0; i < 24; ++i) { // 0.375 s
        w.frame(kStep);
        seen.see(cam.transform(), basePos, baseRot);
        moved = moved || cam.transform().localPosition() != basePos;
    }
    EXPECT_TRUE(moved);
    EXPECT_TRUE(shaker.isShaking());
    EXPECT_LE(seen.pos.x, p.position.x + 1e-4f);
    EXPECT_LE(seen.pos.y, p.position.y + 1e-4f);
    EXPECT_LE(seen.pos.z, p.position.z + 1e-4f);
    EXPECT_GT(seen.pos.x, 0.02f) << "it really shakes";
    // Turns about three axes combine to at most the sum of their angles, here 2 + 3 + 4 = 9.
    EXPECT_LE(seen.angle, p.rotation.x + p.rotation.y + p.rotation.z);
    EXPECT_GT(seen.angle, 0.1f);

    // Six whole steps already bring the total to about 0.469 s, past the 0.4 s duration.
    run(0.1);
    EXPECT_FALSE(shaker.isShaking());
    // Adding an offset and subtracting it again can leave a rounding error in floats, so this
    // passes reliably only if the rest pose itself is put back.
    EXPECT_EQ(cam.transform().localPosition(), basePos) << "exactly, not nearly";
    EXPECT_EQ(cam.transform().localRotation(), baseRot);
}

TEST_F(ShakeFixture, ShakingOnTopOfAMovingCameraNeverBuildsUp) {
    struct Follow : Component {
        float x = 0;
        // Writes an absolute position each frame, so the shake has to sit on top of a base that
        // moves. Rotation is left alone, so any build-up there would remain visible at the end.
        void update() override {
            x += 0.1f;
            transform().setLocalPosition({x, 5, 0});
        }
    };
    Entity& cam = w.createEntity("Cam");
    auto& follow = cam.addComponent<Follow>();
    auto& shaker = cam.addComponent<CameraShaker>();
    ShakePreset p = preset(0.3f);
    shaker.shake(p);
    shaker.shake(p); // two at once add up
    for (int i = 0; i < 18; ++i) {
        w.frame(kStep);
        Vec3 d = cam.transform().localPosition() - Vec3{follow.x, 5, 0};
        // Two equal shakes can at worst line up, which doubles the limit: 2 * 0.3 = 0.6 on x.
        EXPECT_LE(std::fabs(d.x), 2 * p.position.x + 1e-4f);
        EXPECT_LE(std::fabs(d.y), 2 * p.position.y + 1e-4f);
    }
    run(0.2);
    EXPECT_EQ(cam.transform().localPosition(), (Vec3{follow.x, 5, 0}));
    EXPECT_EQ(cam.transform().localRotation(), Quat{});
}

TEST_F(ShakeFixture, OffsetsGoToAReceiverInsteadOfTheTransform) {
    Entity& vcam = w.createEntity("VCam");
    auto& rec = vcam.addComponent<Collector>();
    Entity& holder = w.createEntity("Holder");
    auto& shaker = holder.addComponent<CameraShaker>();
    shaker.target = &vcam;
    shaker.shake(preset(0.2f));
    run(0.1);
    EXPECT_GT(rec.calls, 0);
    EXPECT_NE(rec.pos, Vec3{});
    EXPECT_EQ(vcam.transform().localPosition(), Vec3{});
    EXPECT_EQ(holder.transform().localPosition(), Vec3{});
    run(0.2);
    // Taken after at least 0.28 s of a 0.2 s shake, so any later call would come from a finished
    // one.
    int calls = rec.calls;
    run(0.2);
    EXPECT_EQ(rec.calls, calls) << "nothing once it is over";
}

TEST_F(ShakeFixture, AReceiverAddedOrATargetChangedMidShakeIsFollowedAtOnce) {
    Entity& vcam = w.createEntity("VCam");
    Entity& other = w.createEntity("Other");
    Entity& holder = w.createEntity("Holder");
    auto& shaker = holder.addComponent<CameraShaker>();
    shaker.target = &vcam;
    shaker.shake(preset(1.0f));
    run(0.1);
    EXPECT_NE(vcam.transform().localPosition(), Vec3{}) << "no receiver yet: the target moves";

    // A receiver joins the target: it takes the offsets and the target is put back.
    auto& rec = vcam.addComponent<Collector>();
    // Exactly one frame, so a switch that came a frame late would fail, and so would a second
    // delivery in the same frame.
    w.frame(kStep);
    EXPECT_EQ(rec.calls, 1);
    EXPECT_EQ(vcam.transform().localPosition(), Vec3{});

    // Aimed at an entity without one, the shaker moves that entity instead.
    shaker.target = &other;
    w.frame(kStep);
    // The count stays at 1, which shows that the former target's receiver gets nothing more.
    EXPECT_EQ(rec.calls, 1);
    EXPECT_NE(other.transform().localPosition(), Vec3{});
}

TEST_F(ShakeFixture, PausedGameHoldsTheShakeAndStrengthZeroSilencesIt) {
    Entity& cam = w.createEntity("Cam");
    auto& shaker = cam.addComponent<CameraShaker>();
    shaker.shake(preset(0.3f));
    run(0.1);
    Vec3 held = cam.transform().localPosition();
    w.setTimeScale(0);
    // More than three times the shake's length, so it could not still be running afterwards if it
    // followed unscaled time.
    run(1.0);
    EXPECT_TRUE(shaker.isShaking());
    EXPECT_EQ(cam.transform().localPosition(), held);
    w.setTimeScale(1);
    run(0.3);
    EXPECT_FALSE(shaker.isShaking());

    shaker.strength = 0;
    shaker.shake(preset(0.3f));
    run(0.1);
    // Also depends on the first shake having left the camera at its starting position of zero.
    EXPECT_EQ(cam.transform().localPosition(), Vec3{});
}

TEST_F(ShakeFixture, DisablingTheShakerPutsTheCameraBack) {
    Entity& cam = w.createEntity("Cam");
    cam.transform().setLocalPosition({1, 2, 3});
    auto& shaker = cam.addComponent<CameraShaker>();
    shaker.shake(preset(1));
    run(0.2);
    // Stops the test if the camera has not moved, since the check for its return would then prove
    // nothing.
    ASSERT_NE(cam.transform().localPosition(), (Vec3{1, 2, 3}));
    shaker.setEnabled(false);
    // Checked without stepping a frame, so the pose must be restored inside setEnabled itself.
    // Disabling also ends the shake instead of pausing it.
    EXPECT_EQ(cam.transform().localPosition(), (Vec3{1, 2, 3}));
    EXPECT_FALSE(shaker.isShaking());
}

TEST_F(ShakeFixture, ShakeByNameFromSceneEvents) {
    Entity& cam = w.createEntity("Cam");
    auto& shaker = cam.addComponent<CameraShaker>();
    // An empty result means the call succeeded.
    EXPECT_EQ(callMethod(shaker, "Shake", std::string("small")), "");
    EXPECT_TRUE(shaker.isShaking());
    // The failure is looked for in the log, where it must name both the entity and the preset, so
    // that a wrong name in scene data can be traced.
    callMethod(shaker, "Shake", std::string("nope"));
    EXPECT_TRUE(logs->contains("CameraShaker on 'Cam': "));
    EXPECT_TRUE(logs->contains("cannot open shake preset 'nope'"));
}
