#pragma once

#include "platform/core/Math.h"

namespace td {

// The world is left-handed: a camera looks along its local +z with +x to the right of the
// screen and +y up. View space keeps that orientation, and the projection maps view z
// (distance in front of the camera) straight to depth, so no axis is ever mirrored.

/// World-to-view matrix of a camera at `position` with world rotation `rotation`.
Mat4 viewMatrix(Vec3 position, Quat rotation);
/// Perspective projection: vertical field of view in degrees, width / height, clip distances.
/// Depth runs from -1 at `nearClip` to 1 at `farClip`.
Mat4 perspective(float fovYDegrees, float aspect, float nearClip, float farClip);
/// Orthographic projection of the view-space box [-halfW, halfW] x [-halfH, halfH] x [near, far].
Mat4 orthographic(float halfWidth, float halfHeight, float nearClip, float farClip);

/// The six planes of a view-projection's frustum (ax + by + cz + d >= 0 inside).
struct Frustum {
    Vec4 planes[6];
    /// Extracts the planes from a view-projection matrix.
    static Frustum fromMatrix(const Mat4& viewProjection);
    /// False when the sphere is wholly outside.
    bool intersectsSphere(Vec3 centre, float radius) const;
};

/// Applies a 4x4 matrix to a point and divides by w.
Vec3 projectPoint(const Mat4& m, Vec3 p);

} // namespace td
