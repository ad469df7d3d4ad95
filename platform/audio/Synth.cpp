/*
 * Prepares the plucked string and runs the stereo reverb. A pluck's burst is made up front, as
 * noise written into its delay line for `Pluck::next` to circulate. The reverb carries its buffers
 * from call to call, and `setup` has to size them before the first `process`, which indexes them
 * unchecked.
 */
#include "platform/audio/Synth.h"

namespace td::synth {

void Pluck::setup(double hz, double rate, double brightness, double sustainSeconds, Noise& noise) {
    period = rate / std::max(20.0, hz);
    // Interpolation can need one sample beyond the whole period, hence the slack: 441 Hz at 44100
    // gives period 100, a 106-sample buffer and 102 noise samples.
    line.setup(static_cast<size_t>(period) + 4);
    // Excite with noise smoothed by the brightness so dull plucks start softer.
    double smooth = 1.0 - std::clamp(brightness, 0.05, 1.0);
    double z = 0;
    for (size_t i = 0; i < static_cast<size_t>(period) + 2; ++i) {
        z = noise.white() * (1.0 - smooth) + z * smooth;
        line.write(static_cast<float>(z));
    }
    damping = 0.5 * (1.0 - std::clamp(brightness, 0.0, 1.0)) + 0.05;
    // Loss per round trip that gives about -60 dB after `sustainSeconds`.
    double trips = sustainSeconds * hz;
    // 100 Hz held for 2 seconds is 200 trips, so about 0.966 per trip.
    feedback = std::pow(0.001, 1.0 / std::max(1.0, trips));
    last = 0;
}

void Reverb::setup(double rate, double roomSize, double damping, double width) {
    static constexpr int kComb[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static constexpr int kAllpass[4] = {556, 441, 341, 225};
    static constexpr int kSpread = 23;
    double scale = rate / 44100.0;
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < 8; ++i) {
            // Lengths are frames at 44100 Hz, scaled to the rate; the second side's are 23 longer,
            // so the sides ring differently from one input.
            combs_[s][i].buf.assign(static_cast<size_t>((kComb[i] + s * kSpread) * scale), 0.0f);
            combs_[s][i].pos = 0;
            combs_[s][i].store = 0;
        }
        for (int i = 0; i < 4; ++i) {
            allpasses_[s][i].buf.assign(static_cast<size_t>((kAllpass[i] + s * kSpread) * scale),
                                        0.0f);
            allpasses_[s][i].pos = 0;
        }
    }
    feedback_ = static_cast<float>(0.7 + 0.28 * std::clamp(roomSize, 0.0, 1.0));
    damp_ = static_cast<float>(std::clamp(damping, 0.0, 1.0) * 0.4);
    // Width 1 keeps the sides apart (1 and 0); width 0 gives both the same mix (0.5 and 0.5).
    wet1_ = static_cast<float>(0.5 * (1.0 + width));
    wet2_ = static_cast<float>(0.5 * (1.0 - width));
}

void Reverb::process(float in, float& l, float& r) {
    float out[2] = {0, 0};
    const float input = in * 0.015f;
    for (int s = 0; s < 2; ++s) {
        float acc = 0;
        for (auto& c : combs_[s]) {
            float y = c.buf[c.pos];
            c.store = y * (1.0f - damp_) + c.store * damp_;
            // The smoothed value goes back in, not the raw one, so highs fade faster on each trip.
            c.buf[c.pos] = input + c.store * feedback_;
            if (++c.pos >= c.buf.size())
                c.pos = 0;
            acc += y;
        }
        for (auto& a : allpasses_[s]) {
            float b = a.buf[a.pos];
            float y = b - acc;
            a.buf[a.pos] = acc + b * 0.5f;
            if (++a.pos >= a.buf.size())
                a.pos = 0;
            acc = y;
        }
        out[s] = acc;
    }
    l += out[0] * wet1_ + out[1] * wet2_;
    r += out[1] * wet1_ + out[0] * wet2_;
}

} // namespace td::synth
