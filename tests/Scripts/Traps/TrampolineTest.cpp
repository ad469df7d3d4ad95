/*
 * Tests a pad that throws the player upward and squashes for a set time, during which further
 * contacts give no impulse. Most checks build a contact with from() and pass it to the pad's
 * handler, then read the body's vertical velocity, the pad's scale and its isScaling flag. The
 * last test leaves the contact to the physics and watches how high a falling player gets. Physics
 * is switched on before each scene is loaded.
 */
#include "Scripts/GameWorld.h"
#include "Scripts/Traps/Trampoline.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Rigidbody.h"

using namespace gametest;

namespace {

// Player and Statue share the tag but only Player has a body, while Barrel has a body and no tag.
// That lets the tests tell apart what the tag decides and what the body decides. Gravity is off,
// so velocities change only through the pad.
const char* kPad = R"({"entities": [
  {"name": "Player", "tag": "Player", "position": [0, 5, 0], "components": [
    {"type": "Rigidbody", "mass": 2, "useGravity": false}, {"type": "BoxCollider"}]},
  {"name": "Statue", "tag": "Player", "position": [9, 5, 0], "components": [{"type": "BoxCollider"}]},
  {"name": "Barrel", "position": [-9, 5, 0], "components": [
    {"type": "Rigidbody", "useGravity": false}, {"type": "BoxCollider"}]},
  {"name": "Pad", "scale": [2, 0.4, 2], "components": [
    {"type": "BoxCollider"}, {"type": "Trampoline", "jumpForce": 10, "shrinkDuration": 1}]}]})";

class PadWorld : public GameWorld {
public:
    Trampoline& pad() { return get<Trampoline>("Pad"); }
    // Builds a contact as if the entity at this path had touched the pad. The entity needs a
    // BoxCollider.
    td::Collision from(std::string_view path) {
        td::Collision c;
        c.collider = &get<td::BoxCollider>(path);
        c.entity = &at(path);
        return c;
    }
    float vy(std::string_view path) { return get<td::Rigidbody>(path).velocity().y; }
};

using Trampolines = Fixture<PadWorld>;

} // namespace

TEST_F(Trampolines, ThrowsThePlayerUpOnceAndSquashesTowardHalfSize) {
    withPhysics();
    load(kPad);
    frames(1);
    get<td::Rigidbody>("Player").setVelocity({0, -3, 0});
    pad().onCollisionEnter(from("Player"));
    // Impulse 10 on mass 2, added to the falling velocity.
    EXPECT_NEAR(vy("Player"), 2, 1e-4);
    EXPECT_TRUE(pad().isScaling);
    // A second contact while squashing: no more impulse.
    pad().onCollisionEnter(from("Player"));
    EXPECT_NEAR(vy("Player"), 2, 1e-4);

    // Linear shrink: after n frames the scale is 1 - 0.5 n / 60 of the original.
    for (int n = 1; n <= 59; ++n) {
        // For example, after 30 frames y is 0.4 * (1 - 0.25) = 0.3.
        frames(1);
        ASSERT_NEAR(at("Pad").transform().localScale().y,
                    0.4f * (1 - 0.5f * static_cast<float>(n) / 60.0f), 1e-4)
            << n;
    }
    // The second ends with its last frame at just above half size (the frame times add up to
    // a hair under or over 1); the next frame is back at full size.
    int more = 0;
    // The limit of 5 ends the loop even if the squash never finishes, and the checks below then
    // fail instead of hanging.
    while (pad().isScaling && more < 5) {
        frames(1);
        ++more;
    }
    EXPECT_GE(more, 1);
    EXPECT_LE(more, 2);
    // Compared exactly, so the pad has to return to its original scale with no rounding left over
    // from the shrink.
    EXPECT_EQ(at("Pad").transform().localScale(), (td::Vec3{2, 0.4f, 2}));
    pad().onCollisionEnter(from("Player"));
    // The velocity was still 2, and the new impulse adds 10 / 2 = 5.
    EXPECT_NEAR(vy("Player"), 7, 1e-3) << "ready again: another bounce";
}

TEST_F(Trampolines, OthersAreIgnoredAndAPlayerWithoutABodyOnlySquashesIt) {
    withPhysics();
    load(kPad);
    frames(1);
    // A body alone is not enough: without the player's tag there is neither impulse nor squash.
    pad().onCollisionEnter(from("Barrel"));
    EXPECT_FALSE(pad().isScaling);
    EXPECT_EQ(vy("Barrel"), 0);
    td::Collision none;
    pad().onCollisionEnter(none);
    EXPECT_FALSE(pad().isScaling);
    pad().onCollisionEnter(from("Statue"));
    EXPECT_TRUE(pad().isScaling) << "sound and squash, no impulse";
}

TEST_F(Trampolines, WithNoSquashTimeEveryContactBouncesAndTheScaleStays) {
    withPhysics();
    load(kPad);
    pad().shrinkDuration = 0;
    frames(1);
    // No frame runs between these contacts, so the pad must be ready again at once. Each adds 10 /
    // 2 = 5, giving 5, 10 and 15.
    for (int i = 1; i <= 3; ++i) {
        pad().onCollisionEnter(from("Player"));
        EXPECT_FALSE(pad().isScaling);
        EXPECT_NEAR(vy("Player"), 5.0f * static_cast<float>(i), 1e-3);
    }
    EXPECT_EQ(at("Pad").transform().localScale(), (td::Vec3{2, 0.4f, 2}));
}

TEST_F(Trampolines, ARunnerLandingOnItFliesUp) {
    withPhysics();
    load(R"({"entities": [
      {"name": "Player", "tag": "Player", "position": [0, 3, 0], "components": [
        {"type": "Rigidbody", "mass": 1}, {"type": "BoxCollider"}]},
      {"name": "Pad", "scale": [4, 0.4, 4], "components": [
        {"type": "BoxCollider"}, {"type": "Trampoline"}]}]})");
    // The highest point seen over two seconds. The player starts at 3, so a fall alone could never
    // bring this past 5.5.
    float top = 0;
    for (int i = 0; i < 120; ++i) {
        frames(1);
        top = std::max(top, at("Player").transform().position().y);
    }
    EXPECT_GT(top, 5.5f) << "an impulse of 10 on mass 1 throws it some 5 units up";
}
