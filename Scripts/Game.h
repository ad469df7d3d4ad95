#pragma once

#include "platform/app/App.h"
#include "platform/core/Registry.h"

/// Registers every game component type under its scene name.
void registerGameTypes(td::TypeRegistry& reg);

namespace game {
/// What the game adds to the platform.
td::GameHooks hooks();
} // namespace game
