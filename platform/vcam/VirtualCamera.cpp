/*
 * Turns an entity's pose, plus handheld sway and shake, into the world pose of a separate camera
 * entity. The system calls stepNoise once the shakers have added their offsets, then writePose on
 * the winners and discardShake on the rest, so offsets last one frame. Sway is worked out lazily:
 * stepNoise moves a clock and marks the result stale, and freshenNoise computes it when a reader
 * needs it. Enabling and disabling enter and leave the system's list.
 */
#include "platform/vcam/VirtualCamera.h"

#include <vector>

#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/shake/Noise.h"
#include "platform/vcam/VirtualCameraSystem.h"

namespace td {

namespace {
// One noise row per channel: a move and a turn on the same axis share a frequency, so only the
// differing row keeps them from swaying in step.
constexpr float kLanes[6] = {3.17f, 11.53f, 19.89f, 27.41f, 35.77f, 43.13f};

Entity* findCameraEntity(Entity& e, const Entity& self) {
    if (&e != &self && e.getComponent("Camera"))
        return &e;
    for (Entity* c : e.children())
        if (Entity* f = findCameraEntity(*c, self))
            return f;
    return nullptr;
}
} // namespace

void VirtualCamera::addShake(Vec3 position, Vec3 rotationDegrees) {
    shakePos_ += position;
    shakeRot_ += rotationDegrees;
}

void VirtualCamera::discardShake() {
    shakePos_ = shakeRot_ = Vec3{};
}

bool VirtualCamera::poseRead() const {
    return world().drawsFrames() || world().hearsSound();
}

void VirtualCamera::stepNoise(float dt) {
    // The seed is drawn on the first step whether or not the pose is read, so the game's
    // random numbers run the same either way.
    if (seed_ < 0)
        seed_ = world().random().range(0.0f, 200.0f);
    // Time runs at the frequency gain, so changing the gain never jumps the sway.
    noiseTime_ += dt * noise_.frequencyGain;
    // The gain is kept with the clock, so a change made after this step cannot alter a sway that
    // is worked out late.
    noiseGain_ = noise_.amplitudeGain;
    noiseStale_ = true;
    if (poseRead())
        freshenNoise();
}

void VirtualCamera::freshenNoise() const {
    if (!noiseStale_)
        return;
    noiseStale_ = false;
    float n[6];
    const float f[3] = {kHandheldFrequency.x, kHandheldFrequency.y, kHandheldFrequency.z};
    for (int i = 0; i < 6; ++i)
        n[i] = perlinNoise(noiseTime_ * f[i % 3] + seed_, kLanes[i], seed_ * 0.25f);
    float a = noiseGain_;
    noisePos_ =
        Vec3{kHandheldPosition.x * n[0], kHandheldPosition.y * n[1], kHandheldPosition.z * n[2]} *
        a;
    noiseRot_ =
        Vec3{kHandheldRotation.x * n[3], kHandheldRotation.y * n[4], kHandheldRotation.z * n[5]} *
        a;
}

Vec3 VirtualCamera::noisePosition() const {
    freshenNoise();
    return noisePos_;
}

Vec3 VirtualCamera::noiseRotation() const {
    freshenNoise();
    return noiseRot_;
}

void VirtualCamera::writePose() {
    Vec3 shakePos = shakePos_;
    Vec3 shakeRot = shakeRot_;
    // Cleared before the early returns, so offsets cannot pile up while there is no camera to
    // write.
    discardShake();
    Entity* cam = camera.get();
    if (!cam)
        return;
    // Writing into its own entity would make this frame's sway part of the next frame's base pose.
    // The error is logged once per component.
    if (cam == &entity()) {
        if (!warnedSelf_) {
            warnedSelf_ = true;
            world().log().error("VirtualCamera on '" + entity().path() +
                                "': 'camera' must be another entity than its own");
        }
        return;
    }
    freshenNoise();
    Transform& me = transform();
    Vec3 pos = me.position();
    Quat rot = me.rotation();
    // Offsets run along the camera's own axes, so its rotation turns them before they are added to
    // the world position.
    outPos_ = pos + rot * (noisePos_ + shakePos);
    outRot_ = (rot * Quat::euler(noiseRot_ + shakeRot)).normalized();
    cam->transform().setPosition(outPos_);
    cam->transform().setRotation(outRot_);
}

void VirtualCamera::findCamera() {
    if (camera.get())
        return;
    // Depth first from each root; this entity is passed over, but its children are still searched.
    for (Entity* r : world().roots())
        if (Entity* c = findCameraEntity(*r, entity())) {
            camera = c;
            return;
        }
    world().log().error("VirtualCamera on '" + entity().path() +
                        "': no camera to drive (set 'camera' to the entity with the Camera)");
}

void VirtualCamera::start() {
    findCamera();
}

void VirtualCamera::onEnable() {
    if (auto* sys = world().service<VirtualCameraSystem>())
        sys->add(*this);
}

void VirtualCamera::onDisable() {
    // Shake left here would otherwise show up in the first pose after enabling again.
    discardShake();
    if (system_)
        system_->remove(*this);
}

void VirtualCamera::reflect(TypeBuilder<VirtualCamera>& t) {
    t.field("camera", &VirtualCamera::camera).field("priority", &VirtualCamera::priority);
    // The gains live in the noise struct that game code gets through noise().
    auto gain = [&t](const char* name, float VirtualCameraNoise::*m) {
        FieldInfo f;
        f.name = name;
        f.typeName = FieldCodec<float>::name;
        // The member pointer is copied into each closure, since the closures stay in the type's
        // info after this call returns.
        f.read = [m](Component& c, const Json& j, LoadContext& ctx) {
            FieldCodec<float>::read(j, static_cast<VirtualCamera&>(c).noise_.*m, ctx);
        };
        f.write = [m](const Component& c) {
            return FieldCodec<float>::write(static_cast<const VirtualCamera&>(c).noise_.*m);
        };
        f.copy = [m](const Component& s, Component& d, const CloneContext&) {
            static_cast<VirtualCamera&>(d).noise_.*m =
                static_cast<const VirtualCamera&>(s).noise_.*m;
        };
        t.info().fields.push_back(std::move(f));
    };
    gain("noiseAmplitude", &VirtualCameraNoise::amplitudeGain);
    gain("noiseFrequency", &VirtualCameraNoise::frequencyGain);
}

} // namespace td
