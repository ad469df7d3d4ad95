/*
 * Patrols between two markers with two states chosen by enEspera. While travelling, the body spins
 * and moves towards the current marker; arrival flips the direction, sets a resting rotation and
 * begins the wait. The wait stops the sound and counts up the pause, then restores the starting
 * rotation, the spin animation and the sound before travel resumes. The animator and audio source
 * are optional throughout.
 */
#include "Scripts/Traps/EnemyMovementAndRotation.h"

#include "Scripts/SceneRefs.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"

namespace {
// This close to its marker, a leg is over.
constexpr float kArrival = 0.01f;
} // namespace

void EnemyMovementAndRotation::start() {
    // An animator on this entity wins over one found among its children; if neither exists, the
    // field keeps the value it had.
    if (auto* a = getComponent<td::Animator>())
        animator = a;
    else if (auto* c = entity().getComponentInChildren<td::Animator>(true))
        animator = c;
    if (!puntoA)
        reportMissing(*this, "puntoA");
    if (!puntoB)
        reportMissing(*this, "puntoB");
    // Kept because travel keeps turning the body, and both the return to the first marker and the
    // end of each wait go back to this rotation.
    rotacionInicial = transform().rotation();
    if (td::AudioSource* sound = audioSource.get()) {
        sound->setLoop(true);
        sound->play();
    }
}

void EnemyMovementAndRotation::update() {
    const float dt = world().time().deltaTime;
    if (enEspera)
        wait(dt);
    else
        travel(dt);
}

void EnemyMovementAndRotation::travel(float dt) {
    transform().rotate(td::Vec3{0, 1, 0}, velocidadRotacion * dt, td::Space::Self);
    // The spin above comes first, so with a missing marker the body turns on the spot.
    td::Entity* target = (enDireccionAB ? puntoB : puntoA).get();
    if (!target)
        return;
    td::Vec3 goal = target->transform().position();
    td::Vec3 p = td::moveTowards(transform().position(), goal, velocidadMovimiento * dt);
    transform().setPosition(p);
    if (td::distance(p, goal) >= kArrival)
        return;
    // The rotation set here holds through the pause because wait does not spin the body: a yaw of
    // 180 at puntoB, the starting rotation at puntoA.
    if (enDireccionAB) {
        enDireccionAB = false;
        transform().setEulerAngles({0, 180, 0});
    } else {
        enDireccionAB = true;
        transform().setRotation(rotacionInicial);
    }
    enEspera = true;
    if (td::Animator* a = animator.get())
        a->setBool("Spin", false);
}

void EnemyMovementAndRotation::wait(float dt) {
    if (td::Animator* a = animator.get())
        a->setTrigger("Idle");
    tiempoEsperando += dt;
    td::AudioSource* sound = audioSource.get();
    // The check limits the stop to a sound that is still playing, since this method runs on every
    // frame of the pause.
    if (sound && sound->isPlaying())
        sound->stop();
    // With a pause of 2 seconds and frames of 0.5, the fourth waiting frame goes on. Even a zero
    // pause takes one frame, because travel only sets the flag.
    if (tiempoEsperando < tiempoEspera)
        return;
    if (td::Animator* a = animator.get())
        a->setBool("Spin", true);
    enEspera = false;
    tiempoEsperando = 0;
    // Drops the yaw of 180 held at puntoB, so the spin of each later leg starts from the same
    // rotation.
    transform().setRotation(rotacionInicial);
    if (sound) {
        sound->setLoop(true);
        sound->play();
    }
}

void EnemyMovementAndRotation::reflect(td::TypeBuilder<EnemyMovementAndRotation>& t) {
    t.field("puntoA", &EnemyMovementAndRotation::puntoA)
        .field("puntoB", &EnemyMovementAndRotation::puntoB)
        .field("velocidadMovimiento", &EnemyMovementAndRotation::velocidadMovimiento)
        .field("velocidadRotacion", &EnemyMovementAndRotation::velocidadRotacion)
        .field("tiempoEspera", &EnemyMovementAndRotation::tiempoEspera)
        .field("enDireccionAB", &EnemyMovementAndRotation::enDireccionAB)
        .field("tiempoEsperando", &EnemyMovementAndRotation::tiempoEsperando)
        .field("enEspera", &EnemyMovementAndRotation::enEspera)
        .field("rotacionInicial", &EnemyMovementAndRotation::rotacionInicial)
        .field("animator", &EnemyMovementAndRotation::animator)
        .field("audioSource", &EnemyMovementAndRotation::audioSource);
}
