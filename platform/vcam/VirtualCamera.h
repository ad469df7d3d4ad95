#pragma once

#include "platform/core/Component.h"
#include "platform/core/Ref.h"
#include "platform/core/Registry.h"
#include "platform/shake/ShakeReceiver.h"

namespace td {

class VirtualCameraSystem;

/// The noise channel's gains, settable at run time through `VirtualCamera::noise()`.
struct VirtualCameraNoise {
    /// Scales the handheld sway (0: none, 1: the profile below, 2: twice as strong).
    float amplitudeGain = 1.0f;
    /// Scales how fast it wanders.
    float frequencyGain = 1.0f;
};

/// A camera pose the game places by moving this entity (the run's follow camera moves it),
/// plus a handheld noise channel and camera-shake offsets. Every frame, after the late
/// updates and animation, it writes the resulting world pose into `camera`, the entity that
/// carries the renderer's Camera. Several virtual cameras may drive one camera: the highest
/// `priority` wins, and among equals the one enabled last.
class VirtualCamera : public Component, public ShakeReceiver {
public:
    /// The real camera's entity. Left empty, the first entity with a "Camera" component is
    /// taken when this starts.
    EntityRef camera;
    int priority = 0;

    /// Handheld profile at gain 1: largest sway in world units along the camera's own axes,
    /// largest turn in degrees about them, and how fast each wanders (noise cells per second).
    static constexpr Vec3 kHandheldPosition{0.03f, 0.03f, 0.015f};
    static constexpr Vec3 kHandheldRotation{0.6f, 0.8f, 0.3f};
    static constexpr Vec3 kHandheldFrequency{0.55f, 0.45f, 0.35f};

    /// The noise channel (amplitude and frequency gains).
    VirtualCameraNoise& noise() { return noise_; }
    const VirtualCameraNoise& noise() const { return noise_; }
    /// This frame's handheld offsets (camera axes): world units and Euler degrees.
    Vec3 noisePosition() const;
    Vec3 noiseRotation() const;
    /// The pose last written into the camera.
    Vec3 outputPosition() const { return outPos_; }
    Quat outputRotation() const { return outRot_; }

    /// Adds this frame's shake offsets (called by camera shakers).
    void addShake(Vec3 position, Vec3 rotationDegrees) override;
    /// False in a world that neither draws nor hears: only the picture and the sound's
    /// listener read a camera's pose. The noise then only keeps its clock and no pose is
    /// written; the first frame that is drawn again has the pose a drawn world has.
    bool takesShake() const override { return poseRead(); }
    bool poseRead() const;
    /// Moves the noise on by `dt` seconds of game time.
    void stepNoise(float dt);
    /// Writes this frame's pose into `camera` and clears the shake offsets taken.
    void writePose();
    /// Drops this frame's shake offsets without writing (a camera driven by another).
    void discardShake();

    void start() override;
    void onEnable() override;
    void onDisable() override;
    static void reflect(TypeBuilder<VirtualCamera>& t);

private:
    friend class VirtualCameraSystem;
    void findCamera();

    /// Works the sway out for the noise clock, when it moved since.
    void freshenNoise() const;

    VirtualCameraNoise noise_;
    float noiseTime_ = 0;
    float seed_ = -1;
    mutable Vec3 noisePos_;
    mutable Vec3 noiseRot_;
    mutable bool noiseStale_ = false;
    /// The amplitude gain when the noise clock last moved.
    float noiseGain_ = 1.0f;
    Vec3 shakePos_;
    Vec3 shakeRot_;
    Vec3 outPos_;
    Quat outRot_;
    bool warnedSelf_ = false;
    VirtualCameraSystem* system_ = nullptr;
    int32_t systemIndex_ = -1;
    uint64_t enableOrder_ = 0;
};

} // namespace td
