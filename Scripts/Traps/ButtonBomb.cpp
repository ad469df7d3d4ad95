/*
 * Filters solid contacts by the Player tag, then has each live listed bomb cancel its ticks and
 * hide its label through DetenerContador.
 */
#include "Scripts/Traps/ButtonBomb.h"

#include "Scripts/Traps/BombList.h"
#include "platform/core/Reflect.h"
#include "platform/physics/Collider.h"

void ButtonBomb::onCollisionEnter(const td::Collision& collision) {
    if (collision.collider && collision.collider->entity().tag() == "Player")
        forEachBomb(bombas, [](BombHandler& b) { b.DetenerContador(); });
}

void ButtonBomb::reflect(td::TypeBuilder<ButtonBomb>& t) {
    t.field("bombas", &ButtonBomb::bombas);
}
