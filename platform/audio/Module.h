#pragma once
// The audio module's entry: what a game calls to use it.

#include "platform/audio/AudioCatalogue.h"

namespace td {

class TypeRegistry;
class World;
struct AppOptions;

namespace audio {

/// Registers the module's component types.
void registerTypes(TypeRegistry& types);
/// Registers `AudioSource` and adds the audio service (phase `Audio`) with the game's
/// clips: the real device in a window; headless the mix follows the game's frames.
void install(World& world, const AppOptions& options, const AudioCatalogue& catalogue = {});

} // namespace audio
} // namespace td
