/*
 * Checks projection, camera and frustum maths by number, without drawing anything. Together the
 * tests fix the conventions: the view looks along +z with +x on the right and +y up, and depth
 * runs from -1 at the near plane to 1 at the far plane. The last test covers which camera counts
 * as the main one.
 */
#include <gtest/gtest.h>

#include "platform/core/World.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderMath.h"

using namespace td;

TEST(RenderMath, PerspectiveMapsTheClipDistancesToTheDepthRange) {
    Mat4 p = perspective(60, 16.0f / 9.0f, 0.5f, 200);
    EXPECT_NEAR(projectPoint(p, {0, 0, 0.5f}).z, -1, 1e-4);
    EXPECT_NEAR(projectPoint(p, {0, 0, 200}).z, 1, 1e-4);
    // Half the vertical field of view up lands on the top edge.
    float y = std::tan(30 * kDeg2Rad) * 10;
    // y is tan(30) * 10 = 5.77, half the 60 degree field of view at distance 10.
    EXPECT_NEAR(projectPoint(p, {0, y, 10}).y, 1, 1e-4);
    Vec3 mid = projectPoint(p, {0, 0, 10});
    EXPECT_NEAR(mid.x, 0, 1e-6);
    EXPECT_NEAR(mid.y, 0, 1e-6);
}

TEST(RenderMath, CameraLooksAlongItsForwardWithPlusXOnTheRight) {
    struct Case {
        Vec3 euler;
        Vec3 point;
        bool left, above;
    } cases[] = {
        // Unrotated: looks along +z, +x right, +y up.
        {{0, 0, 0}, {2, 1, 10}, false, true},
        {{0, 0, 0}, {-2, -1, 10}, true, false},
        // Turned to look along +x: world +z is on the left of the screen.
        {{0, 90, 0}, {10, 0.5f, 2}, true, true},
        {{0, 90, 0}, {10, -0.5f, -2}, false, false},
        // Pitched down 30 degrees: a point on the ground ahead sits above the middle only when
        // it is far enough.
        {{30, 0, 0}, {1, 0, 40}, false, true},
    };
    for (const Case& c : cases) {
        World w;
        Entity& e = w.createEntity("Cam");
        e.transform().setPosition({0, 0, 0});
        // Only the pitched case is lifted to y 10, so that it looks down on the ground. Its middle
        // ray lands 10 / tan(30) = 17.3 ahead, so the point at z 40 lies beyond that and shows
        // above the middle.
        if (c.euler.x != 0)
            e.transform().setPosition({0, 10, 0});
        e.transform().setEulerAngles(c.euler);
        Camera& cam = e.addComponent<Camera>();
        Vec3 v = cam.worldToViewportPoint(c.point, 16.0f / 9.0f);
        EXPECT_GT(v.z, 0) << "behind the camera";
        EXPECT_EQ(v.x < 0.5f, c.left)
            << "euler y " << c.euler.y << " point x " << c.point.x << " z " << c.point.z;
        EXPECT_EQ(v.y > 0.5f, c.above) << "euler x " << c.euler.x;
    }
}

TEST(RenderMath, FrustumKeepsWhatIsInViewAndDropsTheRest) {
    Mat4 vp = perspective(60, 1, 0.1f, 100) * viewMatrix({0, 0, 0}, Quat::identity());
    Frustum f = Frustum::fromMatrix(vp);
    EXPECT_TRUE(f.intersectsSphere({0, 0, 10}, 0.5f));
    EXPECT_FALSE(f.intersectsSphere({0, 0, -10}, 0.5f)) << "behind";
    EXPECT_FALSE(f.intersectsSphere({0, 0, 150}, 0.5f)) << "past the far plane";
    EXPECT_FALSE(f.intersectsSphere({30, 0, 10}, 0.5f)) << "far to the right";
    // At distance 10 the right edge is at x 5.77, so the centre at 6.2 is already outside. It is
    // about 0.37 from the slanted plane, less than the radius of 1, so the sphere must be kept.
    EXPECT_TRUE(f.intersectsSphere({6.2f, 0, 10}, 1.0f)) << "straddles the right edge";
}

TEST(RenderMath, MainCameraPrefersTheTaggedOneThenTheFirstDrawn) {
    World w;
    Entity& a = w.createEntity("A");
    // The higher depth makes A draw after B, so B is the main camera until A gets the tag.
    // Switching A off then shows that a tagged camera is passed over while inactive.
    a.addComponent<Camera>().depth = 5;
    Entity& b = w.createEntity("B");
    b.addComponent<Camera>().depth = 1;
    EXPECT_EQ(&Camera::main(w)->entity(), &b);
    a.setTag("MainCamera");
    EXPECT_EQ(&Camera::main(w)->entity(), &a);
    a.setActive(false);
    EXPECT_EQ(&Camera::main(w)->entity(), &b);
    b.setActive(false);
    EXPECT_EQ(Camera::main(w), nullptr);
}
