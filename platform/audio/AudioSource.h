#pragma once

#include <array>
#include <string>

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioMixer.h"
#include "platform/core/Component.h"
#include "platform/core/Registry.h"

namespace td {

class Audio;

/// Marks the entity that hears the scene (the main camera): sources with a fall-off distance
/// grow quieter the further they are from it. One listener counts; the last enabled wins.
class AudioListener : public Component {
public:
    void onEnable() override;
    void onDisable() override;
    static void reflect(TypeBuilder<AudioListener>&) {}
};

/// Plays clips on an entity into the "sound" or "music" group. `play` restarts the source's
/// clip; one-shots play on top of it and of each other. When the entity is deactivated or
/// destroyed, looping sounds stop and one-off sounds are let ring to their end. A disabled
/// source, or one on an inactive entity, plays nothing.
class AudioSource : public Component {
public:
    AudioClipRef clip;
    float volume = 1.0f;
    float pitch = 1.0f;
    bool loop = false;
    bool playOnAwake = false;
    AudioGroup output = AudioGroup::Sound;
    /// Stereo position, -1 left to +1 right.
    float pan = 0.0f;
    /// Distance fall-off from the scene's `AudioListener`: full loudness within
    /// `minDistance` metres, silent from `maxDistance` on. A `maxDistance` of 0 (or no
    /// listener) plays at the same loudness everywhere.
    float minDistance = 6.0f;
    float maxDistance = 0.0f;

    /// Plays `clip` from its start (restarting it when it already plays).
    void play();
    /// Plays `clip` once more on top of whatever plays, at full volume.
    void playOneShot();
    /// Plays another clip once on top of whatever plays, at `volume` x `volumeScale`.
    void playOneShot(const std::string& clipName, float volumeScale = 1.0f);
    /// Stops the clip and every one-shot of this source.
    void stop();
    /// True while the clip or a one-shot of this source plays.
    bool isPlaying() const;
    /// Seconds into the clip started by `play` (0 when it is not playing).
    float time() const;
    /// Changes the clip; a playing clip stops (call `play` to start the new one).
    void setClip(const std::string& clipName);
    /// Changes the volume, also of what plays now.
    void setVolume(float v);
    /// Changes the pitch (playback speed), also of what plays now.
    void setPitch(float p);
    /// Turns looping on or off, also for the clip playing now.
    void setLoop(bool on);

    void onEnable() override;
    void onDisable() override;
    static void reflect(TypeBuilder<AudioSource>& t);

    /// How loud the source is at `distance` metres from the listener (0 to 1).
    float distanceGain(float distance) const;
    /// Follows the listener (null: none): sets what plays now to the loudness at its distance.
    void applyDistance(const Vec3* listener);

private:
    static constexpr size_t kMaxShots = 8;
    Audio* audio() const;
    void playNow();
    const AudioClip* resolve(const std::string& name);
    void trackShot(VoiceHandle h);
    /// The fall-off for the source where it stands now.
    float gainHere(Audio& a);

    VoiceHandle main_;
    std::array<VoiceHandle, kMaxShots> shots_{};
    std::array<float, kMaxShots> shotScale_{};
    size_t nextShot_ = 0;
    std::string reportedMissing_;
    /// The fall-off applied last (1 when the source does not fall off).
    float distanceGain_ = 1.0f;
    bool spatial_ = false;
};

} // namespace td
