/*
 * Builds the audio catalogue by pairing every effect name with one shared synthesizer function and
 * each song name with its own composing function.
 */
#include "Scripts/Sound/GameAudio.h"

#include "Scripts/Sound/MusicTracks.h"
#include "Scripts/Sound/SoundEffects.h"

const td::AudioCatalogue& gameAudioCatalogue() {
    static const td::AudioCatalogue catalogue = [] {
        td::AudioCatalogue c;
        for (std::string_view name : td::soundEffectNames())
            c.effects.push_back({name, td::synthesizeEffect});
        c.songs = {
            {"music_menu", td::music::menuSong},
            {"music_run", td::music::runSong},
            {"music_run2", td::music::run2Song},
        };
        return c;
    }();
    return catalogue;
}

td::AudioOptions gameAudioOptions(td::AudioOptions base) {
    // Replaces any catalogue already in `base`; its other options stay.
    base.catalogue = gameAudioCatalogue();
    return base;
}
