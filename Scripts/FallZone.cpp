#include "Scripts/FallZone.h"

#include "Scripts/Health.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/physics/Collider.h"

void FallZone::onTriggerEnter(td::Collider& other) {
    td::Entity& e = other.entity();
    if (!e.compareTag("Player"))
        return;
    Health* health = e.getComponent<Health>();
    // A character that already died (a spike hit on the way down) ends through its own death
    // animation; one fall is enough for the rest.
    if (!health || health->dead)
        return;
    health->Fall();
    startRoutine(FinishRun(health));
}

td::Routine FallZone::FinishRun(td::Ref<Health> health) {
    co_await td::Seconds(delay);
    if (Health* h = health.get()) {
        h->GameOver();
        if (removePlayer)
            h->Deactivate();
    }
}

void FallZone::reflect(td::TypeBuilder<FallZone>& t) {
    t.field("delay", &FallZone::delay).field("removePlayer", &FallZone::removePlayer);
}
