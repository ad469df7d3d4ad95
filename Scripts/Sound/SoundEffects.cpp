// Every sound effect of the game, made from oscillators, noise and filters. Each recipe writes
// into a buffer in seconds; the buffer then gets its final level and a clean ending.
#include "Scripts/Sound/SoundEffects.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/audio/Synth.h"

namespace td {

using namespace synth;

namespace {

/// A sound being made: mono or stereo float frames.
struct Buf {
    double rate;
    int channels;
    size_t frames;
    std::vector<float> data;
    Buf(double r, int ch, double seconds)
        : rate(r), channels(ch), frames(static_cast<size_t>(seconds * r)),
          data(frames * static_cast<size_t>(ch)) {}
    size_t at(double seconds) const { return static_cast<size_t>(std::max(0.0, seconds) * rate); }
    /// Adds to both sides (or the only one).
    void add(size_t i, double v) {
        if (i >= frames)
            return;
        for (int c = 0; c < channels; ++c)
            data[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] +=
                static_cast<float>(v);
    }
    /// Adds with a stereo position, -1 left to +1 right (equal power).
    void addPan(size_t i, double v, double pan) {
        if (i >= frames)
            return;
        if (channels == 1) {
            data[i] += static_cast<float>(v);
            return;
        }
        double a = (std::clamp(pan, -1.0, 1.0) + 1.0) * kPiD / 4.0;
        data[i * 2] += static_cast<float>(v * std::cos(a) * std::sqrt(2.0));
        data[i * 2 + 1] += static_cast<float>(v * std::sin(a) * std::sqrt(2.0));
    }
    void addCh(size_t i, int c, double v) {
        if (i < frames)
            data[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] +=
                static_cast<float>(v);
    }
    float peak() const {
        float p = 0;
        for (float x : data)
            p = std::max(p, std::fabs(x));
        return p;
    }
    void normalize(double target) {
        float p = peak();
        if (p <= 0)
            return;
        float g = static_cast<float>(target / p);
        for (float& x : data)
            x *= g;
    }
    /// A very short fade-in: even the hardest hit must not start on a step.
    void fadeHead(double seconds) {
        size_t n = std::min(frames, at(seconds));
        for (size_t k = 0; k < n; ++k) {
            float g = static_cast<float>(k) / static_cast<float>(n);
            for (int c = 0; c < channels; ++c)
                data[k * static_cast<size_t>(channels) + static_cast<size_t>(c)] *= g;
        }
    }
    /// A short fade at the very end, so a one-shot always finishes on silence.
    void fadeTail(double seconds) {
        size_t n = std::min(frames, at(seconds));
        for (size_t k = 0; k < n; ++k) {
            float g = static_cast<float>(k) / static_cast<float>(n);
            for (int c = 0; c < channels; ++c)
                data[(frames - 1 - k) * static_cast<size_t>(channels) + static_cast<size_t>(c)] *=
                    g;
        }
    }
};

/// Exponential fall from `from` to `to` with time constant `tau`.
double glide(double t, double from, double to, double tau) {
    return to + (from - to) * std::exp(-t / tau);
}

/// Attack then exponential decay: rises over `attack`, then falls 60 dB over `decay`.
double envAD(double t, double attack, double decay) {
    if (t < 0)
        return 0;
    if (t < attack)
        return t / attack;
    return std::exp(-6.9 * (t - attack) / decay);
}

// ---------------------------------------------------------------- pickups

void coin(Buf& b) {
    // Two quick rising notes (B5 then E6): the second one rings.
    struct Note {
        double start, hz, hold, ring;
    };
    const Note notes[2] = {{0.0, midiToHz(83), 0.075, 0.05}, {0.075, midiToHz(88), 0.0, 0.55}};
    for (const Note& n : notes) {
        Osc sq, s1, s2, s3;
        Svf lp;
        lp.set(6500, 0.7, b.rate);
        size_t i0 = b.at(n.start);
        size_t len = b.at(n.hold + n.ring + 0.01);
        for (size_t k = 0; k < len; ++k) {
            double t = static_cast<double>(k) / b.rate;
            double env =
                t < 0.002 ? t / 0.002 : (t < n.hold ? 1.0 : std::exp(-6.9 * (t - n.hold) / n.ring));
            double v = 0.45 * lp.lp(sq.pulse(n.hz, b.rate, 0.5)) + 0.5 * s1.sine(n.hz, b.rate) +
                       0.22 * s2.sine(n.hz * 2, b.rate) * std::exp(-t / 0.08) +
                       0.12 * s3.sine(n.hz * 3.01, b.rate) * std::exp(-t / 0.05);
            b.add(i0 + k, v * env);
        }
    }
    b.normalize(0.8);
    b.fadeTail(0.01);
}

void diamond(Buf& b) {
    // A quick rising arpeggio of bells (E major up to G#7), bouncing left and right, with
    // glints of high sparkle scattered over it.
    const int notes[5] = {88, 92, 95, 100, 104};
    for (int k = 0; k < 5; ++k) {
        double hz = midiToHz(notes[k]);
        double pan = (k % 2 ? 0.45 : -0.45) * (k == 4 ? 0 : 1);
        size_t i0 = b.at(0.045 * k);
        double ring = 0.7 - 0.06 * k;
        Osc a, c, d;
        size_t len = b.at(ring + 0.02);
        for (size_t i = 0; i < len; ++i) {
            double t = static_cast<double>(i) / b.rate;
            double env = envAD(t, 0.0015, ring);
            double v = a.sine(hz, b.rate) +
                       0.35 * c.sine(hz * 2.756, b.rate) * std::exp(-t / 0.09) +
                       0.15 * d.sine(hz * 5.404, b.rate) * std::exp(-t / 0.04);
            b.addPan(i0 + i, 0.32 * v * env, pan);
        }
    }
    Noise rnd(7);
    for (int g = 0; g < 26; ++g) {
        double start = 0.03 + std::pow(rnd.unit(), 1.6) * 0.75;
        double hz = rnd.range(5200, 9800);
        double pan = rnd.range(-0.9f, 0.9f);
        double amp = 0.06 + 0.08 * rnd.unit();
        Osc o;
        size_t i0 = b.at(start), len = b.at(0.05);
        for (size_t i = 0; i < len; ++i) {
            double t = static_cast<double>(i) / b.rate;
            b.addPan(i0 + i, amp * o.sine(hz, b.rate) * envAD(t, 0.001, 0.045), pan);
        }
    }
    b.normalize(0.8);
    b.fadeTail(0.02);
}

// ---------------------------------------------------------------- the player

void jump(Buf& b) {
    // A springy upward sweep: a narrow pulse gliding up with a fast wobble, plus a soft sine body.
    Osc p, s;
    Svf lp;
    lp.set(3800, 0.9, b.rate);
    for (size_t i = 0; i < b.frames; ++i) {
        double t = static_cast<double>(i) / b.rate;
        double hz = 210.0 * std::pow(2.0, std::min(t, 0.16) * 9.5) *
                    (1.0 + 0.03 * std::sin(kTwoPiD * 32 * t));
        double env = envAD(t, 0.004, 0.24);
        double v = 0.55 * lp.lp(p.pulse(hz, b.rate, 0.3)) + 0.5 * s.sine(hz * 0.5, b.rate);
        b.add(i, v * env);
    }
    b.normalize(0.7);
    b.fadeTail(0.01);
}

void hit(Buf& b) {
    // A thud: a falling low tone for the body, a dull noise slap on top, a little grit.
    Osc body;
    Svf lp, click;
    lp.set(900, 0.8, b.rate);
    click.set(2500, 0.7, b.rate);
    Noise n(11);
    for (size_t i = 0; i < b.frames; ++i) {
        double t = static_cast<double>(i) / b.rate;
        double hz = glide(t, 170, 52, 0.035);
        double v = 0.9 * body.sine(hz, b.rate) * envAD(t, 0.002, 0.28);
        double noise = n.white();
        v += 0.7 * lp.lp(noise) * envAD(t, 0.001, 0.09);
        v += 0.25 * click.hp(noise) * envAD(t, 0.0005, 0.012);
        b.add(i, saturate(1.6 * v));
    }
    b.normalize(0.9);
    b.fadeTail(0.02);
}

void airJump(Buf& b) {
    // The jump's sweep from higher up and quicker, with a brighter wobble: the second kick.
    Osc p, s;
    Svf lp;
    lp.set(5200, 0.9, b.rate);
    for (size_t i = 0; i < b.frames; ++i) {
        double t = static_cast<double>(i) / b.rate;
        double hz = 330.0 * std::pow(2.0, std::min(t, 0.12) * 11.0) *
                    (1.0 + 0.05 * std::sin(kTwoPiD * 44 * t));
        double env = envAD(t, 0.003, 0.2);
        double v = 0.5 * lp.lp(p.pulse(hz, b.rate, 0.25)) + 0.45 * s.sine(hz * 0.5, b.rate);
        b.add(i, v * env);
    }
    b.normalize(0.65);
    b.fadeTail(0.01);
}

void axeSwing(Buf& b) {
    // A whoosh: noise through a band that sweeps down as the blade passes.
    Svf band;
    Noise n(23);
    for (size_t i = 0; i < b.frames; ++i) {
        double t = static_cast<double>(i) / b.rate;
        band.set(glide(t, 2600, 500, 0.14), 2.2, b.rate);
        double env = envAD(t, 0.06, 0.16);
        b.add(i, band.bp(n.white()) * env);
    }
    b.normalize(0.7);
    b.fadeTail(0.02);
}

void death(Buf& b) {
    // A falling three-note wail over a low thud.
    Osc lead, body;
    Svf lp;
    lp.set(1800, 0.8, b.rate);
    const double notes[] = {midiToHz(64), midiToHz(60), midiToHz(55)};
    for (size_t i = 0; i < b.frames; ++i) {
        double t = static_cast<double>(i) / b.rate;
        size_t k = std::min<size_t>(2, static_cast<size_t>(t / 0.22));
        double hz = notes[k] * (k == 2 ? std::pow(2.0, -std::max(0.0, t - 0.44) * 1.5) : 1.0);
        double v = 0.6 * lp.lp(lead.pulse(hz, b.rate, 0.4)) * envAD(t, 0.01, 1.0);
        v += 0.8 * body.sine(glide(t, 120, 45, 0.05), b.rate) * envAD(t, 0.002, 0.3);
        b.add(i, saturate(v));
    }
    b.normalize(0.8);
    b.fadeTail(0.05);
}

// ---------------------------------------------------------------- traps and enemies

void explosion(Buf& b) {
    // A boom: a deep falling sub, a roar of noise whose brightness dies away, debris crackle.
    Osc sub;
    Svf roar[2], crack;
    crack.set(2200, 2.0, b.rate);
    Noise n[2] = {Noise(21), Noise(22)};
    Noise debris(23);
    double crackleEnv = 0;
    for (size_t i = 0; i < b.frames; ++i) {
        double t = static_cast<double>(i) / b.rate;
        double s = 1.1 * sub.sine(glide(t, 85, 26, 0.25), b.rate) * envAD(t, 0.004, 1.4);
        double cutoff = glide(t, 4200, 160, 0.22);
        // Random pops that thin out over the first second.
        if (debris.unit() < 0.0022 * std::exp(-t / 0.45))
            crackleEnv = 0.5 + 0.5 * debris.unit();
        crackleEnv *= 0.9965;
        double cr = crack.bp(debris.white()) * crackleEnv * 1.2;
        for (int c = 0; c < 2; ++c) {
            roar[c].set(cutoff, 0.9, b.rate);
            double v = 0.95 * roar[c].lp(n[c].white()) * envAD(t, 0.006, 1.7);
            double transient = t < 0.015 ? n[c].white() * (1.0 - t / 0.015) * 0.6 : 0.0;
            b.addCh(i, c, saturate(1.5 * (s + v + transient + cr * (c ? 0.7 : 1.0))));
        }
    }
    b.normalize(0.95);
    b.fadeTail(0.05);
}

void bow(Buf& b) {
    // A bowstring twang: a low plucked string that starts a touch sharp and settles, a snap of
    // wood, and the whoosh of the arrow leaving.
    Noise n(31);
    Pluck low, high;
    low.setup(midiToHz(43), b.rate, 0.9, 0.9, n);
    high.setup(midiToHz(55) * 1.003, b.rate, 0.75, 0.45, n);
    double basePeriodLow = low.period, basePeriodHigh = high.period;
    Osc body;
    Svf snap, whoosh;
    snap.set(1800, 3.0, b.rate);
    for (size_t i = 0; i < b.frames; ++i) {
        double t = static_cast<double>(i) / b.rate;
        double bend = 1.0 - 0.06 * std::exp(-t / 0.035);
        low.period = basePeriodLow * bend;
        high.period = basePeriodHigh * bend;
        double v = 1.0 * low.next() + 0.4 * high.next();
        // The string's fundamental, which a thin pluck lacks on small speakers.
        v += 0.35 * body.sine(midiToHz(43) / bend, b.rate) * envAD(t, 0.002, 0.6);
        double noise = n.white();
        v += 0.18 * snap.bp(noise) * envAD(t, 0.0005, 0.025);
        whoosh.set(glide(t, 700, 2600, 0.12), 1.5, b.rate);
        v += 0.16 * whoosh.bp(noise) * envAD(t - 0.015, 0.06, 0.3);
        b.add(i, v * std::min(1.0, t / 0.001));
    }
    b.normalize(0.75);
    b.fadeTail(0.03);
}

void barrel(Buf& b) {
    // A heave and a hollow wooden knock (a barrel flung from the skeleton's hands), then a
    // smaller rattle as it tumbles away.
    Noise n(41);
    Svf heave;
    heave.set(550, 0.8, b.rate);
    struct Mode {
        double hz, q, gain;
    };
    const Mode modes[4] = {{165, 9, 1.0}, {290, 10, 0.7}, {470, 12, 0.45}, {820, 14, 0.25}};
    Svf res[2][4];
    for (int k = 0; k < 2; ++k)
        for (int m = 0; m < 4; ++m)
            res[k][m].set(modes[m].hz * (k ? 1.12 : 1.0), modes[m].q, b.rate);
    const double knockAt[2] = {0.11, 0.27};
    const double knockGain[2] = {1.0, 0.45};
    for (size_t i = 0; i < b.frames; ++i) {
        double t = static_cast<double>(i) / b.rate;
        double noise = n.white();
        double v = 0.5 * heave.lp(noise) * envAD(t, 0.09, 0.14) * (t < 0.13 ? 1.0 : 0.0);
        for (int k = 0; k < 2; ++k) {
            double dt = t - knockAt[k];
            double exc = dt >= 0 && dt < 0.004 ? noise * (1.0 - dt / 0.004) : 0.0;
            for (int m = 0; m < 4; ++m)
                v += knockGain[k] * modes[m].gain * 2.2 * res[k][m].bp(exc);
        }
        b.add(i, saturate(1.4 * v));
    }
    b.normalize(0.8);
    b.fadeTail(0.03);
}

void swing(Buf& b) {
    // A heavy blade through the air: band-passed noise whose pitch rises and falls with the
    // blade's speed, and a low body under it.
    Noise n(51);
    Svf air, body;
    body.set(220, 0.9, b.rate);
    for (size_t i = 0; i < b.frames; ++i) {
        double t = static_cast<double>(i) / b.rate;
        double speed = std::exp(-std::pow((t - 0.16) / 0.09, 2.0));
        air.set(500 + 1900 * speed, 2.2, b.rate);
        double noise = n.white();
        double v = 0.9 * air.bp(noise) * speed + 0.35 * body.lp(noise) * speed;
        b.add(i, v);
    }
    b.normalize(0.7);
    b.fadeTail(0.03);
}

void enemyDie(Buf& b) {
    // Bones falling apart: a dry crack, then a clatter of small hollow knocks that thin out,
    // and a falling groan under it.
    Noise n(61);
    Svf crack, knock, groan;
    crack.set(2600, 2.5, b.rate);
    groan.set(420, 4.0, b.rate);
    Osc moan;
    double knockEnv = 0;
    double knockHz = 900;
    for (size_t i = 0; i < b.frames; ++i) {
        double t = static_cast<double>(i) / b.rate;
        double noise = n.white();
        double v = 0.8 * crack.bp(noise) * envAD(t, 0.0008, 0.05);
        if (t > 0.06 && n.unit() < 0.0011 * std::exp(-(t - 0.06) / 0.35)) {
            knockEnv = 0.6 + 0.4 * n.unit();
            knockHz = 700 + 900 * n.unit();
        }
        knockEnv *= 0.9975;
        knock.set(knockHz, 9.0, b.rate);
        v += 1.4 * knock.bp(noise) * knockEnv;
        v += 0.25 * groan.bp(moan.saw(glide(t, 150, 70, 0.3), b.rate)) * envAD(t, 0.02, 0.5);
        b.add(i, saturate(1.3 * v));
    }
    b.normalize(0.8);
    b.fadeTail(0.04);
}

void bladeHum(Buf& b) {
    // A spinning blade's hum for the patrol: a steady low whirr with a slow beat, looped.
    const double seconds = static_cast<double>(b.frames) / b.rate;
    const double hz = std::round(96 * seconds) / seconds;
    const double beat = std::round(4 * seconds) / seconds;
    Osc a, c, lfo;
    for (size_t i = 0; i < b.frames; ++i) {
        double wob = 0.75 + 0.25 * lfo.sine(beat, b.rate);
        double v = (0.6 * a.sine(hz, b.rate) + 0.3 * c.sine(hz * 2, b.rate)) * wob;
        b.add(i, v);
    }
    b.normalize(0.45);
}

/// Renders a loop of `seconds` seamlessly: `sample(i, t, channel)` is rendered over two rounds
/// and the second kept, so filter states wrap around as they would in an endless loop. The
/// recipe must repeat every `seconds` (noise read from a table of that length, whole cycles).
void renderLoop(Buf& b,
                const std::function<void(size_t frame, double t, Buf& into, size_t at)>& sample) {
    size_t n = b.frames;
    for (size_t i = 0; i < 2 * n; ++i)
        sample(i % n, static_cast<double>(i) / b.rate, b, i >= n ? i - n : SIZE_MAX);
}

// A loop's worth of white noise, drawn ahead so both passes of a loop read the same samples.
std::vector<float> whiteTable(size_t n, Noise& rnd) {
    std::vector<float> table(n);
    for (float& x : table)
        x = rnd.white();
    return table;
}

void fan(Buf& b) {
    // Rushing air chopped by the blades (12 passes a second), over a low motor hum.
    const size_t n = b.frames;
    Noise rnd(51);
    std::vector<float> table[2] = {whiteTable(n, rnd), whiteTable(n, rnd)};
    Svf band[2], low[2];
    for (int c = 0; c < 2; ++c) {
        band[c].set(750, 0.55, b.rate);
        low[c].set(2600, 0.7, b.rate);
    }
    Osc hum1, hum2;
    renderLoop(b, [&](size_t frame, double t, Buf& out, size_t at) {
        double blades = 0.72 + 0.28 * std::sin(kTwoPiD * 12.0 * t);
        double swell = 0.9 + 0.1 * std::sin(kTwoPiD * 0.5 * t);
        double hum = 0.12 * hum1.sine(100, out.rate) + 0.05 * hum2.sine(200, out.rate);
        for (int c = 0; c < 2; ++c) {
            double air = low[c].lp(band[c].bp(table[c][frame])) * 1.6;
            double v = air * blades * swell + hum;
            if (at != SIZE_MAX)
                out.addCh(at, c, v);
        }
    });
    b.normalize(0.35); // a steady hum sits under the one-off effects
}

void stick(Buf& b) {
    // A sweeping stick: a geared motor's whine under the rod's swish, the air rising and falling
    // as the rod comes round twice a loop. Every rate repeats within the two-second loop.
    const size_t n = b.frames;
    Noise rnd(71);
    std::vector<float> table = whiteTable(n, rnd);
    Osc motor, gear, rattle;
    Svf air, body;
    air.set(900, 0.8, b.rate);
    body.set(2400, 0.7, b.rate);
    renderLoop(b, [&](size_t frame, double t, Buf& out, size_t at) {
        // One pass a second: a swell that peaks as the rod goes by and falls away behind it.
        double phase = std::fmod(t, 1.0);
        double pass = std::pow(std::sin(kPiD * phase), 6.0);
        double swish = body.lp(air.bp(table[frame])) * (0.15 + 1.6 * pass);
        double whine = 0.08 * motor.sine(150.0, out.rate) + 0.05 * gear.sine(450.0, out.rate);
        double tick = 0.04 * rattle.sine(30.0, out.rate) * (0.5 + 0.5 * std::sin(kTwoPiD * 4 * t));
        if (at != SIZE_MAX)
            out.add(at, swish + whine + tick);
    });
    b.normalize(0.4);
}

void laser(Buf& b) {
    // An electric hum: two saws at 110 Hz beating slowly against each other, a thin high whine
    // that trembles, and a faint crackle. Every rate repeats within the two-second loop.
    const size_t n = b.frames;
    Noise rnd(61);
    std::vector<float> table = whiteTable(n, rnd);
    Osc sawA, sawB, sub, whine;
    Svf tone[2], crackle;
    tone[0].set(1700, 1.2, b.rate);
    tone[1].set(1700, 1.2, b.rate);
    crackle.set(3200, 1.5, b.rate);
    renderLoop(b, [&](size_t frame, double t, Buf& out, size_t at) {
        double a = sawA.saw(110.0, out.rate);
        double c = sawB.saw(110.5, out.rate);
        double s = sub.sine(55.0, out.rate);
        double w = whine.sine(1760.0, out.rate) * (0.6 + 0.4 * std::sin(kTwoPiD * 6.0 * t));
        double buzz = crackle.bp(table[frame]) * (0.5 + 0.5 * std::sin(kTwoPiD * 10.0 * t));
        double l = tone[0].lp(0.6 * a + 0.25 * c) + 0.35 * s + 0.05 * w + 0.12 * buzz;
        double r = tone[1].lp(0.25 * a + 0.6 * c) + 0.35 * s + 0.05 * w + 0.12 * buzz;
        if (at != SIZE_MAX) {
            out.addCh(at, 0, l);
            out.addCh(at, 1, r);
        }
    });
    b.normalize(0.28);
}

void trampoline(Buf& b) {
    // Boing: a tone that leaps up and wobbles like a spring, over the thump of the mat.
    Osc tone, over, mat;
    for (size_t i = 0; i < b.frames; ++i) {
        double t = static_cast<double>(i) / b.rate;
        double rise = 150.0 + 170.0 * (1.0 - std::exp(-t / 0.03));
        double wobble = 1.0 + (0.02 + 0.16 * std::exp(-t / 0.18)) * std::sin(kTwoPiD * 11.0 * t);
        double hz = rise * wobble;
        double v = 0.7 * tone.sine(hz, b.rate) +
                   0.25 * over.triangle(hz * 2.0, b.rate) * std::exp(-t / 0.2);
        v *= envAD(t, 0.005, 0.65);
        v += 0.7 * mat.sine(glide(t, 110, 48, 0.04), b.rate) * envAD(t, 0.002, 0.12);
        b.add(i, v);
    }
    b.normalize(0.75);
    b.fadeTail(0.02);
}

void wall(Buf& b) {
    // A crumbling wall: a crack and a thud, then chunks and pebbles clattering down, fewer and
    // softer as they settle, scattered across the stereo field, over a low rumble.
    Noise n(71);
    Osc thud;
    Svf crack, rumble[2];
    crack.set(1600, 0.7, b.rate);
    rumble[0].set(260, 0.7, b.rate);
    rumble[1].set(240, 0.7, b.rate);
    for (size_t i = 0; i < b.frames; ++i) {
        double t = static_cast<double>(i) / b.rate;
        double noise = n.white();
        double v = 0.8 * crack.hp(noise) * envAD(t, 0.0005, 0.05);
        v += 0.9 * thud.sine(glide(t, 95, 38, 0.08), b.rate) * envAD(t, 0.002, 0.35);
        for (int c = 0; c < 2; ++c)
            b.addCh(i, c, v + 0.55 * rumble[c].lp(n.white()) * envAD(t, 0.05, 1.1));
    }
    Noise rnd(72);
    for (int k = 0; k < 70; ++k) {
        double start = 0.03 + std::pow(rnd.unit(), 1.8) * 1.25;
        double amp = (0.25 + 0.75 * rnd.unit()) * std::exp(-start / 0.6);
        double hz = rnd.range(350, 3200);
        double len = rnd.range(0.004f, 0.018f);
        double pan = rnd.range(-0.85f, 0.85f);
        Svf res;
        res.set(hz, rnd.range(3, 9), b.rate);
        size_t i0 = b.at(start), total = b.at(len + 0.12);
        for (size_t i = 0; i < total; ++i) {
            double t = static_cast<double>(i) / b.rate;
            double exc = t < len ? rnd.white() * (1.0 - t / len) : 0.0;
            b.addPan(i0 + i, 1.3 * amp * res.bp(exc), pan);
        }
    }
    b.normalize(0.85);
    b.fadeTail(0.05);
}

void creak(Buf& b) {
    // A shelf giving way: a slow wooden groan (a resonant band sweeping down through a rough,
    // stuttering friction noise), a few cracks of the hinge, and a dull knock as it hangs.
    Noise n(81);
    Svf body, grain;
    Osc knock;
    grain.set(2400, 0.9, b.rate);
    double phase = 0;
    for (size_t i = 0; i < b.frames; ++i) {
        double t = static_cast<double>(i) / b.rate;
        double hz = glide(t, 520, 180, 0.9);
        body.set(hz, 9.0, b.rate);
        // Stick-slip: the friction catches and lets go some 28 times a second, less regularly
        // as it slows.
        phase += (28.0 - 10.0 * std::min(1.0, t)) / b.rate;
        double slip = std::pow(std::fabs(std::sin(kPiD * phase)), 12.0);
        double rough = n.white();
        double v = 1.6 * body.bp(rough * (0.25 + slip)) * envAD(t, 0.04, 0.9);
        v += 0.25 * grain.bp(rough) * slip * envAD(t, 0.01, 0.5);
        for (double at : {0.12, 0.31, 0.47})
            if (t >= at && t < at + 0.03)
                v += 0.6 * rough * envAD(t - at, 0.0005, 0.012);
        v += 0.8 * knock.sine(glide(t - 1.0, 130, 60, 0.05), b.rate) *
             (t >= 1.0 ? envAD(t - 1.0, 0.002, 0.18) : 0.0);
        b.add(i, saturate(1.2 * v));
    }
    b.normalize(0.7);
    b.fadeTail(0.04);
}

void fog(Buf& b) {
    // A wall of fog: a deep, slowly breathing wind, darker on one side than the other, with a
    // hollow moan under it. Every modulation repeats within the two-second loop.
    const size_t n = b.frames;
    Noise rnd(91);
    std::vector<float> table[2] = {whiteTable(n, rnd), whiteTable(n, rnd)};
    Svf low[2], moan[2];
    low[0].set(420, 0.6, b.rate);
    low[1].set(360, 0.6, b.rate);
    Osc drone;
    renderLoop(b, [&](size_t frame, double t, Buf& out, size_t at) {
        double breathe = 0.65 + 0.35 * std::sin(kTwoPiD * 0.5 * t);
        double d = 0.08 * drone.sine(55.0 + 3.0 * std::sin(kTwoPiD * 0.5 * t), out.rate);
        for (int c = 0; c < 2; ++c) {
            moan[c].set(180.0 + 60.0 * std::sin(kTwoPiD * (0.5 + 0.5 * c) * t), 6.0, out.rate);
            double wind = low[c].lp(table[c][frame]) * 1.8;
            double v = wind * breathe + 0.5 * moan[c].bp(table[1 - c][frame]) + d;
            if (at != SIZE_MAX)
                out.addCh(at, c, v);
        }
    });
    b.normalize(0.4);
}

void bombTick(Buf& b) {
    // A clock tick (a wooden ping at two pitches) with a short, urgent beep on top.
    Noise n(81);
    Svf r1, r2;
    r1.set(2400, 14, b.rate);
    r2.set(3900, 16, b.rate);
    Osc beep;
    for (size_t i = 0; i < b.frames; ++i) {
        double t = static_cast<double>(i) / b.rate;
        double exc = t < 0.0015 ? n.white() * (1.0 - t / 0.0015) : 0.0;
        double v = 2.5 * r1.bp(exc) + 1.6 * r2.bp(exc);
        v += 0.35 * beep.sine(1500, b.rate) *
             (t < 0.075 ? std::min(1.0, t / 0.003) * std::min(1.0, (0.075 - t) / 0.01) : 0.0);
        b.add(i, v);
    }
    b.normalize(0.65);
    b.fadeTail(0.01);
}

// ---------------------------------------------------------------- interface

void buttonHover(Buf& b) {
    Osc a, c;
    for (size_t i = 0; i < b.frames; ++i) {
        double t = static_cast<double>(i) / b.rate;
        double v = (a.sine(1180, b.rate) + 0.25 * c.sine(2360, b.rate)) * envAD(t, 0.004, 0.07);
        b.add(i, v);
    }
    b.normalize(0.3);
    b.fadeTail(0.005);
}

void buttonClick(Buf& b) {
    // A soft pop that drops in pitch, with the tiniest tick at its front.
    Osc pop, body;
    Noise n(91);
    Svf tick;
    tick.set(4000, 0.7, b.rate);
    for (size_t i = 0; i < b.frames; ++i) {
        double t = static_cast<double>(i) / b.rate;
        double v = 0.8 * pop.sine(glide(t, 1150, 520, 0.02), b.rate) * envAD(t, 0.001, 0.07);
        v += 0.35 * body.sine(330, b.rate) * envAD(t, 0.002, 0.05);
        v += 0.2 * tick.lp(n.white()) * envAD(t, 0.0003, 0.006);
        b.add(i, v);
    }
    b.normalize(0.5);
    b.fadeTail(0.005);
}

struct Recipe {
    std::string_view name;
    int channels;
    double seconds;
    bool loop;
    void (*make)(Buf&);
};

const Recipe kRecipes[] = {
    {"coin", 1, 0.7, false, coin},
    {"diamond", 2, 1.0, false, diamond},
    {"jump", 1, 0.3, false, jump},
    {"hit", 1, 0.38, false, hit},
    {"air_jump", 1, 0.26, false, airJump},
    {"axe_swing", 1, 0.3, false, axeSwing},
    {"death", 1, 1.2, false, death},
    {"explosion", 2, 2.2, false, explosion},
    {"bow", 1, 0.8, false, bow},
    {"barrel", 1, 0.65, false, barrel},
    {"swing", 1, 0.4, false, swing},
    {"enemy_die", 1, 0.9, false, enemyDie},
    {"blade_hum", 1, 1.0, true, bladeHum},
    {"fan", 2, 2.0, true, fan},
    {"trampoline", 1, 0.75, false, trampoline},
    {"laser", 2, 2.0, true, laser},
    {"stick", 1, 2.0, true, stick},
    {"wall", 2, 1.6, false, wall},
    {"creak", 1, 1.3, false, creak},
    {"fog", 2, 2.0, true, fog},
    {"bomb_tick", 1, 0.16, false, bombTick},
    {"button_hover", 1, 0.09, false, buttonHover},
    {"button_click", 1, 0.1, false, buttonClick},
};

} // namespace

const std::vector<std::string_view>& soundEffectNames() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> v;
        for (const Recipe& r : kRecipes)
            v.push_back(r.name);
        return v;
    }();
    return names;
}

std::unique_ptr<AudioClip> synthesizeEffect(std::string_view name, int sampleRate) {
    for (const Recipe& r : kRecipes)
        if (r.name == name) {
            Buf b(sampleRate, r.channels, r.seconds);
            r.make(b);
            if (!r.loop)
                b.fadeHead(0.0007);
            auto clip = std::make_unique<AudioClip>(std::string(name), r.channels, sampleRate,
                                                    std::move(b.data));
            clip->loopable = r.loop;
            return clip;
        }
    return nullptr;
}

} // namespace td
