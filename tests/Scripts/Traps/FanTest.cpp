#include "Scripts/GameWorld.h"
#include "Scripts/Traps/Fan.h"
#include "platform/anim/AnimationSystem.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Rigidbody.h"

using namespace gametest;

namespace {

/// A fan blowing across a stream 4 units wide; the player floats (no gravity) far from it.
std::string fanScene(bool left = true, bool animated = false, float time = 3) {
    std::string anim = animated ? R"({"type": "Animator", "controller": "fan"},)" : "";
    return std::string(R"({"entities": [
      {"name": "Player", "tag": "Player", "position": [20, 0, 0], "components": [
        {"type": "Rigidbody", "useGravity": false}, {"type": "BoxCollider", "size": [0.5, 0.5, 0.5]}]},
      {"name": "Crate", "position": [30, 0, 0], "components": [
        {"type": "Rigidbody", "useGravity": false}, {"type": "BoxCollider", "size": [0.5, 0.5, 0.5]}]},
      {"name": "Fan", "components": [)") +
           anim + R"(
        {"type": "BoxCollider", "isTrigger": true, "size": [4, 4, 4]},
        {"type": "ParticleSystem"},
        {"type": "Fan", "Particles": "Fan", "left": )" +
           (left ? "true" : "false") + R"(, "time": )" + std::to_string(time) + R"(}],
       "children": [{"name": "Blades"}]}]})";
}

class FanWorld : public GameWorld {
public:
    FanWorld() { withPhysics(); }
    Fan& fan() { return get<Fan>("Fan"); }
    td::Rigidbody& body(std::string_view p) { return get<td::Rigidbody>(p); }
    void put(std::string_view p, td::Vec3 at_) {
        at(p).transform().setPosition(at_);
        body(p).setVelocity({});
    }
};

using Fans = Fixture<FanWorld>;

} // namespace

TEST_F(Fans, BlowsFromItsFirstFrameAndPushesThePlayerSidewaysWhileInside) {
    for (bool left : {true, false}) {
        SCOPED_TRACE(left ? "left" : "right");
        FanWorld f;
        f.load(fanScene(left));
        f.frames(1);
        EXPECT_TRUE(f.fan().isParticlePlaying);
        EXPECT_TRUE(f.get<td::ParticleSystem>("Fan").isPlaying());
        f.put("Player", {0, 0, 0});
        f.put("Crate", {0, 0.8f, 0});
        f.seconds(0.1);
        EXPECT_TRUE(f.fan().jugadorRb.get() != nullptr) << "remembered on entry";
        float vz = f.body("Player").velocity().z;
        // 1000 units of force on a body of mass 1: 20 units a second more per 0.02 s step.
        EXPECT_GT(left ? vz : -vz, 40) << vz;
        EXPECT_EQ(f.body("Crate").velocity().z, 0) << "only the player is pushed";
    }
}

TEST_F(Fans, StopEndsThePushInTheNextStepAndTheFanRestsItsTime) {
    load(fanScene());
    frames(1);
    put("Player", {0, 0, 0});
    seconds(0.1);
    fan().Stop();
    EXPECT_FALSE(fan().active);
    EXPECT_FALSE(fan().isParticlePlaying);
    EXPECT_FALSE(get<td::ParticleSystem>("Fan").isPlaying());
    // The force of the step before the stop still acts in the next one; none after that.
    frames(2);
    put("Player", {0, 0, 0});
    seconds(0.1);
    EXPECT_EQ(body("Player").velocity().z, 0) << "resting: no push although still inside";
    seconds(2.7);
    EXPECT_FALSE(fan().active);
    seconds(0.3);
    EXPECT_TRUE(fan().active) << "blowing again after 3 s of rest";
    EXPECT_TRUE(fan().isParticlePlaying);
}

TEST_F(Fans, APlayerWhoEnteredWhileItRestedIsNotPushedUntilTheBodyIsRemembered) {
    load(fanScene());
    frames(1);
    fan().Stop();
    put("Player", {0, 0, 0}); // enters while resting: nothing remembered
    seconds(3.2);
    ASSERT_TRUE(fan().active);
    EXPECT_EQ(fan().jugadorRb.get(), nullptr);
    body("Player").setVelocity({});
    seconds(0.2);
    EXPECT_EQ(body("Player").velocity().z, 0) << "same stay: not pushed";
    // Out and in again while blowing: remembered, and from then on every stay is pushed.
    put("Player", {20, 0, 0});
    seconds(0.1);
    put("Player", {0, 0, 0});
    seconds(0.1);
    EXPECT_GT(body("Player").velocity().z, 10);
    fan().Stop();
    put("Player", {20, 0, 0});
    seconds(0.1);
    put("Player", {0, 0, 0}); // enters resting this time, but the body is remembered
    seconds(2.8);
    EXPECT_EQ(body("Player").velocity().z, 0);
    seconds(0.4);
    EXPECT_GT(body("Player").velocity().z, 10) << "pushed once the fan blows again";
}

TEST_F(Fans, ALongRestPushesFromTheFirstFrameButSoundsOnlyLater) {
    load(fanScene(true, false, 6));
    frames(1);
    EXPECT_TRUE(fan().active);
    EXPECT_FALSE(fan().isParticlePlaying);
    put("Player", {0, 0, 0});
    seconds(0.1);
    EXPECT_GT(body("Player").velocity().z, 10);
    seconds(2);
    EXPECT_TRUE(fan().isParticlePlaying) << "4 + 2 seconds";
}

TEST_F(Fans, TheFansAnimationEndsEveryBlowingPhase) {
    w.setAssetDir(TD_ASSET_DIR);
    w.addService(std::make_unique<td::AnimationSystem>());
    load(fanScene(true, true));
    int stops = 0, starts = 0;
    bool was = true;
    for (int i = 0; i < 60 * 13; ++i) {
        frames(1);
        if (was && !fan().active)
            ++stops;
        if (!was && fan().active)
            ++starts;
        was = fan().active;
    }
    // Blow 3 s, rest 3 s: two full cycles and a third blowing phase in 13 s.
    EXPECT_EQ(stops, 2);
    EXPECT_EQ(starts, 2);
}
