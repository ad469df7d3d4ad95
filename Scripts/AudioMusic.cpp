/*
 * Sets the mixer from the stored sound and music positions, then starts a random track and leaves
 * the rise in volume to the fadeIn routine. The mixer comes first, so the levels apply even when
 * start gives up for want of tracks or a source.
 */
#include "Scripts/AudioMusic.h"

#include <algorithm>

#include "Scripts/SceneRefs.h"
#include "Scripts/Settings/Sound.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"

void AudioMusic::start() {
    float s = Sound::storedPosition(world(), "sound", Sound::kDefaultSound);
    float m = Sound::storedPosition(world(), "music", Sound::kDefaultMusic);
    masterMixer.setFloat("sound", Sound::levelFor(s));
    masterMixer.setFloat("music", Sound::levelFor(m));
    if (listaMusica.empty()) {
        world().log().error("AudioMusic on '" + entity().path() + "': 'listaMusica' is empty");
        return;
    }
    td::AudioSource* source = audioSource.get();
    if (!source) {
        reportMissing(*this, "audioSource");
        return;
    }
    // The upper bound is exclusive: three tracks give 0, 1 or 2.
    chosen = world().random().range(0, static_cast<int>(listaMusica.size()));
    source->setClip(listaMusica[static_cast<size_t>(chosen)].name);
    source->play();
    startRoutine(fadeIn());
}

// Raises the volume once per frame: with fadeDuration 2, half a second in gives t = 0.25 and
// volume 0.25. A last frame that overshoots is clamped to 1.
td::Routine AudioMusic::fadeIn() {
    elapsedTime = 0;
    startVolume = 0;
    while (elapsedTime < fadeDuration) {
        elapsedTime += world().time().unscaledDeltaTime;
        float t = fadeDuration > 0 ? std::clamp(elapsedTime / fadeDuration, 0.0f, 1.0f) : 1.0f;
        if (td::AudioSource* source = audioSource.get())
            source->setVolume(startVolume + (1 - startVolume) * t);
        co_await td::NextFrame();
    }
}

void AudioMusic::reflect(td::TypeBuilder<AudioMusic>& t) {
    t.field("listaMusica", &AudioMusic::listaMusica)
        .field("audioSource", &AudioMusic::audioSource)
        .field("fadeDuration", &AudioMusic::fadeDuration)
        .field("masterMixer", &AudioMusic::masterMixer)
        .field("elapsedTime", &AudioMusic::elapsedTime)
        .field("chosen", &AudioMusic::chosen);
}
