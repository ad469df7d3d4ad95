#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/AudioClip.h"

// Music is written as notes (this file's Song) and played by a small synthesizer
// into a clip. Rendering runs front to back and publishes as it goes, so a track can start
// playing while the rest is still being made.
namespace td::music {

enum class Instrument : uint8_t {
    Kick,
    Snare,
    Clap,
    HatClosed,
    HatOpen,
    Shaker,
    Rim,
    Crash,
    Bass,
    Pluck,
    Pad,
    EPiano,
    Bell,
    Lead,
    Arp,
    Marimba,
    Count
};
constexpr int kInstrumentCount = static_cast<int>(Instrument::Count);

/// One note: when (in beats from the top), how long (beats), which pitch (MIDI number; drums
/// ignore it), how hard (0 to 1), and an extra stereo offset.
struct Note {
    double beat;
    double length;
    float pitch;
    float velocity;
    Instrument instrument;
    float pan = 0;
};

/// How one instrument sits in the mix.
struct Channel {
    float gain = 1;
    float pan = 0;
    float reverb = 0;
    float delay = 0;
    /// How much the channel ducks on every beat (the "pumping" of dance music), 0 to 1.
    float pump = 0;
};

/// A piece of music: tempo, length, notes and mix. It loops from its last bar to its first.
struct Song {
    std::string name;
    double bpm = 120;
    int beatsPerBar = 4;
    int bars = 32;
    /// Delay of every off-beat sixteenth, as a fraction of a sixteenth.
    double swing = 0;
    std::vector<Note> notes;
    Channel mix[kInstrumentCount];
    float reverbRoom = 0.6f;
    float reverbDamp = 0.4f;
    float reverbReturn = 1.0f;
    /// Echo time in beats, its feedback and its level.
    double delayBeats = 0.75;
    float delayFeedback = 0.35f;
    float delayReturn = 0.5f;
    float masterGain = 1.0f;

    double beatSeconds() const { return 60.0 / bpm; }
    double lengthSeconds() const { return bars * beatsPerBar * beatSeconds(); }
};

/// Frames the song takes at `sampleRate` (one whole loop).
int64_t songFrames(const Song& song, int sampleRate);
/// Renders `song` into `clip` (stereo, `songFrames` long), publishing progress every few
/// thousand frames. Returns false when `cancel` was set before it finished.
bool renderSong(const Song& song, AudioClip& clip, const std::atomic<bool>& cancel);

/// Plays a song block by block, as long as wanted: after the last frame of the loop it goes
/// on from the top with the state it had there the first time, so every pass is the same
/// samples as one whole rendering of the song. Nothing is allocated after `warmUp`.
class SongRenderer {
public:
    /// Frames per block.
    static constexpr int kBlock = 128;

    SongRenderer(std::shared_ptr<const Song> song, int sampleRate);
    ~SongRenderer();
    SongRenderer(const SongRenderer&) = delete;
    SongRenderer& operator=(const SongRenderer&) = delete;

    /// Plays the run-up to the top (the end of the song, so its tails ring into the start)
    /// and keeps the state there. Returns false when `cancel` was set first.
    bool warmUp(const std::atomic<bool>& cancel);
    /// Frames in one loop.
    int64_t frames() const { return length_; }
    int sampleRate() const { return rate_; }
    const std::shared_ptr<const Song>& song() const { return song_; }
    /// The frame of the loop the next block starts at.
    int64_t position() const;
    /// Renders the next block as stored stereo samples (interleaved L, R) into `out`, which
    /// holds `kBlock` frames; returns the frames rendered (fewer at the end of the loop).
    int renderBlock(int16_t* out);
    /// Goes back to the top of the song.
    void restart();

private:
    struct State;
    struct Event {
        int64_t frame;
        uint32_t index;
    };
    std::shared_ptr<const Song> song_;
    int rate_;
    int64_t length_;
    int64_t warmup_ = 0;
    double echoFrames_ = 0;
    bool warm_ = false;
    std::vector<Event> events_;
    std::unique_ptr<State> state_;
    /// The state at the top of the song, after the warm-up.
    std::unique_ptr<State> top_;
};

/// A chord: root pitch class (0 = C) and intervals above it.
struct Chord {
    int root = 0;
    std::vector<int> intervals;
};
/// Parses "Am", "F", "C7", "Bbmaj7", "F#m7", "Esus4", "Dadd9", "Bdim". Throws on bad text.
Chord parseChord(std::string_view text);
/// Parses a note name ("C4", "F#5", "Bb3") into its MIDI number. Throws on bad text.
int parseNote(std::string_view text);

/// Helpers for writing songs: patterns as text, one character or token per step.
class Composer {
public:
    explicit Composer(Song& song) : song_(song) {}

    /// Adds one note.
    void note(Instrument inst, double beat, double length, float pitch, float velocity,
              float pan = 0);
    /// Drum hits over `bars` bars from `bar`: one character per sixteenth, repeating.
    /// 'X' accent, 'x' normal, 'o' soft, anything else a rest.
    void drums(Instrument inst, int bar, int bars, std::string_view pattern, float velocity = 1);
    /// A melody from `bar`: space-separated tokens, each `stepBeats` long: a note name, "-" to
    /// hold the note before, "." for a rest; "|" is ignored (a bar line for the reader).
    void melody(Instrument inst, int bar, std::string_view tokens, double stepBeats,
                float velocity = 0.8f, int transpose = 0);
    /// A bass line over one chord per bar: tokens "R" root, "3" third, "5" fifth, "8" octave,
    /// "b7" flat seventh, "-" hold, "." rest; the pattern repeats every bar.
    void bass(int bar, const std::vector<std::string>& chords, std::string_view pattern,
              double stepBeats, float velocity = 0.85f);
    /// Chords over one chord per bar, voiced near `center`: the pattern is one character per
    /// step ('x' strike, '-' hold, anything else a rest) and repeats every bar.
    void chords(Instrument inst, int bar, const std::vector<std::string>& chords,
                std::string_view pattern, double stepBeats, int center, float velocity = 0.7f,
                float pan = 0);
    /// An arpeggio over one chord per bar: tokens are chord-tone indices from the lowest tone
    /// at or above `low` (indices past the chord go up an octave), or "." for a rest.
    void arpeggio(Instrument inst, int bar, const std::vector<std::string>& chords,
                  std::string_view tokens, double stepBeats, int low, float velocity = 0.6f);

private:
    double barBeat(int bar) const { return static_cast<double>(bar) * song_.beatsPerBar; }
    Song& song_;
};

} // namespace td::music
