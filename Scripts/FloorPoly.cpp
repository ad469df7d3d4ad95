/*
 * Spawns a floor piece whenever the player enters the trigger. Its x comes from the marker, its
 * height and sideways position from this component's own fields.
 */
#include "Scripts/FloorPoly.h"

#include "Scripts/SceneRefs.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/physics/Collider.h"

void FloorPoly::onTriggerEnter(td::Collider& other) {
    if (other.entity().compareTag("Player"))
        InstanciarPisoEnNuevaPosicion();
}

void FloorPoly::InstanciarPisoEnNuevaPosicion() {
    td::Entity* piece = pisoPrefab.get();
    td::Entity* marker = nuevaPosicion.get();
    if (!piece || !marker) {
        // Nothing is spawned unless both references resolve. One name is reported per call,
        // pisoPrefab first when both are unset.
        reportMissing(*this, piece ? "nuevaPosicion" : "pisoPrefab");
        return;
    }
    world().instantiate(*piece, {marker->transform().position().x, alturaPiso, lateralPiso},
                        td::Quat{});
}

void FloorPoly::reflect(td::TypeBuilder<FloorPoly>& t) {
    t.field("pisoPrefab", &FloorPoly::pisoPrefab)
        .field("nuevaPosicion", &FloorPoly::nuevaPosicion)
        .field("alturaPiso", &FloorPoly::alturaPiso)
        .field("lateralPiso", &FloorPoly::lateralPiso);
}
