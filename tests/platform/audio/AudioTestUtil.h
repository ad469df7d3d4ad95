#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/Audio.h"

namespace td::test {

/// One step of a stored (16-bit) sample: how far a mixed voice may sit from the float it was
/// made from.
constexpr float kStoredStep = 1.0f / AudioClip::kFullScale;

/// A clip holding one value throughout: mixed output then shows the gain directly.
inline std::unique_ptr<AudioClip> constantClip(const std::string& name, float value, double seconds,
                                               int channels = 1) {
    auto frames = static_cast<size_t>(seconds * 48000);
    return std::make_unique<AudioClip>(name, channels, 48000,
                                       std::vector<float>(frames * channels, value));
}

/// A mono clip rising from 0 by `step` per frame: where playback is shows in the samples.
inline std::unique_ptr<AudioClip> rampClip(const std::string& name, size_t frames,
                                           float step = 1e-4f) {
    std::vector<float> v(frames);
    for (size_t i = 0; i < frames; ++i)
        v[i] = static_cast<float>(i) * step;
    return std::make_unique<AudioClip>(name, 1, 48000, std::move(v));
}

/// An audio service with no device whose mix the test pulls itself.
inline std::unique_ptr<Audio> manualAudio(int maxVoices = 64) {
    AudioOptions o;
    o.advanceOnFrames = false;
    o.maxVoices = maxVoices;
    return std::make_unique<Audio>(o);
}

/// Pulls `frames` stereo frames from the mixer.
inline std::vector<float> pull(AudioMixer& m, int frames) {
    std::vector<float> out(static_cast<size_t>(frames) * 2, -9.0f);
    m.mixInto(out.data(), frames);
    return out;
}

/// The left sample of `frame` in an interleaved stereo buffer.
inline float leftAt(const std::vector<float>& s, size_t frame) {
    return s[frame * 2];
}

/// Largest absolute sample in [from, to) frames of an interleaved stereo buffer.
inline float peakOf(const std::vector<float>& s, size_t from = 0, size_t to = SIZE_MAX) {
    float p = 0;
    to = std::min(to, s.size() / 2);
    for (size_t i = from * 2; i < to * 2; ++i)
        p = std::max(p, std::fabs(s[i]));
    return p;
}

} // namespace td::test
