#pragma once

#include "platform/core/Registry.h"

/// A floor piece that slides toward its own -x and jumps back to world x = 20 once it has
/// passed x = -20, so a few pieces make an endless moving floor.
class Floor : public td::Component {
public:
    /// Slide speed in units per second.
    float scrollSpeed = 5;

    void update() override;

    static void reflect(td::TypeBuilder<Floor>& t);
};
