#include "platform/render/Meshes.h"

namespace td {

namespace {

class Builder {
public:
    /// `segments` around the y axis; spheres get half as many rings from pole to pole.
    Builder(MeshData& m, int n) : segments(n), rings(n / 2), m_(m) {}

    uint16_t vertex(Vec3 p, Vec3 n, Vec2 uv) {
        m_.vertices.push_back({p, n.normalized(), uv});
        return static_cast<uint16_t>(m_.vertices.size() - 1);
    }
    void triangle(uint16_t a, uint16_t b, uint16_t c) {
        // Bands that close at a pole or a tip have zero-area halves: leave them out.
        const Vec3 &pa = m_.vertices[a].position, &pb = m_.vertices[b].position,
                   &pc = m_.vertices[c].position;
        if ((pa - pb).lengthSquared() < 1e-12f || (pb - pc).lengthSquared() < 1e-12f ||
            (pa - pc).lengthSquared() < 1e-12f)
            return;
        m_.indices.push_back(a);
        m_.indices.push_back(b);
        m_.indices.push_back(c);
    }
    /// A flat quad with outward normal `n`, seen from outside with `right` to the right and
    /// `up` upwards; the texture reads the right way round from there.
    void face(Vec3 centre, Vec3 right, Vec3 up, Vec3 n) {
        uint16_t a = vertex(centre - right - up, n, {0, 0});
        uint16_t b = vertex(centre + right - up, n, {1, 0});
        uint16_t c = vertex(centre + right + up, n, {1, 1});
        uint16_t d = vertex(centre - right + up, n, {0, 1});
        triangle(a, b, c);
        triangle(a, c, d);
    }
    /// A band of quads between two rings of `segments + 1` vertices starting at `lower` and
    /// `upper`.
    void band(uint16_t lower, uint16_t upper) {
        for (int i = 0; i < segments; ++i) {
            auto l0 = static_cast<uint16_t>(lower + i), l1 = static_cast<uint16_t>(lower + i + 1);
            auto u0 = static_cast<uint16_t>(upper + i), u1 = static_cast<uint16_t>(upper + i + 1);
            triangle(l0, l1, u1);
            triangle(l0, u1, u0);
        }
    }
    /// A ring of `segments + 1` vertices at height y, radius r, with normals from `normalAt`.
    template <class F> uint16_t ring(float y, float r, float v, F normalAt) {
        auto first = static_cast<uint16_t>(m_.vertices.size());
        for (int i = 0; i <= segments; ++i) {
            float u = static_cast<float>(i) / static_cast<float>(segments);
            float a = u * 2 * kPi;
            Vec3 dir{std::sin(a), 0, std::cos(a)};
            vertex(Vec3{dir.x * r, y, dir.z * r}, normalAt(dir), {u, v});
        }
        return first;
    }
    /// A flat disc at height y facing +y (up) or -y.
    void cap(float y, float r, bool up) {
        Vec3 n{0, up ? 1.0f : -1.0f, 0};
        uint16_t centre = vertex({0, y, 0}, n, {0.5f, 0.5f});
        auto first = static_cast<uint16_t>(m_.vertices.size());
        for (int i = 0; i <= segments; ++i) {
            float a = static_cast<float>(i) / static_cast<float>(segments) * 2 * kPi;
            vertex({std::sin(a) * r, y, std::cos(a) * r}, n,
                   {0.5f + std::sin(a) * 0.5f, 0.5f + std::cos(a) * 0.5f});
        }
        for (int i = 0; i < segments; ++i)
            triangle(centre, static_cast<uint16_t>(first + i),
                     static_cast<uint16_t>(first + i + 1));
    }

    const int segments;
    const int rings;

private:
    MeshData& m_;
};

/// Turns every triangle to face the way its vertex normals point, so the generators above
/// need not track winding by hand. Degenerate triangles (at poles) are left alone.
void orientOutward(MeshData& m) {
    for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const MeshVertex& a = m.vertices[m.indices[t]];
        const MeshVertex& b = m.vertices[m.indices[t + 1]];
        const MeshVertex& c = m.vertices[m.indices[t + 2]];
        Vec3 n = cross(b.position - a.position, c.position - a.position);
        if (dot(n, a.normal + b.normal + c.normal) < 0)
            std::swap(m.indices[t + 1], m.indices[t + 2]);
    }
}

void buildBox(Builder& b) {
    const Vec3 X{0.5f, 0, 0}, Y{0, 0.5f, 0}, Z{0, 0, 0.5f};
    // Right as seen from outside is cross(up, -normal) in this left-handed world.
    b.face(X, Z, Y, {1, 0, 0});
    b.face(X * -1, Z * -1, Y, {-1, 0, 0});
    b.face(Z, X * -1, Y, {0, 0, 1});
    b.face(Z * -1, X, Y, {0, 0, -1});
    b.face(Y, X, Z, {0, 1, 0});
    b.face(Y * -1, X, Z * -1, {0, -1, 0});
}

void buildSphere(Builder& b, float radius) {
    uint16_t prev = 0;
    for (int r = 0; r <= b.rings; ++r) {
        float v = static_cast<float>(r) / static_cast<float>(b.rings);
        float phi = (v - 0.5f) * kPi; // -90 (bottom) to +90 (top) degrees
        float y = std::sin(phi) * radius, rr = std::cos(phi) * radius;
        uint16_t cur = b.ring(y, rr, v, [&](Vec3 d) {
            return Vec3{d.x * std::cos(phi), std::sin(phi), d.z * std::cos(phi)};
        });
        if (r > 0)
            b.band(prev, cur);
        prev = cur;
    }
}

void buildCylinder(Builder& b) {
    auto side = [](Vec3 d) { return d; };
    uint16_t lo = b.ring(-0.5f, 0.5f, 0, side);
    uint16_t hi = b.ring(0.5f, 0.5f, 1, side);
    b.band(lo, hi);
    b.cap(0.5f, 0.5f, true);
    b.cap(-0.5f, 0.5f, false);
}

void buildCone(Builder& b) {
    // Side normals lean up by the slope (radius 0.5 over height 1).
    auto side = [](Vec3 d) { return Vec3{d.x, 0.5f, d.z}; };
    uint16_t lo = b.ring(-0.5f, 0.5f, 0, side);
    // One tip vertex per segment, so each keeps its own smooth normal.
    uint16_t tip = b.ring(0.5f, 0.0f, 1, side);
    b.band(lo, tip);
    b.cap(-0.5f, 0.5f, false);
}

void buildCapsule(Builder& b) {
    const float r = 0.25f, half = 0.25f; // hemisphere centres at y = +-0.25
    uint16_t prev = 0;
    bool first = true;
    // Bottom hemisphere, the straight part, top hemisphere: rings in one sweep from the bottom.
    for (int h = 0; h < 2; ++h) {
        float centre = h == 0 ? -half : half;
        const int halfRings = b.rings / 2;
        for (int i = 0; i <= halfRings; ++i) {
            float t = static_cast<float>(i) / static_cast<float>(halfRings);
            float phi = h == 0 ? (t - 1) * kPi / 2 : t * kPi / 2;
            float y = centre + std::sin(phi) * r, rr = std::cos(phi) * r;
            float v = y + 0.5f;
            uint16_t cur = b.ring(y, rr, v, [&](Vec3 d) {
                return Vec3{d.x * std::cos(phi), std::sin(phi), d.z * std::cos(phi)};
            });
            if (!first)
                b.band(prev, cur);
            prev = cur;
            first = false;
        }
    }
}

} // namespace

MeshData buildMesh(MeshKind kind, MeshDetail detail) {
    MeshData m;
    Builder b(m, detail == MeshDetail::Full ? 24 : 12);
    switch (kind) {
    case MeshKind::Box:
        buildBox(b);
        m.boundingRadius = 0.8661f;
        break;
    case MeshKind::Sphere:
        buildSphere(b, 0.5f);
        m.boundingRadius = 0.5f;
        break;
    case MeshKind::Cylinder:
        buildCylinder(b);
        m.boundingRadius = 0.7072f;
        break;
    case MeshKind::Capsule:
        buildCapsule(b);
        m.boundingRadius = 0.5f;
        break;
    case MeshKind::Cone:
        buildCone(b);
        m.boundingRadius = 0.7072f;
        break;
    case MeshKind::Quad:
        b.face({0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, -1});
        m.boundingRadius = 0.7072f;
        m.doubleSided = true;
        break;
    case MeshKind::Plane:
        b.face({0, 0, 0}, {0.5f, 0, 0}, {0, 0, 0.5f}, {0, 1, 0});
        m.boundingRadius = 0.7072f;
        m.doubleSided = true;
        break;
    }
    orientOutward(m);
    return m;
}

} // namespace td
