// Box overlap queries and rays: orientation, layer masks, triggers, compound bodies, scale.
#include <algorithm>

#include "PhysicsFixture.h"

using namespace td;
using physicstest::PhysicsTest;

namespace {

LayerMask layers(std::initializer_list<int> ls) {
    LayerMask m;
    for (int l : ls)
        m.bits |= 1u << l;
    return m;
}

std::vector<std::string> names(const std::vector<Collider*>& cs) {
    std::vector<std::string> out;
    for (auto* c : cs)
        out.push_back(c->entity().name());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST_F(PhysicsTest, OverlapBoxHonoursRotationLayerMaskAndTriggers) {
    auto sphere = [&](const char* name, Vec3 p, int layer, bool trigger) {
        Entity& e = world.createEntity(name);
        e.setLayer(layer);
        e.transform().setPosition(p);
        auto& s = e.addComponent<SphereCollider>();
        s.radius = 0.2f;
        s.isTrigger = trigger;
    };
    sphere("AlongX", {1.6f, 0, 0}, 1, false);
    sphere("AlongZ", {0, 0, 1.6f}, 1, false);
    sphere("Centre", {0, 0, 0}, 5, false);
    sphere("TriggerX", {-1.6f, 0, 0}, 1, true);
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
    std::vector<Collider*> found;
    for (auto& c : cases) {
        physics.overlapBox({0, 0, 0}, {2, 0.5f, 0.1f}, c.rotation, c.mask, found, c.triggers);
        EXPECT_EQ(names(found), c.expect) << c.name;
    }
}

TEST_F(PhysicsTest, OverlapBoxNamesTheChildCollidersOfABody) {
    Entity& body = world.createEntity("Body");
    body.addComponent<Rigidbody>().useGravity = false;
    for (float x : {-1.0f, 1.0f}) {
        Entity& part = world.createEntity(x < 0 ? "Left" : "Right", &body);
        part.transform().setLocalPosition({x, 0, 0});
        part.addComponent<BoxCollider>().size = {0.5f, 0.5f, 0.5f};
    }
    std::vector<Collider*> found;
    physics.overlapBox({1, 0, 0}, {0.1f, 0.1f, 0.1f}, Quat{}, LayerMask{~0u}, found);
    EXPECT_EQ(names(found), std::vector<std::string>{"Right"});
    physics.overlapBox({-1, 0, 0}, {0.1f, 0.1f, 0.1f}, Quat{}, LayerMask{~0u}, found);
    EXPECT_EQ(names(found), std::vector<std::string>{"Left"});
    physics.overlapBox({0, 0, 0}, {2, 1, 1}, Quat{}, LayerMask{~0u}, found);
    EXPECT_EQ(names(found), (std::vector<std::string>{"Left", "Right"}));
}

TEST_F(PhysicsTest, RaycastFindsTheNearestColliderInTheMask) {
    Entity& top = staticBox("Top", {0, 2, 0}, {1, 1, 1});
    top.setLayer(3);
    staticBox("Bottom", {0, 0, 0}, {1, 1, 1});
    Entity& mist = staticBox("Mist", {0, 4, 0}, {1, 1, 1}, true);
    RaycastHit hit;
    ASSERT_TRUE(physics.raycast({0, 10, 0}, {0, -1, 0}, 100, hit));
    EXPECT_EQ(hit.collider, &col(mist));
    ASSERT_TRUE(physics.raycast({0, 10, 0}, {0, -1, 0}, 100, hit, LayerMask{~0u}, false));
    EXPECT_EQ(hit.collider, &col(top));
    EXPECT_NEAR(hit.distance, 7.5f, 1e-3f);
    EXPECT_NEAR(hit.point.y, 2.5f, 1e-3f);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-3f);
    ASSERT_TRUE(physics.raycast({0, 10, 0}, {0, -1, 0}, 100, hit, layers({0}), false));
    EXPECT_EQ(hit.collider->entity().name(), "Bottom");
    EXPECT_FALSE(physics.raycast({0, 10, 0}, {0, -1, 0}, 5, hit, layers({0}), false));
    EXPECT_FALSE(physics.raycast({0, 10, 0}, {0, 1, 0}, 100, hit));
}

TEST_F(PhysicsTest, ShapesScaleWithTheEntityAndFollowFieldChanges) {
    Entity& box = staticBox("Box", {0, 0, 0}, {1, 1, 1});
    box.transform().setLocalScale({1, 3, 1});
    box.getComponent<BoxCollider>()->center = {0, 1, 0};
    RaycastHit hit;
    // Centre at y 3, half height 1.5.
    ASSERT_TRUE(physics.raycast({0, 10, 0}, {0, -1, 0}, 100, hit));
    EXPECT_NEAR(hit.point.y, 4.5f, 1e-3f);

    // A scaled parent scales its children's colliders too.
    Entity& holder = world.createEntity("Holder");
    holder.transform().setPosition({10, 0, 0});
    holder.transform().setLocalScale({2, 2, 2});
    Entity& ball = world.createEntity("Ball", &holder);
    ball.addComponent<SphereCollider>().radius = 0.5f;
    ASSERT_TRUE(physics.raycast({10, 10, 0}, {0, -1, 0}, 100, hit));
    EXPECT_NEAR(hit.point.y, 1.0f, 1e-3f);

    // Capsule: the radius takes the larger cross scale, the height the axis scale.
    Entity& cap = world.createEntity("Capsule");
    cap.transform().setPosition({20, 0, 0});
    cap.transform().setLocalScale({1, 2, 3});
    auto& cc = cap.addComponent<CapsuleCollider>();
    cc.direction = 0; // along x: length 6 * 1, radius 0.5 * 3
    cc.height = 6;
    ASSERT_TRUE(physics.raycast({20, 10, 0}, {0, -1, 0}, 100, hit));
    EXPECT_NEAR(hit.point.y, 1.5f, 1e-2f);
    ASSERT_TRUE(physics.raycast({30, 0, 0}, {-1, 0, 0}, 100, hit));
    EXPECT_NEAR(hit.point.x, 23.0f, 1e-2f);

    // Editing fields or moving the entity reaches the simulation before the next query.
    box.getComponent<BoxCollider>()->size = {1, 2, 1};
    box.transform().setPosition({0, 1, 0});
    ASSERT_TRUE(physics.raycast({0, 10, 0}, {0, -1, 0}, 100, hit));
    EXPECT_NEAR(hit.point.y, 7.0f, 1e-3f);
}

TEST_F(PhysicsTest, QueriesFollowEveryMoveMadeAboveAStaticColliderAndForgetDoomedOnes) {
    // A static box two levels below the root: whatever moves it, the next query sees it there.
    Entity& root = world.createEntity("Root");
    Entity& mid = world.createEntity("Mid", &root);
    Entity& box = world.createEntity("Box", &mid);
    box.addComponent<BoxCollider>().size = {1, 1, 1};
    Entity& elsewhere = world.createEntity("Elsewhere");
    elsewhere.transform().setPosition({0, 0, 50});
    auto at = [&](Vec3 p) {
        std::vector<Collider*> found;
        physics.overlapBox(p, {0.1f, 0.1f, 0.1f}, Quat{}, LayerMask{~0u}, found);
        return found.size() == 1 && found[0] == &col(box);
    };
    ASSERT_TRUE(at({0, 0, 0}));
    mid.transform().setLocalPosition({5, 0, 0});
    EXPECT_TRUE(at({5, 0, 0}));
    EXPECT_FALSE(at({0, 0, 0}));
    root.transform().rotate(Vec3{0, 90, 0}, Space::World);
    EXPECT_TRUE(at({0, 0, -5}));
    root.transform().setLocalScale({2, 2, 2});
    EXPECT_TRUE(at({0, 0, -10}));
    EXPECT_TRUE(at({0, 0.9f, -10})); // twice as tall now
    box.setParent(&elsewhere, false);
    EXPECT_TRUE(at({0, 0, 50}));
    steps(1);
    EXPECT_TRUE(at({0, 0, 50}));
    // Doomed with its parent: gone from queries at once, before the end of the frame.
    world.destroy(elsewhere);
    EXPECT_FALSE(at({0, 0, 50}));
}

TEST_F(PhysicsTest, AColliderWhollyInsideAnUnturnedBoxStillHonoursTheMaskAndTriggers) {
    Entity& solid = staticBox("Solid", {0, 0, 0}, {0.5f, 0.5f, 0.5f});
    solid.setLayer(2);
    staticBox("Mist", {1, 0, 0}, {0.5f, 0.5f, 0.5f}, true);
    Entity& ball = world.createEntity("Ball");
    ball.transform().setPosition({-1, 0, 0});
    ball.addComponent<SphereCollider>().radius = 0.2f;
    std::vector<Collider*> found;
    physics.overlapBox({0, 0, 0}, {3, 3, 3}, Quat{}, LayerMask{~0u}, found);
    EXPECT_EQ(names(found), (std::vector<std::string>{"Ball", "Mist", "Solid"}));
    physics.overlapBox({0, 0, 0}, {3, 3, 3}, Quat{}, layers({0}), found, false);
    EXPECT_EQ(names(found), std::vector<std::string>{"Ball"});
    physics.overlapBox({0, 0, 0}, {3, 3, 3}, Quat{}, layers({2}), found);
    EXPECT_EQ(names(found), std::vector<std::string>{"Solid"});
    // Half in, half out: found as well.
    ball.transform().setPosition({-3, 0, 0});
    physics.overlapBox({0, 0, 0}, {3, 3, 3}, Quat{}, layers({0}), found, false);
    EXPECT_EQ(names(found), std::vector<std::string>{"Ball"});
    ball.transform().setPosition({-3.3f, 0, 0});
    physics.overlapBox({0, 0, 0}, {3, 3, 3}, Quat{}, layers({0}), found, false);
    EXPECT_TRUE(found.empty());
}
