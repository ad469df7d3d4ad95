/*
 * Turns input into velocity and impulses on the rigid body. start finds the body and raises the
 * flag without which update does nothing; update then rewrites the forward and sideways velocity
 * each frame and leaves the vertical part to physics and to Jump. The jump action is hooked in
 * onEnable, reaches Jump through PerformJump and is unhooked in onDisable. isGrounded ties these
 * together: a collision raises it, Jump clears it and update reads it.
 */
#include "Scripts/Player_running.h"

#include "platform/audio/AudioSource.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"

using namespace td;

void Player_running::StopMovement() {
    enabled = false;
    if (Rigidbody* body = rb.get())
        body->setVelocity(Vec3::zero());
}

void Player_running::PerformJump(const InputContext&) {
    Jump();
}

void Player_running::Jump() {
    Rigidbody* body = rb.get();
    if (isGrounded) {
        if (ParticleSystem* w = walk.get())
            w->play();
        // Reset at take-off, not at landing; the increment at the end then makes it 1, which still
        // allows an air jump.
        jumpCount = 0;
        if (body)
            body->addForce(Vec3::up() * jumpForce, ForceMode::Impulse);
        isGrounded = false;
        if (auto* s = getComponent<AudioSource>())
            s->playOneShot("jump");
    } else if (jumpCount > 1) {
        // The count is 1 after the ground jump and 2 after the air jump, so a third press before
        // landing stops here, uncounted.
        return;
    } else {
        // The air jump starts from rest vertically, so it rises as high whether it comes while
        // going up or coming down.
        if (body) {
            Vec3 v = body->velocity();
            body->setVelocity({v.x, 0, v.z});
            body->addForce(Vec3::up() * secondJumpForce, ForceMode::Impulse);
        }
        if (auto* s = getComponent<AudioSource>())
            s->playOneShot("air_jump");
    }
    ++jumpCount;
}

void Player_running::onCreate() {
    anim = getComponent<Animator>();
}

void Player_running::onEnable() {
    // Kept so that onDisable removes the handler from the very action it was added to; the handler
    // captures this and must not outlive the component.
    jumpAction_ = jump.get(world());
    if (jumpAction_)
        jumpHandler_ =
            jumpAction_->performed().add([this](const InputContext& c) { PerformJump(c); });
}

void Player_running::onDisable() {
    if (jumpAction_)
        jumpAction_->performed().remove(jumpHandler_);
    jumpAction_ = nullptr;
    jumpHandler_ = 0;
}

void Player_running::start() {
    enabled = true;
    rb = getComponent<Rigidbody>();
}

float Player_running::steering() const {
    World& w = world();
    if (!w.platform().mobile) {
        InputAction* a = movement.get(w);
        // Screen right is -z while input right is +x, hence the sign: an x of 1 steers -1.
        return a ? -a->readVector().x : 0.0f;
    }
    Input* in = w.service<Input>();
    if (!in)
        return 0.0f;
    // The newest finger that is not on a button steers, so one finger can hold JUMP while
    // another steers. Each finger is followed by its id; a lifted one no longer counts.
    const Touch* steer = nullptr;
    for (int i = 0; i < in->touchCount(); ++i) {
        const Touch& t = in->touch(i);
        if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Cancelled ||
            in->isPointerOverUi(t.fingerId))
            continue;
        steer = &t;
    }
    // A sliding finger gives no steering for that frame.
    if (!steer || (steer->phase != TouchPhase::Began && steer->phase != TouchPhase::Stationary))
        return 0.0f;
    // With a width of 1080, a touch at x 539 gives 1 and one at 540 gives -1.
    int half = w.platform().screenWidth / 2;
    return steer->position.x < static_cast<float>(half) ? 1.0f : -1.0f;
}

void Player_running::update() {
    if (!enabled)
        return;
    if (isGrounded)
        if (ParticleSystem* w = walk.get())
            w->play();
    if (Animator* a = anim.get())
        a->setBool("grounded", isGrounded);
    float s = steering();
    if (Rigidbody* body = rb.get()) {
        Vec3 v = body->velocity();
        // v.y is passed through so that gravity and jump impulses survive. Steering is not
        // normalised against the run: at the default speeds full left gives x 5 and z 5, so
        // forward speed does not drop.
        body->setVelocity({moveSpeed, v.y, s * lateralSpeed});
    }
}

void Player_running::onCollisionEnter(const Collision& collision) {
    if (collision.entity && collision.entity->compareTag("Ground"))
        isGrounded = true;
}

void Player_running::reflect(TypeBuilder<Player_running>& t) {
    t.field("moveSpeed", &Player_running::moveSpeed)
        .field("lateralSpeed", &Player_running::lateralSpeed)
        .field("jumpForce", &Player_running::jumpForce)
        .field("secondJumpForce", &Player_running::secondJumpForce)
        .field("rb", &Player_running::rb)
        .field("isGrounded", &Player_running::isGrounded)
        .field("jumpCount", &Player_running::jumpCount)
        .field("anim", &Player_running::anim)
        .field("enabled", &Player_running::enabled)
        .field("movement", &Player_running::movement)
        .field("jump", &Player_running::jump)
        .field("walk", &Player_running::walk)
        .method("StopMovement", &Player_running::StopMovement)
        .method("Jump", &Player_running::Jump);
}
