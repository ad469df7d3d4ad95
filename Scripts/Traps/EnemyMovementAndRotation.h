#pragma once

#include "platform/anim/Animator.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Registry.h"

/// A patrolling enemy: it travels between two markers spinning about its up axis with a looping
/// sound, and at each end stops, goes quiet, turns to a fixed facing and waits.
class EnemyMovementAndRotation : public td::Component {
public:
    /// One end of the patrol.
    td::EntityRef puntoA;
    /// The other end; the first leg goes here.
    td::EntityRef puntoB;
    /// Travel speed in units per second.
    float velocidadMovimiento = 1;
    /// Spin rate in degrees per second while travelling.
    float velocidadRotacion = 30;
    /// Seconds of the wait at each end.
    float tiempoEspera = 2;
    /// True while heading for `puntoB`.
    bool enDireccionAB = true;
    /// Seconds waited so far at the current end.
    float tiempoEsperando = 0;
    /// True while waiting at an end.
    bool enEspera = false;
    /// The rotation the enemy started with.
    td::Quat rotacionInicial;
    /// The enemy's own animation controller, taken at start.
    td::Ref<td::Animator> animator;
    /// The travel sound, played looping (optional).
    td::Ref<td::AudioSource> audioSource;

    void start() override;
    void update() override;

    static void reflect(td::TypeBuilder<EnemyMovementAndRotation>& t);

private:
    void travel(float dt);
    void wait(float dt);
};
