/*
 * Gives a world its sound: the component types are registered first, then the audio service is
 * added, set up from the game's options and catalogue, and what its `heard()` returns is passed on
 * to the world.
 */
#include "platform/audio/Module.h"

#include "platform/audio/Audio.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/AppOptions.h"
#include "platform/core/World.h"

namespace td::audio {

void registerTypes(TypeRegistry& types) {
    types.add<AudioSource>("AudioSource");
    types.add<AudioListener>("AudioListener");
}

void install(World& world, const AppOptions& options, const AudioCatalogue& catalogue) {
    registerTypes(world.types());
    AudioOptions audio;
    audio.openDevice = !options.headless;
    audio.preloadEffects = true;
    audio.holdWorkUntilFirstFrame = true;
    audio.catalogue = catalogue;
    world.setHearsSound(world.addService(std::make_unique<Audio>(audio)).heard());
}

} // namespace td::audio
