#pragma once
// The render module's entry: what a game calls to use it.

namespace td {

class TypeRegistry;
class World;
struct AppOptions;

namespace render {

/// Registers the module's component types.
void registerTypes(TypeRegistry& types);
/// Registers the drawn components and adds the particle simulator (phase `Animate`; it
/// runs with or without drawing, so effects behave the same in every run) and, unless
/// `noRender`, the renderer (phases `RenderScene`, `EndOfFrame`) in a window or offscreen.
/// Without a renderer the reason is logged and the game runs without drawing.
void install(World& world, const AppOptions& options);

} // namespace render
} // namespace td
