#pragma once

#include "platform/core/Registry.h"

/// A blade that slides up and down between the heights of two markers while it spins at a
/// steady rate. It only moves.
class AxeVertical : public td::Component {
public:
    /// First end marker.
    td::EntityRef puntoInicio;
    /// Second end marker.
    td::EntityRef puntoFinal;
    /// Travel speed along the straight line between the markers, units per second.
    float velocidadMover = 2;
    /// Spin rate in degrees per second.
    float velocidadRotar = 90;
    /// Distance between the markers at start.
    float distancia = 0;
    /// Game clock when the current leg began.
    float tiempoInicio = 0;
    /// True on the leg from `puntoInicio` to `puntoFinal`.
    bool enDireccionPositiva = true;

    void start() override;
    void update() override;

    static void reflect(td::TypeBuilder<AxeVertical>& t);
};
