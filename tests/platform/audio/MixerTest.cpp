/*
 * Checks the mixer without a world or a device: levels, groups, loops, fades, limiting, a full
 * pool and clips still being rendered. Voices start through the fixture's play(), and each pull()
 * mixes the next frames and moves the voices by that much. Constant clips show gain in the
 * samples, ramp clips show position. A stopped voice is gone for the game at once but fades out in
 * the samples, so tests pull past the fade before they look for silence.
 */
#include <gtest/gtest.h>

#include "AudioTestUtil.h"

using namespace td;
using namespace td::test;

namespace {

struct MixerTest : ::testing::Test {
    std::unique_ptr<Audio> audio = manualAudio();
    // Refers into audio, so it has to stay declared after it.
    AudioMixer& mixer = audio->mixer();

    // Hands the clip to the service and returns the service's pointer to it, which play() needs.
    // The name is copied first because c is empty after the move.
    const AudioClip* add(std::unique_ptr<AudioClip> c) {
        std::string name = c->name();
        EXPECT_TRUE(audio->addClip(std::move(c)));
        return audio->clip(name);
    }
    VoiceHandle play(const AudioClip* c, AudioGroup g = AudioGroup::Sound, bool loop = false,
                     float gain = 1) {
        PlayParams p;
        p.clip = c;
        p.group = g;
        p.loop = loop;
        p.gain = gain;
        return mixer.play(p);
    }
};

} // namespace

TEST_F(MixerTest, DecibelLevelsScaleTheGroupGain) {
    const AudioClip* dc = add(constantClip("dc", 0.25f, 1.0));
    play(dc, AudioGroup::Sound, true);
    struct Case {
        float dB;
        float gain;
    };
    // The gain is 10^(dB / 20): -20 dB gives 0.1 and 6 dB gives 1.9953, so the 0.25 clip comes out
    // at 0.4988. From -80 dB down it is exactly 0 and no longer follows the formula.
    const Case cases[] = {{0, 1.0f},    {-6, 0.5012f}, {-20, 0.1f},
                          {6, 1.9953f}, {-80, 0.0f},   {-120, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dB);
        ASSERT_TRUE(mixer.setFloat("sound", c.dB));
        pull(mixer, 4800); // the level glides over a few milliseconds
        auto out = pull(mixer, 480);
        for (float s : out)
            ASSERT_NEAR(s, 0.25f * c.gain, 1e-4f);
    }
}

TEST_F(MixerTest, LevelsAreReadBackClampedAndOnlyTheTwoNamesExist) {
    // Starts at 1, so that reading 0 shows getFloat really wrote to it.
    float v = 1;
    EXPECT_TRUE(mixer.getFloat("music", v));
    EXPECT_EQ(v, 0.0f) << "unity until set";
    EXPECT_TRUE(audio->setFloat("music", -15));
    EXPECT_TRUE(audio->getFloat("music", v));
    EXPECT_EQ(v, -15.0f);
    // Below the floor of the scale: the level is stored as kSilentDb, not as given. A wrong name
    // is refused with false, and case counts, so "Sound" is not "sound".
    EXPECT_TRUE(mixer.setFloat("sound", -200));
    EXPECT_TRUE(mixer.getFloat("sound", v));
    EXPECT_EQ(v, AudioMixer::kSilentDb);
    EXPECT_FALSE(mixer.setFloat("master", 0));
    EXPECT_FALSE(mixer.getFloat("Sound", v));
    EXPECT_EQ(AudioMixer::decibelsToGain(-80), 0.0f);
    EXPECT_FLOAT_EQ(AudioMixer::decibelsToGain(0), 1.0f);
}

TEST_F(MixerTest, GroupsRouteSeparately) {
    const AudioClip* fx = add(constantClip("fx", 0.2f, 1.0));
    const AudioClip* tune = add(constantClip("tune", 0.3f, 1.0));
    play(fx, AudioGroup::Sound, true);
    play(tune, AudioGroup::Music, true);
    EXPECT_EQ(mixer.playingCount(AudioGroup::Sound), 1);
    EXPECT_EQ(mixer.playingCount(AudioGroup::Music), 1);

    // Sets both levels, pulls 4800 frames so that they stop gliding, then samples the left side.
    // With both at 0 dB that is 0.2 + 0.3 = 0.5.
    auto settle = [&](float soundDb, float musicDb) {
        mixer.setFloat("sound", soundDb);
        mixer.setFloat("music", musicDb);
        pull(mixer, 4800);
        return pull(mixer, 64)[10];
    };
    EXPECT_NEAR(settle(0, 0), 0.5f, 1e-4f);
    EXPECT_NEAR(settle(-80, 0), 0.3f, 1e-4f) << "only the music is left";
    EXPECT_NEAR(settle(0, -80), 0.2f, 1e-4f) << "only the effects are left";
    EXPECT_NEAR(settle(-6, -80), 0.2f * 0.5012f, 1e-4f);
}

TEST_F(MixerTest, OneShotsOverlapAtFullVolume) {
    const AudioClip* dc = add(constantClip("dc", 0.25f, 0.5));
    play(dc);
    play(dc);
    play(dc);
    EXPECT_EQ(mixer.playingCount(), 3);
    auto out = pull(mixer, 256);
    // 3 * 0.25 = 0.75: voices are added, not averaged, and the sum is still below the point where
    // the limiter begins to act.
    EXPECT_NEAR(out[100], 0.75f, 2 * kStoredStep) << "each plays at its own full level";
}

TEST_F(MixerTest, RestartingPlaysFromTheStartWhileTheOldVoiceFadesOut) {
    const AudioClip* ramp = add(rampClip("ramp", 48000));
    VoiceHandle first = play(ramp);
    pull(mixer, 2000);
    EXPECT_NEAR(mixer.position(first), 2000.0 / 48000, 1e-6);
    // At frame 2000 the old voice's sample is 2000 * 1e-4 = 0.2, while the new one starts from 0.
    // The first mixed sample therefore belongs to the old voice and must stay above 0.18.
    mixer.stop(first);
    EXPECT_FALSE(mixer.isPlaying(first)) << "stopped at once for the game";
    VoiceHandle second = play(ramp);
    auto out = pull(mixer, 1000);
    // After the old voice's short fade only the restarted ramp is heard, from sample 0.
    for (size_t i = 400; i < 1000; ++i)
        ASSERT_NEAR(out[i * 2], static_cast<float>(i) * 1e-4f, kStoredStep) << i;
    EXPECT_GT(out[0], static_cast<float>(2000) * 1e-4f * 0.9f)
        << "the old voice fades instead of cutting";
    EXPECT_TRUE(mixer.isPlaying(second));
    // The fading voice is not counted, although its slot may still have been sounding.
    EXPECT_EQ(mixer.playingCount(), 1);
}

TEST_F(MixerTest, LoopsWrapAndOneOffsEnd) {
    const AudioClip* ramp = add(rampClip("ramp", 1000));
    VoiceHandle looped = play(ramp, AudioGroup::Sound, true);
    VoiceHandle once = play(add(rampClip("once", 1000)));
    auto out = pull(mixer, 2500);
    EXPECT_TRUE(mixer.isPlaying(looped));
    EXPECT_FALSE(mixer.isPlaying(once));
    // Frame 1500 is frame 500 of the second round of the loop; the one-off is silent by then.
    EXPECT_NEAR(leftAt(out, 1500), 500 * 1e-4f, kStoredStep);
    // Frame 1999 is the last of the second round and 2000 the first of the third: no frame is
    // skipped or repeated at the wrap.
    EXPECT_NEAR(leftAt(out, 1999), 999 * 1e-4f, kStoredStep);
    EXPECT_NEAR(leftAt(out, 2000), 0.0f, kStoredStep);
    EXPECT_EQ(mixer.playingCount(), 1);

    // After 2500 frames the voice is 500 into its third round, so 1000 more take it past the end.
    mixer.setLoop(looped, false);
    pull(mixer, 1000);
    EXPECT_FALSE(mixer.isPlaying(looped)) << "a loop switched off ends at the clip's end";
}

TEST_F(MixerTest, StopSilencesAfterAShortFade) {
    const AudioClip* dc = add(constantClip("dc", 0.5f, 2.0));
    VoiceHandle h = play(dc, AudioGroup::Sound, true);
    pull(mixer, 100);
    mixer.stop(h);
    EXPECT_FALSE(mixer.isPlaying(h));
    EXPECT_EQ(mixer.playingCount(), 0);
    auto out = pull(mixer, 1000);
    EXPECT_LT(out[0], 0.5f);
    EXPECT_GT(out[0], 0.4f) << "fades rather than cuts";
    // Compared with exactly 0: the fade has to be finished within 400 frames, about 8 ms, and
    // leave nothing behind.
    EXPECT_EQ(peakOf(out, 400), 0.0f);
    mixer.stop(h); // stale handles are harmless
    mixer.setGain(h, 1);
}

TEST_F(MixerTest, StopAllSilencesEverything) {
    const AudioClip* dc = add(constantClip("dc", 0.3f, 2.0));
    VoiceHandle a = play(dc, AudioGroup::Sound, true);
    VoiceHandle b = play(dc, AudioGroup::Music, true);
    mixer.stopAll();
    EXPECT_FALSE(mixer.isPlaying(a));
    EXPECT_FALSE(mixer.isPlaying(b));
    // Pulls past the fades, which both groups go through here as after a single stop().
    pull(mixer, 1000);
    EXPECT_EQ(peakOf(pull(mixer, 100)), 0.0f);
}

TEST_F(MixerTest, GainAndPitchChangeAPlayingVoice) {
    // The small step keeps the whole ramp below 0.48, clear of the limiter, however far the
    // doubled speed carries the voice.
    const AudioClip* ramp = add(rampClip("ramp", 48000, 1e-5f));
    VoiceHandle h = play(ramp);
    mixer.setPitch(h, 2.0f);
    pull(mixer, 1000);
    // Position counts time within the clip, not time played: 1000 mixed frames at pitch 2 are 2000
    // clip frames.
    EXPECT_NEAR(mixer.position(h), 2000.0 / 48000, 1e-6) << "double speed";
    mixer.setGain(h, 0.5f);
    pull(mixer, 4800);
    auto out = pull(mixer, 10);
    // 2000 frames from the first pull and 2 * 4800 from the second make 11600; times 1e-5 and the
    // gain of 0.5 that is 0.058.
    float expected = static_cast<float>(2000 + 2 * 4800) * 1e-5f * 0.5f;
    EXPECT_NEAR(out[0], expected, 1e-4f);
}

TEST_F(MixerTest, StereoClipsKeepTheirSidesAndPanMovesMono) {
    std::vector<float> lr;
    for (int i = 0; i < 4800; ++i) {
        lr.push_back(0.1f);
        lr.push_back(0.4f);
    }
    const AudioClip* st = add(std::make_unique<AudioClip>("st", 2, 48000, std::move(lr)));
    play(st);
    auto out = pull(mixer, 100);
    // Index 20 is the left and 21 the right sample of frame 10.
    EXPECT_NEAR(out[20], 0.1f, kStoredStep);
    EXPECT_NEAR(out[21], 0.4f, kStoredStep);
    // Runs the 4800-frame stereo clip out, so that it does not add to the samples below.
    pull(mixer, 4800);

    PlayParams p;
    p.clip = add(constantClip("dc", 0.5f, 1.0));
    p.pan = -1;
    play(p.clip); // centred: both sides at full level
    mixer.play(p);
    out = pull(mixer, 100);
    // The left sum is 0.5 + 0.5 = 1.0. Up to 0.9 the limiter passes sound unchanged; above that it
    // adds 0.1 * tanh((x - 0.9) / 0.1), here 0.976 in all. The right side, at 0.5, is untouched.
    EXPECT_NEAR(out[20], 1.0f * 0.9f + 0.1f * std::tanh(1.0f), 1e-3f)
        << "left: both voices (soft-limited)";
    EXPECT_NEAR(out[21], 0.5f, kStoredStep) << "right: only the centred one";
}

TEST_F(MixerTest, LoudMixesAreLimitedBelowFullScale) {
    const AudioClip* dc = add(constantClip("dc", 0.6f, 1.0));
    for (int i = 0; i < 8; ++i)
        play(dc);
    auto out = pull(mixer, 512);
    EXPECT_LE(peakOf(out), 1.0f) << "4.8 in, at most full scale out";
    // Guards the other side: the limiter must hold the peaks down, not turn the whole mix quiet.
    EXPECT_GT(peakOf(out), 0.95f);
}

TEST_F(MixerTest, AFullPoolGivesWayOldestEffectFirstNeverTheMusic) {
    // Three slots, filled by the tune and the first two effects, so that the third effect needs
    // one that is taken.
    auto small = manualAudio(3);
    AudioMixer& m = small->mixer();
    small->addClip(constantClip("dc", 0.1f, 1.0));
    PlayParams p;
    p.clip = small->clip("dc");
    p.group = AudioGroup::Music;
    p.loop = true;
    // Started before the effects, so by age alone it would be the one to go.
    VoiceHandle tune = m.play(p);
    p.group = AudioGroup::Sound;
    p.loop = false;
    VoiceHandle first = m.play(p);
    VoiceHandle second = m.play(p);
    VoiceHandle third = m.play(p);
    EXPECT_TRUE(m.isPlaying(tune));
    EXPECT_FALSE(m.isPlaying(first)) << "the oldest effect made room";
    EXPECT_TRUE(m.isPlaying(second));
    EXPECT_TRUE(m.isPlaying(third));
    EXPECT_EQ(m.playingCount(), 3);
    auto out = pull(m, 64);
    // 3 * 0.1 = 0.3: the voice that made room no longer sounds by frame 5.
    EXPECT_NEAR(out[10], 0.3f, 3 * kStoredStep) << "three voices sound";
}

TEST_F(MixerTest, AClipStillRenderingIsWaitedForNotSkipped) {
    // The int64_t length picks the constructor for a clip whose samples are filled in later with
    // set().
    auto clip = std::make_unique<AudioClip>("stream", 1, 48000, int64_t{4000});
    // Kept to go on publishing after the service has taken the clip over; valid while the service
    // holds it.
    AudioClip* raw = clip.get();
    for (int i = 0; i < 4000; ++i)
        raw->set(i, 0, static_cast<float>(i) * 1e-4f);
    // Frames up to this number may be played. It is a total, not an addition: the later
    // publish(4000) makes the whole clip available.
    raw->publish(1000);
    const AudioClip* c = add(std::move(clip));
    VoiceHandle h = play(c);
    auto out = pull(mixer, 1500);
    EXPECT_NEAR(leftAt(out, 998), 0.0998f, kStoredStep);
    EXPECT_EQ(leftAt(out, 1200), 0.0f) << "silent while waiting";
    EXPECT_TRUE(mixer.isPlaying(h));
    raw->publish(4000);
    out = pull(mixer, 100);
    // 0.0999 is frame 999, where the voice ran out of published frames; the 500 or so silent
    // frames did not move it. The tolerance is two frames of the ramp.
    EXPECT_NEAR(out[0], 0.0999f, 2e-4f) << "carries on where it stopped";
    EXPECT_NEAR(leftAt(out, 50), 0.1049f, 2e-4f);
}

TEST_F(MixerTest, AdvanceWithoutOutputEndsAndLoopsLikeMixing) {
    const AudioClip* c = add(rampClip("ramp", 4800));
    VoiceHandle once = play(c);
    VoiceHandle looped = play(c, AudioGroup::Sound, true);
    mixer.advance(4000);
    EXPECT_TRUE(mixer.isPlaying(once));
    EXPECT_NEAR(mixer.position(once), 4000.0 / 48000, 1e-6);
    // 5000 frames in all: the one-off ends at 4800 and the loop wraps to 5000 - 4800 = 200.
    mixer.advance(1000);
    EXPECT_FALSE(mixer.isPlaying(once));
    EXPECT_TRUE(mixer.isPlaying(looped));
    EXPECT_NEAR(mixer.position(looped), 200.0 / 48000, 1e-6);

    // A clip still rendering does not hold up a mix that nobody hears.
    auto stream = std::make_unique<AudioClip>("stream", 1, 48000, int64_t{4800});
    const AudioClip* s = add(std::move(stream));
    VoiceHandle h = play(s);
    // Nothing of this clip has been published, yet it runs to its end at 4800 frames; pull() would
    // have waited.
    mixer.advance(5000);
    EXPECT_FALSE(mixer.isPlaying(h));
}

TEST_F(MixerTest, EmptyOrMissingClipsPlayNothing) {
    EXPECT_FALSE(play(nullptr).valid());
    const AudioClip* empty =
        add(std::make_unique<AudioClip>("empty", 1, 48000, std::vector<float>{}));
    // The service accepts an empty clip, but playing it gives an invalid handle and takes no
    // voice, just like a null clip.
    EXPECT_FALSE(play(empty).valid());
    EXPECT_EQ(mixer.playingCount(), 0);
    EXPECT_EQ(peakOf(pull(mixer, 64)), 0.0f);
}

TEST(AudioClipTest, StoresSixteenBitSamplesOfTheSameLength) {
    // Odd sample count: the stray sample of a stereo clip is dropped, the length stays exact.
    AudioClip c("c", 2, 48000, std::vector<float>{0.25f, -0.5f, 1.7f, -3.0f, 0.1f});
    EXPECT_EQ(c.frames(), 2);
    // Half a step is the most that rounding to the nearest stored value can be off.
    EXPECT_NEAR(c.sample(0, 0), 0.25f, kStoredStep / 2);
    EXPECT_NEAR(c.sample(0, 1), -0.5f, kStoredStep / 2);
    EXPECT_EQ(c.sample(1, 0), 1.0f) << "beyond full scale clips";
    EXPECT_EQ(c.sample(1, 1), -1.0f);
    EXPECT_EQ(c.sample(2, 0), 0.0f) << "past the end is silence";
    EXPECT_EQ(AudioClip::toStored(0.0f), 0);
}

TEST(MixerPositions, MovingVoicesOnKeepsAFullPoolInStepWithMixingIt) {
    // More voices than one word of slots, some of them stolen, looped, stopped, at three speeds.
    std::unique_ptr<Audio> mixed = manualAudio(80), moved = manualAudio(80);
    // Lengths that no end or wrap lands on a chunk's last frame: there mixing reports the
    // clip's end and moving on its start, the same moment.
    const size_t lengths[] = {20011, 40009, 60013};
    // The clip changes with each start and the pitch after every three, so nine starts in a row
    // cover every pairing. Start 4, for example, plays c1 at pitch 2.
    const float pitches[] = {1.0f, 2.0f, 0.5f};
    for (Audio* a : {mixed.get(), moved.get()})
        for (size_t i = 0; i < 3; ++i)
            ASSERT_TRUE(a->addClip(rampClip("c" + std::to_string(i), lengths[i])));
    std::vector<VoiceHandle> inMixed, inMoved;
    int starts = 0;
    for (int chunk = 0; chunk < 40; ++chunk) {
        // Three starts in each of the first 32 chunks make 96 voices in a pool of 80. The last
        // eight chunks start none and let the voices run on.
        for (int k = 0; k < 3 && chunk < 32; ++k, ++starts) {
            PlayParams p;
            p.clip = mixed->clip("c" + std::to_string(starts % 3));
            p.pitch = pitches[(starts / 3) % 3];
            p.loop = starts % 7 == 0;
            inMixed.push_back(mixed->mixer().play(p));
            // Only the clip pointer changes, since each service owns its own copy of the clips.
            p.clip = moved->clip("c" + std::to_string(starts % 3));
            inMoved.push_back(moved->mixer().play(p));
        }
        // Every fifth voice is stopped two chunks after it started.
        for (size_t i = 0; i < inMixed.size(); ++i)
            if (i % 5 == 0 && i / 3 + 2 == static_cast<size_t>(chunk)) {
                // i / 3 is the chunk in which voice i started: voice 10 started in chunk 3 and is
                // stopped in chunk 5. Both mixers get the stop at the same point, before the chunk
                // is run.
                mixed->mixer().stop(inMixed[i]);
                moved->mixer().stop(inMoved[i]);
            }
        pull(mixed->mixer(), 800);
        moved->mixer().advance(800);
        SCOPED_TRACE(chunk);
        ASSERT_EQ(moved->mixer().playingCount(), mixed->mixer().playingCount());
        for (size_t i = 0; i < inMixed.size(); ++i) {
            // Equal slots mean that both also freed and reused them alike, fading voices included.
            ASSERT_EQ(inMoved[i].slot, inMixed[i].slot) << i;
            ASSERT_EQ(moved->mixer().isPlaying(inMoved[i]), mixed->mixer().isPlaying(inMixed[i]))
                << i;
            ASSERT_EQ(moved->mixer().position(inMoved[i]), mixed->mixer().position(inMixed[i]))
                << i;
        }
    }
    EXPECT_GT(mixed->mixer().playingCount(), 0) << "the loops play on";
    uint32_t highest = 0;
    for (VoiceHandle h : inMixed)
        highest = std::max(highest, h.slot);
    // Slots count from 0, so slot 64 is the first one outside a 64-bit word.
    EXPECT_GE(highest, 64u) << "slots past the first word were used";
}
