#pragma once

#include "platform/core/Registry.h"

/// A bomb with a whole-second count-down on a label. Armed by `ColliderBomb`, stopped by
/// `ButtonBomb`; at zero, or at once when the player walks into it, it explodes: the explosion
/// appears where the bomb was and the bomb is gone.
class BombHandler : public td::Component {
public:
    /// Count-down start value in seconds.
    int tiempoInicial = 10;
    /// The current count; may go below zero.
    int tiempoRestante = 0;
    /// The entity whose text label shows the count.
    td::EntityRef contador;
    /// The explosion made when the bomb goes off.
    td::TemplateRef explosionPrefab;

    void onCreate() override;
    void copiesMade(std::vector<td::CopiesMade>& out) const override;
    void onDestroy() override;
    void onTriggerEnter(td::Collider& other) override;
    void onCollisionEnter(const td::Collision& collision) override;

    /// (Re)starts the count-down; adds a schedule to any that runs.
    void Inicio();
    /// Shows `tiempoRestante` on the label.
    void ActualizarContador();
    /// One tick of the count-down; explodes at zero or below.
    void ReducirContador();
    /// Stops the count-down and hides the label.
    void DetenerContador();

    static void reflect(td::TypeBuilder<BombHandler>& t);

private:
    // The explosion is made with the bomb and kept inactive until the bomb goes off, so the
    // moment of the explosion makes nothing; it goes with the bomb if the bomb never explodes.
    td::EntityRef explosion_;
};
