#include "Scripts/Traps/WarriorAxe.h"

#include "Scripts/Health.h"
#include "platform/physics/Collider.h"

void WarriorAxe::onCollisionEnter(const td::Collision& collision) {
    // The tag is compared as text.
    if (!collision.collider || collision.collider->entity().tag() != "Player")
        return;
    if (Health* h = collision.collider->entity().getComponent<Health>())
        h->TakeDamage(1);
}
