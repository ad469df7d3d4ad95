#pragma once

#include "platform/audio/MusicEngine.h"

// The game's songs, written as notes for the engine's synthesizer.
namespace td::music {

Song menuSong();
Song runSong();
Song run2Song();

} // namespace td::music
