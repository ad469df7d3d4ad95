/*
 * Checks the AudioSource component: playing and stopping, one-shots, activation, loading from
 * scene text, and fall-off with distance. SourceTest puts an Audio service into a World, and its
 * tests let time pass with seconds(), whose frames move the voices on. Tests that measure loudness
 * use manualAudio() and read samples with pull(), since there the mix moves only when it is
 * pulled. Their clips hold one constant value, so a sample is that value times the gain, summed
 * over the voices.
 */
#include <gtest/gtest.h>

#include "AudioTestUtil.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/Module.h"
#include "platform/core/Reflect.h"
#include "support/Headless.h"

using namespace td;
using namespace td::test;

namespace {

/// A world whose audio follows its frames, with a few short test clips.
struct SourceTest : ::testing::Test {
    World world;
    // Owned by the world; the pointer is good for as long as the fixture lives.
    Audio* audio = nullptr;
    SourceTest() {
        world.log().setEchoToStderr(false);
        // The name given here is the one scene text uses in "type".
        world.types().add<AudioSource>("AudioSource");
        audio = &world.addService(std::make_unique<Audio>());
        audio->addClip(constantClip("half", 0.2f, 0.5));  // half a second
        audio->addClip(constantClip("tenth", 0.1f, 0.1)); // a tenth of a second
    }
    // Each call makes a new entity, so a test can hold several sources by reference at once. The
    // fields are set directly, before anything plays. The unknown-clip test looks for the entity
    // name Speaker in the log.
    AudioSource& source(const char* clip, bool loop = false) {
        auto& s = world.createEntity("Speaker").addComponent<AudioSource>();
        s.clip = clip;
        s.loop = loop;
        return s;
    }
    // Runs the world in frames of 1/60 s. Checks on time() therefore allow 0.02 s, a little more
    // than one frame (0.0167 s).
    void seconds(double s) { world.advance(s, 1.0 / 60.0); }
};

} // namespace

TEST_F(SourceTest, ANonLoopingSourceStopsAtTheClipsEnd) {
    AudioSource& s = source("half");
    EXPECT_FALSE(s.isPlaying());
    s.play();
    EXPECT_TRUE(s.isPlaying()) << "at once, before any mixing";
    seconds(0.4);
    EXPECT_TRUE(s.isPlaying());
    EXPECT_NEAR(s.time(), 0.4f, 0.02f);
    // 0.4 s + 0.2 s = 0.6 s, past the clip's 0.5 s. The service's count is checked too, because a
    // source can let go of a voice that still sounds.
    seconds(0.2);
    EXPECT_FALSE(s.isPlaying());
    EXPECT_EQ(audio->playingCount(), 0);
}

TEST_F(SourceTest, ALoopingSourceKeepsPlayingPastTheEnd) {
    AudioSource& s = source("half", true);
    s.play();
    seconds(1.7);
    EXPECT_TRUE(s.isPlaying());
    EXPECT_NEAR(s.time(), 0.2f, 0.02f) << "1.7 s into a 0.5 s loop";
    // The voice is 0.2 s into its round here, so 0.4 s more takes it over the end at 0.5 s. The
    // change has to reach the voice already playing, not just the next play().
    s.setLoop(false);
    seconds(0.4);
    EXPECT_FALSE(s.isPlaying());
}

TEST_F(SourceTest, PlayRestartsFromTheStart) {
    AudioSource& s = source("half");
    s.play();
    seconds(0.3);
    s.play();
    EXPECT_EQ(audio->playingCount(), 1) << "the old voice is replaced, not doubled";
    seconds(0.1);
    EXPECT_NEAR(s.time(), 0.1f, 0.02f);
    // 0.1 s + 0.35 s = 0.45 s since the restart, inside the 0.5 s clip, but 0.75 s since the first
    // play(), when the first voice would long be over.
    seconds(0.35);
    EXPECT_TRUE(s.isPlaying()) << "a restarted 0.5 s clip runs 0.5 s from the restart";
}

TEST_F(SourceTest, OneShotsOverlapAndCountAsPlaying) {
    AudioSource& s = source("tenth");
    // Without a name a one-shot uses the source's own clip. With a name it plays that clip and
    // leaves the source's own unchanged; the second argument scales the volume.
    s.playOneShot();
    s.playOneShot("half", 0.5f);
    s.playOneShot("half");
    EXPECT_EQ(audio->playingCount(), 3);
    EXPECT_TRUE(s.isPlaying());
    seconds(0.2);
    EXPECT_EQ(audio->playingCount(), 2) << "the short one ended, the others go on";
    EXPECT_TRUE(s.isPlaying());
    s.play();
    EXPECT_EQ(audio->playingCount(), 3) << "play does not cut the one-shots";
    s.stop();
    EXPECT_FALSE(s.isPlaying());
    EXPECT_EQ(audio->playingCount(), 0) << "stop ends the one-shots too";
}

TEST_F(SourceTest, OneShotsPlayAtTheSourceVolumeTimesTheirScale) {
    // A separate world and service, because the fixture's mix moves with the frames and this test
    // has to read samples.
    auto manual = manualAudio();
    World w;
    w.types().add<AudioSource>("AudioSource");
    Audio& a = w.addService(std::move(manual));
    a.addClip(constantClip("dc", 0.2f, 1.0));
    auto& s = w.createEntity("S").addComponent<AudioSource>();
    s.volume = 0.5f;
    s.playOneShot("dc");
    // Volume 0.5 gives the first shot a gain of 0.5 and this one 0.5 * 2 = 1, so the sum is 0.1 +
    // 0.2 = 0.3. Index 10 is the left sample of frame 5.
    s.playOneShot("dc", 2.0f);
    auto out = pull(a.mixer(), 64);
    EXPECT_NEAR(out[10], 0.2f * 0.5f + 0.2f * 1.0f, 2 * kStoredStep);
    // No frame runs before the next pull, so the new volume has to reach the mixer from the call
    // itself. Each shot keeps its own scale: 0.2 * 1 + 0.2 * 2 = 0.6. The 4800 frames (0.1 s) in
    // between let the gain settle.
    s.setVolume(1.0f);
    pull(a.mixer(), 4800);
    EXPECT_NEAR(pull(a.mixer(), 64)[10], 0.2f + 0.4f, 1e-4f)
        << "volume changes reach playing one-shots";
}

TEST_F(SourceTest, OutputChoosesTheGroup) {
    AudioSource& fx = source("half");
    AudioSource& tune = source("half");
    tune.output = AudioGroup::Music;
    fx.play();
    tune.play();
    EXPECT_EQ(audio->mixer().playingCount(AudioGroup::Sound), 1);
    EXPECT_EQ(audio->mixer().playingCount(AudioGroup::Music), 1);
}

TEST_F(SourceTest, DeactivatingStopsLoopsAndLetsOneOffsRingOut) {
    AudioSource& hum = source("half", true);
    AudioSource& chime = source("half");
    hum.play();
    chime.play();
    // The two sources differ only in loop. A loop would ring for ever once its source let go, so
    // it is stopped; a one-off ends by itself and may finish.
    hum.entity().setActive(false);
    chime.entity().setActive(false);
    EXPECT_FALSE(hum.isPlaying());
    EXPECT_FALSE(chime.isPlaying()) << "the source has let go of it";
    EXPECT_EQ(audio->playingCount(), 1) << "the chime still rings";
    seconds(0.6);
    EXPECT_EQ(audio->playingCount(), 0);
}

TEST_F(SourceTest, AnInactiveOrDisabledSourcePlaysNothing) {
    AudioSource& s = source("half", true);
    s.entity().setActive(false);
    s.play();
    s.playOneShot();
    // The count is what proves it: isPlaying() is also false for a source that has merely let go
    // of a sounding voice.
    EXPECT_EQ(audio->playingCount(), 0) << "a loop started here would never be stopped";
    s.entity().setActive(true);
    s.setEnabled(false);
    s.play();
    EXPECT_EQ(audio->playingCount(), 0);
    s.setEnabled(true);
    s.play();
    EXPECT_TRUE(s.isPlaying());
    s.setEnabled(false);
    EXPECT_FALSE(s.isPlaying()) << "disabling stops the loop";
    EXPECT_EQ(audio->playingCount(), 0);
}

TEST_F(SourceTest, PlayOnAwakePlaysAtEveryActivation) {
    Entity& e = world.createEntity("Fan");
    // Inactive while the component is added and its fields are set, so the first activation
    // already finds the clip and playOnAwake in place.
    e.setActive(false);
    auto& s = e.addComponent<AudioSource>();
    s.clip = "tenth";
    s.playOnAwake = true;
    e.setActive(true);
    EXPECT_TRUE(s.isPlaying());
    seconds(0.2);
    EXPECT_FALSE(s.isPlaying());
    e.setActive(false);
    e.setActive(true);
    EXPECT_TRUE(s.isPlaying());
}

TEST_F(SourceTest, SetClipStopsTheOldClipAndPlayUsesTheNewOne) {
    AudioSource& s = source("half");
    s.play();
    s.setClip("tenth");
    EXPECT_FALSE(s.isPlaying());
    s.play();
    // 0.15 s lies between the two lengths: the 0.1 s clip is over by then, while the old 0.5 s one
    // would still be playing.
    seconds(0.15);
    EXPECT_FALSE(s.isPlaying()) << "the tenth-second clip has ended";
}

TEST_F(SourceTest, AnUnknownClipIsLoggedOnceAndPlaysNothing) {
    LogCapture log(world.log());
    AudioSource& s = source("");
    s.play();
    EXPECT_TRUE(log.lines().empty()) << "no clip set is not an error";
    s.setClip("no_such_clip");
    s.play();
    s.play();
    s.playOneShot();
    EXPECT_FALSE(s.isPlaying());
    // Two play() calls and a one-shot with the same unknown name leave one line between them, so a
    // source triggered every frame does not flood the log.
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("no audio clip named 'no_such_clip'"));
    EXPECT_TRUE(log.contains("Speaker"));
}

TEST_F(SourceTest, WithoutAnAudioServiceSourcesAreSilentNoOps) {
    // Has no Audio service; the fixture's belongs to another world and plays no part here.
    World bare;
    bare.types().add<AudioSource>("AudioSource");
    auto& s = bare.createEntity("S").addComponent<AudioSource>();
    s.clip = "coin";
    s.play();
    s.playOneShot();
    s.setVolume(0.3f);
    EXPECT_FALSE(s.isPlaying());
    EXPECT_EQ(s.time(), 0.0f);
    s.stop();
}

TEST_F(SourceTest, PausingTheGameDoesNotPauseTheSound) {
    AudioSource& s = source("half");
    s.play();
    world.setTimeScale(0);
    // With the time scale at 0 the world's frames still carry the full 0.6 s of real time to the
    // voices, enough to end the 0.5 s clip.
    seconds(0.6);
    EXPECT_FALSE(s.isPlaying()) << "sound runs on real time";
}

TEST_F(SourceTest, OperationsAreCallableByName) {
    AudioSource& s = source("tenth");
    // The names for callMethod are capitalised, unlike the C++ methods they reach.
    EXPECT_EQ(callMethod(s, "Play", {}), "");
    EXPECT_TRUE(s.isPlaying());
    EXPECT_EQ(callMethod(s, "Stop", {}), "");
    EXPECT_FALSE(s.isPlaying());
    EXPECT_EQ(callMethod(s, "PlayClip", std::string("half")), "");
    EXPECT_EQ(audio->playingCount(), 1);
    EXPECT_EQ(callMethod(s, "SetVolume", 0.25f), "");
    // The call changes the field as well, so a later play() starts from the new volume.
    EXPECT_EQ(s.volume, 0.25f);
    EXPECT_EQ(callMethod(s, "SetClip", std::string("half")), "");
    EXPECT_EQ(s.clip.name, "half");
}

// ---------------------------------------------------------------- scene data

namespace {

/// A component with a mixer field, as the game's volume settings have.
struct Levels : Component {
    // Scene text gives a name and loading turns it into a reference. It tests false when the world
    // has no audio service.
    MixerRef masterMixer;
    std::vector<AudioClipRef> tracks;
    // The strings are the keys scene text must use; a field left out here could not be set from a
    // scene.
    static void reflect(TypeBuilder<Levels>& t) {
        t.field("masterMixer", &Levels::masterMixer).field("tracks", &Levels::tracks);
    }
};

} // namespace

TEST_F(SourceTest, ScenesSetEveryFieldAndPlayOnAwakeStartsAtLoad) {
    world.types().add<Levels>("Levels");
    ASSERT_TRUE(world.loadSceneFromText(R"({"entities": [
        {"name": "Music", "components": [{"type": "AudioSource", "clip": "half", "volume": 0.5,
            "pitch": 1.5, "loop": true, "playOnAwake": true, "output": "music", "pan": -0.5}]},
        {"name": "Settings", "components": [{"type": "Levels", "masterMixer": "Master",
            "tracks": ["half", "tenth"]}]}
    ]})",
                                        "S"))
        << world.lastLoadError();
    auto* s = world.find("Music")->getComponent<AudioSource>();
    EXPECT_EQ(s->clip.name, "half");
    EXPECT_EQ(s->volume, 0.5f);
    EXPECT_EQ(s->pitch, 1.5f);
    EXPECT_TRUE(s->loop);
    EXPECT_EQ(s->output, AudioGroup::Music);
    EXPECT_EQ(s->pan, -0.5f);
    // No frame has run since the load, so playOnAwake takes effect during loading itself.
    EXPECT_TRUE(s->isPlaying());
    EXPECT_EQ(audio->mixer().playingCount(AudioGroup::Music), 1);

    auto* levels = world.find("Settings")->getComponent<Levels>();
    ASSERT_TRUE(levels->masterMixer);
    EXPECT_EQ(levels->masterMixer.get(), &audio->mixer());
    // A level set through the reference is read back through the service: both act on the same
    // mixer, not on a copy.
    EXPECT_TRUE(levels->masterMixer.setFloat("music", -15));
    float v = 0;
    EXPECT_TRUE(audio->getFloat("music", v));
    EXPECT_EQ(v, -15.0f);
    EXPECT_EQ(levels->tracks.size(), 2u);

    // isPlaying is reflected for reading only: its value can be written out as Json, while a scene
    // that tries to set it fails to load, as the next test checks.
    const FieldInfo* playing = s->typeInfo().field("isPlaying");
    ASSERT_NE(playing, nullptr);
    EXPECT_EQ(playing->write(*s), Json(true)) << "readable for the scenario player";
}

TEST_F(SourceTest, BadAudioFieldsAreLoadErrorsNamingTheProblem) {
    world.types().add<Levels>("Levels");
    // One component's JSON and a piece of text the load error must contain. The piece is matched
    // anywhere in the message, so the wording around it may change.
    struct Case {
        const char* components;
        const char* expect;
    };
    const Case cases[] = {
        {R"({"type": "AudioSource", "clip": "kazoo"})", "unknown audio clip 'kazoo'"},
        {R"({"type": "AudioSource", "clip": 3})", "audio clip name"},
        {R"({"type": "AudioSource", "output": "loud"})", "sound, music"},
        {R"({"type": "AudioSource", "isPlaying": true})", "read-only"},
        {R"({"type": "Levels", "masterMixer": "Other"})", "unknown audio mixer 'Other'"},
        {R"({"type": "Levels", "tracks": ["half", "music_disco"]})", "music_disco"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.components);
        // Wraps the component in a scene with a single entity. Its name, Thing, has to turn up in
        // the error too, so that whoever edits the scene can find the place.
        std::string scene = std::string(R"({"entities": [{"name": "Thing", "components": [)") +
                            c.components + "]}]}";
        EXPECT_FALSE(world.loadSceneFromText(scene, "Bad", -1, "bad.json"));
        EXPECT_NE(world.lastLoadError().find(c.expect), std::string::npos) << world.lastLoadError();
        EXPECT_NE(world.lastLoadError().find("Thing"), std::string::npos) << world.lastLoadError();
    }
}

TEST(AudioFields, WithoutAnAudioServiceAnyClipNameLoadsAndTheMixerIsNull) {
    World w;
    w.log().setEchoToStderr(false);
    w.types().add<AudioSource>("AudioSource");
    w.types().add<Levels>("Levels");
    ASSERT_TRUE(w.loadSceneFromText(R"({"entities": [{"name": "A", "components": [
        {"type": "AudioSource", "clip": "coin"}, {"type": "Levels", "masterMixer": "Master"}]}]})",
                                    "S"))
        << w.lastLoadError();
    EXPECT_FALSE(w.find("A")->getComponent<Levels>()->masterMixer);
    // A null reference may still be used: setFloat reports false, as it does for an unknown level
    // name.
    EXPECT_FALSE(w.find("A")->getComponent<Levels>()->masterMixer.setFloat("sound", 0));
    // No service, no catalogue: the names cannot be checked, and nothing plays anyway.
    EXPECT_TRUE(w.loadSceneFromText(R"({"entities": [{"name": "A", "components": [
        {"type": "AudioSource", "clip": "half"}]}]})",
                                    "S2"));
}

// Sources with a fall-off distance grow quieter away from the listener (the main camera), so a
// trap's hum far down the track is not as loud as the one beside the runner.
TEST(AudioFalloff, LoudnessFollowsTheDistanceToTheListener) {
    World w;
    w.log().setEchoToStderr(false);
    w.types().add<AudioSource>("AudioSource");
    w.types().add<AudioListener>("AudioListener");
    Audio& a = w.addService(manualAudio());
    a.addClip(constantClip("dc", 0.2f, 1.0));
    // Index 10 is the left sample of frame 5. Both clips loop, so the many pulls never run out of
    // sound.
    auto level = [&] {
        pull(a.mixer(), 4800); // past any gain ramp
        return pull(a.mixer(), 64)[10];
    };

    Entity& ear = w.createEntity("Ear");
    // The ear keeps its starting position while the sources move along z, so a source's z is its
    // distance.
    ear.addComponent<AudioListener>();
    auto& hum = w.createEntity("Hum").addComponent<AudioSource>();
    hum.clip = "dc";
    hum.loop = true;
    hum.minDistance = 6;
    hum.maxDistance = 45;
    auto& flat = w.createEntity("Flat").addComponent<AudioSource>();
    flat.clip = "dc";
    flat.loop = true;
    flat.volume = 0.5f;

    // Gain is 1 up to minDistance, 0 from maxDistance on, and in between ((max - d) / (max - min))
    // squared. At 25.5 that is (19.5 / 39)^2 = 0.25, so the sum is 0.1 from flat plus 0.2 * 0.25 =
    // 0.15. The cases at 6, 44 and 45 pin the edges, and 1e9 a distance far beyond them.
    struct Case {
        float distance, gain;
    } cases[] = {{0, 1}, {6, 1}, {25.5f, 0.25f}, {44, 1.0f / (39 * 39)}, {45, 0}, {1e9f, 0}};
    hum.play();
    flat.play();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        hum.entity().transform().setPosition({0, 0, c.distance});
        flat.entity().transform().setPosition({0, 0, c.distance});
        // One frame passes between the move and the measurement. It does not move the voices,
        // which this service leaves to pull().
        w.advance(1.0 / 60, 1.0 / 60);
        EXPECT_NEAR(level(), 0.2f * 0.5f + 0.2f * c.gain, 3 * kStoredStep)
            << "the source without a fall-off keeps its loudness";
    }

    // A one-shot fired far away starts quiet, with no loud first moment.
    hum.stop();
    flat.stop();
    pull(a.mixer(), 4800); // past the stopped voices' fade
    hum.entity().transform().setPosition({0, 0, 100});
    // No frame runs between the move and the shot, so the distance has to be taken as the shot
    // starts. Index 2 is the left sample of frame 1, early enough to catch a gain that starts high
    // and glides down.
    hum.playOneShot();
    EXPECT_NEAR(pull(a.mixer(), 64)[2], 0.0f, kStoredStep);

    // Without a listener nothing falls off.
    hum.stop();
    // hum still stands at 100, beyond its maxDistance of 45, so it would be silent if a listener
    // were left.
    w.destroy(ear);
    hum.play();
    w.advance(1.0 / 60, 1.0 / 60);
    EXPECT_NEAR(level(), 0.2f, 3 * kStoredStep);
}

TEST(AudioFalloff, WhereNobodyHearsVoicesEndAsEverButNothingFallsOff) {
    {
        World w;
        audio::install(w, testsupport::headlessOptions(), {});
        EXPECT_FALSE(w.service<Audio>()->heard());
        EXPECT_FALSE(w.hearsSound()) << "no sound card: the world hears nothing";
    }
    // One world with an ear, a looping hum and a one-shot source, built in two kinds that differ
    // only in who moves the mix. The pointers refer to objects that w owns.
    struct Ears {
        World w;
        Audio* a = nullptr;
        AudioSource* hum = nullptr;
        AudioSource* shot = nullptr;
        explicit Ears(bool pulled) {
            w.log().setEchoToStderr(false);
            w.types().add<AudioSource>("AudioSource");
            w.types().add<AudioListener>("AudioListener");
            AudioOptions o;
            // Decides which kind it is: with the frames moving the voices heard() is false, with
            // the test pulling them it is true.
            o.advanceOnFrames = !pulled;
            a = &w.addService(std::make_unique<Audio>(o));
            a->addClip(constantClip("dc", 0.2f, 1.0));
            a->addClip(constantClip("blip", 0.2f, 0.3));
            w.createEntity("Ear").addComponent<AudioListener>();
            for (AudioSource** s : {&hum, &shot}) {
                *s = &w.createEntity("Source").addComponent<AudioSource>();
                (*s)->maxDistance = 45;
            }
            hum->clip = "dc";
            hum->loop = true;
            shot->clip = "blip";
        }
        // 1/64 s at 48000 Hz is exactly 750 samples. Both kinds therefore move by the same whole
        // number of samples each frame, and the times below can be compared for equality without a
        // tolerance.
        void frame() {
            w.frame(1.0 / 64);
            if (a->heard())
                pull(a->mixer(), 750);
        }
    };
    Ears heard(true), deaf(false);
    ASSERT_TRUE(heard.a->heard());
    ASSERT_FALSE(deaf.a->heard());
    for (Ears* e : {&heard, &deaf}) {
        e->hum->play();
        e->shot->playOneShot();
    }
    // The 0.3 s blip is 14400 samples, or 19.2 frames, so it ends in the twentieth of these 40.
    // hum ends up at 78, past its maxDistance of 45; shot gets only to 39.
    for (int i = 0; i < 40; ++i) {
        for (Ears* e : {&heard, &deaf}) {
            // Walking away: the heard source fades with the distance.
            e->hum->entity().transform().setPosition({0, 0, static_cast<float>(i) * 2});
            e->shot->entity().transform().setPosition({0, 0, static_cast<float>(i)});
            e->frame();
        }
        // Compared after every frame, so that a single frame's difference in when the one-shot
        // ends would show.
        ASSERT_EQ(deaf.shot->isPlaying(), heard.shot->isPlaying()) << i;
        ASSERT_EQ(deaf.hum->time(), heard.hum->time()) << i;
    }
    EXPECT_FALSE(heard.shot->isPlaying()) << "the one-shot ended, at the same frame in both";
    // The one-shot is over in both worlds, so just the hum is left in these samples.
    EXPECT_NEAR(pull(heard.a->mixer(), 64)[10], 0.0f, kStoredStep) << "out of earshot";
    EXPECT_NEAR(pull(deaf.a->mixer(), 64)[10], 0.2f, kStoredStep)
        << "where nobody hears, the fall-off is left out";
}
