// The game's three tracks, written out as chords, patterns and melodies.
#include "Scripts/Sound/MusicTracks.h"

namespace td::music {

namespace {

using I = Instrument;
using Bars = std::vector<std::string>;

Channel& mix(Song& s, Instrument i) {
    return s.mix[static_cast<int>(i)];
}

} // namespace

// "Campfire": the main menu. F major, 96 beats a minute, lightly swung; electric piano, marimba
// and bells over brushed percussion. Intro, A, B, A again, 70 seconds.
Song menuSong() {
    Song s;
    s.name = "music_menu";
    s.bpm = 96;
    s.bars = 28;
    s.swing = 0.18;
    s.reverbRoom = 0.72f;
    s.reverbReturn = 2.4f;
    s.delayBeats = 0.75;
    s.delayFeedback = 0.3f;
    s.delayReturn = 0.45f;
    s.masterGain = 0.68f;
    mix(s, I::Kick) = {0.62f, 0, 0.05f, 0, 0};
    mix(s, I::Rim) = {0.34f, -0.15f, 0.2f, 0, 0};
    mix(s, I::Shaker) = {0.2f, 0.35f, 0.1f, 0, 0};
    mix(s, I::HatClosed) = {0.13f, -0.3f, 0.1f, 0, 0};
    mix(s, I::Crash) = {0.12f, 0.2f, 0.3f, 0, 0};
    mix(s, I::Bass) = {0.5f, 0, 0, 0, 0};
    mix(s, I::EPiano) = {0.2f, -0.12f, 0.3f, 0.06f, 0};
    mix(s, I::Pad) = {0.09f, 0, 0.55f, 0, 0};
    mix(s, I::Marimba) = {0.36f, 0.12f, 0.25f, 0.22f, 0};
    mix(s, I::Bell) = {0.2f, -0.25f, 0.4f, 0.3f, 0};

    Composer c(s);
    const Bars intro = {"Fmaj7", "Dm7", "Bbmaj7", "C"};
    const Bars a = {"F", "Dm", "Bb", "C", "F", "Dm", "Gm7", "C7"};
    const Bars b = {"Bb", "C", "Am7", "Dm7", "Gm7", "C", "Bbmaj7", "C7"};

    // Intro: pad and piano, the marimba turning over the chords, percussion creeping in.
    c.chords(I::Pad, 0, intro, "x", 4, 60, 0.7f);
    c.chords(I::EPiano, 0, intro, "x-------", 0.5, 62, 0.55f);
    c.arpeggio(I::Marimba, 0, intro, "0 . 2 . 1 3 . 2", 0.5, 65, 0.5f);
    c.drums(I::Shaker, 0, 4, "x.o.x.o.x.o.x.o.", 0.8f);
    c.drums(I::Rim, 2, 2, "....x.......x...", 0.8f);
    c.drums(I::Kick, 3, 1, "X.........X.....", 0.8f);
    c.bass(0, {"Fmaj7", "Dm7"}, "R - - - - - - -", 0.5, 0.6f);
    c.bass(2, {"Bbmaj7", "C"}, "R - - - - - 5 -", 0.5, 0.7f);

    // A, then B, then A with a new ending.
    for (int start : {4, 20}) {
        c.chords(I::EPiano, start, a, "x--x--x-", 0.5, 62, 0.6f);
        c.bass(start, a, "R - - R 5 - R -", 0.5);
        c.drums(I::Kick, start, 8, "X......x..X.....");
        c.drums(I::Rim, start, 8, "....x.......x..o");
        c.drums(I::Shaker, start, 8, "x.o.x.o.x.o.x.o.");
        c.drums(I::Crash, start, 1, "X");
    }
    c.drums(I::HatClosed, 20, 8, "..x...x...x...x.");
    c.melody(
        I::Marimba, 4,
        "F5 - - E5 F5 - C5 - | D5 - - - A4 - - - | Bb4 - C5 D5 F5 - D5 - | E5 - - - C5 - - . | "
        "F5 - - E5 F5 - A5 - | G5 - F5 - D5 - - - | Bb5 - A5 - G5 - F5 - | E5 - - - G5 - - .",
        0.5, 0.8f);
    c.melody(
        I::Marimba, 20,
        "F5 - - E5 F5 - C5 - | D5 - - - A4 - - - | Bb4 - C5 D5 F5 - D5 - | E5 - - - C5 - - . | "
        "A5 - - G5 A5 - C6 - | Bb5 - A5 - F5 - D5 - | D5 - E5 - F5 - G5 - | E5 - - - C5 - - .",
        0.5, 0.8f);
    c.melody(I::Bell, 24,
             "A6 - - G6 A6 - C7 - | Bb6 - A6 - F6 - D6 - | D6 - E6 - F6 - G6 - | E6 - - - C6 - - .",
             0.5, 0.45f);

    // B: the bells take the tune, the pad opens, the hats join.
    c.chords(I::Pad, 12, b, "x", 4, 60, 0.6f);
    c.chords(I::EPiano, 12, b, "x---x---", 0.5, 62, 0.5f);
    c.bass(12, b, "R - - - 5 - 8 -", 0.5);
    c.drums(I::Kick, 12, 8, "X.......X.......");
    c.drums(I::Rim, 12, 8, "....x.......x...");
    c.drums(I::Shaker, 12, 8, "xoxoxoxoxoxoxoxo", 0.7f);
    c.drums(I::HatClosed, 12, 8, "..x...x...x...x.");
    c.drums(I::Crash, 12, 1, "x");
    c.melody(
        I::Bell, 12,
        "D6 - - C6 Bb5 - F5 - | G5 - - - E5 - C5 - | C6 - - A5 G5 - E5 - | F5 - - - D5 - . . | "
        "D6 - - C6 Bb5 - G5 - | C6 - - Bb5 G5 - E5 - | F5 - - - A5 - - - | G5 - - - E5 - G5 -",
        0.5, 0.85f);
    c.arpeggio(I::Marimba, 12, b, "0 . 1 . 2 . 1 .", 0.5, 60, 0.35f);
    return s;
}

// "Trap Run": the run. A minor, 128 beats a minute, four on the floor; plucked chords that
// pump with the kick, an octave bass and a square lead. Intro, A, B, breakdown, A, turnaround
// back into the intro, 67.5 seconds.
Song runSong() {
    Song s;
    s.name = "music_run";
    s.bpm = 128;
    s.bars = 36;
    s.reverbRoom = 0.6f;
    s.reverbReturn = 2.0f;
    s.delayBeats = 0.75;
    s.delayFeedback = 0.32f;
    s.delayReturn = 0.4f;
    s.masterGain = 0.6f;
    mix(s, I::Kick) = {0.85f, 0, 0, 0, 0};
    mix(s, I::Snare) = {0.42f, 0.05f, 0.15f, 0, 0};
    mix(s, I::Clap) = {0.3f, -0.05f, 0.2f, 0, 0};
    mix(s, I::HatClosed) = {0.18f, 0.25f, 0.05f, 0, 0};
    mix(s, I::HatOpen) = {0.12f, -0.25f, 0.1f, 0, 0};
    mix(s, I::Crash) = {0.16f, 0.15f, 0.25f, 0, 0};
    mix(s, I::Bass) = {0.48f, 0, 0, 0, 0.45f};
    mix(s, I::Pluck) = {0.2f, 0.1f, 0.2f, 0.25f, 0.6f};
    mix(s, I::Pad) = {0.1f, 0, 0.45f, 0, 0.55f};
    mix(s, I::Lead) = {0.2f, -0.08f, 0.2f, 0.22f, 0.1f};

    Composer c(s);
    const Bars intro = {"Am", "F", "C", "G"};
    const Bars a = {"Am", "F", "C", "G", "Am", "F", "C", "E"};
    const Bars b = {"F", "G", "Em", "Am", "F", "G", "E", "E7"};
    const Bars brk = {"Dm", "Am", "F", "G"};
    const Bars outro = {"Am", "F", "G", "E"};
    const char* arp = "0 1 2 3 4 3 2 1 0 1 2 3 4 3 2 1";
    const char* floor = "X...X...X...X...";
    const char* backbeat = "....X.......X...";

    // Intro: the arpeggio and the pad alone, hats, then kick and bass; a snare roll into A.
    c.chords(I::Pad, 0, intro, "x", 4, 62, 0.7f);
    c.arpeggio(I::Pluck, 0, intro, arp, 0.25, 57, 0.55f);
    c.drums(I::HatClosed, 0, 4, "x.X.x.X.x.X.x.X.", 0.8f);
    c.drums(I::Kick, 2, 2, floor);
    c.bass(0, {"Am", "F"}, "R - - - - - - -", 0.5, 0.7f);
    c.bass(2, {"C", "G"}, "R . R . R . R .", 0.5, 0.75f);
    c.drums(I::Snare, 3, 1, "....x...oooxxxXX");

    // A twice (the second time after the breakdown), B between.
    for (int start : {4, 24}) {
        c.drums(I::Kick, start, 8, floor);
        c.drums(I::Snare, start, 8, backbeat);
        c.drums(I::HatClosed, start, 8, "x.X.x.X.x.X.x.X.");
        c.drums(I::Crash, start, 1, "X");
        c.bass(start, a, "R 8 R 8 R 8 R 8", 0.5);
        c.chords(I::Pluck, start, a, "..x...x...x...x.", 0.25, 64, 0.6f);
        c.chords(I::Pad, start, a, "x", 4, 62, 0.4f);
    }
    c.drums(I::Clap, 24, 8, backbeat);
    c.arpeggio(I::Pluck, 24, a, arp, 0.25, 69, 0.3f);
    c.melody(
        I::Lead, 4,
        "E5 - E5 D5 E5 - A5 - | G5 - F5 - E5 - C5 - | D5 - E5 - G5 - E5 - | D5 - - - B4 - - - | "
        "E5 - E5 D5 E5 - A5 - | C6 - B5 - A5 - F5 - | G5 - E5 - G5 - C6 - | B5 - - G#5 - - E5 -",
        0.5, 0.8f);
    c.melody(
        I::Lead, 24,
        "E5 - E5 D5 E5 - A5 - | G5 - F5 - E5 - C5 - | D5 - E5 - G5 - E5 - | D5 - - - B4 - - - | "
        "A5 - G5 - E5 - A5 - | C6 - B5 - A5 - F5 - | G5 - E5 - G5 - C6 - | B5 - - - G#5 - - -",
        0.5, 0.85f);

    // B: claps, open hats and a higher tune; the bass turns syncopated.
    c.drums(I::Kick, 12, 8, floor);
    c.drums(I::Snare, 12, 8, backbeat);
    c.drums(I::Clap, 12, 8, backbeat);
    c.drums(I::HatClosed, 12, 8, "xo.oxo.oxo.oxo.o");
    c.drums(I::HatOpen, 12, 8, "..x...x...x...x.");
    c.drums(I::Crash, 12, 1, "X");
    c.bass(12, b, "R - - R - - 5 -", 0.5);
    c.chords(I::Pluck, 12, b, "x..x..x...x..x..", 0.25, 64, 0.6f);
    c.chords(I::Pad, 12, b, "x", 4, 62, 0.5f);
    c.melody(
        I::Lead, 12,
        "A5 - - - C6 - A5 - | B5 - - - D6 - B5 - | G5 - - - B5 - G5 E5 | A5 - - - - - E5 - | "
        "F5 - A5 - C6 - A5 - | G5 - B5 - D6 - B5 - | G#5 - - - B5 - - - | D6 - - C6 B5 - G#5 -",
        0.5, 0.85f);

    // Breakdown: no kick; the pad, the arpeggio and a few long lead notes; a roll back in.
    c.chords(I::Pad, 20, brk, "x", 4, 62, 0.8f);
    c.arpeggio(I::Pluck, 20, brk, arp, 0.25, 57, 0.5f);
    c.bass(20, brk, "R - - - - - - -", 0.5, 0.7f);
    c.drums(I::HatClosed, 20, 4, "..x...x...x...x.", 0.7f);
    c.drums(I::Snare, 23, 1, "o.o.o.o.oooxxxXX");
    c.melody(I::Lead, 20,
             "F5 - - - - - - - | E5 - - - - - - - | A5 - - - - - - - | G5 - - - B5 - D6 -", 0.5,
             0.7f);

    // Turnaround: the groove thins and lands on E, which falls back into the intro's A minor.
    c.drums(I::Kick, 32, 4, floor);
    c.drums(I::HatClosed, 32, 4, "x.X.x.X.x.X.x.X.");
    c.drums(I::Snare, 32, 3, backbeat);
    c.drums(I::Snare, 35, 1, "....X...x.x.xxXX");
    c.drums(I::Crash, 32, 1, "x");
    c.bass(32, outro, "R 8 R 8 R 8 R 8", 0.5);
    c.chords(I::Pluck, 32, outro, "..x...x...x...x.", 0.25, 64, 0.55f);
    c.chords(I::Pad, 32, outro, "x", 4, 62, 0.5f);
    c.melody(I::Lead, 32,
             "E5 - - - - - - - | C5 - - - - - - - | D5 - - - - - - - | B4 - - - G#4 - - -", 0.5,
             0.6f);
    return s;
}

// "Sunny Sprint": the upbeat run. D major, 140 beats a minute; a chip arpeggio that never
// stops, a bouncing octave bass, a square lead and a bell tune in the bridge. Intro, A, B,
// bridge, A, outro, 68.6 seconds.
Song run2Song() {
    Song s;
    s.name = "music_run2";
    s.bpm = 140;
    s.bars = 40;
    s.reverbRoom = 0.55f;
    s.reverbReturn = 1.8f;
    s.delayBeats = 0.5;
    s.delayFeedback = 0.28f;
    s.delayReturn = 0.35f;
    s.masterGain = 0.65f;
    mix(s, I::Kick) = {0.8f, 0, 0, 0, 0};
    mix(s, I::Snare) = {0.4f, 0.05f, 0.15f, 0, 0};
    mix(s, I::Clap) = {0.28f, -0.1f, 0.2f, 0, 0};
    mix(s, I::HatClosed) = {0.15f, 0.3f, 0.05f, 0, 0};
    mix(s, I::Shaker) = {0.15f, -0.35f, 0.05f, 0, 0};
    mix(s, I::Crash) = {0.15f, -0.1f, 0.25f, 0, 0};
    mix(s, I::Bass) = {0.45f, 0, 0, 0, 0.3f};
    mix(s, I::Arp) = {0.1f, 0.25f, 0.1f, 0.2f, 0.35f};
    mix(s, I::Pluck) = {0.17f, -0.2f, 0.15f, 0.1f, 0.5f};
    mix(s, I::Pad) = {0.09f, 0, 0.45f, 0, 0.4f};
    mix(s, I::Lead) = {0.19f, -0.05f, 0.15f, 0.2f, 0};
    mix(s, I::Bell) = {0.24f, 0.15f, 0.35f, 0.25f, 0};

    Composer c(s);
    const Bars intro = {"D", "G", "D", "A"};
    const Bars a = {"D", "Bm", "G", "A", "D", "Bm", "G", "A"};
    const Bars b = {"G", "A", "F#m", "Bm", "G", "A", "Em", "A7"};
    const Bars bridge = {"Bm", "G", "D", "A", "Bm", "G", "Em", "A"};
    const Bars outro = {"G", "A", "D", "A"};
    const char* arp = "0 2 1 3 2 4 3 5 0 2 1 3 2 4 3 5";
    const char* floor = "X...X...X...X...";
    const char* backbeat = "....X.......X...";

    // The arpeggio runs through the whole track.
    c.arpeggio(I::Arp, 0, intro, arp, 0.25, 62, 0.6f);
    c.arpeggio(I::Arp, 4, a, arp, 0.25, 62, 0.6f);
    c.arpeggio(I::Arp, 12, b, arp, 0.25, 62, 0.6f);
    c.arpeggio(I::Arp, 20, bridge, arp, 0.25, 62, 0.7f);
    c.arpeggio(I::Arp, 28, a, arp, 0.25, 62, 0.6f);
    c.arpeggio(I::Arp, 36, outro, arp, 0.25, 62, 0.6f);

    // Intro: arpeggio and pad, hats, then the kick and bass; a roll into A.
    c.chords(I::Pad, 0, intro, "x", 4, 62, 0.7f);
    c.drums(I::HatClosed, 0, 4, "x.x.x.x.x.x.x.x.", 0.8f);
    c.drums(I::Kick, 2, 2, floor);
    c.bass(0, {"D", "G"}, "R - - - - - - -", 0.5, 0.7f);
    c.bass(2, {"D", "A"}, "R . R . R . R .", 0.5, 0.75f);
    c.drums(I::Snare, 3, 1, "........ooxxxXXX");

    for (int start : {4, 28}) {
        c.drums(I::Kick, start, 8, floor);
        c.drums(I::Snare, start, 8, backbeat);
        c.drums(I::HatClosed, start, 8, "xoxoxoxoxoxoxoxo");
        c.drums(I::Crash, start, 1, "X");
        c.bass(start, a, "R 8 R 8 R 8 R 8", 0.5);
    }
    c.drums(I::Clap, 28, 8, backbeat);
    c.chords(I::Pluck, 28, a, "..x...x...x...x.", 0.25, 66, 0.55f);
    c.melody(
        I::Lead, 4,
        "A5 - F#5 - A5 B5 A5 F#5 | D5 - F#5 - B5 - A5 - | G5 - B5 - D6 - B5 G5 | A5 - - - C#6 - E6 "
        "- | "
        "F#6 - E6 D6 A5 - F#5 - | B5 - A5 - F#5 - D5 - | E5 - G5 - B5 - D6 - | C#6 - - - A5 - E5 -",
        0.5, 0.8f);
    c.melody(
        I::Lead, 28,
        "A5 - F#5 - A5 B5 A5 F#5 | D5 - F#5 - B5 - A5 - | G5 - B5 - D6 - B5 G5 | A5 - - - C#6 - E6 "
        "- | "
        "F#6 - E6 D6 A5 - F#5 - | B5 - A5 - F#5 - D5 - | E5 - G5 - B5 - E6 - | C#6 - - - E6 - A5 -",
        0.5, 0.85f);

    // B: claps and offbeat stabs, the lead climbs.
    c.drums(I::Kick, 12, 8, floor);
    c.drums(I::Snare, 12, 8, backbeat);
    c.drums(I::Clap, 12, 8, backbeat);
    c.drums(I::HatClosed, 12, 8, "xoxoxoxoxoxoxoxo");
    c.drums(I::Crash, 12, 1, "X");
    c.bass(12, b, "R . R 8 R . 5 8", 0.5);
    c.chords(I::Pluck, 12, b, "..x...x...x...x.", 0.25, 66, 0.6f);
    c.melody(
        I::Lead, 12,
        "B5 - - A5 B5 - D6 - | C#6 - - B5 C#6 - E6 - | A5 - - - F#5 - A5 - | B5 - - - D6 - - - | "
        "D6 - B5 - G5 - B5 - | E6 - C#6 - A5 - C#6 - | G5 - - - B5 - E6 - | E6 - D6 - C#6 - G5 -",
        0.5, 0.85f);

    // Bridge: the bells sing, a shaker and a skipping kick, the pad under it all.
    c.drums(I::Kick, 20, 8, "X.....X.X...X...");
    c.drums(I::Clap, 20, 8, backbeat);
    c.drums(I::Shaker, 20, 8, "x.o.x.o.x.o.x.o.");
    c.drums(I::Crash, 20, 1, "x");
    c.bass(20, bridge, "R 8 R 8 R 8 R 8", 0.5, 0.75f);
    c.chords(I::Pad, 20, bridge, "x", 4, 62, 0.6f);
    c.chords(I::Pluck, 20, bridge, "..x...x...x...x.", 0.25, 66, 0.45f);
    c.melody(I::Bell, 20,
             "D6 - B5 F#5 | G5 - B5 D6 | F#6 - E6 D6 | C#6 - - - | B5 - D6 F#6 | G6 - F#6 D6 | E6 "
             "- B5 G5 | "
             "A5 - C#6 E6",
             1.0, 0.8f);

    // Outro: long notes over the groove, landing on A, which leads back into the intro's D.
    c.drums(I::Kick, 36, 4, floor);
    c.drums(I::Snare, 36, 3, backbeat);
    c.drums(I::Snare, 39, 1, "....X...ooxxxXXX");
    c.drums(I::HatClosed, 36, 4, "x.x.x.x.x.x.x.x.");
    c.drums(I::Crash, 36, 1, "X");
    c.bass(36, outro, "R 8 R 8 R 8 R 8", 0.5);
    c.chords(I::Pad, 36, outro, "x", 4, 62, 0.5f);
    c.melody(I::Lead, 36,
             "B5 - - - D6 - - - | C#6 - - - E6 - - - | F#6 - - - - - - - | E6 - - - C#6 - A5 -",
             0.5, 0.75f);
    return s;
}

} // namespace td::music
