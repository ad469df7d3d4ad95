#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/audio/AudioCatalogue.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioMixer.h"
#include "platform/core/World.h"

namespace td {

/// How the audio service starts.
class AudioListener;
class AudioSource;

struct AudioOptions {
    /// Open the sound card through SDL. Without one (or when it fails to open) the mix advances
    /// with the game's frames instead, so playing, looping and ending behave the same.
    bool openDevice = false;
    /// Make every sound effect on a background thread at start-up (they are otherwise made the
    /// first time they are asked for).
    bool preloadEffects = false;
    /// Keep the background work (effects made ahead, music tracks getting ready) waiting until
    /// the end of the world's first frame, so it does not take cores from the start of the game.
    /// Only for a world that runs frames: until one ends, a track asked for is not ready.
    bool holdWorkUntilFirstFrame = false;
    /// Without a device: move the mix on in the animation phase of every frame, by the frame's
    /// real time. Tests that pull samples with `mixInto` turn this off.
    bool advanceOnFrames = true;
    int sampleRate = 48000;
    /// Frames per device callback (about 10 ms at 48 kHz).
    int deviceBufferFrames = 512;
    int maxVoices = 64;
    /// The clips the game makes in code, by name (none by default).
    AudioCatalogue catalogue;
};

/// The audio service: the mixer with its "sound" and "music" levels, the sound card, and the
/// game's clips, made in code (effects on first use or at start-up, music tracks rendered on a
/// background thread the first time each is asked for, playable while they render).
class Audio : public Service {
public:
    explicit Audio(AudioOptions options = {});
    ~Audio() override;
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    /// Names of the sound effects and of the music tracks of the catalogue.
    std::vector<std::string> builtinClipNames() const;
    std::vector<std::string> musicTrackNames() const;
    bool isBuiltinClip(std::string_view name) const;

    /// The clip with this name, made on first use; null when there is none. A music track may
    /// still be rendering: check `readyFrames()` or call `waitUntilComplete()` before reading
    /// all of it (playing it is fine at once).
    const AudioClip* clip(std::string_view name);
    /// True when `clip(name)` would find something (nothing is made).
    bool hasClip(std::string_view name) const;
    /// Adds a clip of your own. Fails (false) when the name is taken or the clip is null.
    bool addClip(std::unique_ptr<AudioClip> clip);

    AudioMixer& mixer() { return mixer_; }
    const AudioMixer& mixer() const { return mixer_; }
    /// Sets the mixer level "sound" or "music" in decibels. False for another name.
    bool setFloat(std::string_view name, float dB) { return mixer_.setFloat(name, dB); }
    /// Reads the mixer level "sound" or "music". False for another name.
    bool getFloat(std::string_view name, float& out) const { return mixer_.getFloat(name, out); }
    /// Voices playing now (both groups).
    int playingCount() const { return mixer_.playingCount(); }

    /// Mixes `frames` stereo frames into `out` (interleaved). Only without a device: with one,
    /// the device pulls the mix itself and this writes silence. Turn `advanceOnFrames` off to
    /// pull the mix: with it on nobody is taken to hear, and sources do not fall off.
    void mixInto(float* out, int frames);
    /// True while a sound card is open.
    bool hasDevice() const { return device_ != 0; }
    /// False when no one hears the mix: no sound card, and the mix only moves on with the
    /// frames. Voices then start, loop, fade and end as ever, but how loud each is is left out.
    bool heard() const { return device_ != 0 || !options_.advanceOnFrames; }
    int sampleRate() const { return options_.sampleRate; }

    /// Writes a clip to a 16-bit WAV file (waits for a music track to finish rendering).
    /// Returns an error text, or empty on success.
    std::string exportWav(std::string_view clipName, const std::string& file);

    /// The entity sources fall off from (null: none, nothing falls off).
    void setListener(AudioListener* listener);
    AudioListener* listener() const { return listener_; }
    /// Sources with a fall-off distance, followed every frame while they are enabled.
    void addSpatial(AudioSource* source);
    /// Room for `n` spatial sources at once, so that one starting takes no memory.
    void reserveSpatial(size_t n) { spatial_.reserve(n); }
    void removeSpatial(AudioSource* source);

    Phases phases() const override { return {Phase::Audio, Phase::EndOfFrame}; }
    void mix(World& world, float dt) override;
    void endFrame(World& world) override;
    void applicationPause(World& world, bool paused) override;
    bool scenarioStep(World& world, const Json& step, std::string& error) override;

private:
    enum class Kind { Effect, Music, Custom };
    struct Slot {
        Kind kind = Kind::Custom;
        std::once_flag made;
        std::unique_ptr<AudioClip> clip;
    };

    void openDevice();
    void closeDevice();
    void make(Slot& slot, const std::string& name);
    void joinWorkers();
    /// Runs `job` on a thread of its own, now or once the first frame has ended.
    void startWork(std::function<void()> job);

    AudioOptions options_;
    AudioMixer mixer_;
    std::map<std::string, std::unique_ptr<Slot>, std::less<>> clips_;
    uint32_t device_ = 0;
    bool sdlAudioInit_ = false;
    double pendingFrames_ = 0;
    std::vector<std::string> pendingLog_;
    AudioListener* listener_ = nullptr;
    std::vector<AudioSource*> spatial_;

    std::atomic<bool> cancel_{false};
    std::mutex workerMutex_;
    std::vector<std::thread> workers_;
    bool holding_ = false;
    std::vector<std::function<void()>> held_;
};

/// A scene field naming the game's mixer ("Master"): components set its "sound" and "music"
/// levels through it. Null when the world has no audio service.
struct MixerRef {
    AudioMixer* mixer = nullptr;
    AudioMixer* get() const { return mixer; }
    AudioMixer* operator->() const { return mixer; }
    explicit operator bool() const { return mixer != nullptr; }
    /// Sets a level when there is a mixer; false when there is none or the name is unknown.
    bool setFloat(std::string_view name, float dB) const {
        return mixer && mixer->setFloat(name, dB);
    }
    bool getFloat(std::string_view name, float& out) const {
        return mixer && mixer->getFloat(name, out);
    }
};

template <> struct FieldCodec<MixerRef> {
    static constexpr const char* name = "audio mixer";
    static void read(const Json& j, MixerRef& v, LoadContext& ctx);
    static Json write(const MixerRef& v);
    static void copy(const MixerRef& s, MixerRef& d, const CloneContext&) { d = s; }
};

} // namespace td
