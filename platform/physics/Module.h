#pragma once
// The physics module's entry: what a game calls to use it.

namespace td {

class TypeRegistry;
class World;
struct AppOptions;

namespace physics {

/// Registers the module's component types.
void registerTypes(TypeRegistry& types);
/// Registers the colliders and bodies and adds the physics world (phases `Simulate`,
/// `DeliverContacts`).
void install(World& world, const AppOptions& options);

} // namespace physics
} // namespace td
