#pragma once
// The ui module's entry: what a game calls to use it.

namespace td {

class TypeRegistry;
class World;
struct AppOptions;

namespace ui {

/// Registers the module's component types.
void registerTypes(TypeRegistry& types);
/// Registers the interface components and adds the interface (phases `Input`, after the
/// input service, and `RenderOverlay`, over the finished scene).
void install(World& world, const AppOptions& options);

} // namespace ui
} // namespace td
