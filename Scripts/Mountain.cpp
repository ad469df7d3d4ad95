/*
 * Measures how far the player moved along x between two updates and adds that to the backdrop's z.
 */
#include "Scripts/Mountain.h"

#include "platform/core/Reflect.h"
#include "platform/core/World.h"

void Mountain::start() {
    // A segment template cannot name the equipped character, so it may leave the player unset.
    if (!jugador)
        jugador = world().findWithTag("Player");
    // Gives the first update a starting point; otherwise its step would be measured from whatever
    // position the field held.
    if (td::Entity* p = jugador.get())
        posicionAnteriorJugador = p->transform().position();
}

void Mountain::update() {
    td::Entity* p = jugador.get();
    td::Entity* o = objetoAControlar.get();
    if (!p || !o)
        return;
    const td::Vec3 now = p->transform().position();
    // From x 10 to 10.5 this is 0.5; running backwards makes it negative.
    const float dx = now.x - posicionAnteriorJugador.x;
    o->transform().setLocalPosition({0, 0, o->transform().position().z + dx});
    posicionAnteriorJugador = now;
}

void Mountain::reflect(td::TypeBuilder<Mountain>& t) {
    t.field("jugador", &Mountain::jugador)
        .field("objetoAControlar", &Mountain::objetoAControlar)
        .field("posicionAnteriorJugador", &Mountain::posicionAnteriorJugador);
}
