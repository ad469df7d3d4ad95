/*
 * Runs timed work in coroutines: each activation starts a timer that switches the barrel off, and
 * a contact with the player starts a push applied at physics steps. Contacts do not check for a
 * push already running, so overlapping pushes add up.
 */
#include "Scripts/Traps/Barril.h"

#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/physics/Collider.h"

void Barril::onEnable() {
    startRoutine(DesactivarDespuesDeTiempo());
}

td::Routine Barril::DesactivarDespuesDeTiempo() {
    co_await td::Seconds(tiempoDeVida);
    entity().setActive(false);
}

void Barril::onCollisionEnter(const td::Collision& collision) {
    td::Entity* other = collision.entity;
    // When the collision names no entity, the one that owns the collider is used instead.
    if (!other && collision.collider)
        other = &collision.collider->entity();
    if (!other || !other->compareTag("Player"))
        return;
    if (auto* body = other->getComponent<td::Rigidbody>())
        startRoutine(EmpezarEmpuje(body));
}

td::Routine Barril::EmpezarEmpuje(td::Ref<td::Rigidbody> player) {
    float tiempoPasado = 0;
    while (tiempoPasado < duracionDelEmpuje) {
        // A player removed during the push ends it.
        td::Rigidbody* body = player.get();
        if (!body)
            co_return;
        const float step = world().time().fixedDeltaTime;
        // Scaling by the step keeps the total independent of the step length: with force 10 and
        // steps of 0.02, each adds 0.2, or about 10 over one second.
        body->addForce(td::Vec3{0, 0, 1} * (fuerzaDeEmpuje * step), td::ForceMode::VelocityChange);
        tiempoPasado += step;
        co_await td::NextPhysicsStep();
    }
}

void Barril::reflect(td::TypeBuilder<Barril>& t) {
    t.field("fuerzaDeEmpuje", &Barril::fuerzaDeEmpuje)
        .field("duracionDelEmpuje", &Barril::duracionDelEmpuje)
        .field("tiempoDeVida", &Barril::tiempoDeVida);
}
