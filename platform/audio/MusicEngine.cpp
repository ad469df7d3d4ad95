/*
 * Turns short text patterns into timed notes and renders the finished song as 16-bit stereo, block
 * by block. The composing half only appends to the song's note list; the renderer sorts those
 * notes into events, starts a voice for each when its block comes up, and mixes the voices through
 * ducking, echo and reverb. The loop is seamless because rendering begins before the top and the
 * state reached there is kept for going back to. So `warmUp` has to finish before blocks are used
 * as output; `renderSong` does both for a whole clip.
 */
#include "platform/audio/MusicEngine.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/audio/Synth.h"

namespace td::music {

using namespace synth;

// ---------------------------------------------------------------- text

namespace {

// Reads the letter and an optional accidental, and leaves `i` on the first character after them,
// where the caller goes on with the octave or the chord quality. `i` is not set when this throws.
int pitchClass(std::string_view text, size_t& i) {
    if (text.empty())
        throw std::invalid_argument("empty note");
    static constexpr int kLetters[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    char c = text[0];
    if (c < 'A' || c > 'G')
        throw std::invalid_argument("bad note letter in '" + std::string(text) + "'");
    int pc = kLetters[c - 'A'];
    i = 1;
    if (i < text.size() && (text[i] == '#' || text[i] == 'b')) {
        pc += text[i] == '#' ? 1 : -1;
        ++i;
    }
    // The added 12 keeps a flat from going below zero: Cb is 0 - 1 = -1 and becomes 11. The
    // remainder brings B# from 12 back to 0.
    return (pc + 12) % 12;
}

// Splits at spaces and drops bar lines that stand alone; a "|" stuck to a note stays part of its
// token. The views point into `s`, so its text must outlive them.
std::vector<std::string_view> tokens(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ')
            ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ')
            ++j;
        if (j > i && s.substr(i, j - i) != "|")
            out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

} // namespace

// Needs an octave of plain digits, so a missing or negative one throws.
int parseNote(std::string_view text) {
    size_t i;
    int pc = pitchClass(text, i);
    if (i >= text.size())
        throw std::invalid_argument("note '" + std::string(text) + "' has no octave");
    int octave = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            throw std::invalid_argument("bad octave in note '" + std::string(text) + "'");
        octave = octave * 10 + (text[i] - '0');
    }
    // Octave 4 puts C4 at 12 * 5 + 0 = 60 and A4 at 69.
    return 12 * (octave + 1) + pc;
}

// The accidental belongs to the root, so "Bb7" splits into root 10 and quality "7". The quality
// must match exactly, case included, and anything unknown throws. Intervals are semitones above
// the root, the root itself first; `bass` counts on the third coming second.
Chord parseChord(std::string_view text) {
    size_t i;
    Chord c;
    c.root = pitchClass(text, i);
    std::string_view q = text.substr(i);
    if (q.empty())
        c.intervals = {0, 4, 7};
    else if (q == "m")
        c.intervals = {0, 3, 7};
    else if (q == "7")
        c.intervals = {0, 4, 7, 10};
    else if (q == "m7")
        c.intervals = {0, 3, 7, 10};
    else if (q == "maj7")
        c.intervals = {0, 4, 7, 11};
    else if (q == "6")
        c.intervals = {0, 4, 7, 9};
    else if (q == "sus4")
        c.intervals = {0, 5, 7};
    else if (q == "sus2")
        c.intervals = {0, 2, 7};
    else if (q == "add9")
        c.intervals = {0, 4, 7, 14};
    else if (q == "dim")
        c.intervals = {0, 3, 6};
    else
        throw std::invalid_argument("unknown chord '" + std::string(text) + "'");
    return c;
}

// ---------------------------------------------------------------- composing

void Composer::note(Instrument inst, double beat, double length, float pitch, float velocity,
                    float pan) {
    // Notes go in as they come, unsorted. The callers below rely on the new one being last in the
    // list when they stretch it.
    song_.notes.push_back({beat, length, pitch, velocity, inst, pan});
}

// One character is a quarter of a beat. The pattern runs on across bar lines instead of starting
// over in each bar, so 2 bars of 4 beats read 32 characters, going round as often as needed.
// Spaces and unknown characters are silent steps that still take up time.
void Composer::drums(Instrument inst, int bar, int bars, std::string_view pattern, float velocity) {
    if (pattern.empty())
        return;
    int steps = bars * song_.beatsPerBar * 4;
    for (int s = 0; s < steps; ++s) {
        char c = pattern[static_cast<size_t>(s) % pattern.size()];
        float v = c == 'X' ? 1.0f : c == 'x' ? 0.75f : c == 'o' ? 0.45f : 0.0f;
        if (v > 0)
            note(inst, barBeat(bar) + s * 0.25, 0.25, 60, v * velocity);
    }
}

// Every token takes one step: a note starts, "-" lengthens the note before it, "." rests. With
// half-beat steps "C4 - . E4" gives a C4 one beat long and an E4 starting at 1.5 beats. Any other
// token is read as a note and throws if it is none.
void Composer::melody(Instrument inst, int bar, std::string_view text, double stepBeats,
                      float velocity, int transpose) {
    double beat = barBeat(bar);
    Note* last = nullptr;
    for (std::string_view t : tokens(text)) {
        if (t == "-") {
            if (last)
                last->length += stepBeats;
        } else if (t == ".") {
            // Forgetting the note keeps a "-" after a rest silent instead of stretching a note
            // that has already ended.
            last = nullptr;
        } else {
            note(inst, beat, stepBeats, static_cast<float>(parseNote(t) + transpose), velocity);
            // Fetched anew after each note, since growing the vector may move its elements and
            // leave an older pointer dangling.
            last = &song_.notes.back();
        }
        beat += stepBeats;
    }
}

// One chord per bar, with the pattern starting over at each bar. Steps name chord degrees, so one
// pattern follows the changing roots.
void Composer::bass(int bar, const std::vector<std::string>& chordNames, std::string_view pattern,
                    double stepBeats, float velocity) {
    auto steps = tokens(pattern);
    if (steps.empty())
        return;
    // Rounded, because a step such as a third of a beat is not exact in floating point and cutting
    // off could lose the bar's last step.
    int perBar = static_cast<int>(std::lround(song_.beatsPerBar / stepBeats));
    for (size_t b = 0; b < chordNames.size(); ++b) {
        Chord c = parseChord(chordNames[b]);
        // Puts each root in the twelve semitones from 33 up: C is 33 + (0 - 9 + 12) % 12 = 36, and
        // G# is the highest at 44.
        int root = 33 + (c.root - 9 + 12) % 12; // A1 .. G#2
        Note* last = nullptr;
        for (int s = 0; s < perBar; ++s) {
            std::string_view t = steps[static_cast<size_t>(s) % steps.size()];
            double beat = barBeat(bar + static_cast<int>(b)) + s * stepBeats;
            // -1 stands for "no note", as 0 is the root's own offset.
            int offset = -1;
            if (t == "R")
                offset = 0;
            else if (t == "3")
                offset = c.intervals.size() > 1 ? c.intervals[1] : 4;
            else if (t == "5")
                offset = 7;
            else if (t == "8")
                offset = 12;
            else if (t == "b7")
                offset = 10;
            if (offset >= 0) {
                note(Instrument::Bass, beat, stepBeats, static_cast<float>(root + offset),
                     velocity);
                last = &song_.notes.back();
            } else if (t == "-" && last) {
                last->length += stepBeats;
            } else {
                last = nullptr;
            }
        }
    }
}

// Here each character of the pattern is a step, unlike the tokens of `bass`: a space or a bar line
// would use up a step and end a held chord. The pattern starts over with every bar.
void Composer::chords(Instrument inst, int bar, const std::vector<std::string>& chordNames,
                      std::string_view pattern, double stepBeats, int center, float velocity,
                      float pan) {
    if (pattern.empty())
        return;
    int perBar = static_cast<int>(std::lround(song_.beatsPerBar / stepBeats));
    for (size_t b = 0; b < chordNames.size(); ++b) {
        Chord c = parseChord(chordNames[b]);
        std::vector<int> pitches;
        for (int iv : c.intervals) {
            int pc = (c.root + iv) % 12;
            // Moves each tone to the octave nearest `center`, between 5 below and 6 above, so
            // successive chords stay close together. Around 60, the G of a C chord is 7 up, which
            // becomes 5 down: 55. The second remainder is needed because % keeps the sign of a
            // negative difference.
            int d = ((pc - center) % 12 + 12) % 12;
            if (d > 6)
                d -= 12;
            int p = center + d;
            if (std::find(pitches.begin(), pitches.end(), p) == pitches.end())
                pitches.push_back(p);
        }
        size_t first = song_.notes.size();
        bool holding = false;
        for (int s = 0; s < perBar; ++s) {
            char ch = pattern[static_cast<size_t>(s) % pattern.size()];
            double beat = barBeat(bar + static_cast<int>(b)) + s * stepBeats;
            if (ch == 'x' || ch == 'X') {
                // An index, not a pointer, so it survives the vector growing. From here to the end
                // of the list are just the notes of the chord being held, and "-" lengthens them
                // all.
                first = song_.notes.size();
                for (int p : pitches)
                    note(inst, beat, stepBeats, static_cast<float>(p),
                         velocity * (ch == 'X' ? 1.0f : 0.8f), pan);
                holding = true;
            } else if (ch == '-' && holding) {
                for (size_t k = first; k < song_.notes.size(); ++k)
                    song_.notes[k].length += stepBeats;
            } else {
                holding = false;
            }
        }
    }
}

// Steps are numbers into the chord's tones, counted from the lowest. Tokens that do not start with
// a digit are rests; there is no hold, so each note lasts one step.
void Composer::arpeggio(Instrument inst, int bar, const std::vector<std::string>& chordNames,
                        std::string_view text, double stepBeats, int low, float velocity) {
    auto steps = tokens(text);
    if (steps.empty())
        return;
    int perBar = static_cast<int>(std::lround(song_.beatsPerBar / stepBeats));
    for (size_t b = 0; b < chordNames.size(); ++b) {
        Chord c = parseChord(chordNames[b]);
        std::vector<int> tones;
        // Climbs from `low` through two octaves, collecting chord tones in rising order until
        // there is one for each interval. A C chord from 62 gives 64, 67, 72.
        for (int p = low; tones.size() < c.intervals.size() && p < low + 24; ++p)
            for (int iv : c.intervals)
                if ((c.root + iv) % 12 == p % 12 &&
                    std::find(tones.begin(), tones.end(), p) == tones.end()) {
                    tones.push_back(p);
                    break;
                }
        if (tones.empty())
            continue;
        for (int s = 0; s < perBar; ++s) {
            std::string_view t = steps[static_cast<size_t>(s) % steps.size()];
            if (t.empty() || t[0] < '0' || t[0] > '9')
                continue;
            int k = std::stoi(std::string(t));
            // Numbers past the last tone go on an octave higher: with tones 60, 64, 67, step 4 is
            // tones[1] + 12 = 76.
            int p = tones[static_cast<size_t>(k) % tones.size()] +
                    12 * (k / static_cast<int>(tones.size()));
            note(inst, barBeat(bar + static_cast<int>(b)) + s * stepBeats, stepBeats,
                 static_cast<float>(p), velocity * (s % 4 == 0 ? 1.0f : 0.8f));
        }
    }
}

// ---------------------------------------------------------------- instruments

namespace {

// One sounding note with all its synthesis state, which carries over from block to block. Each
// instrument uses only some of the generators, and their roles differ: `d[0]` is the pitch drop of
// a kick but the brightness of an electric piano. `setupVoice` and `renderVoice` must agree on
// them.
struct Voice {
    Instrument inst;
    // Negative for the copies of late notes that sound in the warm-up.
    int64_t start = 0;  // timeline frame of the note-on
    int64_t gate = 0;   // frames until the note-off
    int64_t maxLen = 0; // frames after which the voice is dropped regardless
    int64_t t = 0;      // frames rendered since the note-on
    double hz = 440;
    float vel = 1;
    float pan = 0;
    bool done = false;
    Osc osc[6];
    // In cycles, kept from 0 up to 1; the carrier of the two phase-modulated instruments, EPiano
    // and Bell.
    double phase = 0;
    double attack = 0; // 0 to 1 over a short click-free ramp
    double attackStep = 1;
    Svf f0, f1;
    Adsr amp;
    Decay d[4];
    Wobble lfo;
    Noise noise;
};

// Depends on the order of the enum: whatever comes up to `Crash` counts as a drum, which changes
// its length, its noise seed and how velocity is applied.
bool isDrum(Instrument i) {
    return i <= Instrument::Crash;
}

const double kHatRatios[6] = {2.0, 3.0, 4.16, 5.43, 6.79, 8.21};

/// Metallic cymbal tone: square waves at clashing ratios.
double metal(Voice& v, double rate) {
    // Takes all six oscillators of the voice, at 284 Hz to about 1166 Hz. Dividing by six keeps
    // the sum from peaking above a single one.
    double s = 0;
    for (int k = 0; k < 6; ++k)
        s += v.osc[k].pulse(142.0 * kHatRatios[k], rate);
    return s / 6.0;
}

/// Time constant that makes a decay fall 60 dB over `seconds`.
constexpr double tau60(double seconds) {
    // 60 dB is a factor of 1000, and ln 1000 is about 6.9. A fall over 0.45 s thus needs a time
    // constant near 0.065 s.
    return seconds / 6.9;
}

// Runs once, before the voice renders its first frame. Bass, Pluck, Pad and Lead get no filter
// setting here, because `renderVoice` sets theirs at frame 0 and again as the note goes on.
void setupVoice(Voice& v, double rate) {
    // At 48000 Hz the default 1 ms is 48 frames, a step of 1/48. The lower limit of one frame
    // keeps the step from exceeding 1.
    auto ramp = [&](double seconds) { v.attackStep = 1.0 / std::max(1.0, seconds * rate); };
    ramp(0.001);
    switch (v.inst) {
    case Instrument::Kick:
        v.d[0].set(0.03, rate);        // pitch drop
        v.d[1].set(tau60(0.45), rate); // body
        v.d[2].set(0.0018, rate);      // click
        ramp(0.0012);
        break;
    case Instrument::Snare:
        v.f0.set(3200, 0.6, rate);
        v.d[0].set(0.045, rate);
        v.d[1].set(0.03, rate);
        v.d[2].set(tau60(0.3), rate);
        break;
    case Instrument::Clap:
        // The filter is all a clap needs here; its envelope is worked out from the time in
        // `renderVoice`.
        v.f0.set(1250, 1.6, rate);
        break;
    case Instrument::HatClosed:
    case Instrument::HatOpen:
        v.f0.set(7800, 0.7, rate);
        v.f1.set(10500, 0.8, rate);
        v.d[0].set(tau60(v.inst == Instrument::HatOpen ? 0.7 : 0.09), rate);
        break;
    case Instrument::Shaker:
        v.f0.set(6500, 0.9, rate);
        v.d[0].set(tau60(0.12), rate);
        ramp(0.008);
        break;
    case Instrument::Rim:
        v.f0.set(3000, 1.0, rate);
        v.d[0].set(0.01, rate);
        v.d[1].set(0.018, rate);
        v.d[2].set(0.003, rate);
        break;
    case Instrument::Crash:
        v.f0.set(5000, 0.7, rate);
        v.d[0].set(tau60(2.0), rate);
        ramp(0.002);
        break;
    case Instrument::Bass:
        v.amp.set(0.004, 0.3, 0.65, 0.08, rate);
        v.d[0].set(0.11, rate);
        break;
    case Instrument::Pluck:
        v.amp.set(0.002, 0.45, 0.0, 0.12, rate);
        v.d[0].set(0.09, rate);
        break;
    case Instrument::Pad:
        v.amp.set(0.35, 0.8, 0.75, 1.1, rate);
        v.lfo.set(0.23, rate);
        break;
    case Instrument::EPiano:
        v.d[0].set(0.35, rate);       // brightness
        v.d[1].set(0.02, rate);       // tine
        v.d[2].set(tau60(3.2), rate); // body
        v.d[3].set(0.12, rate);       // after the key is let go
        v.lfo.set(4.6, rate);
        ramp(0.002);
        break;
    case Instrument::Bell:
        v.d[0].set(0.5, rate);
        v.d[1].set(tau60(2.4), rate);
        ramp(0.0015);
        break;
    case Instrument::Lead:
        v.amp.set(0.008, 0.25, 0.7, 0.14, rate);
        v.d[0].set(0.15, rate);
        v.lfo.set(5.5, rate);
        break;
    case Instrument::Arp:
        v.amp.set(0.001, 0.14, 0.2, 0.06, rate);
        v.f0.set(5200, 0.7, rate);
        break;
    case Instrument::Marimba:
        v.d[0].set(0.04, rate);
        v.d[1].set(0.012, rate);
        v.d[2].set(tau60(1.0), rate);
        break;
    default:
        break;
    }
}

/// Seconds a voice may last at most (its tail included).
double maxSeconds(Instrument inst, double gateSeconds) {
    // The limit cuts a voice off without a fade, so it has to lie beyond the audible tail: an open
    // hat falls 60 dB in 0.7 s and may last 0.9 s. Lengthening a decay in `setupVoice` means
    // checking the limit here too.
    switch (inst) {
    case Instrument::Kick:
        return 0.5;
    case Instrument::Snare:
    case Instrument::Clap:
        return 0.45;
    case Instrument::HatClosed:
    case Instrument::Shaker:
        return 0.18;
    case Instrument::HatOpen:
        return 0.9;
    case Instrument::Rim:
        return 0.1;
    case Instrument::Crash:
        return 3.0;
    case Instrument::Bass:
        return gateSeconds + 0.4;
    case Instrument::Pluck:
        // The cap holds however long the note is: a 2 s pluck still ends after 1 s.
        return std::min(gateSeconds + 0.5, 1.0);
    case Instrument::Pad:
        return gateSeconds + 5.0;
    case Instrument::EPiano:
        return gateSeconds + 1.0;
    case Instrument::Bell:
        return 2.6;
    case Instrument::Lead:
        return gateSeconds + 1.0;
    case Instrument::Arp:
        return gateSeconds + 0.5;
    case Instrument::Marimba:
        return 1.1;
    default:
        return 1.0;
    }
}

/// Renders frames [from, n) of a voice into `out` (mono, added).
void renderVoice(Voice& v, float* out, int from, int n, double rate) {
    const double hz = v.hz;
    const double vel = v.vel;
    const bool drum = isDrum(v.inst);
    // `v.t` runs on across blocks, so envelopes and filter updates fall on the same frames of a
    // note wherever the block boundaries lie.
    for (int i = from; i < n; ++i, ++v.t) {
        // `done` only marks the voice; `renderBlock` removes it after mixing.
        if (v.t >= v.maxLen) {
            v.done = true;
            return;
        }
        // Equality makes this happen once. A drum's gate equals its `maxLen`, so the check above
        // returns before it gets here.
        if (v.t == v.gate)
            v.amp.noteOff();
        // Read before stepping, so the first frame is at zero. Drums, EPiano, Bell and Marimba use
        // this ramp; the others start with the attack of their own envelope.
        const double att = v.attack;
        v.attack = std::min(1.0, v.attack + v.attackStep);
        double s = 0;
        switch (v.inst) {
        case Instrument::Kick: {
            // The pitch falls with the envelope: 169 Hz where the decay is at 1, settling towards
            // 44 Hz.
            double f = 44.0 + 125.0 * v.d[0].next();
            double click = v.noise.white() * v.d[2].next() * 0.35;
            // tanh rounds off the driven peaks, so body and click together stay within 0.85.
            s = std::tanh(1.9 * (v.osc[0].sine(f, rate) * v.d[1].next() + click)) * 0.85;
            break;
        }
        case Instrument::Snare: {
            double tone = 0.5 * v.osc[0].sine(188, rate) * v.d[0].next() +
                          0.25 * v.osc[1].sine(335, rate) * v.d[1].next();
            s = tone + v.f0.bp(v.noise.white()) * 1.5 * v.d[2].next();
            break;
        }
        case Instrument::Clap: {
            // Three quick slaps, then the room.
            const double t = static_cast<double>(v.t) / rate;
            double env = 0;
            // Slaps start at 0, 9.5 and 19 ms. Each is cut after 30 ms, when it has faded below a
            // ten-thousandth and the cut cannot be heard.
            for (int k = 0; k < 3; ++k) {
                double dt = t - k * 0.0095;
                if (dt >= 0 && dt < 0.03)
                    env += std::exp(-dt / 0.0032);
            }
            if (t > 0.021)
                env += 0.7 * std::exp(-(t - 0.021) / 0.09);
            s = v.f0.bp(v.noise.white()) * env * 1.6;
            break;
        }
        case Instrument::HatClosed:
        case Instrument::HatOpen: {
            // High-passed, then low-passed by the second filter, which leaves mainly the band
            // between the two cutoffs.
            double m = v.f0.hp(0.6 * metal(v, rate) + 0.5 * v.noise.white());
            s = v.f1.lp(m) * v.d[0].next() * 0.9;
            break;
        }
        case Instrument::Shaker:
            s = v.f0.bp(v.noise.white()) * v.d[0].next() * 1.1;
            break;
        case Instrument::Rim:
            s = 0.6 * v.osc[0].sine(1720, rate) * v.d[0].next() +
                0.45 * v.osc[1].sine(520, rate) * v.d[1].next() +
                0.3 * v.f0.bp(v.noise.white()) * v.d[2].next();
            break;
        case Instrument::Crash: {
            double m = v.f0.hp(0.5 * metal(v, rate) + 0.7 * v.noise.white());
            s = m * v.d[0].next() * 0.7;
            break;
        }
        case Instrument::Bass: {
            double fenv = v.d[0].next();
            // The cutoff moves every 16 frames instead of every frame. Frame 0 is among them,
            // which gives the filter its first setting. Harder notes open it further: with the
            // decay at 1, up to 1650 Hz at full velocity and 750 Hz at none.
            if (v.t % 16 == 0)
                v.f0.set(150.0 + 1500.0 * fenv * (0.4 + 0.6 * vel), 1.1, rate);
            double raw =
                0.6 * v.osc[0].saw(hz, rate) + 0.35 * v.osc[1].pulse(hz * 1.002, rate, 0.5);
            // The plain sine bypasses the filter, so the fundamental stays when the cutoff has
            // sunk towards 150 Hz.
            s = (v.f0.lp(raw) + 0.6 * v.osc[2].sine(hz, rate)) * v.amp.next();
            break;
        }
        case Instrument::Pluck: {
            double fenv = v.d[0].next();
            if (v.t % 16 == 0)
                v.f0.set(350.0 + 5200.0 * fenv * (0.5 + 0.5 * vel), 1.2, rate);
            // Two saws 0.4% either side of the pitch beat slowly against each other: about 3.5
            // times a second at 440 Hz.
            double raw =
                0.5 * v.osc[0].saw(hz * 0.996, rate) + 0.5 * v.osc[1].saw(hz * 1.004, rate);
            s = v.f0.lp(raw) * v.amp.next();
            break;
        }
        case Instrument::Pad: {
            // Stepped on every frame although only one value in 32 is used; stepping it less often
            // would slow the wobble.
            double wob = v.lfo.next();
            if (v.t % 32 == 0)
                v.f0.set(1300.0 + 450.0 * wob, 0.8, rate);
            double raw = 0.4 * v.osc[0].saw(hz * 0.994, rate) + 0.4 * v.osc[1].saw(hz, rate) +
                         0.4 * v.osc[2].saw(hz * 1.006, rate);
            s = (v.f0.lp(raw) + 0.25 * v.osc[3].sine(hz * 0.5, rate)) * v.amp.next();
            break;
        }
        case Instrument::EPiano: {
            // The modulation depth, in radians, turned into cycles below. Velocity changes the
            // tone and not just the level: with the decay at 1 the depth is 1.95 at full velocity
            // and 0.55 at none, and both settle to 0.15.
            double index = (0.4 + 1.4 * vel) * v.d[0].next() + 0.15;
            double mod = v.osc[0].sine(hz, rate) * index;
            double c = sinCycles(v.phase + mod * (1.0 / kTwoPiD));
            v.phase += hz / rate;
            // Wrapping keeps the phase small, so it loses no precision over a long note.
            v.phase -= std::floor(v.phase);
            double tine = v.osc[1].sine(hz * 7.0, rate) * 0.12 * v.d[1].next();
            double env = att * v.d[2].next();
            // This decay is first stepped at the note-off, so the release starts from its full
            // value however long the key was held.
            if (v.t >= v.gate)
                env *= v.d[3].next();
            s = (c + tine) * env * (1.0 + 0.07 * v.lfo.next());
            break;
        }
        case Instrument::Bell: {
            double index = 2.0 * v.d[0].next() + 0.2;
            // A modulator at 3.5 times the pitch adds partials that are not whole multiples of it,
            // which is what makes the tone ring like metal.
            double mod = v.osc[0].sine(hz * 3.5, rate) * index;
            double c = sinCycles(v.phase + mod * (1.0 / kTwoPiD));
            v.phase += hz / rate;
            v.phase -= std::floor(v.phase);
            s = c * att * v.d[1].next();
            break;
        }
        case Instrument::Lead: {
            const double t = static_cast<double>(v.t) / rate;
            // Vibrato fades in: none for the first 0.12 s, half at 0.22 s, full from 0.32 s on,
            // when it swings the pitch by 0.6% times the LFO.
            double vib = 1.0 + 0.006 * std::clamp((t - 0.12) / 0.2, 0.0, 1.0) * v.lfo.next();
            double fenv = v.d[0].next();
            if (v.t % 16 == 0)
                v.f0.set(2300.0 + 2600.0 * fenv, 0.9, rate);
            double raw = 0.5 * v.osc[0].pulse(hz * vib, rate, 0.4) +
                         0.4 * v.osc[1].saw(hz * vib * 1.003, rate);
            s = v.f0.lp(raw) * v.amp.next();
            break;
        }
        case Instrument::Arp:
            s = v.f0.lp(v.osc[0].pulse(hz, rate, 0.25)) * v.amp.next();
            break;
        case Instrument::Marimba:
            s = (v.osc[0].sine(hz, rate) + 0.25 * v.osc[1].sine(hz * 3.93, rate) * v.d[0].next() +
                 0.08 * v.osc[2].sine(hz * 9.2, rate) * v.d[1].next()) *
                att * v.d[2].next();
            break;
        default:
            break;
        }
        // Every hit starts on a short ramp: a sound that jumps straight to full level clicks.
        // A drum hit is made at full strength and scaled after, so every hit of one take
        // has the same shape whatever its velocity.
        if (drum)
            out[i] += static_cast<float>(s * att) * v.vel;
        else
            out[i] += static_cast<float>(s * vel);
        // The envelope may only end the voice after the note-off; a drum never gets past its gate
        // and runs to `maxLen`.
        if (v.amp.done() && v.t > v.gate) {
            v.done = true;
            return;
        }
    }
}

/// Bends the top of the signal smoothly so the loudest hits never clip.
float knee(float x) {
    float a = std::fabs(x);
    if (a <= 0.85f)
        return x;
    // Continues the straight part with the same slope, so there is no corner at 0.85, and never
    // exceeds 0.99: an input of 1.2 comes out at about 0.988.
    float y = 0.85f + 0.14f * std::tanh((a - 0.85f) / 0.14f);
    return x < 0 ? -y : y;
}

} // namespace

// ---------------------------------------------------------------- rendering

int64_t songFrames(const Song& song, int sampleRate) {
    // `ClipStream` takes its loop length from here as well, so both wrap on the same frame.
    // Rounding matters: one frame of difference would add up with every loop.
    return static_cast<int64_t>(std::llround(song.lengthSeconds() * sampleRate));
}

/// Everything that changes while the song plays: copied whole to go back to the top.
struct SongRenderer::State {
    int64_t frame = 0; // timeline frame of the next block (negative during the warm-up)
    size_t next = 0;   // next event to start
    std::vector<Voice> voices;
    Reverb reverb;
    DelayLine echoL, echoR;
    OnePole echoToneL, echoToneR;
};

// Turns the notes into events sorted by frame and sets the state to the start of the warm-up.
// `top_` stays blank until `warmUp` fills it.
SongRenderer::SongRenderer(std::shared_ptr<const Song> song, int sampleRate)
    : song_(std::move(song)), rate_(sampleRate > 0 ? sampleRate : 48000),
      length_(songFrames(*song_, rate_)), state_(std::make_unique<State>()),
      top_(std::make_unique<State>()) {
    const Song& s = *song_;
    const double rate = rate_;
    const double beatFrames = s.beatSeconds() * rate;
    // Start a few seconds before the top with the notes of the song's end, so whatever still
    // rings there (tails, echoes, reverb) is already sounding when the loop comes round again.
    warmup_ = std::min<int64_t>(length_, (static_cast<int64_t>(6.0 * rate) / kBlock + 1) * kBlock);
    events_.reserve(s.notes.size() * 2);
    for (size_t k = 0; k < s.notes.size(); ++k) {
        const Note& n = s.notes[k];
        double beat = n.beat;
        // The beat in sixteenths. Only odd sixteenths are delayed: with swing 0.3, beat 1.25 (q =
        // 5) moves to 1.325. Notes off that grid, such as triplets, keep their time.
        double q = beat * 4.0;
        if (s.swing > 0 && std::fabs(q - std::round(q)) < 1e-6 && (std::llround(q) & 1))
            beat += s.swing * 0.25;
        auto f = static_cast<int64_t>(std::llround(beat * beatFrames));
        // Notes outside the loop are dropped, including those that swing has pushed past its end.
        if (f < 0 || f >= length_)
            continue;
        events_.push_back({f, static_cast<uint32_t>(k)});
        // A note near the end gets a second event one loop earlier: in a loop of 960000 frames,
        // one at 940000 also starts at -20000.
        if (f >= length_ - warmup_)
            events_.push_back({f - length_, static_cast<uint32_t>(k)});
    }
    // std::sort may reorder equal elements, so the note index settles ties. The order of voices is
    // then fixed, and with it the rounding of their float sums.
    std::sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) {
        return a.frame != b.frame ? a.frame < b.frame : a.index < b.index;
    });

    State& st = *state_;
    st.frame = -warmup_;
    // Room for 128 voices up front; beyond that a push in `renderBlock` has to allocate.
    st.voices.reserve(128);
    st.reverb.setup(rate, s.reverbRoom, s.reverbDamp, 1.0);
    echoFrames_ = s.delayBeats * beatFrames;
    st.echoL.setup(static_cast<size_t>(echoFrames_) + 4);
    st.echoR.setup(static_cast<size_t>(echoFrames_) + 4);
    st.echoToneL.set(3500, rate);
    st.echoToneR.set(3500, rate);
}

SongRenderer::~SongRenderer() = default;

// Renders and throws away blocks until the timeline reaches 0, then keeps a copy of the state.
// After a cancel the state stays where it got to, and another call goes on from there.
bool SongRenderer::warmUp(const std::atomic<bool>& cancel) {
    int16_t scratch[kBlock * 2];
    while (state_->frame < 0) {
        if (cancel.load(std::memory_order_relaxed))
            return false;
        renderBlock(scratch);
    }
    *top_ = *state_;
    // Set only after the copy, since from now on `renderBlock` calls `restart` at the end of the
    // loop.
    warm_ = true;
    return true;
}

int64_t SongRenderer::position() const {
    return std::max<int64_t>(0, state_->frame);
}

// Needs a finished `warmUp`. The voices and echoes still ringing at the top come back too, so each
// pass gives the same samples.
void SongRenderer::restart() {
    // Copying into storage of the same sizes: nothing is allocated.
    *state_ = *top_;
}

// Writes up to `kBlock` stereo pairs and returns how many; `out` needs room for a full block. The
// count is smaller where the end of the loop cuts the block short.
int SongRenderer::renderBlock(int16_t* out) {
    State& st = *state_;
    const Song& song = *song_;
    const double rate = rate_;
    const double beatFrames = song.beatSeconds() * rate;
    const int64_t f = st.frame;
    // The warm-up ends on a block boundary, so the top of the song starts a block.
    const int n = static_cast<int>(std::min<int64_t>(kBlock, f < 0 ? -f : length_ - f));
    float mono[kBlock], dryL[kBlock], dryR[kBlock], revIn[kBlock], echoIn[kBlock], duck[kBlock];

    // Events are sorted, so the first one beyond this block ends the search. A voice may start in
    // mid-block; its offset is worked out when it is mixed.
    while (st.next < events_.size() && events_[st.next].frame < f + n) {
        const Event& e = events_[st.next++];
        const Note& note = song.notes[e.index];
        Voice v;
        v.inst = note.instrument;
        v.start = e.frame;
        v.hz = midiToHz(note.pitch);
        v.vel = std::clamp(note.velocity, 0.0f, 1.0f);
        v.pan = note.pan;
        if (isDrum(v.inst)) {
            // Every drum hit sounds alike but for its noise: a few takes of each drum, one
            // picked per note, so repeated hits do not sound stamped.
            constexpr uint32_t kTakes = 4;
            const auto d = static_cast<uint32_t>(v.inst);
            v.maxLen = static_cast<int64_t>(maxSeconds(v.inst, 0.1) * rate);
            // Drums ignore the note's written length and always ring out.
            v.gate = v.maxLen;
            // Notes 5 and 9 of one drum both use take 1 and so share their noise.
            v.noise = Noise(0xA511E9B3u + 7919u * (d * kTakes + e.index % kTakes));
        } else {
            double gateSeconds = note.length * song.beatSeconds();
            // At least one frame, so that even a note of no length sounds before its note-off.
            v.gate = std::max<int64_t>(1, static_cast<int64_t>(gateSeconds * rate));
            v.maxLen = static_cast<int64_t>(maxSeconds(v.inst, gateSeconds) * rate);
            // Seeded by the note's index, so its warm-up copy sounds exactly like the note at the
            // end of the loop.
            v.noise = Noise(0x51ED270Bu ^ (e.index * 2654435761u));
        }
        setupVoice(v, rate);
        st.voices.push_back(v);
    }
    std::fill(dryL, dryL + kBlock, 0.0f);
    std::fill(dryR, dryR + kBlock, 0.0f);
    std::fill(revIn, revIn + kBlock, 0.0f);
    std::fill(echoIn, echoIn + kBlock, 0.0f);
    // Ducking after every beat, from the position in the beat (so the warm-up matches).
    for (int i = 0; i < n; ++i) {
        // fmod keeps the sign, so warm-up frames need the correction: with 24000 frames to a beat,
        // frame -1000 is 23000 into its beat.
        double p = std::fmod(static_cast<double>(f + i), beatFrames);
        if (p < 0)
            p += beatFrames;
        // Pulled down over a few milliseconds (a step would click), let back up slowly.
        duck[i] =
            static_cast<float>(std::exp(-p / (0.11 * rate)) * std::min(1.0, p / (0.008 * rate)));
    }
    for (Voice& v : st.voices) {
        int from = static_cast<int>(std::max<int64_t>(0, v.start - f));
        if (from >= n)
            continue;
        std::fill(mono, mono + n, 0.0f);
        renderVoice(v, mono, from, n, rate);
        const Channel& c = song.mix[static_cast<int>(v.inst)];
        float pan = std::clamp(c.pan + v.pan, -1.0f, 1.0f);
        // Constant-power panning, scaled so the centre leaves both sides at 1; hard left gives
        // 1.414 and 0.
        float gl = static_cast<float>(std::cos((pan + 1.0) * kPiD / 4.0) * std::sqrt(2.0));
        float gr = static_cast<float>(std::sin((pan + 1.0) * kPiD / 4.0) * std::sqrt(2.0));
        for (int i = from; i < n; ++i) {
            // With pump 0.5 and duck 0.8 the gain drops to 0.6. The sends below take this ducked
            // signal, before panning.
            float x = mono[i] * c.gain * (1.0f - c.pump * duck[i]);
            dryL[i] += x * gl;
            dryR[i] += x * gr;
            revIn[i] += x * c.reverb;
            echoIn[i] += x * c.delay;
        }
    }
    // Kept apart from the loop above, because erasing there would invalidate its iteration.
    std::erase_if(st.voices, [](const Voice& v) { return v.done; });

    for (ptrdiff_t i = 0; i < n; ++i) {
        // Both lines are read before either is written, as each feeds the other. New sound enters
        // only the left one, so repeats alternate: left first, then right, each weaker by the
        // feedback and duller by the tone filter.
        float yl = st.echoL.read(echoFrames_), yr = st.echoR.read(echoFrames_);
        st.echoL.write(echoIn[i] + song.delayFeedback * static_cast<float>(st.echoToneR.lp(yr)));
        st.echoR.write(song.delayFeedback * static_cast<float>(st.echoToneL.lp(yl)));
        float l = dryL[i] + yl * song.delayReturn;
        float r = dryR[i] + yr * song.delayReturn;
        float wl = 0, wr = 0;
        st.reverb.process(revIn[i], wl, wr);
        l += wl * song.reverbReturn;
        r += wr * song.reverbReturn;
        // The master gain comes before the knee, so that the knee also catches peaks the gain
        // creates.
        out[i * 2] = AudioClip::toStored(knee(l * song.masterGain));
        out[i * 2 + 1] = AudioClip::toStored(knee(r * song.masterGain));
    }
    st.frame = f + n;
    // Goes back right after the loop's last block, so the next call starts at frame 0. `n` still
    // counts the block just written.
    if (warm_ && st.frame >= length_)
        restart();
    return n;
}

bool renderSong(const Song& song, AudioClip& clip, const std::atomic<bool>& cancel) {
    // The renderer keeps the song alive itself; this one outlives it, so no copy is needed.
    SongRenderer r(std::shared_ptr<const Song>(&song, [](const Song*) {}), clip.sampleRate());
    if (!r.warmUp(cancel))
        return false;
    // A longer clip is not written past the song's end; a shorter one gets only its beginning.
    const int64_t length = std::min(r.frames(), clip.frames());
    const int ch = clip.channels();
    int16_t block[SongRenderer::kBlock * 2];
    int64_t published = 0;
    for (int64_t f = 0; f < length;) {
        if (cancel.load(std::memory_order_relaxed))
            return false;
        const int n = r.renderBlock(block);
        for (ptrdiff_t i = 0; i < n && f + i < length; ++i)
            for (int c = 0; c < ch; ++c)
                clip.setStored(f + i, c, block[i * 2 + c]);
        f += n;
        // Published only once stored, in batches of at least 8192 frames; the last batch goes out
        // whatever its size. Frames published before a cancel stay so.
        if (f - published >= 8192 || f >= length) {
            clip.publish(std::min(f, length));
            published = f;
        }
    }
    return true;
}

} // namespace td::music
