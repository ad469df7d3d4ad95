#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/audio/AudioClip.h"
#include "platform/audio/MusicEngine.h"

namespace td {

/// The clips a game makes in code, by name: sound effects (made whole on first use, or at
/// start-up when preloading) and music tracks (rendered on a background thread the first time
/// each is asked for, playable while they render). The game hands its catalogue to the audio
/// service in `AudioOptions`; the engine itself knows no clip by name.
struct AudioCatalogue {
    struct Effect {
        std::string_view name;
        /// Makes the clip at `sampleRate`; null when it cannot.
        std::unique_ptr<AudioClip> (*make)(std::string_view name, int sampleRate);
    };
    struct Song {
        std::string_view name;
        music::Song (*compose)();
    };
    std::vector<Effect> effects;
    std::vector<Song> songs;
};

} // namespace td
