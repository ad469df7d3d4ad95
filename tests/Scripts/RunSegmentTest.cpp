// Each segment template of the run scene on its own: a track made only of that segment, played
// by the autopilot on several seeds (it gets through) and by a runner with no input (it can
// die there: no segment is trivial). The run's opening tier is checked for gentleness.
#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "GameWorld.h"
#include "RunPool.h"
#include "Scripts/Autopilot.h"
#include "Scripts/GenerateLevel.h"
#include "Scripts/Health.h"
#include "Scripts/Sound/GameAudio.h"
#include "platform/audio/Audio.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Reflect.h"
#include "platform/render/Renderer.h"
#include "support/Frame.h"
#include "support/Process.h"

using namespace gametest;
using testsupport::TempDir;
using Image = testsupport::Frame;

namespace {

/// The real run scene with its pool narrowed to `segment` alone (two copies of it, so the
/// track is that segment end to end) and no tiers.
td::Json soloTrack(const std::string& segment) {
    return withPool(shippedRunScene(), {segment, segment});
}

struct RunResult {
    bool died = false;
    float seconds = 0; // until death, or the whole run
    float health = 0;
    int errors = 0;
};

/// Plays `seconds` of the solo track of `segment`, with the autopilot or with no input.
RunResult play(const std::string& segment, uint64_t seed, bool autopilot, float seconds) {
    GameWorld g;
    g.w.setAssetDir(TD_ASSET_DIR);
    g.withInput();
    g.withPhysics();
    td::LogCapture log(g.w.log());
    g.w.random().seed(seed);
    g.load(soloTrack(segment).dump());
    td::Entity* player = g.w.findWithTag("Player");
    if (!player)
        return {};
    Health* health = player->getComponent<Health>();
    if (autopilot)
        player->addComponent<Autopilot>();
    RunResult r;
    td::EntityRef keep = player;
    const int frames = static_cast<int>(seconds * 60);
    for (int i = 0; i < frames; ++i) {
        g.frames(1);
        if (!keep.get() || health->dead) {
            r.died = true;
            r.seconds = static_cast<float>(i) / 60;
            break;
        }
    }
    if (!r.died)
        r.seconds = seconds;
    r.health = keep.get() ? health->currentHealth : 0;
    for (auto& line : log.lines())
        r.errors += line.level == td::LogLevel::Error;
    return r;
}

} // namespace

/// The templates of the run scene's own pool: the ones a run opens on.
std::vector<std::string> openingSegments() {
    return poolTemplates(shippedRunScene());
}

TEST(RunOpening, EverySegmentARunCanOpenOnLetsAnIdleNewcomerLiveFiveSeconds) {
    auto names = openingSegments();
    ASSERT_GE(names.size(), 2u);
    for (const std::string& s : names)
        for (uint64_t seed : {1, 2, 3}) {
            SCOPED_TRACE(s + " seed " + std::to_string(seed));
            RunResult r = play(s, seed, false, 5);
            EXPECT_FALSE(r.died) << "died after " << r.seconds << " s";
            EXPECT_EQ(r.errors, 0);
        }
}

namespace {
// The segments built around the traps, each run on its own.
const char* const kTrapSegments[] = {"LaserHall", "Springs", "Warehouse", "Gale"};

// Each segment on seeds 1-3 with the autopilot: no death and at most one hit in 40 s.
void autopilotGetsThrough(std::span<const char* const> segments) {
    for (const char* s : segments)
        for (uint64_t seed : {1, 2, 3}) {
            SCOPED_TRACE(std::string(s) + " seed " + std::to_string(seed));
            RunResult r = play(s, seed, true, 40);
            EXPECT_FALSE(r.died) << "died after " << r.seconds << " s";
            EXPECT_GE(r.health, 2) << "at most one hit in 40 s";
            EXPECT_EQ(r.errors, 0);
        }
}

// Each segment kills a runner with no input on at least one of seeds 1-3 within 60 s.
void idleRunnerCanDie(std::span<const char* const> segments) {
    for (const char* s : segments) {
        SCOPED_TRACE(s);
        bool died = false;
        for (uint64_t seed : {1, 2, 3})
            died = died || play(s, seed, false, 60).died;
        EXPECT_TRUE(died);
    }
}
} // namespace

TEST(TrapSegments, TheAutopilotGetsThroughEachOnSeveralSeeds) {
    autopilotGetsThrough(kTrapSegments);
}

TEST(TrapSegments, ARunnerWithNoInputCanDieInEach) {
    idleRunnerCanDie(kTrapSegments);
}

/// Height of a character standing on the track (capsule 1.8 high on floors whose top is 0).
constexpr float kStandingY = 0.9f;

/// Every segment template of the run scene.
std::vector<std::string> allSegments() {
    return segmentTemplates(shippedRunScene());
}

namespace {

/// Plays `scene` with no input for up to 60 s with every service of a headless run. Every two
/// seconds the runner must have run 10 units on, or be dying, or the run be over: it never hangs
/// on a face below the track's top and is never held in place on it. Returns true when the run
/// ended on the game-over panel, after checking that Escape does not pause the game behind it.
bool idleRunEnds(const std::string& scene, uint64_t seed) {
    GameWorld g;
    g.w.setAssetDir(TD_ASSET_DIR);
    // Every service of a headless run: the "die" animation's event shows the panel.
    td::AppOptions options;
    options.noRender = true;
    td::installPlatformServices(g.w, options, true, gameAudioCatalogue());
    g.input = g.w.service<td::Input>();
    g.w.random().seed(seed);
    g.load(scene);
    td::Entity* over = g.w.findAny("Canvas/GameOver");
    td::EntityRef player = g.w.findWithTag("Player");
    if (!over || !player.get()) {
        ADD_FAILURE() << "no game-over panel or no player";
        return false;
    }
    Health* health = player->getComponent<Health>();
    float lastX = player->transform().position().x;
    for (int window = 0; window < 30 && !over->activeInHierarchy(); ++window) {
        g.frames(120);
        if (over->activeInHierarchy() || !player.get() || health->dead)
            continue;
        td::Vec3 p = player->transform().position();
        if (p.x - lastX < 10.0f) {
            ADD_FAILURE() << (p.y < kStandingY - 0.05f ? "hanging at " : "held in place at ") << p.x
                          << ", " << p.y << ", " << p.z;
            return false;
        }
        lastX = p.x;
    }
    if (!over->activeInHierarchy())
        return false;
    g.input->injectKeyTap(SDL_SCANCODE_ESCAPE);
    g.frames(2);
    EXPECT_EQ(g.w.time().timeScale, 1);
    EXPECT_FALSE(g.at("Canvas/Pause").activeSelf());
    return true;
}

} // namespace

TEST(RunIdle, AnIdleRunnerIsNeverHeldInPlaceAndEveryIdleRunEndsOnTheGameOverPanel) {
    // The runner used to hang on the face of the Canyon's first far ledge for ever (the forward
    // velocity pressed it into the wall and friction held it up), and Gale's crates used to hold
    // it in place on the track for ever: either way the run never ended. On each segment alone
    // an idle runner keeps running until something ends the run; only the segments listed here
    // let it run through (nothing on them kills a runner who stays in the middle lane).
    const std::vector<std::string> runThrough = {"Foundry", "Warehouse"};
    auto names = allSegments();
    ASSERT_GE(names.size(), 5u);
    for (const std::string& s : names) {
        int ended = 0;
        for (uint64_t seed : {1, 2, 3, 4, 5}) {
            SCOPED_TRACE(s + " seed " + std::to_string(seed));
            ended += idleRunEnds(soloTrack(s).dump(), seed);
        }
        const bool mayRunThrough =
            std::find(runThrough.begin(), runThrough.end(), s) != runThrough.end();
        EXPECT_TRUE(mayRunThrough || ended == 5) << s << ": an idle run goes on after 60 s";
    }
    // The real run scene, tiers and all: every idle run ends.
    for (uint64_t seed : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE("run scene seed " + std::to_string(seed));
        EXPECT_TRUE(idleRunEnds(readText(std::string(TD_ASSET_DIR) + "/scenes/1.json"), seed));
    }
}

TEST(TrapSegmentScreenshot, EachSegmentRendersWithItsTrapInView) {
    // One app (and GL context) for the whole process, as the offscreen driver wants.
    static TempDir data("trap-shots");
    td::AppOptions o;
    o.headless = true;
    o.assetDir = TD_ASSET_DIR;
    o.dataDir = data.path.string();
    static td::App* app = new td::App(o, game::hooks());
    ASSERT_EQ(app->init(), "");
    td::World& w = app->world();
    w.log().setEchoToStderr(false);
    auto* renderer = w.service<td::Renderer>();
    ASSERT_NE(renderer, nullptr);
    struct Case {
        const char* segment;
        const char* trap; // path inside the segment
        float seconds;    // of running before the shot
    } cases[] = {{"LaserHall", "Hazards/GateLeft", 1.5f}, {"Springs", "Hazards/Wall1", 1.0f},
                 {"Warehouse", "Hazards/Shelf1", 1.0f},   {"Gale", "Hazards/GustLeft", 4.4f},
                 {"Gallery", "Hazards/Archer1", 1.6f},    {"AxeHall", "Hazards/SwingAxe1", 1.0f},
                 {"BombField", "Hazards/Bomb1", 1.9f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.segment);
        w.setTimeScale(1);
        w.random().seed(4);
        ASSERT_TRUE(w.loadSceneFromText(soloTrack(c.segment).dump(), "1", 1, c.segment))
            << w.lastLoadError();
        app->frame(1.0 / 60.0);
        td::Entity* player = w.findWithTag("Player");
        ASSERT_NE(player, nullptr);
        player->addComponent<Autopilot>();
        auto* level = w.findObjectOfType<GenerateLevel>();
        ASSERT_NE(level, nullptr);
        td::Entity* first = level->levelPool[static_cast<size_t>(level->currentLevelIndex)].get();
        ASSERT_NE(first, nullptr);
        td::Entity* trap = first->find(c.trap);
        ASSERT_NE(trap, nullptr);
        for (int i = 0; i < static_cast<int>(c.seconds * 60); ++i)
            app->frame(1.0 / 60.0);

        // The same frame drawn again without the trap: what differs is the trap on screen.
        Image with, without;
        renderer->capture(w, with.rgba, with.width, with.height, false);
        w.setTimeScale(0);
        trap->setActive(false);
        app->frame(1.0 / 60.0);
        renderer->capture(w, without.rgba, without.width, without.height, false);
        EXPECT_GT(with.distinctColours(), 500) << "not a flat picture";
        size_t changed = 0;
        for (size_t i = 0; i + 3 < with.rgba.size(); i += 4)
            changed += std::abs(with.rgba[i] - without.rgba[i]) +
                           std::abs(with.rgba[i + 1] - without.rgba[i + 1]) +
                           std::abs(with.rgba[i + 2] - without.rgba[i + 2]) >
                       40;
        EXPECT_GT(changed, 1500u) << "the trap covers a good patch of the screen";
    }
}

namespace {
// The segments built around the enemies, each run on its own.
const char* const kEnemySegments[] = {"Gallery", "AxeHall", "BombField"};
// What each must show: one entity of its enemies, by path inside the segment.
const char* const kEnemyShown[] = {"Hazards/Archer1", "Hazards/SwingAxe1", "Hazards/Bomb1"};
} // namespace

TEST(EnemySegments, EachLoadsWithItsEnemiesInPlace) {
    for (size_t i = 0; i < std::size(kEnemySegments); ++i) {
        SCOPED_TRACE(kEnemySegments[i]);
        GameWorld g;
        g.w.setAssetDir(TD_ASSET_DIR);
        g.withInput();
        g.withPhysics();
        td::LogCapture log(g.w.log());
        g.load(soloTrack(kEnemySegments[i]).dump());
        g.frames(2);
        td::Entity* seg = g.w.findAny(std::string("Templates/") + kEnemySegments[i]);
        ASSERT_NE(seg, nullptr);
        EXPECT_NE(seg->find(kEnemyShown[i]), nullptr);
        for (auto& line : log.lines())
            EXPECT_NE(line.level, td::LogLevel::Error) << line.text;
    }
}

TEST(EnemySegments, TheAutopilotGetsThroughEachOnSeveralSeeds) {
    autopilotGetsThrough(kEnemySegments);
}

TEST(EnemySegments, ARunnerWithNoInputCanDieInEach) {
    idleRunnerCanDie(kEnemySegments);
}

TEST(TrapSegments, EveryLoopingTrapIsHeardWhileItRuns) {
    // The sweeping sticks were silent: each runs with its own whirr, like the beams, the fans'
    // housings and the fog.
    struct Case {
        const char* segment;
        const char* path; // inside the segment
        const char* clip;
    } cases[] = {{"Warehouse", "Hazards/Sweeper1Mount/Sweeper1", "stick"},
                 {"LaserHall", "Hazards/GateLeft/Beam", "laser"},
                 {"Gale", "Fog", "fog"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.segment);
        GameWorld g;
        g.w.setAssetDir(TD_ASSET_DIR);
        g.withInput();
        g.withPhysics();
        g.w.addService(std::make_unique<td::Audio>(gameAudioOptions()));
        g.w.random().seed(1);
        g.load(soloTrack(c.segment).dump());
        g.frames(1);
        auto* level = g.w.findObjectOfType<GenerateLevel>();
        ASSERT_NE(level, nullptr);
        ASSERT_FALSE(level->levelPool.empty());
        td::Entity* first = level->levelPool[static_cast<size_t>(level->currentLevelIndex)].get();
        ASSERT_NE(first, nullptr);
        td::EntityRef trap = first->find(c.path);
        ASSERT_NE(trap.get(), nullptr);
        // A gate's beam is heard only while on: look over a few of its cycles (while the
        // segment is still in play).
        bool heard = false;
        for (int i = 0; i < 600 && !heard && trap.get(); ++i) {
            g.frames(1);
            if (!trap.get())
                break;
            auto* source = trap->getComponent<td::AudioSource>();
            ASSERT_NE(source, nullptr);
            heard = trap->activeInHierarchy() && source->isPlaying() && source->clip.name == c.clip;
        }
        EXPECT_TRUE(heard);
    }
}
