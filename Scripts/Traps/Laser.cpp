/*
 * Passes whatever enters the beam to the shared contact-damage helper.
 */
#include "Scripts/Traps/Laser.h"

#include "Scripts/Traps/ContactDamage.h"
#include "platform/physics/Collider.h"

void Laser::onTriggerEnter(td::Collider& other) {
    damagePlayerOnContact(other.entity());
}
