#pragma once

#include "platform/core/Registry.h"

/// The hurting part of an explosion: the player entering its trigger volume takes
/// `damageAmount` points, once per entry.
class AOEDamage : public td::Component {
public:
    /// Damage per entry of the player into the volume.
    int damageAmount = 1;

    void onTriggerEnter(td::Collider& other) override;

    static void reflect(td::TypeBuilder<AOEDamage>& t);
};
