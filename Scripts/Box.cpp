/*
 * Hands each new collision to damagePlayerOnContact unless the other entity is tagged Ground.
 */
#include "Scripts/Box.h"

#include "Scripts/Traps/ContactDamage.h"
#include "platform/physics/Collider.h"

void Box::onCollisionEnter(const td::Collision& collision) {
    if (collision.entity && collision.entity->compareTag("Ground"))
        return;
    damagePlayerOnContact(collision);
}
