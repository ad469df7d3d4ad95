/*
 * Starts a timed routine whenever it is enabled, and destroys the entity when the wait of
 * `seconds` ends.
 */
#include "Scripts/Traps/Lifetime.h"

#include "platform/core/Reflect.h"
#include "platform/core/World.h"

void Lifetime::onEnable() {
    startRoutine(Expire());
}

td::Routine Lifetime::Expire() {
    co_await td::Seconds(seconds);
    world().destroy(entity());
}

void Lifetime::reflect(td::TypeBuilder<Lifetime>& t) {
    t.field("seconds", &Lifetime::seconds);
}
