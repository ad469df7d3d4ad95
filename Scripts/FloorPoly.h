#pragma once

#include "platform/core/Registry.h"

/// Each time the player enters its trigger volume, lays a new floor piece from `pisoPrefab` at
/// the world x of `nuevaPosicion`, at a fixed height and lateral position, unrotated. The
/// pieces are separate entities that stay until the scene ends.
class FloorPoly : public td::Component {
public:
    /// The floor piece to create.
    td::TemplateRef pisoPrefab;
    /// Its world x is the x of the new piece.
    td::EntityRef nuevaPosicion;
    /// World height and lateral position of every new piece.
    float alturaPiso = 164.0521f;
    float lateralPiso = 381.2718f;

    void onTriggerEnter(td::Collider& other) override;

    static void reflect(td::TypeBuilder<FloorPoly>& t);

private:
    void InstanciarPisoEnNuevaPosicion();
};
