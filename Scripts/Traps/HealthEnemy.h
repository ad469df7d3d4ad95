#pragma once

#include <vector>

#include "Scripts/SceneRefs.h"
#include "platform/anim/Animator.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Registry.h"

/// Lets the player kill an enemy: the first hit, from the attack or the axe's collider, switches
/// off the scene's list of the enemy's components, plays the death sound and sets "Die". The
/// end of the die animation calls `Deactivate`, which removes the enemy.
class HealthEnemy : public td::Component {
public:
    /// The enemy's own animation controller, taken at start.
    td::Ref<td::Animator> anim;
    /// Components switched off on death, in this order.
    std::vector<ComponentRef> components;
    /// Set once, on the first hit.
    bool isDead = false;
    /// Plays the death sound (optional).
    td::Ref<td::AudioSource> audioSource;

    void start() override;
    void onCollisionEnter(const td::Collision& collision) override;

    /// Kills the enemy if it is alive; does nothing otherwise.
    void TakeDamage();
    /// Removes the enemy's entity at the end of the frame.
    void Deactivate();

    static void reflect(td::TypeBuilder<HealthEnemy>& t);
};
