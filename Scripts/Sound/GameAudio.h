#pragma once

#include "platform/audio/Audio.h"
#include "platform/audio/AudioCatalogue.h"

/// Every sound effect and music track of the game, for the audio service. To add an effect,
/// add its recipe to the table in Scripts/Sound/SoundEffects.cpp; to add a song, compose it in
/// Scripts/Sound/MusicTracks.cpp and list it in Scripts/Sound/GameAudio.cpp.
const td::AudioCatalogue& gameAudioCatalogue();

/// Audio options with the game's catalogue (tests and the app start the audio service so).
td::AudioOptions gameAudioOptions(td::AudioOptions base = {});
