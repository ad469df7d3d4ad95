/*
 * Supplies the float vector, colour, quaternion and matrix arithmetic as small value types.
 * Rotations start as degrees in `Quat::euler` or `angleAxis`, are chained by quaternion products,
 * and end either in a matrix through `Mat4::trs` or as degrees again through `eulerAngles`. Angles
 * are passed in and out in degrees and become radians only around the trigonometry. In products of
 * quaternions or matrices the right-hand factor acts first.
 */
#pragma once

#include <algorithm>
#include <cmath>

namespace td {

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kDeg2Rad = kPi / 180.0f;
inline constexpr float kRad2Deg = 180.0f / kPi;

struct Vec2 {
    float x = 0, y = 0;
    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    constexpr bool operator==(const Vec2&) const = default;
    float length() const { return std::sqrt(x * x + y * y); }
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator-() const { return {-x, -y, -z}; }
    constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    constexpr Vec3& operator+=(Vec3 o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    constexpr Vec3& operator-=(Vec3 o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    constexpr Vec3& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    constexpr bool operator==(const Vec3&) const = default;
    float length() const { return std::sqrt(x * x + y * y + z * z); }
    constexpr float lengthSquared() const { return x * x + y * y + z * z; }
    // A length of 1e-9 or less gives the zero vector instead of a division by almost nothing, so
    // the result does not always have length 1.
    Vec3 normalized() const {
        float l = length();
        return l > 1e-9f ? *this / l : Vec3{};
    }
    static constexpr Vec3 zero() { return {0, 0, 0}; }
    static constexpr Vec3 one() { return {1, 1, 1}; }
    static constexpr Vec3 up() { return {0, 1, 0}; }
    static constexpr Vec3 right() { return {1, 0, 0}; }
    static constexpr Vec3 forward() { return {0, 0, 1}; }
};

constexpr Vec3 operator*(float s, Vec3 v) {
    return v * s;
}
constexpr float dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Order matters: cross(right, up) gives forward, (0, 0, 1), and swapping the arguments flips the
// sign.
constexpr Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
constexpr Vec3 scale(Vec3 a, Vec3 b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}
inline float distance(Vec3 a, Vec3 b) {
    return (a - b).length();
}
// `t` is not clamped: 1.5 goes past `b` by half the distance from `a` to `b`.
constexpr Vec3 lerp(Vec3 a, Vec3 b, float t) {
    return a + (b - a) * t;
}
constexpr float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}
constexpr float clamp01(float v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}
/// Moves `current` toward `target` by at most `maxStep`, landing exactly on it when close.
inline Vec3 moveTowards(Vec3 current, Vec3 target, float maxStep) {
    Vec3 d = target - current;
    float dist = d.length();
    // The zero test matters when `maxStep` is negative: without it, equal points would divide by
    // zero below. A negative step otherwise moves away from the target.
    if (dist <= maxStep || dist == 0.0f)
        return target;
    return current + d / dist * maxStep;
}

struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
    constexpr bool operator==(const Vec4&) const = default;
};

/// Red, green, blue and opacity in 0 to 1.
struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
    constexpr bool operator==(const Color&) const = default;
    // Opacity is scaled along with the colour and nothing is clamped: white times 0.5 has 0.5 in
    // all four channels, and white times 2 leaves the 0 to 1 range.
    constexpr Color operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
    constexpr Color operator+(Color o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
    constexpr Color tinted(Color o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color red() { return {1, 0, 0, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
};
constexpr Color lerp(Color a, Color b, float t) {
    return {lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t), lerp(a.a, b.a, t)};
}

/// Unit quaternion; `q * v` rotates v.
struct Quat {
    float x = 0, y = 0, z = 0, w = 1;
    constexpr Quat() = default;
    constexpr Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr bool operator==(const Quat&) const = default;

    static constexpr Quat identity() { return {}; }
    // A quaternion carries half the turn: 90 degrees about y gives h = 45 degrees, so y and w are
    // both about 0.707. The axis may have any length except zero, which would leave only the
    // cosine in w.
    static Quat angleAxis(float degrees, Vec3 axis) {
        Vec3 a = axis.normalized();
        float h = degrees * kDeg2Rad * 0.5f;
        float s = std::sin(h);
        return {a.x * s, a.y * s, a.z * s, std::cos(h)};
    }
    /// Rotation by Euler angles in degrees: z about world z, then x about world x, then y about
    /// world y.
    static Quat euler(Vec3 deg) {
        return angleAxis(deg.y, {0, 1, 0}) * angleAxis(deg.x, {1, 0, 0}) *
               angleAxis(deg.z, {0, 0, 1});
    }
    static Quat euler(float x, float y, float z) { return euler(Vec3{x, y, z}); }
    /// Euler angles in degrees, each in [0, 360), inverse of `euler`.
    Vec3 eulerAngles() const;

    // Not commutative: `a * b` turns by b and then by a, which is why `euler` lists y, x, z from
    // left to right.
    constexpr Quat operator*(Quat o) const {
        return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y - x * o.z + y * o.w + z * o.x,
                w * o.z + x * o.y - y * o.x + z * o.w, w * o.w - x * o.x - y * o.y - z * o.z};
    }
    // Gives q * v * conjugate(q) with two cross products instead of two quaternion products. The
    // shortcut holds only for a quaternion of length 1.
    constexpr Vec3 operator*(Vec3 v) const {
        Vec3 u{x, y, z};
        Vec3 t = cross(u, v) * 2.0f;
        return v + t * w + cross(u, t);
    }
    constexpr Quat conjugate() const { return {-x, -y, -z, w}; }
    // Dividing by the squared length makes this right for any non-zero length, whereas `conjugate`
    // is the inverse only at length 1. All zeros give the identity.
    Quat inverse() const {
        float n = x * x + y * y + z * z + w * w;
        return n > 0 ? Quat{-x / n, -y / n, -z / n, w / n} : Quat{};
    }
    Quat normalized() const {
        float n = std::sqrt(x * x + y * y + z * z + w * w);
        return n > 1e-12f ? Quat{x / n, y / n, z / n, w / n} : Quat{};
    }
};

inline float angleBetween(Quat a, Quat b) {
    // q and -q are the same rotation, so the sign of the dot product is dropped.
    float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    // Rounding can push the dot product of equal rotations just above 1, where acos gives NaN.
    d = std::min(d, 1.0f);
    return 2.0f * std::acos(d) * kRad2Deg;
}

/// Wraps an angle in degrees into [0, 360).
inline float wrapDegrees(float deg) {
    // fmod keeps the sign of its input: -390 becomes -30 here and 330 after the next step.
    float r = std::fmod(deg, 360.0f);
    if (r < 0)
        r += 360.0f;
    // A tiny negative angle such as -1e-9 rounds to exactly 360 when 360 is added; this brings it
    // back to 0.
    if (r >= 360.0f)
        r -= 360.0f;
    return r;
}

inline Vec3 Quat::eulerAngles() const {
    Quat q = normalized();
    // Rotation matrix elements of R = Ry * Rx * Rz.
    float r00 = 1 - 2 * (q.y * q.y + q.z * q.z);
    float r02 = 2 * (q.x * q.z + q.w * q.y);
    float r10 = 2 * (q.x * q.y + q.w * q.z);
    float r11 = 1 - 2 * (q.x * q.x + q.z * q.z);
    float r12 = 2 * (q.y * q.z - q.w * q.x);
    float r20 = 2 * (q.x * q.z - q.w * q.y);
    float r22 = 1 - 2 * (q.x * q.x + q.y * q.y);
    // r12 is -sin(x), and the clamp keeps rounding from pushing asin out of its domain. asin only
    // yields -90 to 90 degrees, so euler(120, 0, 0) comes back as about (60, 180, 180): the same
    // rotation in other numbers.
    float sx = std::clamp(-r12, -1.0f, 1.0f);
    float ax = std::asin(sx);
    float ay, az;
    // Near x = 90 or -90 degrees cos(x) vanishes and takes r02, r22, r10 and r11 with it, so atan2
    // would work on rounding noise.
    if (std::fabs(sx) < 0.99999f) {
        ay = std::atan2(r02, r22);
        az = std::atan2(r10, r11);
    } else {
        // Gimbal lock: fold the whole turn into y.
        ay = std::atan2(-r20, r00);
        // At x = 90 only y - z can be recovered, at x = -90 only y + z; with z at 0, y holds that
        // value.
        az = 0;
    }
    return {wrapDegrees(ax * kRad2Deg), wrapDegrees(ay * kRad2Deg), wrapDegrees(az * kRad2Deg)};
}

/// Column-major 4x4 matrix (m[col*4+row]), as GL expects.
struct Mat4 {
    // Starts as the identity; `trs` relies on this for its bottom row of 0, 0, 0, 1.
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    static Mat4 identity() { return {}; }
    // The x translation, row 0 and column 3, is m[12].
    float& at(int row, int col) { return m[col * 4 + row]; }
    float at(int row, int col) const { return m[col * 4 + row]; }
    Mat4 operator*(const Mat4& o) const {
        Mat4 r;
        for (int c = 0; c < 4; ++c)
            for (int rr = 0; rr < 4; ++rr) {
                float s = 0;
                for (int k = 0; k < 4; ++k)
                    s += at(rr, k) * o.at(k, c);
                r.at(rr, c) = s;
            }
        return r;
    }
    // Treats the point as having w = 1 and ignores the bottom row, so there is no perspective
    // division.
    Vec3 transformPoint(Vec3 p) const {
        return {at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
                at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
                at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
    }
    // Leaves out column 3, so directions are rotated and scaled but not moved.
    Vec3 transformVector(Vec3 v) const {
        return {at(0, 0) * v.x + at(0, 1) * v.y + at(0, 2) * v.z,
                at(1, 0) * v.x + at(1, 1) * v.y + at(1, 2) * v.z,
                at(2, 0) * v.x + at(2, 1) * v.y + at(2, 2) * v.z};
    }
    /// Translation * rotation * scale.
    static Mat4 trs(Vec3 t, Quat q, Vec3 s) {
        Mat4 r;
        // Each column is where one axis ends up after scaling and then rotating; scale (2, 1, 1)
        // without rotation makes the first column 2, 0, 0.
        Vec3 cx = q * Vec3{s.x, 0, 0};
        Vec3 cy = q * Vec3{0, s.y, 0};
        Vec3 cz = q * Vec3{0, 0, s.z};
        r.at(0, 0) = cx.x;
        r.at(1, 0) = cx.y;
        r.at(2, 0) = cx.z;
        r.at(0, 1) = cy.x;
        r.at(1, 1) = cy.y;
        r.at(2, 1) = cy.z;
        r.at(0, 2) = cz.x;
        r.at(1, 2) = cz.y;
        r.at(2, 2) = cz.z;
        r.at(0, 3) = t.x;
        r.at(1, 3) = t.y;
        r.at(2, 3) = t.z;
        return r;
    }
};

} // namespace td
