/*
 * Builds clips in three ways, whole from floats, blank for a renderer to fill, or backed by a
 * stream, and lets threads wait on ready_ until publish() reaches the full length.
 */
#include "platform/audio/AudioClip.h"

#include "platform/audio/ClipStream.h"

namespace td {

AudioClip::AudioClip(std::string name, int channels, int sampleRate, std::vector<float> samples)
    : name_(std::move(name)), channels_(channels < 2 ? 1 : 2),
      sampleRate_(sampleRate > 0 ? sampleRate : 48000),
      frames_(static_cast<int64_t>(samples.size()) / channels_) {
    // Drops an incomplete last frame: 7 stereo samples make 3 frames, so 6 are kept.
    samples_.resize(static_cast<size_t>(frames_ * channels_));
    std::transform(samples.begin(), samples.begin() + static_cast<ptrdiff_t>(samples_.size()),
                   samples_.begin(), toStored);
    ready_.store(frames_, std::memory_order_release);
}

AudioClip::AudioClip(std::string name, int channels, int sampleRate, int64_t frames)
    : name_(std::move(name)), channels_(channels < 2 ? 1 : 2),
      sampleRate_(sampleRate > 0 ? sampleRate : 48000), frames_(frames > 0 ? frames : 0),
      samples_(static_cast<size_t>(frames_ * channels_), int16_t{0}) {}

// stream_ is declared after the rate and length, so both are read before the pointer is moved
// away.
AudioClip::AudioClip(std::string name, std::unique_ptr<ClipStream> stream)
    : name_(std::move(name)), channels_(2), sampleRate_(stream->sampleRate()),
      frames_(stream->frames()), stream_(std::move(stream)) {
    loopable = true;
}

AudioClip::~AudioClip() = default;

void AudioClip::publish(int64_t frames) {
    if (frames > frames_)
        frames = frames_;
    {
        // Without the lock, a waiter could test ready_, miss the notify and then sleep forever.
        std::lock_guard<std::mutex> lock(waitMutex_);
        ready_.store(frames, std::memory_order_release);
    }
    if (frames == frames_)
        waitCv_.notify_all();
}

void AudioClip::waitUntilComplete() const {
    std::unique_lock<std::mutex> lock(waitMutex_);
    waitCv_.wait(lock, [this] { return ready_.load(std::memory_order_acquire) >= frames_; });
}

} // namespace td
