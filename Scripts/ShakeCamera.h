#pragma once

#include "platform/core/Registry.h"
#include "platform/vcam/VirtualCamera.h"

/// On the run's virtual camera: offers a position-jitter shake (`CameraMove`) beside the
/// camera-shake package's presets, and keeps the class-wide `Instance`.
class ShakeCamera : public td::Component {
public:
    /// The ShakeCamera that started last (null once it is destroyed).
    static ShakeCamera* Instance;

    /// The entity tagged "Player", taken at start.
    td::EntityRef player;
    /// The virtual camera on this entity, taken at start.
    td::Ref<td::VirtualCamera> virtualCamera;

    void start() override;
    void onDestroy() override;

    /// Jitters the local x and y within ±`magnitude` every frame for `duration` seconds of game
    /// time, keeping the local z, then puts the local position back.
    td::Routine CameraMove(float duration, float magnitude);
    /// Starts `CameraMove(duration, magnitude)`.
    void Shake(float duration, float magnitude);
    /// The virtual camera's noise channel, or null without a virtual camera.
    td::VirtualCameraNoise* noise() const {
        td::VirtualCamera* v = virtualCamera.get();
        return v ? &v->noise() : nullptr;
    }

    static void reflect(td::TypeBuilder<ShakeCamera>& t);
};
