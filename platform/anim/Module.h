#pragma once
// The anim module's entry: what a game calls to use it.

namespace td {

class TypeRegistry;
class World;
struct AppOptions;

namespace anim {

/// Registers the module's component types.
void registerTypes(TypeRegistry& types);
/// Registers `Animator` and adds the animation system (phase `Animate`).
void install(World& world, const AppOptions& options);

} // namespace anim
} // namespace td
