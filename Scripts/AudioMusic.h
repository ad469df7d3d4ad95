#pragma once

#include <vector>

#include "platform/audio/Audio.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Registry.h"

/// On the music entity: applies the stored volume levels, picks one of its tracks at random,
/// starts it and fades it in over real time (so the fade goes on while the game is paused).
class AudioMusic : public td::Component {
public:
    std::vector<td::AudioClipRef> listaMusica;
    td::Ref<td::AudioSource> audioSource;
    /// Seconds of real time the fade-in takes.
    float fadeDuration = 2;
    td::MixerRef masterMixer;

    /// Seconds the running fade-in has taken so far, and the volume it started from.
    float elapsedTime = 0;
    float startVolume = 0;
    /// Index of the track chosen at start (-1 before).
    int chosen = -1;

    void start() override;

    static void reflect(td::TypeBuilder<AudioMusic>& t);

private:
    td::Routine fadeIn();
};
