#pragma once

#include "platform/core/Registry.h"

/// A blade that swings about the z axis: out by `targetRotationAngle` over `rotationDuration`
/// seconds, a pause of `delayBetweenRotations`, back, and again at once. It only moves.
class Axe : public td::Component {
public:
    /// Swing angle in degrees, added to the z angle at the start of each swing.
    float targetRotationAngle = 90;
    /// Seconds of the outward swing, and of the return swing.
    float rotationDuration = 2;
    /// Seconds of the pause at the far end.
    float delayBetweenRotations = 2;
    /// True while a swing cycle runs.
    bool isRotating = false;

    void update() override;

    /// Starts a swing cycle unless one runs.
    void StartRotation();

    /// From `a` toward `b` the short way, `t` of the way (clamped to 0..1), in degrees.
    static float shortWay(float a, float b, float t);

    static void reflect(td::TypeBuilder<Axe>& t);

private:
    td::Routine RotateAxe();
    /// One half swing: from `from` to `to` over `rotationDuration`, a step per frame.
    void stepSwing(float from, float to, float t);
};
