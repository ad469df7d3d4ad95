#pragma once
// The shake module's entry: what a game calls to use it.

namespace td {

class TypeRegistry;
class World;
struct AppOptions;

namespace shake {

/// Registers the module's component types.
void registerTypes(TypeRegistry& types);
/// Registers `CameraShaker` and adds the shake system (phase `Animate`).
void install(World& world, const AppOptions& options);

} // namespace shake
} // namespace td
