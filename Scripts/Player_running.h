#pragma once

#include "platform/anim/Animator.h"
#include "platform/core/Component.h"
#include "platform/core/Ref.h"
#include "platform/core/Registry.h"
#include "platform/input/ActionRef.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/ParticleSystem.h"

/// Makes the player's character run: every frame it drives the rigid body forward along +x at
/// `moveSpeed` and sideways along z from the steering, it does a ground jump and one air jump,
/// keeps track of standing on "Ground", and feeds the animator and the walk effect.
class Player_running : public td::Component {
public:
    float moveSpeed = 5;
    float lateralSpeed = 5;
    float jumpForce = 10;
    float secondJumpForce = 8;
    td::Ref<td::Rigidbody> rb;
    bool isGrounded = true;
    int jumpCount = 0;
    td::Ref<td::Animator> anim;
    /// Movement flag, true from start until StopMovement (not the component's enabled state).
    bool enabled = false;
    td::ActionRef movement;
    td::ActionRef jump;
    td::Ref<td::ParticleSystem> walk;

    /// Stops the runner for good: no more steering or forward motion, velocity zero at once.
    void StopMovement();
    /// Handler of the jump action's performed event.
    void PerformJump(const td::InputContext& context);
    /// A ground jump, or the one air jump after it.
    void Jump();

    void onCreate() override;
    void onEnable() override;
    void onDisable() override;
    void start() override;
    void update() override;
    void onCollisionEnter(const td::Collision& collision) override;
    static void reflect(td::TypeBuilder<Player_running>& t);

private:
    /// +1 steers toward +z (left of the screen), -1 toward -z, 0 straight on.
    float steering() const;

    td::InputAction* jumpAction_ = nullptr;
    int jumpHandler_ = 0;
};
