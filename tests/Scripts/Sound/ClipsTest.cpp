/*
 * Checks the game's sounds as data: effects and music are made, measured for level, length and
 * loop seam, streamed, mixed and exported. The music tests mostly share Tracks, which renders each
 * song whole once and serves as the reference for the streamed version of the same name. Two
 * helpers do the measuring: levelOf gives peak and loudness, seamOf compares a clip's wrap with
 * its ordinary steps. The remaining tests cover note and pattern parsing, WAV export and the audio
 * steps of scenarios.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "Scripts/Sound/GameAudio.h"
#include "Scripts/Sound/MusicTracks.h"
#include "Scripts/Sound/SoundEffects.h"
#include "platform/audio/AudioTestUtil.h"
#include "platform/audio/ClipStream.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"

using namespace td;
using namespace td::test;

namespace {

// Peak is the largest absolute sample, and rmsDb is relative to a full scale of 1. The -200 stays
// in place for silence or an empty range, where the logarithm has no finite value.
struct Level {
    double peak = 0;
    double rmsDb = -200;
};

// Measures frames from `from` up to but not including `to`, with the samples of all channels
// pooled in one sum. `to` is cut to the clip's length, so the defaults cover the whole clip;
// `from` is used as given and must not be negative. A constant sample of 0.1 has a mean square of
// 0.01, which gives -20 dB.
Level levelOf(const AudioClip& c, int64_t from = 0, int64_t to = INT64_MAX) {
    Level l;
    double sum = 0;
    to = std::min(to, c.frames());
    int64_t n = 0;
    for (int64_t i = from; i < to; ++i)
        for (int ch = 0; ch < c.channels(); ++ch, ++n) {
            double s = c.sample(i, ch);
            l.peak = std::max(l.peak, std::fabs(s));
            sum += s * s;
        }
    if (n > 0 && sum > 0)
        l.rmsDb = 10 * std::log10(sum / static_cast<double>(n));
    return l;
}

/// How far the last frame is from the first, against how far neighbouring frames usually are:
/// a seamless loop's wrap looks like any other step in the clip.
struct Seam {
    double jump = 0;
    double medianStep = 0;
};

// Needs a clip of at least two frames, because the median is read from the list of steps between
// neighbours. The jump is that of the worst channel, so a click on one side only is still seen.
Seam seamOf(const AudioClip& c) {
    Seam s;
    std::vector<float> steps;
    steps.reserve(static_cast<size_t>(c.frames() * c.channels()));
    for (int64_t i = 1; i < c.frames(); ++i)
        for (int ch = 0; ch < c.channels(); ++ch)
            steps.push_back(std::fabs(c.sample(i, ch) - c.sample(i - 1, ch)));
    // Only the middle element has to be in its sorted place. A stereo minute at 48000 Hz has about
    // 5.76 million steps, which a full sort would order for nothing.
    std::nth_element(steps.begin(), steps.begin() + static_cast<ptrdiff_t>(steps.size() / 2),
                     steps.end());
    s.medianStep = steps[steps.size() / 2];
    for (int ch = 0; ch < c.channels(); ++ch)
        s.jump = std::max(
            s.jump, static_cast<double>(std::fabs(c.sample(0, ch) - c.sample(c.frames() - 1, ch))));
    return s;
}

/// Every music track rendered whole once for the whole suite (they take a moment each), next
/// to the audio service that streams them.
struct Tracks {
    Audio audio{[] {
        AudioOptions o = gameAudioOptions();
        o.advanceOnFrames = false;
        return o;
    }()};
    // Held by pointer, so the address a renderer thread writes through stays valid when the clip
    // is moved into the map.
    std::map<std::string, std::unique_ptr<AudioClip>> whole;
    // Starts one thread per song, each writing to its own clip, and joins them all before
    // returning, so tests read finished samples without a lock.
    Tracks() {
        const auto& songs = gameAudioCatalogue().songs;
        std::vector<std::thread> renderers;
        for (const auto& t : songs) {
            music::Song song = t.compose();
            // The length is taken from the song here, before the song is moved into the thread's
            // lambda.
            auto clip = std::make_unique<AudioClip>(std::string(t.name), 2, 48000,
                                                    music::songFrames(song, 48000));
            renderers.emplace_back(
                [song = std::move(song), c = clip.get()] { music::renderSong(song, *c, kGo); });
            whole.emplace(std::string(t.name), std::move(clip));
        }
        for (auto& r : renderers)
            r.join();
    }
    // Rendering happens on the first call, and later calls return the same object. A run that
    // selects only tests without Tracks never pays for it.
    static Tracks& get() {
        static Tracks t;
        return t;
    }
    static inline const std::atomic<bool> kGo{false};
};

// Asks a newly built Audio on each call, so the answer does not depend on the state of the shared
// one in Tracks.
bool isMusic(const std::string& n) {
    const auto m = Audio(gameAudioOptions()).musicTrackNames();
    return std::find(m.begin(), m.end(), n) != m.end();
}

} // namespace

TEST(Clips, EveryNamedClipExists) {
    const char* expected[] = {
        "coin",      "diamond",   "jump",         "hit",          "air_jump", "axe_swing",
        "death",     "explosion", "bow",          "barrel",       "swing",    "enemy_die",
        "blade_hum", "fan",       "trampoline",   "laser",        "wall",     "creak",
        "fog",       "bomb_tick", "button_hover", "button_click", "stick",    "music_menu",
        "music_run", "music_run2"};
    Audio audio(gameAudioOptions());
    for (const char* n : expected) {
        EXPECT_TRUE(audio.isBuiltinClip(n)) << n;
        EXPECT_TRUE(audio.hasClip(n)) << n;
    }
    // With each listed name found above, an equal count makes the list exact: a new built-in clip
    // has to be added here too.
    EXPECT_EQ(audio.builtinClipNames().size(), std::size(expected));
    EXPECT_EQ(audio.clip("kazoo"), nullptr);
    EXPECT_FALSE(audio.hasClip("kazoo"));
    EXPECT_EQ(synthesizeEffect("kazoo", 48000), nullptr);
}

TEST(Clips, EffectsAreAudibleCleanAndSensiblySized) {
    Audio audio(gameAudioOptions());
    for (std::string_view name : soundEffectNames()) {
        SCOPED_TRACE(name);
        const AudioClip* c = audio.clip(name);
        // Ends the whole test on a null clip, since the lines below dereference it; the effects
        // after it then go unchecked.
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->complete());
        EXPECT_EQ(c->sampleRate(), 48000);
        EXPECT_GE(c->length(), 0.05);
        EXPECT_LE(c->length(), 2.5);
        Level l = levelOf(*c);
        EXPECT_GT(l.peak, 0.25) << "loud enough to hear";
        EXPECT_LE(l.peak, 0.96) << "headroom left for overlaps";
        EXPECT_GT(l.rmsDb, -40.0) << "not a near-silent blip";
        // Loops are exempt because their end runs on into their start;
        // LoopingEffectsWrapWithoutAClick looks at that join instead.
        if (!c->loopable) {
            // One-offs start and end on silence, so they never click in or out.
            for (int ch = 0; ch < c->channels(); ++ch) {
                EXPECT_LT(std::fabs(c->sample(0, ch)), 0.05f);
                EXPECT_LT(std::fabs(c->sample(c->frames() - 1, ch)), 0.01f);
            }
        }
    }
    EXPECT_TRUE(audio.clip("fan")->loopable);
    EXPECT_TRUE(audio.clip("laser")->loopable);
    EXPECT_TRUE(audio.clip("fog")->loopable);
    EXPECT_TRUE(audio.clip("stick")->loopable);
    EXPECT_FALSE(audio.clip("coin")->loopable);
}

TEST(Clips, InterfaceSoundsAreShortAndSofterThanImpacts) {
    Audio audio(gameAudioOptions());
    EXPECT_LT(audio.clip("button_hover")->length(), 0.2);
    EXPECT_LT(audio.clip("button_click")->length(), 0.2);
    EXPECT_LT(levelOf(*audio.clip("button_hover")).peak, levelOf(*audio.clip("hit")).peak);
    EXPECT_GT(audio.clip("explosion")->length(), audio.clip("hit")->length())
        << "a boom outlasts a thud";
}

TEST(Clips, EffectsAreTheSameEveryTime) {
    auto a = synthesizeEffect("wall", 48000);
    auto b = synthesizeEffect("wall", 48000);
    ASSERT_EQ(a->frames(), b->frames());
    // Samples are interleaved, hence frames times channels. The match is exact, so noise drawn
    // from a generator seeded differently on each call would fail.
    EXPECT_TRUE(std::equal(a->data(), a->data() + a->frames() * a->channels(), b->data()));
}

TEST(Clips, LoopingEffectsWrapWithoutAClick) {
    Audio audio(gameAudioOptions());
    for (const char* name : {"fan", "laser", "fog", "stick"}) {
        SCOPED_TRACE(name);
        Seam s = seamOf(*audio.clip(name));
        // The wrap may be up to four ordinary steps: a median of 0.002 allows 0.0081. The small
        // constant keeps the bound above zero for a clip whose median step is 0.
        EXPECT_LE(s.jump, 4 * s.medianStep + 1e-4);
    }
}

TEST(Clips, EffectsPreloadInTheBackground) {
    AudioOptions o = gameAudioOptions();
    o.preloadEffects = true;
    Audio audio(o);
    // Asking while the preloader may be making the same clip waits for that one copy.
    for (std::string_view name : soundEffectNames())
        EXPECT_TRUE(audio.clip(name)->complete()) << name;
}

TEST(Music, TracksLastAMinuteAndAreStereoMusicLevels) {
    Tracks& t = Tracks::get();
    for (const std::string& name : Tracks::get().audio.musicTrackNames()) {
        SCOPED_TRACE(name);
        const AudioClip* c = t.whole.at(name).get();
        EXPECT_TRUE(isMusic(name));
        EXPECT_TRUE(t.audio.clip(name)->loopable);
        EXPECT_EQ(c->channels(), 2);
        EXPECT_GE(c->length(), 60.0);
        EXPECT_LE(c->length(), 120.0);
        Level l = levelOf(*c);
        EXPECT_LE(l.peak, 0.99);
        EXPECT_GT(l.rmsDb, -26.0);
        EXPECT_LT(l.rmsDb, -10.0);
        // No stretch of silence anywhere: every two seconds carry music.
        const int64_t window = int64_t{2} * c->sampleRate();
        // Windows do not overlap, and a rest shorter than two seconds at the end is not measured:
        // in a track of 61 s the last second is left out.
        for (int64_t f = 0; f + window <= c->frames(); f += window)
            EXPECT_GT(levelOf(*c, f, f + window).rmsDb, -40.0)
                << "at " << f / c->sampleRate() << " s";
    }
}

TEST(Music, TracksLoopWithoutAClick) {
    Tracks& t = Tracks::get();
    for (const std::string& name : Tracks::get().audio.musicTrackNames()) {
        SCOPED_TRACE(name);
        Seam s = seamOf(*t.whole.at(name));
        EXPECT_LE(s.jump, 4 * s.medianStep + 1e-4) << "median step " << s.medianStep;
    }
}

TEST(Music, StreamedTracksAreTheWholeTrackSampleForSample) {
    Tracks& t = Tracks::get();
    for (const std::string& name : t.audio.musicTrackNames()) {
        SCOPED_TRACE(name);
        const AudioClip* c = t.audio.clip(name);
        // The service renders tracks in the background, so the comparison waits until every frame
        // can be read.
        c->waitUntilComplete();
        ClipStream* stream = c->stream();
        ASSERT_NE(stream, nullptr) << "music is streamed, not kept whole";
        EXPECT_EQ(c->data(), nullptr);
        const AudioClip& ref = *t.whole.at(name);
        const int64_t len = ref.frames();
        ASSERT_EQ(c->frames(), len);
        // Reads as a voice makes them: on through the loop point and round again, then jumps
        // (a voice moved on unheard, a restart, a jump back to just before the seam).
        struct Read {
            int64_t from, count;
        };
        // The first read goes a quarter of the way into a second pass. The fourth has 300 frames
        // before the seam and 600 after it, and the last takes the final frame and then frame 0.
        const Read reads[] = {{0, len + len / 4}, {len / 2, 3000},      {10, 500},
                              {len - 300, 900},   {len / 2 + 5000, 64}, {len - 1, 2}};
        for (const Read& r : reads) {
            int64_t mismatches = 0;
            for (int64_t k = 0; k < r.count; ++k) {
                // Wraps as a looping voice does: reading from len - 300, k = 300 lands on frame 0.
                const int64_t f = (r.from + k) % len;
                // Passing true lets this read move the ring to the frame it wants, so even a far
                // jump must yield samples.
                const int16_t* s = stream->at(f, true);
                ASSERT_NE(s, nullptr) << "frame " << f;
                const int16_t* w = ref.data() + f * 2;
                // A frame counts once whether one or both channels differ. Counting gives a single
                // message per read where a check per frame could print millions.
                mismatches += s[0] != w[0] || s[1] != w[1];
            }
            EXPECT_EQ(mismatches, 0) << "reading " << r.count << " frames from " << r.from;
        }
        // A reader that does not move the ring on hears only what it holds.
        EXPECT_NE(stream->at(0, false), nullptr) << "just rendered";
        // The last read above ended on frame 0, so the ring is at the top of the track and no
        // longer near this frame.
        EXPECT_EQ(stream->at(len / 3, false), nullptr) << "far from the ring";
    }
}

// Two mixers receive the same calls, one with the streamed clip and one with the whole copy, and
// their output has to be equal to the last bit of each float. Any call made on one mixer must be
// repeated on the other, or their voices drift apart.
TEST(Music, AStreamedTrackMixesLikeTheWholeTrack) {
    Tracks& t = Tracks::get();
    const std::string name = "music_menu";
    const AudioClip* streamed = t.audio.clip(name);
    streamed->waitUntilComplete();
    const AudioClip* whole = t.whole.at(name).get();
    const auto len = static_cast<int>(whole->frames());
    AudioMixer a, b;
    PlayParams p;
    p.group = AudioGroup::Music;
    p.loop = true;
    p.gain = 0.8f;
    p.clip = streamed;
    VoiceHandle ha = a.play(p);
    p.clip = whole;
    VoiceHandle hb = b.play(p);
    // Pulling also moves both voices on by `frames`, so the order and sizes of these calls set the
    // positions used further down. The loudness check keeps two silent mixes from passing as
    // equal.
    auto same = [&](int frames, const char* what) {
        SCOPED_TRACE(what);
        std::vector<float> x = pull(a, frames), y = pull(b, frames);
        EXPECT_EQ(x, y);
        EXPECT_GT(*std::max_element(y.begin(), y.end()), 0.02f) << "music is heard";
    };
    same(4800, "from the top");
    a.setPitch(ha, 1.37f);
    b.setPitch(hb, 1.37f);
    // At pitch 1.37, 4800 output frames use up about 6576 frames of the track, which is why the
    // skip below has a term of 4800 * 1.37.
    same(4800, "resampled");
    a.setPitch(ha, 1.0f);
    b.setPitch(hb, 1.0f);
    // Moved on unheard (no device) to just before the loop point, then heard across it.
    const int skip = len - 4800 * 2 - static_cast<int>(4800 * 1.37) - 2000;
    a.advance(skip);
    b.advance(skip);
    same(6000, "across the loop point");

    // Started again 800 frames before the first voice wraps round: the newest voice owns the
    // stream and sounds like the track from its top. The older one hears only what the ring
    // holds: the rest of the first mixer block, which it had rendered itself, then nothing
    // until it wraps, then the frames the newest voice has just been through.
    p.clip = streamed;
    // The 800 frames follow from the calls so far: 4800 + 6576 + 6000 frames heard, plus a skip of
    // len - 18176, put the first voice at about len - 800.
    a.play(p);
    p.clip = whole;
    b.play(p);
    // Plays only the newest voice's part, from the whole copy, as the reference for the stretch
    // where the older voice is silent.
    AudioMixer fresh;
    fresh.play(p);
    std::vector<float> x = pull(a, 4800), both = pull(b, 4800), alone = pull(fresh, 4800);
    auto at = [](std::vector<float>& v, ptrdiff_t frame) { return v.begin() + frame * 2; };
    // The end iterator is exclusive, so this compares frames 256 to 798, past the first block in
    // which the older voice still sounds.
    EXPECT_TRUE(std::equal(at(x, 256), at(x, 799), at(alone, 256))) << "the new voice alone";
    EXPECT_TRUE(std::equal(at(x, 800), x.end(), at(both, 800))) << "both";
    EXPECT_TRUE(a.isPlaying(ha)) << "the older voice keeps time";
}

TEST(Music, TracksDifferInTempoAndKey) {
    music::Song menu = music::menuSong(), run = music::runSong(), run2 = music::run2Song();
    EXPECT_LT(menu.bpm, run.bpm) << "the menu is the calm one";
    EXPECT_LT(run.bpm, run2.bpm) << "the second run track is the upbeat one";
    // Each track's pitched notes mostly sit in its own key.
    auto inKey = [](const music::Song& s, std::initializer_list<int> scale) {
        int in = 0, pitched = 0;
        for (const music::Note& n : s.notes) {
            // Relies on the order of the enum: everything up to and including Crash counts as
            // unpitched. A drum added after Crash would be judged by its pitch and lower the
            // share.
            if (n.instrument <= music::Instrument::Crash)
                continue;
            ++pitched;
            // Note number modulo 12 gives the pitch class with C as 0, so A4, number 69, becomes
            // 9.
            int pc = static_cast<int>(std::lround(n.pitch)) % 12;
            in += std::find(scale.begin(), scale.end(), pc) != scale.end();
        }
        // A song without pitched notes gives 0.0 / 0, which is not a number and fails the
        // comparisons below.
        return static_cast<double>(in) / pitched;
    };
    EXPECT_GT(inKey(menu, {5, 7, 9, 10, 0, 2, 4}), 0.97);   // F major
    EXPECT_GT(inKey(run, {9, 11, 0, 2, 4, 5, 7, 8}), 0.97); // A minor (with its raised G#)
    EXPECT_GT(inKey(run2, {2, 4, 6, 7, 9, 11, 1}), 0.97);   // D major
}

TEST(Music, ATrackPlaysWhileItIsStillRendering) {
    // A service of its own, because the shared one in Tracks may have finished this track in an
    // earlier test.
    Audio audio{[] {
        AudioOptions o = gameAudioOptions();
        o.advanceOnFrames = false;
        return o;
    }()};
    const AudioClip* c = audio.clip("music_run2");
    ASSERT_NE(c, nullptr);
    EXPECT_GE(c->length(), 60.0) << "the full length is known at once";
    PlayParams p;
    p.clip = c;
    p.group = AudioGroup::Music;
    p.loop = true;
    VoiceHandle h = audio.mixer().play(p);
    // Pull the mix far faster than real time: the voice waits for the renderer instead of
    // running ahead into frames that do not exist yet.
    std::vector<float> out(size_t{2} * 480);
    double heard = 0;
    // Bounds the wait, so a renderer that delivers nothing fails the check on `heard` instead of
    // hanging the run.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (heard < 0.02 && std::chrono::steady_clock::now() < deadline) {
        // 480 frames are 10 ms at 48000 Hz and the pause below is 0.2 ms, so audio is asked for up
        // to about 50 times faster than it would play.
        audio.mixInto(out.data(), 480);
        for (float s : out)
            heard = std::max(heard, static_cast<double>(std::fabs(s)));
        // The position is in seconds, so it is turned into frames first: 0.01 s is frame 480. The
        // voice may reach the end of what is ready but not pass it.
        EXPECT_LE(static_cast<int64_t>(audio.mixer().position(h) * c->sampleRate()),
                  c->readyFrames());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_GT(heard, 0.02) << "the track starts sounding";
    EXPECT_TRUE(audio.mixer().isPlaying(h));
    EXPECT_LT(audio.mixer().position(h), 2.0) << "from its start, nothing skipped";
}

TEST(Music, ComposerTextErrorsAreCaught) {
    // Numbers count semitones with C4 as 60: A4 is 60 + 9, C#5 is 72 + 1 and Bb3 is 48 + 10.
    EXPECT_EQ(music::parseNote("A4"), 69);
    EXPECT_EQ(music::parseNote("C#5"), 73);
    EXPECT_EQ(music::parseNote("Bb3"), 58);
    EXPECT_THROW(music::parseNote("H4"), std::invalid_argument);
    EXPECT_THROW(music::parseNote("C"), std::invalid_argument);
    EXPECT_THROW(music::parseNote("Cx4"), std::invalid_argument);
    // Chord roots are pitch classes without an octave, so F# is 6, and the intervals are semitones
    // above the root.
    EXPECT_EQ(music::parseChord("F#m7").root, 6);
    EXPECT_EQ(music::parseChord("F#m7").intervals, (std::vector<int>{0, 3, 7, 10}));
    EXPECT_EQ(music::parseChord("Bbmaj7").intervals, (std::vector<int>{0, 4, 7, 11}));
    EXPECT_THROW(music::parseChord("Cblues"), std::invalid_argument);
}

TEST(Music, ComposerPatternsLandOnTheGrid) {
    music::Song s;
    s.bpm = 120;
    music::Composer c(s);
    // Sixteen characters fill a bar of four beats, a quarter beat each. Bars count from 0, so bar
    // 1 starts at beat 4, and the hits at characters 0, 4 and 8 fall on beats 4, 5 and 6. X, x and
    // o run from loud to soft.
    c.drums(music::Instrument::Kick, 1, 1, "X...x...o.......");
    ASSERT_EQ(s.notes.size(), 3u);
    EXPECT_EQ(s.notes[0].beat, 4.0);
    EXPECT_EQ(s.notes[1].beat, 5.0);
    EXPECT_EQ(s.notes[2].beat, 6.0);
    EXPECT_GT(s.notes[0].velocity, s.notes[1].velocity);
    EXPECT_GT(s.notes[1].velocity, s.notes[2].velocity);

    // The composer writes straight into this song, so the notes are cleared before each new
    // pattern.
    s.notes.clear();
    // Each step is half a beat and the bar line takes none. C5 fills steps 0 to 2, E5 is step 3 at
    // beat 1.5, the dot rests on step 4, and G5 is step 5 at beat 2.5.
    c.melody(music::Instrument::Lead, 0, "C5 - - E5 | . G5 -", 0.5);
    ASSERT_EQ(s.notes.size(), 3u);
    EXPECT_EQ(s.notes[0].length, 1.5) << "held for three steps";
    EXPECT_EQ(s.notes[1].beat, 1.5);
    EXPECT_EQ(s.notes[2].beat, 2.5) << "after the rest";
    EXPECT_EQ(s.notes[2].pitch, 79.0f);

    s.notes.clear();
    // R, 5 and 8 are the chord's root, fifth and octave: 33, 33 + 7 = 40 and 33 + 12 = 45. The
    // dash holds the root for a second beat.
    c.bass(0, {"Am"}, "R - 5 8", 1.0);
    ASSERT_EQ(s.notes.size(), 3u);
    EXPECT_EQ(s.notes[0].pitch, 33.0f) << "A1";
    EXPECT_EQ(s.notes[0].length, 2.0);
    EXPECT_EQ(s.notes[1].pitch, 40.0f);
    EXPECT_EQ(s.notes[2].pitch, 45.0f);
}

TEST(Export, WritesAPlayableWavFile) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("td-audio-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Audio audio(gameAudioOptions());
    std::string file = (dir / "coin.wav").string();
    EXPECT_EQ(audio.exportWav("coin", file), "");
    const AudioClip* c = audio.clip("coin");
    // A 44-byte header, then two bytes per frame, so the clip is written as 16-bit mono.
    EXPECT_EQ(fs::file_size(file), static_cast<uintmax_t>(44 + c->frames() * 2));
    std::ifstream in(file, std::ios::binary);
    char head[12];
    in.read(head, 12);
    EXPECT_EQ(std::string(head, 4), "RIFF");
    EXPECT_EQ(std::string(head + 8, 4), "WAVE");
    EXPECT_NE(audio.exportWav("kazoo", file), "");
    // The directory "missing" was never created, so the file cannot be opened and an error text
    // comes back.
    EXPECT_NE(audio.exportWav("coin", (dir / "missing" / "x.wav").string()), "");
    fs::remove_all(dir);
}

TEST(Export, ScenarioStepsReportSetAndRejectBadInput) {
    World w;
    w.log().setEchoToStderr(false);
    LogCapture log(w.log());
    Audio& audio = w.addService(std::make_unique<Audio>(gameAudioOptions()));
    std::string err;
    // The return value tells whether the step was an audio step at all, not whether it worked.
    // Failures are reported through err, which is why the bad steps below still return true.
    EXPECT_FALSE(audio.scenarioStep(w, Json{{"frames", 1}}, err)) << "not an audio step";

    EXPECT_TRUE(audio.scenarioStep(w, Json{{"audio", {{"level", "music"}, {"dB", -6}}}}, err));
    EXPECT_EQ(err, "");
    EXPECT_TRUE(audio.scenarioStep(w, Json{{"audio", "status"}}, err));
    EXPECT_EQ(err, "");
    EXPECT_TRUE(log.contains("audio: 0 playing (sound 0, music 0); sound 0.0 dB, music -6.0 dB"));

    const Json bad[] = {
        Json{{"audio", {{"level", "master"}, {"dB", 0}}}},
        Json{{"audio", {{"level", "music"}}}},
        Json{{"audio", {{"export", "coin"}}}},
        Json{{"audio", {{"export", "kazoo"}, {"file", "/tmp/x.wav"}}}},
        Json{{"audio", "loud"}},
    };
    for (const Json& step : bad) {
        SCOPED_TRACE(step.dump());
        // Cleared each time, so a message left by the previous step cannot satisfy the check.
        err.clear();
        EXPECT_TRUE(audio.scenarioStep(w, step, err));
        EXPECT_NE(err, "");
    }
}
