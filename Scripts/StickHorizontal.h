#pragma once

#include "platform/core/Registry.h"

/// A stick lying flat that sweeps about the vertical axis without end and hurts the player by
/// one point when a contact begins.
class StickHorizontal : public td::Component {
public:
    /// Sweep speed in degrees per second.
    float velocidadRotacion = 30;

    void update() override;
    void onCollisionEnter(const td::Collision& collision) override;

    static void reflect(td::TypeBuilder<StickHorizontal>& t);
};
