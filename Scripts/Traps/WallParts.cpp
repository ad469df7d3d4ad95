/*
 * Hurts the player whose collider enters the debris piece's trigger.
 */
#include "Scripts/Traps/WallParts.h"

#include "Scripts/Traps/ContactDamage.h"
#include "platform/physics/Collider.h"

void WallParts::onTriggerEnter(td::Collider& other) {
    damagePlayerOnContact(other.entity());
}
