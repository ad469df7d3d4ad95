#pragma once

#include "platform/core/Registry.h"

/// Moves a backdrop by the player's forward progress: every frame the backdrop's local
/// position becomes (0, 0, its world z + the player's advance along x since the last frame).
class Mountain : public td::Component {
public:
    /// The player; when left unset, the active entity tagged "Player" at start.
    td::EntityRef jugador;
    /// The backdrop that is moved.
    td::EntityRef objetoAControlar;
    /// The player's world position in the previous frame.
    td::Vec3 posicionAnteriorJugador;

    void start() override;
    void update() override;

    static void reflect(td::TypeBuilder<Mountain>& t);
};
