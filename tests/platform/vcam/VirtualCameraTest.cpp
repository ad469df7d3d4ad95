/*
 * Checks that a virtual camera copies the pose of its own entity, plus handheld noise and shake,
 * into a separate camera entity. `makeRig` builds the common scene: Follow places the rig in its
 * late update, and the virtual camera on the same rig writes the result to the camera. The fixture
 * tests step one world and compare camera with rig. The last test steps three equally seeded
 * worlds side by side, which differ in whether they draw or are heard, and compares their clocks,
 * offsets and camera poses.
 */
#include <gtest/gtest.h>

#include "platform/core/World.h"
#include "platform/shake/CameraShaker.h"
#include "platform/shake/Module.h"
#include "platform/shake/ShakeSystem.h"
#include "platform/vcam/Module.h"
#include "platform/vcam/VirtualCamera.h"
#include "platform/vcam/VirtualCameraSystem.h"
#include "support/Headless.h"

using namespace td;

namespace {

// A power of two, so the step is exact in binary and frame counts turn into times without
// rounding: 16 frames are 0.25 s.
constexpr double kStep = 1.0 / 64.0;

/// Stands in for the renderer's camera: the virtual camera only needs its entity.
struct Camera : Component {};

/// Places its entity every late update, as the run's follow camera does.
struct Follow : Component {
    // Tests move the rig by changing this field; a position set on the transform itself would be
    // overwritten at the next late update.
    Vec3 at{90, 5, 2};
    Vec3 euler{20, 90, 0};
    void lateUpdate() override {
        transform().setPosition(at);
        transform().setEulerAngles(euler);
    }
};

/// The main camera and a rig that follows the game, with the virtual camera on the rig writing
/// its pose into the camera.
Follow& makeRig(World& w, Entity*& cam, Entity*& rig, VirtualCamera*& vcam) {
    // The scene text in a later test creates this component by the name given here.
    w.types().add<Camera>("Camera");
    shake::install(w, testsupport::headlessOptions());
    vcam::install(w, testsupport::headlessOptions());
    cam = &w.createEntity("Main Camera");
    cam->addComponent<Camera>();
    rig = &w.createEntity("Rig");
    Follow& follow = rig->addComponent<Follow>();
    // Handheld noise is on unless a test turns it off, so tests that expect the plain pose set
    // `amplitudeGain` to 0 first.
    vcam = &rig->addComponent<VirtualCamera>();
    vcam->camera = cam;
    return follow;
}

struct VcamFixture : ::testing::Test {
    World w;
    std::unique_ptr<LogCapture> logs;
    Entity* cam = nullptr;
    Entity* rig = nullptr;
    VirtualCamera* vcam = nullptr;
    Follow* follow = nullptr;

    void SetUp() override {
        w.log().setEchoToStderr(false);
        logs = std::make_unique<LogCapture>(w.log());
        follow = &makeRig(w, cam, rig, vcam);
    }
    // Ends the capture while the world that owns the log still exists.
    void TearDown() override { logs.reset(); }
    void run(double seconds) { w.advance(seconds, kStep); }

    // The camera's displacement from the rig, turned back by the rig's rotation. The noise and
    // shake limits are per axis of the rig, and the rig is pitched 20 and yawed 90 degrees, so
    // world axes would mix them.
    Vec3 offsetInRigAxes() const {
        return rig->transform().rotation().inverse() *
               (cam->transform().position() - rig->transform().position());
    }
};

} // namespace

TEST_F(VcamFixture, WritesThePoseTheGameGaveItIntoTheCamera) {
    vcam->noise().amplitudeGain = 0;
    run(0.1);
    EXPECT_LT(distance(cam->transform().position(), Vec3{90, 5, 2}), 1e-4f);
    EXPECT_LT(angleBetween(cam->transform().rotation(), Quat::euler(20, 90, 0)), 1e-2f);
    follow->at = {120, 5, -1};
    // A single frame must do: the camera has to be written after Follow has moved the rig in its
    // late update, or it would trail by one frame.
    w.frame(kStep);
    EXPECT_LT(distance(cam->transform().position(), Vec3{120, 5, -1}), 1e-4f)
        << "the camera follows in the same frame";
}

TEST_F(VcamFixture, HandheldNoiseSwaysWithinItsAmplitudeAndFollowsTheGains) {
    Vec3 largest;
    float angle = 0;
    Vec3 first = cam->transform().position();
    bool moved = false;
    // 400 frames are 6.25 s, long enough for the sway to come well away from zero on x.
    for (int i = 0; i < 400; ++i) {
        w.frame(kStep);
        Vec3 d = offsetInRigAxes();
        largest = {std::max(largest.x, std::fabs(d.x)), std::max(largest.y, std::fabs(d.y)),
                   std::max(largest.z, std::fabs(d.z))};
        angle =
            std::max(angle, angleBetween(cam->transform().rotation(), rig->transform().rotation()));
        // The first frame only records its pose, and later frames are compared with that. The jump
        // from the camera's starting place to the rig therefore does not count as sway.
        moved = moved || (i > 0 && cam->transform().position() != first);
        if (i == 0)
            first = cam->transform().position();
    }
    const Vec3 amp = VirtualCamera::kHandheldPosition;
    const Vec3 rot = VirtualCamera::kHandheldRotation;
    EXPECT_TRUE(moved);
    EXPECT_LE(largest.x, amp.x + 1e-4f);
    EXPECT_LE(largest.y, amp.y + 1e-4f);
    EXPECT_LE(largest.z, amp.z + 1e-4f);
    EXPECT_GT(largest.x, amp.x * 0.2f) << "the sway is visible";
    // Turns about three axes combine to an angle no larger than their sum, so the sum is a valid
    // upper limit.
    EXPECT_LE(angle, rot.x + rot.y + rot.z);
    EXPECT_GT(angle, 0.05f);

    // Doubled at run time through the noise channel.
    vcam->noise().amplitudeGain = 2;
    // The higher frequency runs through more of the noise in the same 400 frames. It does not
    // widen the limit below, which grows with the amplitude gain alone.
    vcam->noise().frequencyGain = 3;
    float doubled = 0;
    for (int i = 0; i < 400; ++i) {
        w.frame(kStep);
        doubled = std::max(doubled, std::fabs(offsetInRigAxes().x));
    }
    EXPECT_GT(doubled, largest.x);
    EXPECT_LE(doubled, 2 * amp.x + 1e-4f);
}

TEST_F(VcamFixture, ShakeFromAShakerOnTheRigAddsOnTopAndLeavesNoTrace) {
    vcam->noise().amplitudeGain = 0;
    auto& shaker = rig->addComponent<CameraShaker>();
    ShakePreset p;
    p.duration = 0.3f;
    p.position = {0.5f, 0.5f, 0};
    p.rotation = {3, 3, 3};
    shaker.shake(p);
    float largest = 0;
    // 16 frames are 0.25 s, so the 0.3 s shake is still running when the loop ends. The further
    // 0.2 s takes the clock to about 0.45 s, past its end.
    for (int i = 0; i < 16; ++i) {
        w.frame(kStep);
        Vec3 d = offsetInRigAxes();
        EXPECT_LE(std::fabs(d.x), p.position.x + 1e-4f);
        EXPECT_LE(std::fabs(d.y), p.position.y + 1e-4f);
        largest = std::max(largest, std::fabs(d.x) + std::fabs(d.y));
    }
    EXPECT_GT(largest, 0.05f);
    EXPECT_EQ(rig->transform().position(), (Vec3{90, 5, 2})) << "the rig itself is not moved";
    run(0.2);
    EXPECT_LT(distance(cam->transform().position(), Vec3{90, 5, 2}), 1e-4f);
    EXPECT_LT(angleBetween(cam->transform().rotation(), rig->transform().rotation()), 1e-2f);
}

TEST_F(VcamFixture, TheHighestPriorityDrivesASharedCamera) {
    vcam->noise().amplitudeGain = 0;
    // This entity has no Follow, so it stays where it is put and the camera's position tells which
    // virtual camera won.
    Entity& close = w.createEntity("Close");
    close.transform().setPosition({1, 2, 3});
    auto& other = close.addComponent<VirtualCamera>();
    other.camera = cam;
    other.noise().amplitudeGain = 0;
    other.priority = 5;
    run(0.1);
    EXPECT_EQ(cam->transform().position(), (Vec3{1, 2, 3}));
    // The rig's virtual camera keeps its default priority throughout; 5 beats it, -1 loses to it
    // and 0 ties with it.
    other.priority = -1;
    w.frame(kStep);
    EXPECT_LT(distance(cam->transform().position(), Vec3{90, 5, 2}), 1e-4f);
    other.priority = 0; // a tie goes to the one enabled last
    w.frame(kStep);
    EXPECT_EQ(cam->transform().position(), (Vec3{1, 2, 3}));
    // Deactivating the entity takes its virtual camera out of the contest, and the rig's takes
    // over on the next frame.
    close.setActive(false);
    w.frame(kStep);
    EXPECT_LT(distance(cam->transform().position(), Vec3{90, 5, 2}), 1e-4f);
}

TEST_F(VcamFixture, SceneDataSetsTheNoiseAndFindsTheCameraByItself) {
    ASSERT_TRUE(w.loadSceneFromText(R"({"entities": [
        {"name": "Camera", "components": [{"type": "Camera"}]},
        {"name": "CM vcam", "components": [{"type": "VirtualCamera", "noiseAmplitude": 0,
                                            "noiseFrequency": 2.5}],
         "position": [4, 5, 6]}]})",
                                    "S"))
        << w.lastLoadError();
    auto* v = w.find("CM vcam")->getComponent<VirtualCamera>();
    EXPECT_EQ(v->noise().amplitudeGain, 0);
    EXPECT_EQ(v->noise().frequencyGain, 2.5f);
    // The scene text names no camera for the virtual camera, so the reference is checked after a
    // frame, by which time the entity with the Camera component has been found.
    w.frame(kStep);
    EXPECT_EQ(v->camera.get(), w.find("Camera"));
    EXPECT_EQ(w.find("Camera")->transform().position(), (Vec3{4, 5, 6}));
}

TEST_F(VcamFixture, AVirtualCameraWithoutACameraSaysSo) {
    Entity& lone = w.createEntity("Lone");
    // The camera is switched off, destroyed and a frame is run before Lone gets its virtual
    // camera, so that there is none left for it to find.
    cam->setActive(false);
    w.destroy(*cam);
    w.frame(kStep);
    lone.addComponent<VirtualCamera>();
    w.frame(kStep);
    EXPECT_TRUE(logs->contains("VirtualCamera on 'Lone': no camera to drive"));
    // Driving its own entity would feed the written pose back into the pose it is read from.
    vcam->camera = rig;
    w.frame(kStep);
    EXPECT_TRUE(logs->contains("'camera' must be another entity than its own"));
}

namespace {

/// A rig that moves every late update, with a virtual camera and a shaker on it.
struct CameraRig {
    World w;
    Entity* cam = nullptr;
    Entity* rig = nullptr;
    VirtualCamera* vcam = nullptr;
    CameraShaker* shaker = nullptr;

    CameraRig(bool draws, bool hears) {
        w.log().setEchoToStderr(false);
        w.setDrawsFrames(draws);
        w.setHearsSound(hears);
        // Seeded before `makeRig`, because the noise takes its seed from this generator. Rigs
        // built with the same seed then sway and shake alike.
        w.random().seed(3);
        makeRig(w, cam, rig, vcam);
        shaker = &rig->addComponent<CameraShaker>();
    }
    // A copy's pointers would still lead to the entities and components of the first rig's world.
    CameraRig(const CameraRig&) = delete;
    CameraRig& operator=(const CameraRig&) = delete;
};

// Compares exactly, without a tolerance: both worlds take the same steps from the same seed, so
// the results must be identical.
void expectSamePose(const Entity& a, const Entity& b) {
    EXPECT_EQ(a.transform().position(), b.transform().position());
    EXPECT_TRUE(a.transform().rotation() == b.transform().rotation());
}

} // namespace

TEST(VcamUnseen, InAWorldThatNeitherDrawsNorHearsOnlyTheClocksOfNoiseAndShakesMove) {
    CameraRig drawn(true, true), heard(false, true), bare(false, false);
    CameraRig* rigs[] = {&drawn, &heard, &bare};
    // Taken before the first frame, to show later that the unseen world left its camera alone.
    const Vec3 camStart = bare.cam->transform().position();
    ShakePreset p;
    p.duration = 0.4f;
    p.position = {0.5f, 0.5f, 0};
    p.rotation = {3, 3, 3};
    // Steps all three worlds, moving each rig 0.25 along x per frame, and compares them after
    // every frame. A failed ASSERT leaves this lambda only, not the whole test.
    auto both = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            for (CameraRig* r : rigs) {
                r->rig->getComponent<Follow>()->at.x += 0.25f;
                r->w.frame(kStep);
            }
            ASSERT_EQ(bare.shaker->isShaking(), drawn.shaker->isShaking());
            EXPECT_EQ(bare.shaker->positionOffset(), drawn.shaker->positionOffset());
            EXPECT_EQ(bare.shaker->rotationOffset(), drawn.shaker->rotationOffset());
            EXPECT_EQ(bare.vcam->noisePosition(), drawn.vcam->noisePosition());
            EXPECT_EQ(bare.vcam->noiseRotation(), drawn.vcam->noiseRotation());
            // Someone listens from the camera: its pose is written as when drawn.
            expectSamePose(*heard.cam, *drawn.cam);
        }
    };

    both(5);
    for (CameraRig* r : rigs)
        r->shaker->shake(p);
    // 12 frames are 0.1875 s, so the 0.4 s shake is still running. The rigs have by now moved 17 *
    // 0.25 = 4.25 along x, while the bare world's camera has not moved.
    both(12);
    EXPECT_TRUE(drawn.shaker->isShaking());
    EXPECT_EQ(bare.cam->transform().position(), camStart) << "nothing wrote the camera";
    EXPECT_NE(drawn.cam->transform().position(), camStart);

    // Asked from outside mid-shake, the camera stands where the drawn world has it.
    bare.w.service<VirtualCameraSystem>()->settlePoses(bare.w);
    expectSamePose(*bare.cam, *drawn.cam);

    // Drawn again while still shaking: right from the first frame on, and the shake ends on
    // time in both.
    both(3);
    bare.w.setDrawsFrames(true);
    both(1);
    expectSamePose(*bare.cam, *drawn.cam);
    // Since the shake began, 12 + 3 + 1 + 12 = 28 frames have run, or 0.4375 s, just past its 0.4
    // s.
    both(12);
    EXPECT_FALSE(bare.shaker->isShaking());
    expectSamePose(*bare.cam, *drawn.cam);
    // The same random numbers were drawn (the noise's seed, the shake's).
    EXPECT_EQ(bare.w.random().range(0.0f, 1.0f), drawn.w.random().range(0.0f, 1.0f));
}
