/*
 * Swaps an intact wall for its debris and clears the debris after a delay. The start hides the
 * debris, Activate shows it and starts a timed routine, and that routine ends in the same
 * DeactivateParts the start used.
 */
#include "Scripts/Traps/WallHandler.h"

#include "platform/core/Reflect.h"
#include "platform/core/World.h"

void WallHandler::start() {
    DeactivateParts();
}

void WallHandler::Activate() {
    if (td::AudioSource* a = audioSource.get())
        a->play();
    // The intact wall goes before the debris appears, so the two are not shown together.
    // DeactivateParts does not bring it back.
    if (td::Entity* w = wallExplode.get())
        w->setActive(false);
    if (td::ParticleSystem* p = ParticleSystem.get())
        p->play();
    for (td::EntityRef& part : Parts)
        if (td::Entity* e = part.get())
            e->setActive(true);
    startRoutine(DeactivateAfterDuration());
}

td::Routine WallHandler::DeactivateAfterDuration() {
    co_await td::Seconds(explosionDuration);
    DeactivateParts();
}

void WallHandler::DeactivateParts() {
    for (td::EntityRef& part : Parts)
        if (td::Entity* e = part.get())
            e->setActive(false);
    // Hiding the pieces does not end the burst, so it is stopped here too.
    if (td::ParticleSystem* p = ParticleSystem.get())
        p->stop();
}

void WallHandler::reflect(td::TypeBuilder<WallHandler>& t) {
    t.field("Parts", &WallHandler::Parts)
        .field("ParticleSystem", &WallHandler::ParticleSystem)
        .field("explosionDuration", &WallHandler::explosionDuration)
        .field("wallExplode", &WallHandler::wallExplode)
        .field("audioSource", &WallHandler::audioSource)
        .method("Activate", &WallHandler::Activate);
}
