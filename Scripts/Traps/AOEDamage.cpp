/*
 * Passes each trigger entry to the shared contact check, which filters for the player, with the
 * whole-number damage converted to float.
 */
#include "Scripts/Traps/AOEDamage.h"

#include "Scripts/Traps/ContactDamage.h"
#include "platform/core/Reflect.h"
#include "platform/physics/Collider.h"

void AOEDamage::onTriggerEnter(td::Collider& other) {
    damagePlayerOnContact(other.entity(), static_cast<float>(damageAmount));
}

void AOEDamage::reflect(td::TypeBuilder<AOEDamage>& t) {
    t.field("damageAmount", &AOEDamage::damageAmount);
}
