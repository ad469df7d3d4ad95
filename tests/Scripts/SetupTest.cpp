/*
 * Checks how a run is put together from a loaded scene, then how its cameras behave. A stored skin
 * index decides which of five entities stays active, and the HUD, the follow camera and the health
 * bar must all end up pointing at that one. The camera tests load small scenes, run a counted
 * number of frames and compare positions and directions with values worked out by hand. Stored
 * values have to be written before the scene is loaded, and results are read after at least one
 * frame, when the components have started. ShakeCamera::Instance is shared by all shake cameras,
 * so its handover and clearing are tested as well.
 */
#include <cmath>

#include "GameWorld.h"
#include "Scripts/CameraFollow.h"
#include "Scripts/ControllerUI.h"
#include "Scripts/Health.h"
#include "Scripts/Healthbar.h"
#include "Scripts/ShakeCamera.h"
#include "Scripts/changePlayer.h"
#include "platform/core/Reflect.h"
#include "platform/vcam/VirtualCamera.h"

using namespace gametest;

namespace {

/// Five skins; the skin chooser comes last so it must still act before anything starts.
td::Json skinScene() {
    td::Json list = td::Json::array();
    list.push_back({{"name", "Vars"}, {"components", {{{"type", "varValues"}}}}});
    td::Json names = td::Json::array();
    for (int i = 0; i < 5; ++i) {
        std::string n = "Skin" + std::to_string(i);
        names.push_back(n);
        // All five skins carry the Player tag, so a lookup by tag finds the right one only if the
        // other four are already inactive. That is why the chooser must act before the components
        // that look for the player.
        list.push_back({{"name", n},
                        {"tag", "Player"},
                        {"position", {static_cast<float>(i), 0, 0}},
                        {"components", {{{"type", "Health"}, {"VarsValues", "Vars"}}}}});
    }
    list.push_back(td::Json::parse(R"({"name": "HUD", "components": [{"type": "ControllerUI"}]})"));
    list.push_back(td::Json::parse(R"({"name": "Cam", "components": [{"type": "CameraFollow"}]})"));
    // The bar and the chooser get the same list of names, so an index means the same skin to both.
    list.push_back({{"name", "Bar"}, {"components", {{{"type", "Healthbar"}, {"player", names}}}}});
    list.push_back(
        {{"name", "Chooser"}, {"components", {{{"type", "changePlayer"}, {"player", names}}}}});
    return {{"entities", list}};
}

using RunSetup = Fixture<GameWorld>;

} // namespace

TEST_F(RunSetup, OnlyTheEquippedSkinIsActiveAndEverythingFollowsIt) {
    // Since -1 marks "nothing stored" here, the negative index under test is -2. It and 5, one
    // past the last skin, leave no skin active; an empty store gives skin 0.
    struct Case {
        int stored; // -1: nothing stored
        int active; // -1: none
    } cases[] = {{-1, 0}, {3, 3}, {4, 4}, {5, -1}, {-2, -1}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.stored);
        GameWorld run;
        if (c.stored != -1)
            run.w.store().setInt("equipedSkin", c.stored);
        run.load(skinScene().dump());
        run.frames(1);
        for (int i = 0; i < 5; ++i) {
            std::string n = "Skin" + std::to_string(i);
            auto& skin = run.at(n);
            EXPECT_EQ(skin.activeSelf(), i == c.active) << n;
            // Nothing of an unequipped skin ever starts.
            EXPECT_EQ(skin.getComponent<Health>()->startingHealth, i == c.active ? 3.0f : 0.0f)
                << n;
        }
        // With no active skin there is no entity to compare against, so the test checks that the
        // tag lookup finds nothing and moves on.
        if (c.active < 0) {
            EXPECT_EQ(run.w.findWithTag("Player"), nullptr);
            continue;
        }
        td::Entity* equipped = &run.at("Skin" + std::to_string(c.active));
        EXPECT_EQ(run.get<ControllerUI>("HUD").Player.get(), equipped);
        EXPECT_EQ(run.get<CameraFollow>("Cam").target.get(), equipped);
        EXPECT_EQ(run.get<Healthbar>("Bar").playerHealth.get(), equipped->getComponent<Health>());
    }
}

namespace {

/// Moves its entity in the per-frame pass, before the cameras' late pass.
struct Mover : td::Component {
    // These steps are exact in binary, so adding them frame after frame brings in no rounding
    // error.
    td::Vec3 step{1, 0.5f, -0.25f};
    void update() override { transform().setPosition(transform().position() + step); }
};

const char* kFollow = R"({"entities": [
  {"name": "Runner", "tag": "Player", "position": [100, 0, 2]},
  {"name": "Cam", "components": [{"type": "CameraFollow"}]}
]})";

bool near(td::Vec3 a, td::Vec3 b, float eps = 1e-4f) {
    return (a - b).length() < eps;
}

class CameraWorld : public GameWorld {
public:
    CameraWorld() { w.types().add<Mover>("Mover"); }
    td::Transform& cam() { return at("Cam").transform(); }
};

using Cameras = Fixture<CameraWorld>;

} // namespace

TEST_F(Cameras, FollowSitsBehindAndAboveLookingDownTheRun) {
    load(kFollow);
    frames(1);
    // The run goes along +x. The camera sits 10 behind and 5 above the runner, so (100, 0, 2)
    // gives (90, 5, 2), with z followed unchanged.
    EXPECT_TRUE(near(cam().position(), {90, 5, 2}));
    EXPECT_TRUE(near(cam().forward(), {1, 0, 0}));
    EXPECT_TRUE(near(cam().up(), {0, 1, 0}));

    // rotationX is a pitch in degrees, positive downwards: at 20 the forward direction is about
    // (0.94, -0.34, 0).
    get<CameraFollow>("Cam").rotationX = 20;
    frames(1);
    const float r = 20 * td::kDeg2Rad;
    EXPECT_TRUE(near(cam().forward(), {std::cos(r), -std::sin(r), 0}));
}

TEST_F(Cameras, FollowTracksMotionOfThisFrameOneToOne) {
    load(kFollow);
    at("Runner").addComponent<Mover>();
    frames(3);
    // Three steps take the runner to x 103 and y 1.5, and the camera to 93 and 6.5. A camera that
    // moved before the runner would be one step behind, at 92 and 6.
    EXPECT_TRUE(near(at("Runner").transform().position(), {103, 1.5f, 1.25f}));
    EXPECT_TRUE(near(cam().position(), {93, 6.5f, 1.25f}));
}

TEST_F(Cameras, FollowStopsWhereItWasWhenTheCharacterIsGone) {
    load(kFollow);
    frames(1);
    w.destroy(at("Runner"));
    // These frames run the camera with its target destroyed; it has to keep its last pose and not
    // follow a dead entity or jump to the origin.
    frames(2);
    EXPECT_TRUE(near(cam().position(), {90, 5, 2}));
    EXPECT_TRUE(near(cam().forward(), {1, 0, 0}));
}

TEST_F(Cameras, WithoutAPlayerFollowKeepsTheSceneTarget) {
    load(R"({"entities": [
      {"name": "Post", "position": [3, 1, 0]},
      {"name": "Cam", "components": [{"type": "CameraFollow", "target": "Post", "distance": 4, "height": 2}]}
    ]})");
    frames(1);
    // No entity is tagged Player, so the target set in the scene stays in use: 3 - 4 = -1 and 1 +
    // 2 = 3.
    EXPECT_TRUE(near(cam().position(), {-1, 3, 0}));
}

TEST_F(Cameras, ShakeInstanceIsTheLastStartedAndNeverDangles) {
    load(R"({"entities": [
      {"name": "A", "components": [{"type": "VirtualCamera"}, {"type": "ShakeCamera"}]},
      {"name": "B", "active": false, "components": [{"type": "ShakeCamera"}]}
    ]})");
    frames(1);
    ASSERT_EQ(ShakeCamera::Instance, &get<ShakeCamera>("A"));
    EXPECT_EQ(ShakeCamera::Instance->noise(), &get<td::VirtualCamera>("A").noise());
    // B was inactive and had not started, so A held the instance until now. B has no VirtualCamera
    // beside it, which is why its noise is null.
    at("B").setActive(true);
    frames(1);
    EXPECT_EQ(ShakeCamera::Instance, &get<ShakeCamera>("B"));
    EXPECT_EQ(ShakeCamera::Instance->noise(), nullptr);
    // A is no longer the instance, so its destruction must leave the pointer to B alone;
    // destroying B must clear it.
    w.destroy(at("A"));
    frames(1);
    EXPECT_EQ(ShakeCamera::Instance, &get<ShakeCamera>("B"));
    w.destroy(at("B"));
    frames(1);
    EXPECT_EQ(ShakeCamera::Instance, nullptr);
}

TEST_F(Cameras, CameraMoveJittersXAndYThenPutsThePositionBack) {
    load(R"({"entities": [
      {"name": "Rig", "position": [50, 0, 0], "children": [
        {"name": "V", "position": [3, 4, 7], "components": [{"type": "ShakeCamera"}]}]}
    ]})");
    frames(1);
    auto& shake = get<ShakeCamera>("Rig/V");
    // The parent sits at x 50, so code that mixed up world and local positions would break the
    // bounds below.
    auto& t = at("Rig/V").transform();
    shake.Shake(0.5f, 0.2f);
    bool moved = false;
    // The first reading comes before any frame has run, so Shake itself must move the camera at
    // once. The jitter is around zero, not around the resting (3, 4), and z is left alone.
    for (int i = 0; i < 29; ++i) {
        td::Vec3 p = t.localPosition();
        EXPECT_LE(std::fabs(p.x), 0.2f);
        EXPECT_LE(std::fabs(p.y), 0.2f);
        EXPECT_EQ(p.z, 7);
        moved = moved || p.x != 0 || p.y != 0;
        frames(1);
    }
    // A camera held at exactly zero would satisfy the bounds, so at least one real movement is
    // required.
    EXPECT_TRUE(moved);
    frames(2);
    EXPECT_EQ(t.localPosition(), td::Vec3(3, 4, 7));
}

TEST_F(Cameras, CameraMoveWaitsOutAPause) {
    load(
        R"({"entities": [{"name": "V", "position": [3, 4, 7], "components": [{"type": "ShakeCamera"}]}]})");
    frames(1);
    get<ShakeCamera>("V").Shake(0.5f, 0.2f);
    w.setTimeScale(0);
    // This is far more frames than the shake lasts when time runs, so it must count game time; the
    // rest position returns only after time is switched on again.
    frames(120);
    EXPECT_NE(at("V").transform().localPosition(), td::Vec3(3, 4, 7));
    w.setTimeScale(1);
    seconds(0.6);
    EXPECT_EQ(at("V").transform().localPosition(), td::Vec3(3, 4, 7));
}
