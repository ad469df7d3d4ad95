#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/audio/AudioClip.h"

namespace td {

/// The two groups every sound is mixed into; each has its own level in decibels.
enum class AudioGroup : uint8_t { Sound, Music };

template <> struct EnumNames<AudioGroup> {
    static constexpr std::pair<AudioGroup, const char*> items[] = {{AudioGroup::Sound, "sound"},
                                                                   {AudioGroup::Music, "music"}};
};

/// One playing sound in the mixer: a slot and the generation it was started with.
struct VoiceHandle {
    uint32_t slot = UINT32_MAX;
    uint32_t gen = 0;
    bool valid() const { return slot != UINT32_MAX; }
    void reset() { *this = VoiceHandle{}; }
};

/// How to start a voice.
struct PlayParams {
    const AudioClip* clip = nullptr;
    AudioGroup group = AudioGroup::Sound;
    float gain = 1.0f;
    float pitch = 1.0f;
    /// -1 left ... 0 centre ... +1 right.
    float pan = 0.0f;
    bool loop = false;
};

/// The mixer: a fixed pool of voices summed into the "sound" and "music" groups, each scaled by
/// its level in decibels, then a soft-knee limiter. The game thread starts and changes voices;
/// whoever pulls samples (the device callback, or the game loop when there is no device) runs
/// `mixInto`/`advance`. Commands cross over through a short mutex that the mixing side only
/// ever try-locks, so the audio thread never waits on the game.
class AudioMixer {
public:
    static constexpr float kSilentDb = -80.0f;
    static constexpr float kMaxDb = 20.0f;

    explicit AudioMixer(int sampleRate = 48000, int maxVoices = 64);
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    int sampleRate() const { return sampleRate_; }
    int maxVoices() const { return static_cast<int>(slots_.size()); }

    // --- game thread
    /// Starts a voice; returns an invalid handle when there is no clip. When every voice is busy
    /// the oldest non-looping effect makes room.
    VoiceHandle play(const PlayParams& p);
    /// Stops a voice with a short fade (no click). Stale handles are ignored.
    void stop(VoiceHandle h);
    /// Stops every voice.
    void stopAll();
    /// Changes a playing voice's gain (linear, smoothed).
    void setGain(VoiceHandle h, float gain);
    /// Changes a playing voice's pitch (playback rate).
    void setPitch(VoiceHandle h, float pitch);
    /// Changes a playing voice's stereo position.
    void setPan(VoiceHandle h, float pan);
    /// Turns looping of a playing voice on or off.
    void setLoop(VoiceHandle h, bool loop);
    /// True from `play` until the voice ends or is stopped.
    bool isPlaying(VoiceHandle h) const;
    /// Seconds into the clip of a playing voice (0 for a stale handle).
    double position(VoiceHandle h) const;
    /// Number of voices playing.
    int playingCount() const;
    /// Number of voices playing in one group.
    int playingCount(AudioGroup g) const;

    /// Sets an exposed parameter: "sound" or "music", a level in decibels (-80 or less is
    /// silent, 0 is unity). Returns false for an unknown name.
    bool setFloat(std::string_view name, float dB);
    /// Reads an exposed parameter. Returns false for an unknown name.
    bool getFloat(std::string_view name, float& out) const;
    /// The linear gain of a level in decibels (0 at -80 dB and below).
    static float decibelsToGain(float dB);

    // --- the mixing side (audio thread, or the game thread when there is no device)
    /// Mixes `frames` stereo frames (interleaved L, R) into `out`, overwriting it. A voice
    /// whose clip is still being rendered waits for it rather than skipping ahead.
    void mixInto(float* out, int frames);
    /// Moves every voice on by `frames` without producing samples (no device): voices end and
    /// loop exactly as if mixed, without waiting for clips being rendered.
    void advance(int frames);

private:
    enum class Op : uint8_t { Play, Stop, StopAll, Gain, Pitch, Pan, Loop };
    struct Command {
        Op op;
        uint32_t slot;
        uint32_t gen;
        PlayParams params;
    };
    /// What the game thread knows of a slot.
    struct SlotInfo {
        uint32_t gen = 0;
        bool busy = false;
        bool loop = false;
        AudioGroup group = AudioGroup::Sound;
        uint64_t startOrder = 0;
        double rate = 1; // clip frames per second of playback, for `position`
    };
    /// The mixing side's voice.
    struct Voice {
        const AudioClip* clip = nullptr;
        uint32_t gen = 0;
        bool active = false;
        bool loop = false;
        bool stopping = false;
        AudioGroup group = AudioGroup::Sound;
        double pos = 0;  // in clip frames
        double step = 1; // clip frames per output frame
        float gainTarget = 1, gain = 1;
        float pitch = 1;
        float pan = 0;
        float fade = 1; // fades to 0 when stopping
    };

    void push(const Command& c);
    /// Queues a command for a voice that is still the one the handle names.
    void pushFor(VoiceHandle h, Op op, const PlayParams& p);
    void drainCommands(bool wait);
    void apply(const Command& c);
    void finish(uint32_t slot);
    void render(float* out, int frames, bool produce);
    void renderVoice(Voice& v, uint32_t slot, float* group, int frames, bool produce);
    bool current(VoiceHandle h) const;

    int sampleRate_;
    std::vector<SlotInfo> slots_;
    std::vector<Voice> voices_;
    /// Per slot: the last generation the mixing side finished (the voice is silent).
    std::unique_ptr<std::atomic<uint32_t>[]> doneGen_;
    /// Per slot: the voice's position in clip frames, as last mixed.
    std::unique_ptr<std::atomic<int64_t>[]> posFrames_;
    uint64_t startCounter_ = 0;

    std::mutex queueMutex_;
    std::vector<Command> pending_;
    std::vector<Command> draining_;

    std::atomic<float> levelDb_[2];
    float groupGain_[2] = {1, 1};
    std::vector<float> groupBuf_[2];
    /// Mixing side: one bit per slot whose voice is active, so that moving voices on passes
    /// over the silent ones without looking at them.
    std::vector<uint64_t> activeBits_;
    /// Mixing side: each group's level as last turned into a gain.
    float gainOfDb_[2][2] = {{0, 1}, {0, 1}};
};

} // namespace td
