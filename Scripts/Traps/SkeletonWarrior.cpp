/*
 * Runs one endless routine from `start` that plays the attack sound and sets the "Attack" trigger
 * once per period. The sound and the animator are independent: either may be absent.
 */
#include "Scripts/Traps/SkeletonWarrior.h"

#include "platform/core/Reflect.h"
#include "platform/core/World.h"

void SkeletonWarrior::start() {
    if (auto* a = getComponent<td::Animator>())
        animator = a;
    else if (auto* c = entity().getComponentInChildren<td::Animator>(true))
        animator = c;
    startRoutine(RealizarAtaquesPeriodicos());
}

td::Routine SkeletonWarrior::RealizarAtaquesPeriodicos() {
    for (;;) {
        // The wait comes first, so with the default period the first attack is 3 seconds after
        // start.
        co_await td::Seconds(tiempoEntreAtaques);
        if (td::AudioSource* sound = audioSource.get())
            sound->play();
        if (td::Animator* a = animator.get())
            a->setTrigger("Attack");
    }
}

void SkeletonWarrior::reflect(td::TypeBuilder<SkeletonWarrior>& t) {
    t.field("animator", &SkeletonWarrior::animator)
        .field("tiempoEntreAtaques", &SkeletonWarrior::tiempoEntreAtaques)
        .field("audioSource", &SkeletonWarrior::audioSource);
}
