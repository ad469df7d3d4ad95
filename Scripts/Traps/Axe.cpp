/*
 * Swings the blade with a coroutine that update starts whenever isRotating is false. RotateAxe
 * raises that flag, swings out, pauses, swings back and clears it, which lets update begin the
 * next cycle. Both halves interpolate between two angles fixed at the start of the cycle, so
 * errors do not build up from frame to frame within it.
 */
#include "Scripts/Traps/Axe.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Reflect.h"
#include "platform/core/World.h"

float Axe::shortWay(float a, float b, float t) {
    // Subtracting whole turns brings any difference, negative ones too, into 0 to 360. From 350 to
    // 10, -340 becomes 20, so halfway is 360; the result itself is not wrapped.
    float d = (b - a) - std::floor((b - a) / 360.0f) * 360.0f;
    d = std::clamp(d, 0.0f, 360.0f);
    // Differences above 180 go the other way round: 270 becomes -90, while exactly 180 stays
    // positive.
    if (d > 180)
        d -= 360;
    return a + d * std::clamp(t, 0.0f, 1.0f);
}

void Axe::update() {
    if (!isRotating)
        StartRotation();
}

void Axe::StartRotation() {
    if (!isRotating)
        startRoutine(RotateAxe());
}

void Axe::stepSwing(float from, float to, float t) {
    td::Vec3 e = transform().eulerAngles();
    transform().setEulerAngles({e.x, e.y, shortWay(from, to, t)});
}

td::Routine Axe::RotateAxe() {
    isRotating = true;
    const float initialAngleZ = transform().eulerAngles().z;
    const float targetAngleZ = initialAngleZ + targetRotationAngle;
    // A zero duration lands on the end angle in one step instead of dividing by zero.
    auto advance = [this](float t) {
        return rotationDuration > 0 ? t + world().time().deltaTime / rotationDuration : 1.0f;
    };
    float t = 0;
    do {
        // The fraction may pass 1 on the last step; shortWay clamps it, so the half ends on its
        // exact target.
        t = advance(t);
        stepSwing(initialAngleZ, targetAngleZ, t);
        co_await td::NextFrame();
    } while (t < 1);
    co_await td::Seconds(delayBetweenRotations);
    t = 0;
    do {
        t = advance(t);
        stepSwing(targetAngleZ, initialAngleZ, t);
        co_await td::NextFrame();
    } while (t < 1);
    isRotating = false;
}

void Axe::reflect(td::TypeBuilder<Axe>& t) {
    t.field("targetRotationAngle", &Axe::targetRotationAngle)
        .field("rotationDuration", &Axe::rotationDuration)
        .field("delayBetweenRotations", &Axe::delayBetweenRotations)
        .field("isRotating", &Axe::isRotating)
        .method("StartRotation", &Axe::StartRotation);
}
