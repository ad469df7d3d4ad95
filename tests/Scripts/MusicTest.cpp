// The music keeper and its fade-in, the sound-effect manager, the keep-alive components and
// the orientation.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "GameWorld.h"
#include "Scripts/AudioMusic.h"
#include "Scripts/ManagerMusic.h"
#include "Scripts/Sound/GameAudio.h"
#include "Scripts/SoundManager.h"
#include "platform/audio/Audio.h"
#include "platform/audio/AudioSource.h"
#include "support/Process.h"

using namespace gametest;

namespace {

/// A scene with a music keeper whose template plays one of two short test tracks.
class MusicWorld : public GameWorld {
public:
    testsupport::TempDir assets{"music"};
    td::Audio* audio = nullptr;
    // Writes the music template to disk and registers the tracks before any scene is loaded. The
    // clips text is pasted into the JSON as it stands, so it must itself be a valid JSON array.
    // With withAudio false no service is added and audio stays null, so tests that read it need
    // the default.
    explicit MusicWorld(bool withAudio = true, const char* clips = R"(["test_a", "test_b"])") {
        std::filesystem::create_directories(assets.path / "templates");
        assets.file("templates/Music.json", std::string(R"({"name": "Music", "components": [
          {"type": "AudioSource", "loop": true, "output": "music"},
          {"type": "AudioMusic", "listaMusica": )") +
                                                clips + R"(, "audioSource": ".",
           "masterMixer": "Master"}]})");
        w.setAssetDir(assets.path.string());
        if (withAudio) {
            audio = &w.addService(std::make_unique<td::Audio>(gameAudioOptions()));
            // One sample per frame at the mixer's rate makes each track five seconds of a constant
            // 0.1 level.
            for (const char* name : {"test_a", "test_b"})
                audio->addClip(std::make_unique<td::AudioClip>(
                    name, 1, audio->sampleRate(),
                    std::vector<float>(static_cast<size_t>(audio->sampleRate() * 5), 0.1f)));
        }
    }
    // Each call brings a new keeper entity, whatever the scene name, which is how the tests offer
    // a second keeper to music that already exists.
    void loadMenu(const char* name = "Start") {
        load(R"({"entities": [{"name": "Keeper", "components": [
               {"type": "ManagerMusic", "persistentObjectPrefab": "Music"}]}]})",
             name);
    }
    // The template JSON sets no tag, so finding the entity here depends on the tag being given at
    // run time.
    std::vector<td::Entity*> music() {
        std::vector<td::Entity*> out;
        w.findAllWithTag("GameMusic", out);
        return out;
    }
    // The checked at(0) throws when no music entity exists, so a failed start ends the test
    // instead of reading past an empty vector.
    AudioMusic& player() { return *music().at(0)->getComponent<AudioMusic>(); }
    td::AudioSource& source() { return *music().at(0)->getComponent<td::AudioSource>(); }
};

using MusicKeeper = Fixture<MusicWorld>;

} // namespace

TEST_F(MusicKeeper, OneMusicEntityThroughAnyNumberOfLoadsAndItNeverRestarts) {
    // Capturing starts before the first load, because the message 121 belongs to that load.
    td::LogCapture log(w.log());
    loadMenu();
    seconds(0.5);
    ASSERT_EQ(music().size(), 1u);
    td::Entity* first = music()[0];
    const std::string track = source().clip.name;
    const int chosen = player().chosen;
    EXPECT_EQ(log.count("121"), 1);
    EXPECT_EQ(log.count("222"), 0);
    for (int i = 0; i < 5; ++i) {
        // The names run 1, Start, 1, Start, 1, so the music has to survive both a change of scene
        // and a later return to the first one.
        loadMenu(i % 2 ? "Start" : "1");
        frames(3);
    }
    EXPECT_EQ(log.count("121"), 1);
    // One 222 for each of the five later loads, while 121 stays at the single one from the first.
    EXPECT_EQ(log.count("222"), 5);
    ASSERT_EQ(music().size(), 1u);
    EXPECT_EQ(music()[0], first);
    EXPECT_EQ(source().clip.name, track);
    EXPECT_EQ(player().chosen, chosen);
    // Only three frames follow the last load, so a position beyond the initial half second rules
    // out a restart there.
    EXPECT_GT(source().time(), 0.5f); // still the first start, playing on
    EXPECT_EQ(audio->playingCount(), 1);
    // This keeper came with the last load, yet it must refer to the entity made on the first one.
    EXPECT_EQ(get<ManagerMusic>("Keeper").persistentObjectInstance.get(), first);
    EXPECT_EQ(get<ManagerMusic>("Keeper").audioMusicInstance.get(), &player());
}

TEST_F(MusicKeeper, FadesInOverRealTimeAlsoWhilePaused) {
    // Set before the load, so a fade that followed scaled time would never leave its starting
    // volume.
    w.setTimeScale(0);
    loadMenu();
    frames(1);
    EXPECT_GT(source().volume, 0.0f); // the first step runs with the start
    EXPECT_LT(source().volume, 0.05f);
    seconds(1.0);
    // The fade takes about two seconds: one second gives roughly half volume, with the tolerance
    // covering the extra frame, and 2.1 seconds reach exactly 1 without overshooting.
    EXPECT_NEAR(source().volume, 0.5f, 0.02f);
    seconds(1.1);
    EXPECT_FLOAT_EQ(source().volume, 1.0f);
    EXPECT_TRUE(source().isPlaying());
}

TEST_F(MusicKeeper, StoredLevelsReachTheMixerCappedAtSix) {
    // Both levels are stored before the load, so they are there when the music starts. The 1.0
    // comes out at the cap of 6, and 0.2 comes out as -60.
    w.store().setFloat("music", 1.0f);
    w.store().setFloat("sound", 0.2f);
    loadMenu();
    frames(1);
    float music = 0, sound = 0;
    // The lookup itself is asserted, so a parameter unknown to the mixer fails here and its
    // initial zero is never compared.
    ASSERT_TRUE(audio->getFloat("music", music));
    ASSERT_TRUE(audio->getFloat("sound", sound));
    EXPECT_FLOAT_EQ(music, 6);
    EXPECT_FLOAT_EQ(sound, -60);
}

TEST_F(MusicKeeper, EachTrackIsPickedAboutEquallyOften) {
    {
        // With a single entry the only valid index is 0. No audio service is present, so the
        // choice must not depend on one.
        MusicWorld one(false, R"(["coin"])");
        one.loadMenu();
        one.frames(1);
        EXPECT_EQ(one.player().chosen, 0);
    }
    int counts[3] = {0, 0, 0};
    for (int seed = 0; seed < 150; ++seed) {
        MusicWorld m(false, R"(["coin", "jump", "hit"])");
        // The seed must be set before the load, since the pick is made by the end of the first
        // frame. Fixed seeds 0 to 149 keep the outcome from varying between runs.
        m.w.random().seed(static_cast<uint64_t>(seed));
        m.loadMenu();
        m.frames(1);
        int c = m.player().chosen;
        // These stop the test before a bad index is used on counts, for example when no track was
        // chosen.
        ASSERT_GE(c, 0);
        ASSERT_LT(c, 3);
        ++counts[c];
    }
    // An even split is 50 each, and the bound of 25 leaves wide room for chance while still
    // catching a track that is rarely picked.
    for (int c : counts)
        EXPECT_GT(c, 25) << "each of three tracks should come up about 50 times in 150";
}

TEST_F(MusicKeeper, AnEmptyListIsReportedAndPlaysNothing) {
    MusicWorld m(true, "[]");
    td::LogCapture log(m.w.log());
    m.loadMenu();
    m.frames(2);
    EXPECT_EQ(log.count("AudioMusic on 'Music': 'listaMusica' is empty"), 1);
    EXPECT_EQ(m.audio->playingCount(), 0);
}

namespace {

// Neither source is named in the JSON: the manager has to find the effect source on its own entity
// and the music source on the child.
constexpr const char* kManager = R"({"entities": [
  {"name": "Sounds", "components": [{"type": "AudioSource"}, {"type": "SoundManager"}],
   "children": [{"name": "Music", "components": [{"type": "AudioSource"}]}]}
]})";

} // namespace

TEST_F(MusicKeeper, TheSoundManagerOfTheLastSceneIsTheInstanceAndEffectsOverlap) {
    load(kManager, "Start");
    SoundManager* first = &get<SoundManager>("Sounds");
    EXPECT_EQ(SoundManager::instance, first);
    EXPECT_EQ(first->effectSource(), &get<td::AudioSource>("Sounds"));
    EXPECT_EQ(first->musicSource(), &get<td::AudioSource>("Sounds/Music"));
    // The old manager goes with its scene while a new one arrives, and the shared instance must
    // end on the new one. The pointer first is not used after this.
    load(kManager, "1");
    SoundManager* second = &get<SoundManager>("Sounds");
    EXPECT_EQ(SoundManager::instance, second);
    second->PlaySound("test_a");
    second->PlaySound("test_b");
    frames(1);
    // Two playing voices show that the second effect did not cut off the first, although both
    // calls went through the same manager.
    EXPECT_EQ(audio->playingCount(), 2);
    load(R"({"entities": []})", "Start");
    EXPECT_EQ(SoundManager::instance, nullptr); // never left pointing at a destroyed manager
}

namespace {

using KeepAlive = Fixture<GameWorld>;

// Every music entity ends with a comma and Kept closes the list, so zero music entities still give
// valid JSON. A keeperTag of GameMusic makes the keeper count as a music entity too.
std::string sceneWith(int musicEntities, const char* keeper, const char* keeperTag = "Untagged") {
    std::string s = R"({"entities": [)";
    for (int i = 0; i < musicEntities; ++i)
        s += R"({"name": "M)" + std::to_string(i) + R"(", "tag": "GameMusic"},)";
    s += R"({"name": "Kept", "tag": ")" + std::string(keeperTag) +
         R"(", "components": [{"type": ")" + keeper + R"("}]}]})";
    return s;
}

// Looks at root entities only, adding 1 for each matching name.
int countNamed(const td::World& w, const char* name) {
    int n = 0;
    for (td::Entity* r : w.roots())
        n += r->name() == name;
    return n;
}

} // namespace

TEST_F(KeepAlive, GuardedKeepersSurviveUnlessASecondMusicEntityExists) {
    // A keeper is lost once two entities carry the GameMusic tag, its own included: one music
    // entity plus a keeper tagged GameMusic already makes two.
    struct Case {
        const char* keeper;
        int music;
        const char* tag;
        bool survives;
    } cases[] = {
        {"dontDestroy", 0, "Untagged", true},     {"dontDestroy", 1, "Untagged", true},
        {"dontDestroy", 2, "Untagged", false},    {"dontDentroyAds", 1, "Untagged", true},
        {"dontDentroyAds", 2, "Untagged", false}, {"dontDentroyAds", 1, "GameMusic", false},
        {"dontDentroy", 2, "Untagged", false},    {"dontDentroy", 0, "Untagged", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keeper) + " with " + std::to_string(c.music) + " music, " +
                     c.tag);
        GameWorld m;
        m.load(sceneWith(c.music, c.keeper, c.tag), "Start");
        m.frames(1);
        for (int i = 0; i < 3; ++i) {
            // The scenes are 1, Start, 1, both accepted by dontDentroy, so only the music count
            // can decide the result.
            m.load(R"({"entities": []})", i % 2 ? "Start" : "1");
            m.frames(1);
        }
        EXPECT_EQ(countNamed(m.w, "Kept"), c.survives ? 1 : 0);
    }
}

TEST_F(KeepAlive, TheSceneListedKeeperGoesInTheFirstFrameOfAnyOtherScene) {
    // Names are matched exactly, including case: Hme keeps the entity, while HME, start and the
    // empty name do not.
    for (const char* scene : {"Start", "Selection", "1", "Hme", "start", "HME", "Showcase", ""}) {
        SCOPED_TRACE(scene);
        GameWorld m;
        m.load(sceneWith(0, "dontDentroy"), "Start");
        m.frames(1);
        m.load(R"({"entities": []})", scene);
        m.frames(1);
        bool listed = std::string(scene) == "Start" || std::string(scene) == "Selection" ||
                      std::string(scene) == "1" || std::string(scene) == "Hme";
        EXPECT_EQ(countNamed(m.w, "Kept"), listed ? 1 : 0);
    }
}

TEST_F(KeepAlive, UnguardedKeepersPileUpAndTheOrientationStaysLandscape) {
    const char* scene = R"({"entities": [{"name": "Kept", "components": [{"type": "dontDestroyObj"},
        {"type": "OrientacionJuego"}]}]})";
    // Starting from another value proves that the first load really changes the orientation.
    w.platform().orientation = "Portrait";
    for (int i = 0; i < 4; ++i) {
        load(scene, "Start");
        frames(1);
        EXPECT_EQ(w.platform().orientation, "LandscapeLeft");
    }
    // Each of the four loads adds one keeper and none removes an earlier one.
    EXPECT_EQ(countNamed(w, "Kept"), 4);
    load(R"({"entities": []})", "1");
    frames(1);
    EXPECT_EQ(w.platform().orientation, "LandscapeLeft");
}
