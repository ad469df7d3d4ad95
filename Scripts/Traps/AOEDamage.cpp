#include "Scripts/Traps/AOEDamage.h"

#include "Scripts/Health.h"
#include "platform/physics/Collider.h"

void AOEDamage::onTriggerEnter(td::Collider& other) {
    td::Entity& e = other.entity();
    if (!e.compareTag("Player"))
        return;
    if (Health* h = e.getComponent<Health>())
        h->TakeDamage(static_cast<float>(damageAmount));
}

void AOEDamage::reflect(td::TypeBuilder<AOEDamage>& t) {
    t.field("damageAmount", &AOEDamage::damageAmount);
}
