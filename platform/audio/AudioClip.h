#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Registry.h"

namespace td {

class ClipStream;

/// A sound: interleaved 16-bit samples (mono or stereo) at a sample rate, half the memory of
/// floats and transparent for our synthesized sounds; the mixer turns them back into floats.
/// A clip can be filled progressively by a background renderer: `readyFrames` grows until the
/// clip is complete, and the samples before it never change again. A streamed clip (a music
/// track) keeps no samples at all: the mixer reads it from its `stream()`, which is ready
/// (and the clip complete) once a background thread has prepared it.
class AudioClip {
public:
    /// Full scale of a stored sample: a float of 1.0 is stored as this.
    static constexpr float kFullScale = 32767.0f;
    /// A float sample in [-1, 1] (clipped beyond) as stored.
    static int16_t toStored(float v) {
        return static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * kFullScale));
    }

    /// A complete clip made from `samples` (interleaved, `channels` of 1 or 2).
    AudioClip(std::string name, int channels, int sampleRate, std::vector<float> samples);
    /// An empty clip of `frames` frames that a renderer fills and publishes bit by bit.
    AudioClip(std::string name, int channels, int sampleRate, int64_t frames);
    /// A stereo clip played from `stream` (not null); complete once the stream is prepared.
    AudioClip(std::string name, std::unique_ptr<ClipStream> stream);
    ~AudioClip();
    AudioClip(const AudioClip&) = delete;
    AudioClip& operator=(const AudioClip&) = delete;

    const std::string& name() const { return name_; }
    int channels() const { return channels_; }
    int sampleRate() const { return sampleRate_; }
    /// Length in frames (one sample per channel).
    int64_t frames() const { return frames_; }
    /// Length in seconds.
    double length() const { return static_cast<double>(frames_) / sampleRate_; }
    /// Interleaved stored samples; only the first `readyFrames()` frames are final. Empty
    /// for a streamed clip.
    const int16_t* data() const { return samples_.data(); }
    /// One sample as a float; frames past the end (and a streamed clip's) read as silence.
    float sample(int64_t frame, int channel) const {
        const auto i = static_cast<size_t>(frame * channels_ + channel);
        return frame >= 0 && i < samples_.size() ? static_cast<float>(samples_[i]) / kFullScale
                                                 : 0.0f;
    }
    /// The stream a streamed clip plays from (null for a clip kept whole). Only the mixing
    /// side reads from it.
    ClipStream* stream() const { return stream_.get(); }
    /// Frames rendered so far (all of them for a complete clip). Safe from any thread.
    int64_t readyFrames() const { return ready_.load(std::memory_order_acquire); }
    bool complete() const { return readyFrames() >= frames_; }
    /// Blocks until the renderer has finished the clip.
    void waitUntilComplete() const;
    /// True when the clip was made to repeat without a seam (loops and music).
    bool loopable = false;

    /// For the renderer: sets one sample of a frame not yet published.
    void set(int64_t frame, int channel, float v) { setStored(frame, channel, toStored(v)); }
    void setStored(int64_t frame, int channel, int16_t v) {
        samples_[static_cast<size_t>(frame * channels_ + channel)] = v;
    }
    /// For the renderer: frames [0, frames) are final now.
    void publish(int64_t frames);

private:
    std::string name_;
    int channels_;
    int sampleRate_;
    int64_t frames_;
    std::vector<int16_t> samples_;
    std::unique_ptr<ClipStream> stream_;
    std::atomic<int64_t> ready_{0};
    mutable std::mutex waitMutex_;
    mutable std::condition_variable waitCv_;
};

/// A scene field naming an audio clip ("coin", "music_menu" ...). Unknown names are load errors.
struct AudioClipRef {
    std::string name;
    AudioClipRef() = default;
    AudioClipRef(std::string n) : name(std::move(n)) {} // NOLINT: implicit, set from names
    AudioClipRef(const char* n) : name(n) {}            // NOLINT
    bool empty() const { return name.empty(); }
    bool operator==(const AudioClipRef&) const = default;
};

/// Reads a clip name (or null for none); checks it against the world's audio service, or the
/// built-in clip names when the world has none.
template <> struct FieldCodec<AudioClipRef> {
    static constexpr const char* name = "audio clip";
    static void read(const Json& j, AudioClipRef& v, LoadContext& ctx);
    static Json write(const AudioClipRef& v);
    static void copy(const AudioClipRef& s, AudioClipRef& d, const CloneContext&) { d = s; }
};

} // namespace td
