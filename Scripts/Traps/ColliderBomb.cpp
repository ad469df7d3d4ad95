/*
 * Filters trigger entries by the Player tag, then has each live listed bomb reset its count and
 * schedule ticks through Inicio.
 */
#include "Scripts/Traps/ColliderBomb.h"

#include "Scripts/Traps/BombList.h"
#include "platform/core/Reflect.h"
#include "platform/physics/Collider.h"

void ColliderBomb::onTriggerEnter(td::Collider& other) {
    if (other.entity().compareTag("Player"))
        forEachBomb(bombas, [](BombHandler& b) { b.Inicio(); });
}

void ColliderBomb::reflect(td::TypeBuilder<ColliderBomb>& t) {
    t.field("bombas", &ColliderBomb::bombas);
}
