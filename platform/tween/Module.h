#pragma once
// The tween module's entry: what a game calls to use it.

namespace td {

class TypeRegistry;
class World;
struct AppOptions;

namespace tween {

/// Adds the tweener (phase `Animate`).
void install(World& world, const AppOptions& options);

} // namespace tween
} // namespace td
