#pragma once

#include "platform/core/Registry.h"

/// Turns the sky: its "_Rotation" is the game clock times `skySpeed` degrees.
class SkyManager : public td::Component {
public:
    /// Degrees per second of game clock.
    float skySpeed = 0;

    void update() override;

    static void reflect(td::TypeBuilder<SkyManager>& t);
};
