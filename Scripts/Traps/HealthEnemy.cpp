/*
 * Turns the first hit into a death sequence: `isDead` latches, the listed components go off, and
 * the sound and the "Die" trigger start. The entity stays in the world until `Deactivate` is
 * called, which leaves time for the animation.
 */
#include "Scripts/Traps/HealthEnemy.h"

#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/physics/Collider.h"

void HealthEnemy::start() {
    if (auto* a = getComponent<td::Animator>())
        anim = a;
    else if (auto* c = entity().getComponentInChildren<td::Animator>(true))
        anim = c;
}

void HealthEnemy::onCollisionEnter(const td::Collision& collision) {
    // The axe's tag is compared as text; the player's body (tag "Player") does nothing.
    if (collision.collider && collision.collider->entity().tag() == "PlayerAxe")
        TakeDamage();
}

void HealthEnemy::TakeDamage() {
    if (isDead)
        return;
    // Set before anything else happens, so a second axe contact or a direct call finds it and
    // cannot replay the sound or the trigger.
    isDead = true;
    // Empty references are skipped, so a listed component that is already gone does no harm.
    for (const ComponentRef& ref : components)
        if (td::Component* c = ref.get())
            c->setEnabled(false);
    if (td::AudioSource* sound = audioSource.get())
        sound->play();
    if (td::Animator* a = anim.get())
        a->setTrigger("Die");
}

void HealthEnemy::Deactivate() {
    world().destroy(entity());
}

void HealthEnemy::reflect(td::TypeBuilder<HealthEnemy>& t) {
    t.field("anim", &HealthEnemy::anim)
        .field("components", &HealthEnemy::components)
        .field("isDead", &HealthEnemy::isDead)
        .field("audioSource", &HealthEnemy::audioSource)
        .method("TakeDamage", &HealthEnemy::TakeDamage)
        .method("Deactivate", &HealthEnemy::Deactivate);
}
