/*
 * Counts down through a repeating call by name and ends by replacing the bomb with an explosion
 * made in advance. Inicio sets the count and schedules ReducirContador, whose ticks lower the
 * count, refresh the label and, at zero or below, set off the explosion. The player entering the
 * trigger takes the same path by zeroing the count and ticking at once.
 */
#include "Scripts/Traps/BombHandler.h"

#include "Scripts/GameText.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/physics/Collider.h"
#include "platform/ui/Text.h"

void BombHandler::onCreate() {
    if (const td::Entity* original = explosionPrefab.get()) {
        td::Entity& e = world().instantiate(*original);
        e.setActive(false);
        explosion_ = &e;
    }
}

void BombHandler::copiesMade(std::vector<td::CopiesMade>& out) const {
    // The count of one must match the single copy that onCreate makes.
    out.push_back({explosionPrefab.get(), 1});
}

void BombHandler::onDestroy() {
    // Only an explosion that is still held and inactive is removed here; one that has gone off was
    // released first and outlives the bomb.
    if (td::Entity* e = explosion_.get(); e && !e->activeSelf())
        world().destroy(*e);
}

void BombHandler::Inicio() {
    tiempoRestante = tiempoInicial;
    ActualizarContador();
    invokeRepeating("ReducirContador", 1, 1);
}

void BombHandler::ActualizarContador() {
    td::Entity* label = contador.get();
    // A missing label or text component only skips the display; the count goes on without it.
    if (td::Text* text = label ? label->getComponent<td::Text>() : nullptr)
        text->setText(decimalText(tiempoRestante).view());
}

void BombHandler::ReducirContador() {
    // A bomb goes off once, even when a tick and a touch fall in the same frame.
    if (entity().destroyRequested())
        return;
    tiempoRestante -= 1;
    ActualizarContador();
    // The test accepts negative counts because a trigger entry sets 0 and then ticks, which brings
    // the count to -1.
    if (tiempoRestante > 0)
        return;
    if (td::Entity* e = explosion_.get()) {
        e->transform().setPosition(transform().position());
        e->transform().setRotation(td::Quat{});
        e->setActive(true);
        // Letting go of the reference passes the explosion on to the world, so onDestroy finds
        // nothing to remove.
        explosion_.reset();
    }
    world().destroy(entity());
}

void BombHandler::DetenerContador() {
    if (td::Entity* label = contador.get())
        label->setActive(false);
    // The name must be the same one that Inicio schedules, or the ticks would go on.
    cancelInvoke("ReducirContador");
}

void BombHandler::onTriggerEnter(td::Collider& other) {
    if (other.entity().tag() != "Player")
        return;
    tiempoRestante = 0;
    ReducirContador();
}

void BombHandler::onCollisionEnter(const td::Collision& collision) {
    if (!collision.collider || collision.collider->entity().tag() != "Player")
        return;
    world().log().info("2");
    tiempoRestante = 0;
}

void BombHandler::reflect(td::TypeBuilder<BombHandler>& t) {
    t.field("tiempoInicial", &BombHandler::tiempoInicial)
        .field("tiempoRestante", &BombHandler::tiempoRestante)
        .field("contador", &BombHandler::contador)
        .field("explosionPrefab", &BombHandler::explosionPrefab)
        .method("Inicio", &BombHandler::Inicio)
        .method("ActualizarContador", &BombHandler::ActualizarContador)
        .method("ReducirContador", &BombHandler::ReducirContador)
        .method("DetenerContador", &BombHandler::DetenerContador);
}
