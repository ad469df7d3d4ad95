#pragma once

#include "platform/core/Math.h"

namespace td {

/// Something that takes camera-shake offsets every frame instead of having its transform
/// moved (the virtual camera adds them to the pose it writes). Offsets are in the camera's own
/// axes: position in world units, rotation as Euler degrees.
class ShakeReceiver {
public:
    virtual ~ShakeReceiver() = default;
    /// Adds this frame's offsets; several shakers may feed one receiver.
    virtual void addShake(Vec3 position, Vec3 rotationDegrees) = 0;
    /// False while nothing reads what the offsets would move: shakers then only keep their
    /// shakes' clocks.
    virtual bool takesShake() const { return true; }
};

} // namespace td
