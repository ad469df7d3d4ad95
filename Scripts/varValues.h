#pragma once

#include "platform/core/Registry.h"

/// The run's tuning record; `Health` takes the player's starting health from it.
class varValues : public td::Component {
public:
    /// The player's starting health in points (always 3 once created).
    int healthPlayer = 0;

    void onCreate() override;

    static void reflect(td::TypeBuilder<varValues>& t);
};
