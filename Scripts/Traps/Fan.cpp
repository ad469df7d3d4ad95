/*
 * Alternates blowing and resting, and pushes the player along world z while blowing. `update`
 * starts a phase through `Active`, and `Stop`, called from outside, ends it and restarts the rest
 * timer. The trigger callbacks read `active`, which those two methods keep in step with the sound
 * and particles.
 */
#include "Scripts/Traps/Fan.h"

#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/physics/Collider.h"

void Fan::update() {
    // The timer also runs while blowing, where `isParticlePlaying` blocks a restart; `Stop` zeroes
    // it, so the rest is measured from there. It begins at 4 against a rest of 3, so by default
    // the first frame starts blowing.
    cooldown += world().time().deltaTime;
    if (cooldown >= time && !isParticlePlaying)
        Active();
}

void Fan::Active() {
    if (td::AudioSource* a = fanSound.get())
        a->play();
    isParticlePlaying = true;
    if (td::ParticleSystem* p = Particles.get())
        p->play();
    active = true;
}

void Fan::Stop() {
    if (td::AudioSource* a = fanSound.get())
        a->stop();
    isParticlePlaying = false;
    if (td::ParticleSystem* p = Particles.get())
        p->stop();
    cooldown = 0;
    active = false;
}

void Fan::onTriggerEnter(td::Collider& other) {
    td::Entity& e = other.entity();
    if (e.compareTag("Player") && active)
        jugadorRb = e.getComponent<td::Rigidbody>();
}

void Fan::onTriggerStay(td::Collider& other) {
    if (!other.entity().compareTag("Player") || !active)
        return;
    if (td::Rigidbody* body = jugadorRb.get())
        body->addForce(td::Vec3{0, 0, left ? 1.0f : -1.0f} * fuerzaVentilador,
                       td::ForceMode::Force);
}

void Fan::reflect(td::TypeBuilder<Fan>& t) {
    t.field("fuerzaVentilador", &Fan::fuerzaVentilador)
        .field("jugadorRb", &Fan::jugadorRb)
        .field("Particles", &Fan::Particles)
        .field("cooldown", &Fan::cooldown)
        .field("active", &Fan::active)
        .field("isParticlePlaying", &Fan::isParticlePlaying)
        .field("left", &Fan::left)
        .field("time", &Fan::time)
        .field("fanSound", &Fan::fanSound)
        .method("Stop", &Fan::Stop);
}
