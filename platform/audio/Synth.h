#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

// Small building blocks for making sounds in code: oscillators, envelopes, filters, delays and
// a reverb. Everything runs per sample and keeps its own state; nothing allocates once set up.
namespace td::synth {

constexpr double kPiD = 3.14159265358979323846;
constexpr double kTwoPiD = 2.0 * kPiD;

/// Frequency in Hz of a MIDI note number (69 = A4 = 440 Hz).
inline double midiToHz(double note) {
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}
/// Linear gain of a level in decibels.
inline double dbToGain(double dB) {
    return std::pow(10.0, dB / 20.0);
}

/// A fast, seedable noise source (xorshift); the same seed gives the same noise.
struct Noise {
    uint32_t state;
    explicit Noise(uint32_t seed = 0x9E3779B9u) : state(seed ? seed : 0x9E3779B9u) {}
    uint32_t nextU32() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    /// Uniform in [-1, 1).
    float white() {
        return static_cast<float>(static_cast<int32_t>(nextU32())) * (1.0f / 2147483648.0f);
    }
    /// Uniform in [0, 1).
    float unit() { return static_cast<float>(nextU32() >> 8) * (1.0f / 16777216.0f); }
    float range(float a, float b) { return a + (b - a) * unit(); }
};

/// sin(2 pi x) for x in cycles, by a polynomial (error below 4e-6): the synthesizers call it
/// millions of times a second.
inline double sinCycles(double x) {
    x -= std::floor(x + 0.5); // [-0.5, 0.5)
    if (x > 0.25)
        x = 0.5 - x;
    else if (x < -0.25)
        x = -0.5 - x;
    double y = kTwoPiD * x;
    double y2 = y * y;
    return y *
           (1.0 + y2 * (-1.0 / 6 + y2 * (1.0 / 120 + y2 * (-1.0 / 5040 + y2 * (1.0 / 362880)))));
}

/// PolyBLEP correction that takes the aliasing edge off saw and square waves.
inline double polyBlep(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

/// A phase accumulator with the usual band-limited shapes. `phase` is in cycles [0, 1).
struct Osc {
    double phase = 0;
    double sine(double hz, double rate) {
        double v = sinCycles(phase);
        tick(hz, rate);
        return v;
    }
    double saw(double hz, double rate) {
        double dt = hz / rate;
        double v = 2.0 * phase - 1.0 - polyBlep(phase, dt);
        tick(hz, rate);
        return v;
    }
    /// Pulse with duty `width` (0.5 = square).
    double pulse(double hz, double rate, double width = 0.5) {
        double dt = hz / rate;
        double v = phase < width ? 1.0 : -1.0;
        v += polyBlep(phase, dt);
        double t2 = phase - width;
        if (t2 < 0)
            t2 += 1.0;
        v -= polyBlep(t2, dt);
        tick(hz, rate);
        return v;
    }
    double triangle(double hz, double rate) {
        double v = phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase;
        tick(hz, rate);
        return v;
    }
    void tick(double hz, double rate) {
        phase += hz / rate;
        phase -= std::floor(phase);
    }
};

/// Attack-decay-sustain-release envelope, times in seconds, linear attack, exponential rest.
struct Adsr {
    double value = 0;
    int stage = 0; // 0 attack, 1 decay/sustain, 2 release, 3 done
    double attackStep = 1, decayCoef = 0, sustain = 1, releaseCoef = 0;
    /// Sets the shape; decay and release reach about -60 dB after their times.
    void set(double attack, double decay, double sustainLevel, double release, double rate) {
        attackStep = 1.0 / std::max(1.0, attack * rate);
        decayCoef = std::exp(-6.9 / std::max(1.0, decay * rate));
        sustain = sustainLevel;
        releaseCoef = std::exp(-6.9 / std::max(1.0, release * rate));
    }
    void noteOff() {
        if (stage < 2)
            stage = 2;
    }
    bool done() const { return stage == 3; }
    double next() {
        switch (stage) {
        case 0:
            value += attackStep;
            if (value >= 1.0) {
                value = 1.0;
                stage = 1;
            }
            break;
        case 1:
            value = sustain + (value - sustain) * decayCoef;
            break;
        case 2:
            value *= releaseCoef;
            if (value < 1e-4)
                stage = 3, value = 0;
            break;
        default:
            value = 0;
        }
        return value;
    }
};

/// A falling exponential kept as a running value: next() returns e^(-t/tau) sample by sample.
struct Decay {
    double value = 1, coef = 0;
    void set(double tau, double rate) {
        value = 1;
        coef = std::exp(-1.0 / std::max(1e-6, tau * rate));
    }
    double next() {
        double v = value;
        value *= coef;
        return v;
    }
};

/// A cheap sine for slow wobbles: a rotating unit vector instead of calling sin every sample.
struct Wobble {
    double c = 1, s = 0, kc = 1, ks = 0;
    void set(double hz, double rate) {
        c = 1, s = 0;
        kc = std::cos(kTwoPiD * hz / rate);
        ks = std::sin(kTwoPiD * hz / rate);
    }
    double next() {
        double v = s;
        double nc = c * kc - s * ks;
        s = s * kc + c * ks;
        c = nc;
        return v;
    }
};

/// Exponential decay from 1 by 60 dB over `seconds`, as a per-sample multiplier.
inline double decayCoef(double seconds, double rate) {
    return std::exp(-6.9 / std::max(1.0, seconds * rate));
}

/// Topology-preserving state-variable filter: low, band and high pass from one state.
struct Svf {
    double ic1 = 0, ic2 = 0;
    double g = 0, k = 1, a1 = 0, a2 = 0, a3 = 0;
    double low = 0, band = 0, high = 0;
    /// `q` around 0.7 is flat; higher rings.
    void set(double cutoff, double q, double rate) {
        cutoff = std::clamp(cutoff, 10.0, rate * 0.49);
        g = std::tan(kPiD * cutoff / rate);
        k = 1.0 / std::max(0.05, q);
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    double process(double x) {
        double v3 = x - ic2;
        double v1 = a1 * ic1 + a2 * v3;
        double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        low = v2;
        band = v1;
        high = x - k * v1 - v2;
        return low;
    }
    double lp(double x) { return process(x); }
    double bp(double x) {
        process(x);
        return band;
    }
    double hp(double x) {
        process(x);
        return high;
    }
};

/// One-pole smoothing low pass (and the matching high pass).
struct OnePole {
    double z = 0, a = 0;
    void set(double cutoff, double rate) { a = std::exp(-kTwoPiD * cutoff / rate); }
    double lp(double x) { return z = x + (z - x) * a; }
    double hp(double x) { return x - lp(x); }
};

/// Removes DC so long tails end on zero.
struct DcBlock {
    double x1 = 0, y1 = 0;
    double process(double x) {
        double y = x - x1 + 0.9975 * y1;
        x1 = x;
        y1 = y;
        return y;
    }
};

/// A delay line with fractional read-out.
struct DelayLine {
    std::vector<float> buf;
    size_t pos = 0;
    void setup(size_t maxFrames) { buf.assign(maxFrames + 2, 0.0f); }
    void write(float x) {
        buf[pos] = x;
        pos = (pos + 1) % buf.size();
    }
    /// The sample written `delay` frames ago (1 = the last one).
    float read(double delay) const {
        double d = std::clamp(delay, 1.0, static_cast<double>(buf.size() - 2));
        double rp = static_cast<double>(pos) - d;
        while (rp < 0)
            rp += static_cast<double>(buf.size());
        auto i0 = static_cast<size_t>(rp);
        size_t i1 = (i0 + 1) % buf.size();
        float f = static_cast<float>(rp - static_cast<double>(i0));
        return buf[i0] + (buf[i1] - buf[i0]) * f;
    }
};

/// Plucked string (Karplus-Strong): a noise burst circulating through a damped delay.
struct Pluck {
    DelayLine line;
    double period = 100, damping = 0.5, feedback = 0.996;
    float last = 0;
    void setup(double hz, double rate, double brightness, double sustainSeconds, Noise& noise);
    float next() {
        float x = line.read(period);
        float y = static_cast<float>(feedback) *
                  (x * (1.0f - static_cast<float>(damping)) + last * static_cast<float>(damping));
        last = x;
        line.write(y);
        return x;
    }
};

/// Stereo reverb: parallel damped combs into series all-passes per side (the classic recipe).
class Reverb {
public:
    void setup(double rate, double roomSize, double damping, double width);
    /// Feeds a mono input; adds the wet signal to `l` and `r`.
    void process(float in, float& l, float& r);

private:
    struct Comb {
        std::vector<float> buf;
        size_t pos = 0;
        float store = 0;
    };
    struct Allpass {
        std::vector<float> buf;
        size_t pos = 0;
    };
    std::array<std::array<Comb, 8>, 2> combs_;
    std::array<std::array<Allpass, 4>, 2> allpasses_;
    float feedback_ = 0.84f, damp_ = 0.2f, wet1_ = 1, wet2_ = 0;
};

/// Soft saturation that keeps small signals linear.
inline double saturate(double x) {
    return std::tanh(x);
}

} // namespace td::synth
