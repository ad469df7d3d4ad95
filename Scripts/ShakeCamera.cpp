/*
 * Shakes the camera with a coroutine that overwrites the local position each frame and restores it
 * at the end, and publishes the most recently started component through a static pointer.
 */
#include "Scripts/ShakeCamera.h"

#include "platform/core/Reflect.h"
#include "platform/core/World.h"

ShakeCamera* ShakeCamera::Instance = nullptr;

void ShakeCamera::start() {
    player = world().findWithTag("Player");
    Instance = this;
    virtualCamera = getComponent<td::VirtualCamera>();
}

void ShakeCamera::onDestroy() {
    // A later component may have taken over `Instance`, and its pointer must survive this one's
    // destruction.
    if (Instance == this)
        Instance = nullptr;
}

td::Routine ShakeCamera::CameraMove(float duration, float magnitude) {
    const td::Vec3 rest = transform().localPosition();
    float elapsed = 0;
    // A duration of zero or less skips the loop, so the camera does not move.
    while (elapsed < duration) {
        // Replaces x and y outright (around the parent's origin), not around the rest position.
        float x = world().random().range(-1.0f, 1.0f) * magnitude;
        float y = world().random().range(-1.0f, 1.0f) * magnitude;
        transform().setLocalPosition({x, y, rest.z});
        elapsed += world().time().deltaTime;
        co_await td::NextFrame();
    }
    transform().setLocalPosition(rest);
}

void ShakeCamera::Shake(float duration, float magnitude) {
    startRoutine(CameraMove(duration, magnitude));
}

void ShakeCamera::reflect(td::TypeBuilder<ShakeCamera>& t) {
    t.field("player", &ShakeCamera::player);
}
