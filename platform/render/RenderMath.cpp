/*
 * Builds the matrices that take world points to clip space, and tests spheres against the frustum
 * they describe. The matrices act on column vectors, so a projection goes to the left of the view
 * matrix.
 */
#include "platform/render/RenderMath.h"

namespace td {

Mat4 viewMatrix(Vec3 position, Quat rotation) {
    Vec3 r = rotation * Vec3::right(), u = rotation * Vec3::up(), f = rotation * Vec3::forward();
    Mat4 m;
    const Vec3 rows[3] = {r, u, f};
    for (int i = 0; i < 3; ++i) {
        m.at(i, 0) = rows[i].x;
        m.at(i, 1) = rows[i].y;
        m.at(i, 2) = rows[i].z;
        // Moves the camera to the origin, with the offset measured along the camera's own axes.
        m.at(i, 3) = -dot(rows[i], position);
    }
    return m;
}

Mat4 perspective(float fovYDegrees, float aspect, float nearClip, float farClip) {
    float f = 1.0f / std::tan(fovYDegrees * kDeg2Rad * 0.5f);
    Mat4 m;
    m.at(0, 0) = f / aspect;
    m.at(1, 1) = f;
    m.at(2, 2) = (farClip + nearClip) / (farClip - nearClip);
    m.at(2, 3) = -2.0f * farClip * nearClip / (farClip - nearClip);
    // Puts view z in w for the divide. With clips 1 and 3, z = 1 gives -1 / 1 and z = 3 gives 3 /
    // 3.
    m.at(3, 2) = 1.0f;
    m.at(3, 3) = 0.0f;
    return m;
}

Mat4 orthographic(float halfWidth, float halfHeight, float nearClip, float farClip) {
    Mat4 m;
    m.at(0, 0) = 1.0f / halfWidth;
    m.at(1, 1) = 1.0f / halfHeight;
    m.at(2, 2) = 2.0f / (farClip - nearClip);
    m.at(2, 3) = -(farClip + nearClip) / (farClip - nearClip);
    return m;
}

Frustum Frustum::fromMatrix(const Mat4& vp) {
    Frustum fr;
    auto row = [&](int r) { return Vec4{vp.at(r, 0), vp.at(r, 1), vp.at(r, 2), vp.at(r, 3)}; };
    Vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    auto add = [](Vec4 a, Vec4 b, float s) {
        return Vec4{a.x + b.x * s, a.y + b.y * s, a.z + b.z * s, a.w + b.w * s};
    };
    // Inside means -w <= x <= w, and likewise for y and z, so each plane is row 3 plus or minus an
    // axis row.
    fr.planes[0] = add(r3, r0, 1);
    fr.planes[1] = add(r3, r0, -1);
    fr.planes[2] = add(r3, r1, 1);
    fr.planes[3] = add(r3, r1, -1);
    fr.planes[4] = add(r3, r2, 1);
    fr.planes[5] = add(r3, r2, -1);
    for (auto& p : fr.planes) {
        // Unit normals make the plane value a distance, which intersectsSphere() compares with a
        // radius.
        float len = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        if (len > 0)
            p = {p.x / len, p.y / len, p.z / len, p.w / len};
    }
    return fr;
}

bool Frustum::intersectsSphere(Vec3 c, float radius) const {
    // A sphere near a frustum corner can pass although it is outside; that costs a draw but loses
    // nothing visible.
    for (auto& p : planes)
        if (p.x * c.x + p.y * c.y + p.z * c.z + p.w < -radius)
            return false;
    return true;
}

Vec3 projectPoint(const Mat4& m, Vec3 p) {
    Vec3 v = m.transformPoint(p);
    float w = m.at(3, 0) * p.x + m.at(3, 1) * p.y + m.at(3, 2) * p.z + m.at(3, 3);
    return w != 0 ? v / w : v;
}

} // namespace td
