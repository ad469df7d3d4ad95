/*
 * Hands each new solid contact to the shared contact damage.
 */
#include "Scripts/Traps/WarriorAxe.h"

#include "Scripts/Traps/ContactDamage.h"
#include "platform/physics/Collider.h"

void WarriorAxe::onCollisionEnter(const td::Collision& collision) {
    damagePlayerOnContact(collision);
}
