#include "Scripts/Traps/ArrowMovement.h"

#include "Scripts/Traps/ContactDamage.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/physics/Collider.h"

void ArrowMovement::onCreate() {
    rb = getComponent<td::Rigidbody>();
    // One launcher registers per arrow; room for it now keeps the first shot allocation-free.
    OnFlechaDestroyed.reserve(2);
}

void ArrowMovement::onEnable() {
    if (td::Rigidbody* body = rb.get())
        body->setVelocity(transform().up() * velocidadFlecha);
}

void ArrowMovement::onDisable() {
    OnFlechaDestroyed.raise();
}

void ArrowMovement::onCollisionEnter(const td::Collision& collision) {
    // Contacts of one step arrive together: once the first has put the arrow away, the rest
    // belong to a flight that is over, so an arrow never hurts twice.
    if (!entity().activeInHierarchy())
        return;
    damagePlayerOnContact(collision);
    entity().setActive(false);
}

void ArrowMovement::reflect(td::TypeBuilder<ArrowMovement>& t) {
    t.field("velocidadFlecha", &ArrowMovement::velocidadFlecha).field("rb", &ArrowMovement::rb);
}
