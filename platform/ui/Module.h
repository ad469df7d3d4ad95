#pragma once
// The ui module's entry: what a game calls to use it.
#include <memory>

namespace td {

class TypeRegistry;
class UiSystem;
class World;
struct AppOptions;

namespace ui {

/// Registers the module's component types.
void registerTypes(TypeRegistry& types);
/// Registers the interface components and adds the interface (phases `Input`, after the
/// input service, and `RenderOverlay`, over the finished scene).
void install(World& world, const AppOptions& options);
/// The same, with the interface made beforehand (`make`).
void install(World& world, const AppOptions& options, std::unique_ptr<UiSystem> system);
/// The interface, made ahead of `install` (after the input service's) so that its fonts load
/// while the rest of the start goes on.
std::unique_ptr<UiSystem> make(World& world);

} // namespace ui
} // namespace td
