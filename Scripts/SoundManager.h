#pragma once

#include <string>

#include "platform/audio/AudioSource.h"
#include "platform/core/Registry.h"

/// Plays short sound effects through the audio source on its own entity. The manager created
/// last is published as `instance`; scene events call `PlaySound` with the clip to play.
class SoundManager : public td::Component {
public:
    /// The manager created last, or null once it is gone.
    static SoundManager* instance;

    void onCreate() override;
    void onDestroy() override;

    /// Plays `_sound` once on top of whatever plays (several effects may overlap).
    void PlaySound(const std::string& _sound);

    td::AudioSource* effectSource() const { return source.get(); }
    td::AudioSource* musicSource() const { return MusicSource.get(); }

    static void reflect(td::TypeBuilder<SoundManager>& t);

private:
    td::Ref<td::AudioSource> source;
    td::Ref<td::AudioSource> MusicSource;
};
