// The runner: steering by touch and by the movement action, the ground and air jumps, ground
// contact, StopMovement, and what it feeds the animator and the walk effect.
#include <algorithm>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "GameWorld.h"
#include "Scripts/Player_running.h"
#include "platform/input/Input.h"
#include "platform/physics/Rigidbody.h"

using namespace td;

namespace {

// Drives the runner with injected touches, sticks and jump requests in a small physics scene, then
// reads back its velocity, jump count and grounded flag. The fixture loads this scene and lets the
// character settle, so tests start grounded and already moving along x. The floor's top lies at y
// = 0 (-0.5 plus half of its height 1), and an untagged deck of the same size waits far below for
// the landing test. Steering shows up as z speed, positive for left.
const char* kRunScene = R"({"entities": [
  {"name": "Floor", "tag": "Ground", "position": [0, -0.5, 0],
   "components": [{"type": "BoxCollider", "size": [400, 1, 40]}]},
  {"name": "Deck", "position": [0, -100, 0], "components": [{"type": "BoxCollider", "size": [400, 1, 40]}]},
  {"name": "Player", "tag": "Player", "position": [0, 1, 0], "components": [
    {"type": "Rigidbody", "freezeRotationX": true, "freezeRotationY": true, "freezeRotationZ": true},
    {"type": "CapsuleCollider"},
    {"type": "Animator"},
    {"type": "Player_running", "movement": "movement", "jump": "jump", "walk": "Player/Dust"}],
   "children": [{"name": "Dust", "components": [{"type": "ParticleSystem"}]}]}
]})";

class Runner : public gametest::GameWorld {
public:
    // The platform fields are set before the load, so the components already find the chosen
    // device and screen width when they are created. The odd width 1081 used by the touch test
    // makes the rounding of the middle visible.
    explicit Runner(bool mobile = false, int width = 1280) {
        withPhysics();
        withInput();
        w.platform().mobile = mobile;
        w.platform().screenWidth = width;
        load(kRunScene);
        frames(30); // started, settled on the floor
    }
    Player_running& runner() { return get<Player_running>("Player"); }
    Rigidbody& body() { return get<Rigidbody>("Player"); }
    Vec3 velocity() { return body().velocity(); }
    float y() { return at("Player").transform().position().y; }
};

using RunnerTest = gametest::Fixture<Runner>;

} // namespace

// Each case lists groups of injections with one frame after each, and only the velocity after the
// last group is checked. Left gives +5 and right -5, while a finger that is sliding, lifted or on
// a button gives 0 by itself.
TEST(Player_running, TouchSteersByHalfOfTheScreenWithTheNewestFingerOffTheButtons) {
    struct Case {
        const char* name;
        // Injections, one frame after each group.
        std::vector<std::function<void(Input&)>> frames;
        int onButton; // the finger that lies on an interface element, or -1
        float expectZ;
    } cases[] = {
        {"just left of the middle",
         {[](Input& in) {
             // The middle is the whole number 1081 / 2 = 540. 539 is below it and counts as left,
             // while 540 itself already counts as right.
             in.injectTouch(0, TouchPhase::Began, {539, 300});
         }},
         -1,
         +5},
        {"exactly at the middle (1081 / 2 = 540)",
         {[](Input& in) {
             in.injectTouch(0, TouchPhase::Began, {540, 300});
         }},
         -1,
         -5},
        {"right half",
         {[](Input& in) {
             in.injectTouch(0, TouchPhase::Began, {1000, 10});
         }},
         -1,
         -5},
        {"held still on the left",
         {[](Input& in) {
              // The second, empty group runs a frame with no new event for this finger, so a
              // resting finger must go on steering after the frame it landed in.
              in.injectTouch(0, TouchPhase::Began, {100, 300});
          },
          [](Input&) {}},
         -1,
         +5},
        {"sliding on the left",
         {[](Input& in) {
              in.injectTouch(0, TouchPhase::Began, {100, 300});
          },
          [](Input& in) {
              // A frame in which the finger moves gives no sideways speed, even though it is still
              // on the left half.
              in.injectTouch(0, TouchPhase::Moved, {120, 300});
          }},
         -1,
         0},
        {"lifted",
         {[](Input& in) {
              in.injectTouch(0, TouchPhase::Began, {100, 300});
          },
          [](Input& in) {
              in.injectTouch(0, TouchPhase::Ended, {100, 300});
          }},
         -1,
         0},
        {"the newest finger steers",
         {[](Input& in) {
             in.injectTouch(0, TouchPhase::Began, {900, 300});
             in.injectTouch(1, TouchPhase::Began, {100, 300});
         }},
         -1,
         +5},
        {"the older finger steers again once the newer lifts",
         {[](Input& in) {
              in.injectTouch(0, TouchPhase::Began, {900, 300});
              in.injectTouch(1, TouchPhase::Began, {100, 300});
          },
          [](Input& in) {
              // The empty group after this one adds a frame beyond the lift. By then finger 1 is
              // gone and finger 0, still held at x = 900, steers right again.
              in.injectTouch(1, TouchPhase::Ended, {100, 300});
          },
          [](Input&) {}},
         -1,
         -5},
        {"one finger holds a button while a second steers",
         {[](Input& in) {
              // Finger 0 is the one reported as lying on a button, so its place on the right half
              // must not count and the second finger decides.
              in.injectTouch(0, TouchPhase::Began, {1000, 100});
          },
          [](Input& in) {
              in.injectTouch(1, TouchPhase::Began, {100, 300});
          }},
         0,
         +5},
        {"a finger that lands on a button after the steering one leaves it steering",
         {[](Input& in) {
              in.injectTouch(1, TouchPhase::Began, {100, 300});
          },
          [](Input& in) {
              // Here the button finger is the newest. It has to be skipped, not taken as "no
              // steering", or the result would be 0.
              in.injectTouch(0, TouchPhase::Began, {1000, 100});
          }},
         0,
         +5},
        {"over an interface element",
         {[](Input& in) {
             in.injectTouch(0, TouchPhase::Began, {100, 300});
         }},
         0,
         0},
        {"no touch", {[](Input&) {}}, -1, 0},
    };
    for (auto& c : cases) {
        // A new runner per case, so fingers left down by one case do not steer in the next.
        Runner r(true, 1081);
        if (c.onButton >= 0)
            r.input->pointerOverUi = [finger = c.onButton](int id) { return id == finger; };
        for (auto& f : c.frames) {
            f(*r.input);
            r.frames(1);
        }
        EXPECT_FLOAT_EQ(r.velocity().z, c.expectZ) << c.name;
        // Steering changes z alone; the forward speed stays 5 in every case, with or without a
        // finger.
        EXPECT_FLOAT_EQ(r.velocity().x, 5) << c.name;
    }
}

// Sideways speed is the stick's x times -5: x = 0.5 gives -2.5, and the y of 0.8 in that case has
// no effect on either axis.
TEST_F(RunnerTest, MovementActionSteersOppositeToItsX) {
    struct Case {
        Vec2 stick;
        float expectZ;
    } cases[] = {{{-1, 0}, 5}, {{1, 0}, -5}, {{0.5f, 0.8f}, -2.5f}, {{0, 0}, 0}};
    for (auto& c : cases) {
        input->injectVector("movement", c.stick);
        frames(1);
        EXPECT_FLOAT_EQ(velocity().z, c.expectZ) << c.stick.x;
        EXPECT_FLOAT_EQ(velocity().x, 5);
    }
    // Touches do not steer off a phone.
    input->injectTouch(0, TouchPhase::Began, {10, 10});
    // The last case left the stick at zero, so a sideways speed here could come only from the
    // finger. On a phone, x = 10 would give +5.
    frames(1);
    EXPECT_FLOAT_EQ(velocity().z, 0);
}

TEST(Player_running, ThreeJumpRequestsGiveAGroundJumpAndOneAirJump) {
    // All three in one frame, and spread over the jump: the third never counts.
    for (int gap : {0, 12}) {
        Runner r;
        Player_running& p = r.runner();
        ASSERT_TRUE(p.isGrounded);
        r.input->injectPerformed("jump");
        // With a gap of 0 no frame runs here, so all three requests are made before the next one.
        r.frames(gap);
        r.input->injectPerformed("jump");
        r.frames(gap);
        r.input->injectPerformed("jump");
        r.frames(1);
        // The ground jump sets the count to 1 and the air jump raises it to 2; a refused third
        // request must leave it there.
        EXPECT_EQ(p.jumpCount, 2) << gap;
        EXPECT_FALSE(p.isGrounded) << gap;
        // The last velocity change was the air jump's 8 (mass 1); a third jump taken late
        // would have put it back near 8.
        EXPECT_LE(r.velocity().y, 8.0f) << gap;
        if (gap > 0) {
            // With a gap of 12 the air jump is at least 12 frames old, so gravity has already
            // pulled its 8 below 7. A third jump would show as a speed near 8.
            EXPECT_LT(r.velocity().y, 7.0f);
        }
    }
}

// The air jump replaces the vertical speed instead of adding to it. Were it added, a request made
// while falling would lose height and one made while rising would gain it.
TEST(Player_running, AirJumpRisesAsHighWhetherRequestedRisingOrFalling) {
    struct Result {
        float vyAtRequest;
        float gain;
    };
    auto airJump = [](int waitFrames) {
        Runner r;
        r.input->injectPerformed("jump");
        r.frames(waitFrames);
        Result res{r.velocity().y, 0};
        float start = r.y();
        r.input->injectPerformed("jump");
        float top = start;
        // Long enough to pass the top of the air jump; the highest position seen at the end of a
        // frame counts as the peak.
        for (int i = 0; i < 120; ++i) {
            r.frames(1);
            top = std::max(top, r.y());
        }
        res.gain = top - start;
        return res;
    };
    Result rising = airJump(10);
    Result falling = airJump(80);
    // These two checks make sure the waits really caught one request on the way up and the other
    // on the way down, without which the comparison would mean nothing.
    EXPECT_GT(rising.vyAtRequest, 5);
    EXPECT_LT(falling.vyAtRequest, -2);
    // The height from a start speed v is v² / 2g: 64 / 19.62 is about 3.26 m. The tolerance leaves
    // room for the physics steps.
    EXPECT_NEAR(rising.gain, 8 * 8 / (2 * 9.81f), 0.12f);
    EXPECT_NEAR(rising.gain, falling.gain, 0.05f);
}

TEST_F(RunnerTest, LandingOnGroundAloneMakesItGroundedAgain) {
    Player_running& p = runner();
    input->injectPerformed("jump");
    frames(20);
    EXPECT_FALSE(p.isGrounded);
    EXPECT_EQ(p.jumpCount, 1);
    frames(160); // a 10 m/s jump lasts about two seconds
    EXPECT_TRUE(p.isGrounded);
    EXPECT_EQ(p.jumpCount, 1); // only the next ground jump resets it

    // A landing on something not tagged "Ground" keeps it airborne: the floor goes away and
    // an untagged deck catches the character.
    at("Floor").setActive(false);
    // Puts the deck exactly where the floor was, top at y = 0, so the missing tag is the one thing
    // that differs for the landing.
    at("Deck").transform().setPosition({0, -0.5f, 0});
    input->injectPerformed("jump");
    frames(180);
    EXPECT_FALSE(p.isGrounded);
    EXPECT_NEAR(velocity().y, 0, 0.05f); // resting on the crate all the same
}

TEST_F(RunnerTest, StopMovementStopsAtOnceButLeavesTheJump) {
    Player_running& p = runner();
    ASSERT_TRUE(p.enabled);
    float x0 = at("Player").transform().position().x;
    // Shows that the character was running, so that standing still below is the work of
    // StopMovement.
    EXPECT_GT(x0, 1.0f);
    callMethod(p, "StopMovement", {});
    // This is the runner's own movement flag, not the component switch behind setEnabled(), which
    // also cuts off jumps.
    EXPECT_FALSE(p.enabled);
    EXPECT_EQ(velocity(), Vec3::zero());
    // The stick is held for the whole wait, so input after the stop must not bring back either
    // speed.
    input->injectVector("movement", {-1, 0});
    frames(30);
    EXPECT_NEAR(velocity().x, 0, 1e-4f);
    EXPECT_NEAR(velocity().z, 0, 1e-4f);
    EXPECT_NEAR(at("Player").transform().position().x, x0, 1e-4f);
    EXPECT_TRUE(p.isGrounded);
    // The jump handler stays subscribed and ignores the movement flag.
    input->injectPerformed("jump");
    frames(1);
    // The jump's 10, less what gravity takes in the one frame.
    EXPECT_GT(velocity().y, 9);
    EXPECT_EQ(p.jumpCount, 1);
}

TEST_F(RunnerTest, FeedsTheAnimatorAndTheWalkEffect) {
    Player_running& p = runner();
    auto& anim = get<Animator>("Player");
    auto& dust = get<ParticleSystem>("Player/Dust");
    EXPECT_EQ(p.anim.get(), &anim);
    EXPECT_EQ(p.rb.get(), &body());
    EXPECT_TRUE(anim.getBool("grounded"));
    EXPECT_TRUE(dust.isPlaying());
    input->injectPerformed("jump");
    frames(1);
    // The animator's flag follows isGrounded: it drops within a frame of the jump and returns
    // after the landing.
    EXPECT_FALSE(anim.getBool("grounded"));
    frames(160);
    EXPECT_TRUE(anim.getBool("grounded"));
}

TEST_F(RunnerTest, DisabledComponentHearsNoJumps) {
    Player_running& p = runner();
    // Switches off the component itself. A request made meanwhile is dropped, not kept for later:
    // after switching on again, one new request brings the count to 1, not 2.
    p.setEnabled(false);
    input->injectPerformed("jump");
    frames(1);
    EXPECT_TRUE(p.isGrounded);
    EXPECT_EQ(p.jumpCount, 0);
    p.setEnabled(true);
    input->injectPerformed("jump");
    frames(1);
    EXPECT_FALSE(p.isGrounded);
    EXPECT_EQ(p.jumpCount, 1);
}

TEST(Player_running, DefaultsAndLifecycle) {
    gametest::GameWorld g;
    g.withPhysics();
    g.withInput();
    g.load(R"({"entities": [{"name": "P", "components": [
        {"type": "Rigidbody"}, {"type": "Animator"}, {"type": "Player_running"}]}]})");
    auto& p = g.get<Player_running>("P");
    EXPECT_EQ(p.moveSpeed, 5);
    EXPECT_EQ(p.lateralSpeed, 5);
    EXPECT_EQ(p.jumpForce, 10);
    EXPECT_EQ(p.secondJumpForce, 8);
    EXPECT_TRUE(p.isGrounded);
    EXPECT_EQ(p.jumpCount, 0);
    // Created: the animator is taken; not started yet: no body, not running.
    EXPECT_NE(p.anim.get(), nullptr);
    // The body is looked up at the start, so code that runs between creation and the first frame
    // must not use rb.
    EXPECT_EQ(p.rb.get(), nullptr);
    EXPECT_FALSE(p.enabled);
    g.frames(1);
    EXPECT_NE(p.rb.get(), nullptr);
    EXPECT_TRUE(p.enabled);
    // Without actions or an effect set, it runs straight on and a Jump call still jumps.
    EXPECT_FLOAT_EQ(p.rb->velocity().x, 5);
    callMethod(p, "Jump", {});
    // isGrounded starts out true and this world has no floor to change it, so the call is a ground
    // jump of 10, not an air jump of 8. The speed is there at once, without a frame.
    EXPECT_FLOAT_EQ(p.rb->velocity().y, 10);
}
