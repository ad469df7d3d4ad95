/*
 * Builds meshes with buildMesh and checks their raw vertices and indices on the CPU, with no world
 * or GL context. The first test walks a table of shapes at both detail levels and works out size,
 * bounding radius and winding from the triangles themselves. The others pin which way flat meshes
 * face, how texture coordinates lie on a box face, and how many indices low detail saves. Each
 * test builds its own meshes, so they share no state and need no order.
 */
#include <gtest/gtest.h>

#include "platform/render/Meshes.h"

using namespace td;

namespace {

// Searches the reflected name table so that failure messages show a readable name; a kind without
// an entry gives "?" rather than failing.
std::string nameOf(MeshKind k) {
    for (auto& [v, n] : EnumNames<MeshKind>::items)
        if (v == k)
            return n;
    return "?";
}

} // namespace

TEST(Meshes, EveryMeshHasItsDocumentedSizeAndFacesOutward) {
    struct Case {
        MeshKind kind;
        Vec3 extent; // half-size along each axis
    } cases[] = {
        {MeshKind::Box, {0.5f, 0.5f, 0.5f}},      {MeshKind::Sphere, {0.5f, 0.5f, 0.5f}},
        {MeshKind::Cylinder, {0.5f, 0.5f, 0.5f}}, {MeshKind::Capsule, {0.25f, 0.5f, 0.25f}},
        {MeshKind::Cone, {0.5f, 0.5f, 0.5f}},     {MeshKind::Quad, {0.5f, 0.5f, 0}},
        {MeshKind::Plane, {0.5f, 0, 0.5f}},
    };
    // A mesh kind added without a row in the table stops the test here, before the loop could pass
    // without having looked at it.
    ASSERT_EQ(std::size(cases), static_cast<size_t>(kMeshKindCount));
    for (const Case& want : cases)
        for (MeshDetail detail : {MeshDetail::Full, MeshDetail::Low}) {
            SCOPED_TRACE(nameOf(want.kind) + (detail == MeshDetail::Low ? " (low detail)" : ""));
            MeshData m = buildMesh(want.kind, detail);
            ASSERT_FALSE(m.vertices.empty());
            ASSERT_EQ(m.indices.size() % 3, 0u);
            Vec3 extent;
            for (const MeshVertex& v : m.vertices) {
                // The largest distance from the origin along each axis, not half of max minus min.
                // A unit box shifted to run from 0 to 1 would give 1 instead of 0.5, so this
                // checks centring as well as size.
                extent = {std::max(extent.x, std::fabs(v.position.x)),
                          std::max(extent.y, std::fabs(v.position.y)),
                          std::max(extent.z, std::fabs(v.position.z))};
                EXPECT_LE(v.position.length(), m.boundingRadius + 1e-4f)
                    << "outside the bounding sphere";
                EXPECT_NEAR(v.normal.length(), 1, 1e-4);
            }
            EXPECT_NEAR(extent.x, want.extent.x, 1e-4);
            EXPECT_NEAR(extent.y, want.extent.y, 1e-4);
            EXPECT_NEAR(extent.z, want.extent.z, 1e-4);
            int degenerate = 0;
            for (size_t t = 0; t < m.indices.size(); t += 3) {
                ASSERT_LT(m.indices[t + 2], m.vertices.size());
                const MeshVertex& a = m.vertices[m.indices[t]];
                const MeshVertex& b = m.vertices[m.indices[t + 1]];
                const MeshVertex& c = m.vertices[m.indices[t + 2]];
                Vec3 n = cross(b.position - a.position, c.position - a.position);
                // The cross product is twice the triangle's area, and one this short has no usable
                // direction. Such triangles skip the facing check but are counted, so they fail
                // once per mesh as a total.
                if (n.length() < 1e-7f) {
                    ++degenerate;
                    continue;
                }
                // For a flat mesh through the origin the centroid lies in the mesh's own plane, so
                // its dot product with n would be 0 and the check would fail. That is why the
                // vertex normal replaces it below.
                Vec3 centre = (a.position + b.position + c.position) / 3;
                // Closed shapes are convex around the origin; flat ones face their normal.
                Vec3 out = m.doubleSided ? a.normal : centre;
                EXPECT_GT(dot(n, out), 0) << "triangle " << t / 3 << " faces inward";
            }
            EXPECT_EQ(degenerate, 0) << "zero-area triangles";
        }
}

TEST(Meshes, FlatMeshesFaceTheWayTheirDocumentationSays) {
    struct Case {
        MeshKind kind;
        Vec3 normal;
    } cases[] = {{MeshKind::Quad, {0, 0, -1}}, {MeshKind::Plane, {0, 1, 0}}};
    for (const Case& c : cases) {
        MeshData m = buildMesh(c.kind);
        EXPECT_TRUE(m.doubleSided) << nameOf(c.kind);
        for (const MeshVertex& v : m.vertices)
            EXPECT_EQ(v.normal, c.normal) << nameOf(c.kind);
    }
}

TEST(Meshes, BoxTexturesReadTheRightWayRoundFromOutside) {
    // Seen from outside a face, u grows to the viewer's right and v upward. For the face
    // toward -z (seen by a camera looking along +z) that is +x and +y.
    MeshData m = buildMesh(MeshKind::Box);
    const MeshVertex *lowU = nullptr, *highU = nullptr;
    for (const MeshVertex& v : m.vertices)
        if (v.normal == Vec3{0, 0, -1}) {
            // Ties in u are broken by v, so the two pointers end on opposite corners. With uvs
            // (0,0), (0,1), (1,0) and (1,1), lowU is (0,0) and highU is (1,1), and one pair of
            // vertices tests both axes.
            if (!lowU || v.uv.x < lowU->uv.x || (v.uv.x == lowU->uv.x && v.uv.y < lowU->uv.y))
                lowU = &v;
            if (!highU || v.uv.x > highU->uv.x || (v.uv.x == highU->uv.x && v.uv.y > highU->uv.y))
                highU = &v;
        }
    ASSERT_TRUE(lowU && highU);
    EXPECT_LT(lowU->position.x, highU->position.x);
    EXPECT_LT(lowU->position.y, highU->position.y);
}

TEST(Meshes, LowDetailRoundMeshesAreCheaperAndFlatOnesTheSame) {
    for (auto& [kind, name] : EnumNames<MeshKind>::items) {
        size_t full = buildMesh(kind, MeshDetail::Full).indices.size();
        size_t low = buildMesh(kind, MeshDetail::Low).indices.size();
        bool round = kind != MeshKind::Box && kind != MeshKind::Quad && kind != MeshKind::Plane;
        // Round shapes must save at least half: with 600 indices at full detail, low detail may
        // use at most 300. Shapes with flat sides gain nothing from fewer segments, so their
        // counts must match exactly.
        if (round)
            EXPECT_LE(low * 2, full) << name;
        else
            EXPECT_EQ(low, full) << name;
    }
}
