#pragma once

#include "platform/core/Registry.h"
#include "platform/physics/Rigidbody.h"

/// A thrown barrel: it goes back to its pool `tiempoDeVida` seconds after each throw and, when
/// it runs into the player, shoves the player's body along world +z for `duracionDelEmpuje`
/// seconds. It does no damage.
class Barril : public td::Component {
public:
    /// Velocity added to the player per second of push.
    float fuerzaDeEmpuje = 10;
    /// Seconds one push lasts.
    float duracionDelEmpuje = 1;
    /// Seconds each throw lasts.
    float tiempoDeVida = 3;

    void onEnable() override;
    void onCollisionEnter(const td::Collision& collision) override;

    static void reflect(td::TypeBuilder<Barril>& t);

private:
    td::Routine DesactivarDespuesDeTiempo();
    td::Routine EmpezarEmpuje(td::Ref<td::Rigidbody> player);
};
