#pragma once

#include <array>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"
#include "platform/core/Registry.h"
#include "platform/shake/ShakePreset.h"

namespace td {

class ShakeSystem;
class ShakeReceiver;

/// Plays camera shakes: smooth noise on position and rotation that grows and dies away as its
/// preset says. Shakes running at once add up. The offsets never build up in a transform:
/// they go to a ShakeReceiver (a virtual camera) on this entity or on `target`; without one
/// they are applied to `target` (or this entity) on top of wherever the game put it, and taken
/// off again when the shaking ends.
class CameraShaker : public Component {
public:
    /// The camera to shake (default: this entity).
    EntityRef target;
    /// Scales every shake (0 turns shaking off).
    float strength = 1.0f;

    /// Starts a shake with this preset; it runs alongside any already playing.
    void shake(const ShakePreset& preset);
    /// Starts one shake of the preset chosen in scene data; a missing preset does nothing.
    void shakeOnce(const ShakePresetRef& preset);
    /// Ends every shake now; the camera returns to rest.
    void stopAll();
    /// True while any shake is playing.
    bool isShaking() const;
    /// This frame's position offset (camera axes, world units).
    Vec3 positionOffset() const;
    /// This frame's rotation offset (camera axes, Euler degrees).
    Vec3 rotationOffset() const;

    /// Moves the shakes on by `dt` and hands out the offsets. Called by the ShakeSystem.
    void step(float dt);
    /// Hands this frame's offsets again to a receiver that did not take them (a reader from
    /// outside the game wants the camera where a drawn world has it).
    void handOutAgain();

    void onEnable() override;
    void onDisable() override;
    static void reflect(TypeBuilder<CameraShaker>& t);

private:
    friend class ShakeSystem;
    struct Running {
        ShakePreset preset;
        float elapsed = 0;
        float seed = 0;
        bool live = false;
    };
    static constexpr size_t kMaxShakes = 8;

    Entity& shakenEntity() const;
    ShakeReceiver* findReceiver() const;
    /// The offsets of the shakes playing, at the time each has reached.
    void offsetsNow(Vec3& position, Vec3& rotation) const;
    void restore();
    void shakeByName(std::string name);

    std::array<Running, kMaxShakes> shakes_{};
    Vec3 posOffset_;
    Vec3 rotOffset_;
    /// The last step only moved the clocks (its receiver took no offsets).
    bool clocksOnly_ = false;
    // Direct mode: the pose the game gave the entity, and what we wrote on top of it.
    EntityRef appliedTo_;
    Vec3 basePos_;
    Quat baseRot_;
    Vec3 writtenPos_;
    Quat writtenRot_;
    ShakeSystem* system_ = nullptr;
    int32_t systemIndex_ = -1;
    // The receiver as last looked for, with the target and the entity tree then.
    mutable ShakeReceiver* receiver_ = nullptr;
    mutable const Entity* receiverTarget_ = nullptr;
    mutable uint64_t receiverAt_ = ~uint64_t{0};
};

} // namespace td
