#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Registry.h"

namespace td {

/// The built-in meshes. Each is centred on its origin and fits the cube from -0.5 to 0.5:
/// box 1x1x1; sphere of diameter 1; cylinder and cone of diameter 1 and height 1 along y (the
/// cone's tip at +y); capsule of diameter 0.5 and height 1; quad 1x1 in the xy plane facing -z
/// (towards a camera that looks along +z); plane 1x1 in the xz plane facing +y. Scale the
/// entity for other sizes.
enum class MeshKind { Box, Sphere, Cylinder, Capsule, Cone, Quad, Plane };
inline constexpr int kMeshKindCount = 7;

template <> struct EnumNames<MeshKind> {
    static constexpr std::pair<MeshKind, const char*> items[] = {
        {MeshKind::Box, "box"},           {MeshKind::Sphere, "sphere"},
        {MeshKind::Cylinder, "cylinder"}, {MeshKind::Capsule, "capsule"},
        {MeshKind::Cone, "cone"},         {MeshKind::Quad, "quad"},
        {MeshKind::Plane, "plane"},
    };
};

struct MeshVertex {
    Vec3 position;
    Vec3 normal;
    Vec2 uv;
};

/// Triangles of one mesh. Every triangle (a, b, c) has cross(b - a, c - a) pointing out of the
/// surface.
struct MeshData {
    std::vector<MeshVertex> vertices;
    std::vector<uint16_t> indices;
    /// Radius of a sphere around the origin that holds the whole mesh.
    float boundingRadius = 0;
    /// Flat meshes are drawn from both sides.
    bool doubleSided = false;
};

/// How finely round meshes are divided: `Full` up close, `Low` for distant objects and for
/// shadows, where the difference does not show but the triangles still cost.
enum class MeshDetail { Full, Low };

/// Builds the geometry of a built-in mesh.
MeshData buildMesh(MeshKind kind, MeshDetail detail = MeshDetail::Full);

} // namespace td
