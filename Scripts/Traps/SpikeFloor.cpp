#include "Scripts/Traps/SpikeFloor.h"

#include "Scripts/Health.h"
#include "platform/physics/Collider.h"

namespace {

void hurt(td::Entity& e) {
    // This spike compares the tag's text itself.
    if (e.tag() != "Player")
        return;
    if (Health* h = e.getComponent<Health>())
        h->TakeDamage(1);
}

} // namespace

void SpikeFloor::onCollisionEnter(const td::Collision& collision) {
    if (collision.collider)
        hurt(collision.collider->entity());
}

void SpikeFloor::onTriggerEnter(td::Collider& other) {
    hurt(other.entity());
}
