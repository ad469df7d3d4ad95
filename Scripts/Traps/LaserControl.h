#pragma once

#include "platform/core/Registry.h"
#include "platform/ui/Text.h"

/// A laser gate's rhythm: the beam stays off for `tiempoEncendido` seconds (a red countdown on
/// the label), then on for `tiempoRecarga` seconds (a white countdown), and so on.
class LaserControl : public td::Component {
public:
    /// Seconds the beam stays off before it switches on.
    float tiempoEncendido = 5;
    /// Seconds the beam stays on before it switches off.
    float tiempoRecarga = 10;
    /// The countdown label.
    td::Ref<td::Text> textoTiempo;
    /// The beam, switched on and off.
    td::EntityRef laser;
    /// True while the beam is on.
    bool estaEncendido = false;

    /// Seconds left in the current phase, as the countdown last had it (for the autopilot).
    float remaining() const { return remaining_; }

    void start() override;

    static void reflect(td::TypeBuilder<LaserControl>& t);

private:
    td::Routine AlternarLaser();
    void showRemaining(float seconds);

    float remaining_ = 0;
    bool warned_ = false;
};

/// Writes `value` with one digit after the decimal point ("F1"), using `separator` for the point;
/// returns the length written.
int formatTenths(float value, char separator, char (&out)[24]);
/// The decimal separator of the current locale.
char localeDecimalSeparator();
