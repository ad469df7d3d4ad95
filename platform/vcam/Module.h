#pragma once
// The vcam module's entry: what a game calls to use it.

namespace td {

class TypeRegistry;
class World;
struct AppOptions;

namespace vcam {

/// Registers the module's component types.
void registerTypes(TypeRegistry& types);
/// Registers `VirtualCamera` and adds the virtual camera system (phase `Animate`; add it
/// after animation, tweens and shakes: it writes the final camera pose from what they moved).
void install(World& world, const AppOptions& options);

} // namespace vcam
} // namespace td
