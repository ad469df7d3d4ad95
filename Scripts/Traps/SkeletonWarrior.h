#pragma once

#include "platform/anim/Animator.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Registry.h"

/// A skeleton warrior that swings its weapon every `tiempoEntreAtaques` seconds: the attack
/// sound and the "Attack" trigger, whose animation moves the weapon (`WarriorAxe` hurts).
class SkeletonWarrior : public td::Component {
public:
    /// The warrior's own animation controller, taken at start.
    td::Ref<td::Animator> animator;
    /// Attack period in seconds.
    float tiempoEntreAtaques = 3;
    /// Plays the attack sound (optional).
    td::Ref<td::AudioSource> audioSource;

    void start() override;

    static void reflect(td::TypeBuilder<SkeletonWarrior>& t);

private:
    td::Routine RealizarAtaquesPeriodicos();
};
