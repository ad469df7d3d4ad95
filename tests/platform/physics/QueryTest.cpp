// Box overlap queries and rays: orientation, layer masks, triggers, compound bodies, scale.
#include <algorithm>

#include "PhysicsFixture.h"

using namespace td;
using physicstest::PhysicsTest;

namespace {

// Turns layer numbers into one bit each: {1, 5} sets bits 1 and 5, which adds 2 and 32. Numbers
// must lie in 0 to 31, as a larger shift of a 32-bit value is undefined.
LayerMask layers(std::initializer_list<int> ls) {
    LayerMask m;
    for (int l : ls)
        m.bits |= 1u << l;
    return m;
}

// Sorting makes the comparison independent of the order a query reports. Duplicates are kept, so a
// collider listed twice fails the comparison.
std::vector<std::string> names(const std::vector<Collider*>& cs) {
    std::vector<std::string> out;
    for (auto* c : cs)
        out.push_back(c->entity().name());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// The probe has half extents 2, 0.5 and 0.1, so it is long on one axis only. A sphere at distance
// 1.6 with radius 0.2 starts at 1.4: inside the long side, far outside the thin one. Turning the
// probe 90 degrees about y therefore swaps AlongX and TriggerX for AlongZ, while Centre is met
// either way.
TEST_F(PhysicsTest, OverlapBoxHonoursRotationLayerMaskAndTriggers) {
    auto sphere = [&](const char* name, Vec3 p, int layer, bool trigger) {
        Entity& e = world.createEntity(name);
        e.setLayer(layer);
        e.transform().setPosition(p);
        auto& s = e.addComponent<SphereCollider>();
        s.setRadius(0.2f);
        s.setTrigger(trigger);
    };
    sphere("AlongX", {1.6f, 0, 0}, 1, false);
    sphere("AlongZ", {0, 0, 1.6f}, 1, false);
    sphere("Centre", {0, 0, 0}, 5, false);
    sphere("TriggerX", {-1.6f, 0, 0}, 1, true);
    // Its lowest point is y 2.8, well above the probe in every case, so it must never be listed.
    sphere("Far", {0, 3, 0}, 1, false);

    struct Case {
        const char* name;
        Quat rotation;
        LayerMask mask;
        bool triggers;
        std::vector<std::string> expect;
    } cases[] = {
        {"long along x", Quat{}, layers({1, 5}), true, {"AlongX", "Centre", "TriggerX"}},
        {"turned to lie along z",
         Quat::euler(0, 90, 0),
         layers({1, 5}),
         true,
         {"AlongZ", "Centre"}},
        {"layer 5 left out", Quat{}, layers({1}), true, {"AlongX", "TriggerX"}},
        {"without triggers", Quat{}, layers({1, 5}), false, {"AlongX", "Centre"}},
        {"empty mask", Quat{}, LayerMask{}, true, {}},
    };
    // One list serves all cases, so each query has to replace what the previous one left; the
    // empty mask case would otherwise still hold names.
    std::vector<Collider*> found;
    for (auto& c : cases) {
        physics.overlapBox({0, 0, 0}, {2, 0.5f, 0.1f}, c.rotation, c.mask, found, c.triggers);
        EXPECT_EQ(names(found), c.expect) << c.name;
    }
}

// The two boxes are children without a Rigidbody of their own and belong to the body above them. A
// query must still report the child's collider, and only the one it touches: Right spans x 0.75 to
// 1.25 and the small probe 0.9 to 1.1, so Left stays out.
TEST_F(PhysicsTest, OverlapBoxNamesTheChildCollidersOfABody) {
    Entity& body = world.createEntity("Body");
    body.addComponent<Rigidbody>().useGravity = false;
    for (float x : {-1.0f, 1.0f}) {
        Entity& part = world.createEntity(x < 0 ? "Left" : "Right", &body);
        part.transform().setLocalPosition({x, 0, 0});
        part.addComponent<BoxCollider>().setSize({0.5f, 0.5f, 0.5f});
    }
    std::vector<Collider*> found;
    physics.overlapBox({1, 0, 0}, {0.1f, 0.1f, 0.1f}, Quat{}, LayerMask{~0u}, found);
    EXPECT_EQ(names(found), std::vector<std::string>{"Right"});
    physics.overlapBox({-1, 0, 0}, {0.1f, 0.1f, 0.1f}, Quat{}, LayerMask{~0u}, found);
    EXPECT_EQ(names(found), std::vector<std::string>{"Left"});
    physics.overlapBox({0, 0, 0}, {2, 1, 1}, Quat{}, LayerMask{~0u}, found);
    EXPECT_EQ(names(found), (std::vector<std::string>{"Left", "Right"}));
}

// Three boxes are stacked under the ray with upper faces at y 4.5, 2.5 and 0.5. Leaving out the
// trigger and then the layer of Top removes the nearest one each time, so the hit moves down the
// stack.
TEST_F(PhysicsTest, RaycastFindsTheNearestColliderInTheMask) {
    Entity& top = staticBox("Top", {0, 2, 0}, {1, 1, 1});
    top.setLayer(3);
    staticBox("Bottom", {0, 0, 0}, {1, 1, 1});
    Entity& mist = staticBox("Mist", {0, 4, 0}, {1, 1, 1}, true);
    RaycastHit hit;
    // With the default arguments triggers count as hits, so the ray stops at Mist.
    ASSERT_TRUE(physics.raycast({0, 10, 0}, {0, -1, 0}, 100, hit));
    EXPECT_EQ(hit.collider, &col(mist));
    ASSERT_TRUE(physics.raycast({0, 10, 0}, {0, -1, 0}, 100, hit, LayerMask{~0u}, false));
    EXPECT_EQ(hit.collider, &col(top));
    // From y 10 down to the upper face of Top at 2 + 0.5 is 7.5.
    EXPECT_NEAR(hit.distance, 7.5f, 1e-3f);
    EXPECT_NEAR(hit.point.y, 2.5f, 1e-3f);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-3f);
    // Bottom was given no layer and is found under layer 0, while Top sits on layer 3.
    ASSERT_TRUE(physics.raycast({0, 10, 0}, {0, -1, 0}, 100, hit, layers({0}), false));
    EXPECT_EQ(hit.collider->entity().name(), "Bottom");
    // The upper face of Bottom is 9.5 away, beyond the length of 5.
    EXPECT_FALSE(physics.raycast({0, 10, 0}, {0, -1, 0}, 5, hit, layers({0}), false));
    EXPECT_FALSE(physics.raycast({0, 10, 0}, {0, 1, 0}, 100, hit));
}

TEST_F(PhysicsTest, ShapesScaleWithTheEntityAndFollowFieldChanges) {
    Entity& box = staticBox("Box", {0, 0, 0}, {1, 1, 1});
    box.transform().setLocalScale({1, 3, 1});
    box.getComponent<BoxCollider>()->setCenter({0, 1, 0});
    RaycastHit hit;
    // Centre at y 3, half height 1.5.
    ASSERT_TRUE(physics.raycast({0, 10, 0}, {0, -1, 0}, 100, hit));
    // The collider centre is scaled with the entity: 1 * 3 puts it at y 3, and half of 1 * 3 adds
    // 1.5.
    EXPECT_NEAR(hit.point.y, 4.5f, 1e-3f);

    // A scaled parent scales its children's colliders too.
    Entity& holder = world.createEntity("Holder");
    holder.transform().setPosition({10, 0, 0});
    holder.transform().setLocalScale({2, 2, 2});
    Entity& ball = world.createEntity("Ball", &holder);
    ball.addComponent<SphereCollider>().setRadius(0.5f);
    ASSERT_TRUE(physics.raycast({10, 10, 0}, {0, -1, 0}, 100, hit));
    // Radius 0.5 times the holder's scale of 2 gives 1, and the ball sits at the holder's origin
    // at y 0.
    EXPECT_NEAR(hit.point.y, 1.0f, 1e-3f);

    // Capsule: the radius takes the larger cross scale, the height the axis scale.
    Entity& cap = world.createEntity("Capsule");
    cap.transform().setPosition({20, 0, 0});
    // Three different scales show which one is used: x is the capsule's axis, and of the cross
    // scales 2 and 3 the larger must win. The radius is left at its default, which the numbers
    // below take as 0.5.
    cap.transform().setLocalScale({1, 2, 3});
    auto& cc = cap.addComponent<CapsuleCollider>();
    cc.setDirection(0); // along x: length 6 * 1, radius 0.5 * 3
    cc.setHeight(6);
    ASSERT_TRUE(physics.raycast({20, 10, 0}, {0, -1, 0}, 100, hit));
    EXPECT_NEAR(hit.point.y, 1.5f, 1e-2f);
    ASSERT_TRUE(physics.raycast({30, 0, 0}, {-1, 0, 0}, 100, hit));
    // The height includes the round ends: half of 6 from the centre at x 20 is 23. Were the caps
    // added on top, the hit would lie 1.5 further out.
    EXPECT_NEAR(hit.point.x, 23.0f, 1e-2f);

    // Editing fields or moving the entity reaches the simulation before the next query.
    box.getComponent<BoxCollider>()->setSize({1, 2, 1});
    box.transform().setPosition({0, 1, 0});
    ASSERT_TRUE(physics.raycast({0, 10, 0}, {0, -1, 0}, 100, hit));
    // The scale of 3 and the centre offset are still in force: 1 + 1 * 3 puts the centre at y 4,
    // and half of 2 * 3 adds 3.
    EXPECT_NEAR(hit.point.y, 7.0f, 1e-3f);
}

TEST_F(PhysicsTest, QueriesFollowEveryMoveMadeAboveAStaticColliderAndForgetDoomedOnes) {
    // A static box two levels below the root: whatever moves it, the next query sees it there.
    Entity& root = world.createEntity("Root");
    Entity& mid = world.createEntity("Mid", &root);
    Entity& box = world.createEntity("Box", &mid);
    box.addComponent<BoxCollider>().setSize({1, 1, 1});
    Entity& elsewhere = world.createEntity("Elsewhere");
    elsewhere.transform().setPosition({0, 0, 50});
    // True only if the box is the sole collider near `p`. The size is tested first, so an empty
    // result is never indexed.
    auto at = [&](Vec3 p) {
        std::vector<Collider*> found;
        physics.overlapBox(p, {0.1f, 0.1f, 0.1f}, Quat{}, LayerMask{~0u}, found);
        return found.size() == 1 && found[0] == &col(box);
    };
    ASSERT_TRUE(at({0, 0, 0}));
    mid.transform().setLocalPosition({5, 0, 0});
    EXPECT_TRUE(at({5, 0, 0}));
    // The old place must be empty too, or a stale copy of the collider would go unnoticed.
    EXPECT_FALSE(at({0, 0, 0}));
    // A quarter turn about y carries the offset (5, 0, 0) to (0, 0, -5). The box itself is not
    // touched, only an entity two levels up.
    root.transform().rotate(Vec3{0, 90, 0}, Space::World);
    EXPECT_TRUE(at({0, 0, -5}));
    // Scaling the root stretches the offset of Mid as well as the box, so the centre moves from z
    // -5 to -10.
    root.transform().setLocalScale({2, 2, 2});
    EXPECT_TRUE(at({0, 0, -10}));
    // The probe covers y 0.8 to 1.0. The box reached 0.5 before the scaling and reaches 1 now.
    EXPECT_TRUE(at({0, 0.9f, -10})); // twice as tall now
    // With false the local transform is kept rather than the world one. The box's local position
    // is zero, so it jumps to the new parent's place at z 50.
    box.setParent(&elsewhere, false);
    EXPECT_TRUE(at({0, 0, 50}));
    steps(1);
    EXPECT_TRUE(at({0, 0, 50}));
    // Doomed with its parent: gone from queries at once, before the end of the frame.
    world.destroy(elsewhere);
    EXPECT_FALSE(at({0, 0, 50}));
}

// The probe covers -3 to 3 on each axis and holds all three shapes completely, so nothing but the
// mask and the trigger flag can keep one out of the list.
TEST_F(PhysicsTest, AColliderWhollyInsideAnUnturnedBoxStillHonoursTheMaskAndTriggers) {
    Entity& solid = staticBox("Solid", {0, 0, 0}, {0.5f, 0.5f, 0.5f});
    solid.setLayer(2);
    staticBox("Mist", {1, 0, 0}, {0.5f, 0.5f, 0.5f}, true);
    Entity& ball = world.createEntity("Ball");
    ball.transform().setPosition({-1, 0, 0});
    ball.addComponent<SphereCollider>().setRadius(0.2f);
    std::vector<Collider*> found;
    physics.overlapBox({0, 0, 0}, {3, 3, 3}, Quat{}, LayerMask{~0u}, found);
    EXPECT_EQ(names(found), (std::vector<std::string>{"Ball", "Mist", "Solid"}));
    // Solid drops out by its layer and Mist by being a trigger, which leaves Ball.
    physics.overlapBox({0, 0, 0}, {3, 3, 3}, Quat{}, layers({0}), found, false);
    EXPECT_EQ(names(found), std::vector<std::string>{"Ball"});
    physics.overlapBox({0, 0, 0}, {3, 3, 3}, Quat{}, layers({2}), found);
    EXPECT_EQ(names(found), std::vector<std::string>{"Solid"});
    // Half in, half out: found as well.
    ball.transform().setPosition({-3, 0, 0});
    physics.overlapBox({0, 0, 0}, {3, 3, 3}, Quat{}, layers({0}), found, false);
    EXPECT_EQ(names(found), std::vector<std::string>{"Ball"});
    // The ball now ends at x -3.3 + 0.2 = -3.1, a gap of 0.1 to the probe's face at -3.
    ball.transform().setPosition({-3.3f, 0, 0});
    physics.overlapBox({0, 0, 0}, {3, 3, 3}, Quat{}, layers({0}), found, false);
    EXPECT_TRUE(found.empty());
}

TEST_F(PhysicsTest, OverlapAabbAgreesWithBulletsContactTestsOnEveryShape) {
    // Turned and tilted shapes of each kind, a two-part body and a trigger. Every probe box on
    // a grid over them must find what Bullet's contact test finds for a slightly smaller probe
    // and nothing it does not find for a slightly larger one (Bullet rounds box edges by its
    // collision margin), and the lists must keep overlapBox's order.
    Entity& slab = staticBox("Slab", {0, 0, 0}, {3, 0.4f, 1});
    slab.transform().setRotation(Quat::euler(20, 35, 10));
    Entity& ball = world.createEntity("Ball");
    ball.transform().setPosition({3, 0.5f, 1});
    ball.addComponent<SphereCollider>().setRadius(0.6f);
    Entity& pill = world.createEntity("Pill");
    pill.transform().setPosition({-3, 0, -1});
    pill.transform().setRotation(Quat::euler(0, 30, 50));
    auto& capsule = pill.addComponent<CapsuleCollider>();
    capsule.setDirection(0);
    capsule.setHeight(3);
    capsule.setRadius(0.3f);
    Entity& body = world.createEntity("Body");
    body.transform().setPosition({0, 2, 2});
    body.transform().setRotation(Quat::euler(0, 45, 0));
    body.addComponent<Rigidbody>().useGravity = false;
    for (float x : {-1.0f, 1.0f}) {
        Entity& part = world.createEntity(x < 0 ? "Left" : "Right", &body);
        part.transform().setLocalPosition({x, 0, 0});
        part.addComponent<BoxCollider>().setSize({0.8f, 0.5f, 0.5f});
    }
    Entity& mist = staticBox("Mist", {1, -1.5f, -2}, {1, 1, 1}, true);
    mist.transform().setRotation(Quat::euler(0, 60, 0));

    // The reference answer: the same box asked through overlapBox, unturned because overlapAabb
    // takes no rotation.
    auto bullet = [&](Vec3 centre, Vec3 half) {
        std::vector<Collider*> found;
        physics.overlapBox(centre, half, Quat{}, LayerMask{~0u}, found);
        return names(found);
    };
    std::vector<ColliderSolid> solids;
    int seen = 0;
    // The reference probes have half extents 0.19 and 0.31 around the tested 0.25. A shape whose
    // edge falls between the two may be found or not.
    const Vec3 half{0.25f, 0.25f, 0.25f}, slack{0.06f, 0.06f, 0.06f};
    // The grid step of 0.35 is smaller than the probe's width of 0.5, so neighbouring probes
    // overlap and leave no gaps.
    for (float x = -5; x <= 5; x += 0.35f)
        for (float y = -3; y <= 3.5f; y += 0.35f)
            for (float z = -3.5f; z <= 3.5f; z += 0.35f) {
                const Vec3 c{x, y, z};
                physics.overlapAabb(c - half, c + half, LayerMask{~0u}, solids);
                std::vector<Collider*> ours;
                for (const ColliderSolid& s : solids)
                    ours.push_back(s.collider);
                // std::includes needs sorted ranges, which names() provides.
                std::vector<std::string> found = names(ours), inner = bullet(c, half - slack),
                                         outer = bullet(c, half + slack);
                // Counts the probes that met something. Empty lists satisfy both inclusion checks,
                // so without the count a scene that is missed everywhere could pass.
                seen += !found.empty();
                EXPECT_TRUE(std::includes(found.begin(), found.end(), inner.begin(), inner.end()))
                    << "misses one at " << x << ", " << y << ", " << z;
                EXPECT_TRUE(std::includes(outer.begin(), outer.end(), found.begin(), found.end()))
                    << "finds too much at " << x << ", " << y << ", " << z;
                for (const ColliderSolid& s : solids) {
                    // The solid answers for itself as the query did, and its bounds hold it.
                    EXPECT_TRUE(s.overlaps(c - half, c + half));
                    EXPECT_TRUE(s.overlaps(s.min, s.max));
                    // This box starts 0.06 past the solid's upper corner on every axis, so it must
                    // miss whatever the shape is.
                    EXPECT_FALSE(s.overlaps(s.max + slack, s.max + slack * 2));
                }
            }
    EXPECT_GT(seen, 100);

    // One wide query meets them in the order overlapBox lists them.
    std::vector<Collider*> wide;
    physics.overlapBox({0, 0, 0}, {6, 4, 4}, Quat{}, LayerMask{~0u}, wide);
    physics.overlapAabb({-6, -4, -4}, {6, 4, 4}, LayerMask{~0u}, solids);
    // Slab, Ball, Pill, Left, Right and Mist; the body itself has no collider.
    ASSERT_EQ(solids.size(), 6u);
    ASSERT_EQ(solids.size(), wide.size());
    // Compared by pointer and position, not through names(), since sorting would hide a difference
    // in order.
    for (size_t i = 0; i < wide.size(); ++i)
        EXPECT_EQ(solids[i].collider, wide[i]) << i;
    // Layers and triggers as overlapBox.
    slab.setLayer(3);
    physics.overlapAabb({-6, -4, -4}, {6, 4, 4}, layers({3}), solids);
    ASSERT_EQ(solids.size(), 1u);
    EXPECT_EQ(solids[0].collider, &col(slab));
    // Ball, Pill, Left and Right remain.
    physics.overlapAabb({-6, -4, -4}, {6, 4, 4}, layers({0}), solids, false);
    EXPECT_EQ(solids.size(), 4u) << "the slab and the trigger left out";
}
