#pragma once
// The ads module's entry: what a game calls to use it.

namespace td {

class TypeRegistry;
class World;
struct AppOptions;

namespace ads {

/// Adds the house advert network, answering as `options.ads` (or TRAPDASH_ADS) says.
/// Add it after the interface: an advert on the screen sees the keys and presses the
/// interface saw, and holds the game's input before the game's components read it.
void install(World& world, const AppOptions& options);

} // namespace ads
} // namespace td
