/*
 * Deals damage only to an entity with both the Player tag and a Health component; the collision
 * overload finds the collider's entity and defers to the other.
 */
#include "Scripts/Traps/ContactDamage.h"

#include "Scripts/Health.h"
#include "platform/physics/Collider.h"

bool damagePlayerOnContact(td::Entity& other, float damage) {
    if (!other.compareTag("Player"))
        return false;
    Health* h = other.getComponent<Health>();
    if (!h)
        return false;
    h->TakeDamage(damage);
    return true;
}

bool damagePlayerOnContact(const td::Collision& collision, float damage) {
    return collision.collider && damagePlayerOnContact(collision.collider->entity(), damage);
}
