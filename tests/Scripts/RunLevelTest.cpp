// The real run scene (build index 1) with its five characters, its segment templates, its HUD
// and its camera: loading it, playing it with the autopilot, the headless run's report and
// what a screenshot of it shows.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <stb_image.h>

#include "GameWorld.h"
#include "Scripts/Autopilot.h"
#include "Scripts/GenerateLevel.h"
#include "Scripts/Health.h"
#include "Scripts/LevelTiers.h"
#include "platform/core/Reflect.h"
#include "platform/render/Environment.h"
#include "platform/render/Renderer.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "support/Frame.h"
#include "support/Process.h"

using namespace gametest;
using testsupport::runBinary;
using testsupport::TempDir;
using testsupport::valueOf;

namespace {

const char* const kSkins[] = {"Knight", "Ninja", "Robot", "Pirate", "Viking"};
// In pool order: the gentle segments a run opens on, then those the tiers add.
const char* const kSegments[] = {"Meadow",    "Foundry",   "Ruins",   "Canyon",
                                 "Skybridge", "LaserHall", "Gallery", "Springs",
                                 "Warehouse", "BombField", "Gale",    "AxeHall"};
constexpr size_t kGentle = 3;

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

/// The run scene with the real assets, in this process.
class RunWorld : public GameWorld {
public:
    RunWorld() {
        w.setAssetDir(TD_ASSET_DIR);
        withInput();
        withPhysics();
    }
    void loadRun() {
        std::string file = std::string(TD_ASSET_DIR) + "/scenes/1.json";
        ASSERT_TRUE(w.loadSceneFromText(readFile(file), "1", 1, file)) << w.lastLoadError();
    }
    GenerateLevel& level() { return get<GenerateLevel>("Game"); }
};

using RunLevel = Fixture<RunWorld>;

/// The template a pool entry was made from, by the name its copy keeps.
std::string templateOf(const td::EntityRef& e) {
    return e.get() ? e->name() : std::string("<gone>");
}

} // namespace

TEST(RunScene, LoadsCleanlyWithOnlyTheEquippedCharacterActive) {
    TempDir data("run-skins");
    td::Json steps = td::Json::array();
    for (int skin = 0; skin < 5; ++skin) {
        std::string k = std::to_string(skin);
        steps.push_back({{"store", {{"equipedSkin", skin}}}});
        steps.push_back({{"load", "1"}});
        steps.push_back({{"frames", 3}});
        for (const char* name : kSkins)
            steps.push_back(
                {{"print", {{"entity", name}, {"what", "active"}}}, {"label", k + name}});
        steps.push_back(
            {{"print",
              {{"entity", "CameraRig"}, {"component", "CameraFollow"}, {"field", "target"}}},
             {"label", k + "camera"}});
        steps.push_back(
            {{"print", {{"entity", "Game"}, {"component", "Healthbar"}, {"field", "playerHealth"}}},
             {"label", k + "bar"}});
        steps.push_back({{"print",
                          {{"entity", "Canvas/HUD/HealthBar/Total"},
                           {"component", "Image"},
                           {"field", "fillAmount"}}},
                         {"label", k + "fill"}});
        steps.push_back(
            {{"print",
              {{"entity", "tag:Player"}, {"component", "Health"}, {"field", "currentHealth"}}},
             {"label", k + "health"}});
    }
    td::Json scenario = {{"scene", "1"}, {"seed", 5}, {"steps", steps}};
    auto r = runBinary("--scenario " + data.file("skins.json", scenario.dump()) +
                       " --no-render --data-dir " + data.path.string());
    ASSERT_EQ(r.status, 0) << r.out;
    for (int skin = 0; skin < 5; ++skin) {
        SCOPED_TRACE(kSkins[skin]);
        std::string k = std::to_string(skin);
        int active = 0;
        for (int other = 0; other < 5; ++other) {
            bool on = valueOf(r, k + kSkins[other]) == true;
            active += on;
            EXPECT_EQ(on, other == skin) << kSkins[other];
        }
        EXPECT_EQ(active, 1);
        // The camera, the health bar and the hazards all find the equipped character.
        EXPECT_EQ(valueOf(r, k + "camera"), kSkins[skin]);
        EXPECT_EQ(valueOf(r, k + "bar"), kSkins[skin]);
        EXPECT_EQ(valueOf(r, k + "health"), 3);
        // The character's health has started before the bar reads it: 3 of 10.
        EXPECT_NEAR(valueOf(r, k + "fill").get<float>(), 0.3f, 1e-6);
    }
    EXPECT_EQ(r.out.find("\"level\":\"error\""), std::string::npos) << r.out;
}

TEST_F(RunLevel, TheAutopilotRunsAMinuteWhileThePoolCyclesThroughTheRealSegments) {
    td::LogCapture log(w.log());
    w.random().seed(2024);
    loadRun();
    td::Entity* player = w.findWithTag("Player");
    ASSERT_NE(player, nullptr);
    player->addComponent<Autopilot>();
    frames(1);
    ASSERT_EQ(level().levelPool.size(), kGentle);

    std::set<std::string> placed;
    for (int i = 0; i < 60 * 60; ++i) {
        frames(1);
        const auto& pool = level().levelPool;
        ASSERT_GE(pool.size(), 2u);
        ASSERT_EQ(pool.size(), level().levelPrefabs.size());
        int active = 0;
        std::set<std::string> names;
        for (size_t k = 0; k < pool.size(); ++k) {
            // Entry k is a copy of template k, and no template is in the pool twice.
            ASSERT_EQ(templateOf(pool[k]), level().levelPrefabs[k].get()->name()) << "frame " << i;
            ASSERT_TRUE(names.insert(templateOf(pool[k])).second) << "frame " << i;
            if (pool[k]->activeSelf()) {
                ++active;
                placed.insert(templateOf(pool[k]));
            }
        }
        ASSERT_LE(active, 2) << "frame " << i;
        ASSERT_GE(active, 1) << "frame " << i;
    }
    player = w.findWithTag("Player");
    ASSERT_NE(player, nullptr) << "the autopilot survives a minute";
    EXPECT_EQ(player->getComponent<Health>()->currentHealth, 3);
    EXPECT_GT(player->transform().position().x, 500) << "nine units a second, for a minute";
    EXPECT_GE(placed.size(), 3u);
    EXPECT_GE(get<LevelTiers>("Game").tier, 2) << "540 units run: the first two tiers have joined";
    for (auto& line : log.lines())
        EXPECT_NE(line.level, td::LogLevel::Error) << line.text;
}

TEST_F(RunLevel, EachNewSegmentAppearsBeyondTheFogsFarEdge) {
    // A segment placed inside the fog pops in: its lamps and coins show as bright dots before
    // the ground around them. A little floor reaches back over a segment's start, hence the margin.
    constexpr float kReachBack = 2;
    w.random().seed(7);
    loadRun();
    td::Entity* player = w.findWithTag("Player");
    ASSERT_NE(player, nullptr);
    player->addComponent<Autopilot>();
    frames(1);
    const auto& env = get<td::Environment>("Environment");
    ASSERT_TRUE(env.fog);
    td::Entity& camera = at("Main Camera");
    // By copy, not by pool index: the tiers rearrange the pool as the run goes on.
    std::set<const td::Entity*> wasActive;
    for (auto& e : level().levelPool)
        if (e.get() && e->activeSelf())
            wasActive.insert(e.get());
    int appeared = 0;
    td::EntityRef alive = player;
    for (int i = 0; i < 60 * 40 && alive.get(); ++i) {
        frames(1);
        std::set<const td::Entity*> on;
        for (auto& e : level().levelPool) {
            if (!e.get() || !e->activeSelf())
                continue;
            on.insert(e.get());
            if (!wasActive.count(e.get())) {
                ++appeared;
                td::Vec3 d = e->transform().position() - camera.transform().position();
                EXPECT_GE(d.length(), env.fogEnd + kReachBack)
                    << e->name() << " appeared at frame " << i;
            }
        }
        wasActive = std::move(on);
    }
    EXPECT_GE(appeared, 3);
}

namespace {

/// Notes, as the renderer would see them in the frame, the x of the character and the camera.
struct DrawnX : td::Service {
    td::EntityRef player, camera;
    std::vector<float> playerX, cameraX;
    void animate(td::World&, float) override {
        if (player.get() && camera.get()) {
            playerX.push_back(player->transform().position().x);
            cameraX.push_back(camera->transform().position().x);
        }
    }
};

} // namespace

TEST_F(RunLevel, TheRunnerAndTheCameraAdvanceOnScreenEveryFrame) {
    // 60 frames a second over 50 physics steps: one frame in six has no step, and the
    // character and the camera used to stand still on screen for it.
    auto& drawn = w.addService(std::make_unique<DrawnX>());
    w.random().seed(5);
    loadRun();
    td::Entity* player = w.findWithTag("Player");
    ASSERT_NE(player, nullptr);
    player->addComponent<Autopilot>();
    frames(30); // off the start line
    drawn.player = player;
    drawn.camera = &at("CameraRig");
    td::EntityRef alive = player;
    for (int i = 0; i < 180 && alive.get(); ++i)
        frames(1);
    ASSERT_GE(drawn.playerX.size(), 150u);
    for (size_t i = 1; i < drawn.playerX.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_GT(drawn.playerX[i], drawn.playerX[i - 1]);
        ASSERT_GT(drawn.cameraX[i], drawn.cameraX[i - 1]);
        // The camera keeps its distance behind the drawn character.
        ASSERT_NEAR(drawn.playerX[i] - drawn.cameraX[i], 6.4f, 1e-3f);
    }
}

TEST_F(RunLevel, EverySegmentComesBackFreshAndTheWorldStaysTheSameSize) {
    td::LogCapture log(w.log());
    loadRun();
    // The pool is driven by hand here, with every tier in it; the character stays out of the way.
    td::Entity* player = w.findWithTag("Player");
    frames(1);
    player->transform().setPosition({5000, 0.95f, 0});
    frames(1);
    player->setActive(false);
    std::set<std::string> placed;
    // The segment in play holds what its launchers made (arrows, barrels, waiting explosions), so
    // the count depends on which segment that is; each time it is the same one, the count is too.
    std::map<std::string, size_t> entities;
    auto inPlay = [&] {
        return templateOf(level().levelPool[static_cast<size_t>(level().currentLevelIndex)]);
    };
    for (int cycle = 0; cycle < 150; ++cycle) {
        level().EnableLevel();
        frames(1);
        placed.insert(inPlay());
        level().DisableLevel();
        frames(1);
        auto [seen, first] = entities.emplace(inPlay(), w.liveEntityCount());
        if (!first) {
            ASSERT_EQ(w.liveEntityCount(), seen->second)
                << "cycle " << cycle << ", " << seen->first << " in play";
        }
        // Every fresh copy waits, inactive, with its coins and spikes in place.
        td::Entity* fresh = level().levelPool[static_cast<size_t>(level().previousIndex)].get();
        ASSERT_NE(fresh, nullptr);
        EXPECT_FALSE(fresh->activeSelf());
        ASSERT_NE(fresh->find("Pickups"), nullptr);
        EXPECT_GT(fresh->find("Pickups")->childCount(), 5u);
    }
    EXPECT_EQ(placed.size(), std::size(kSegments));
    // Once each has been met, the pool holds every template again, in tier order.
    ASSERT_EQ(level().levelPool.size(), std::size(kSegments));
    for (size_t k = 0; k < std::size(kSegments); ++k)
        EXPECT_EQ(templateOf(level().levelPool[k]), kSegments[k]);
    for (auto& line : log.lines())
        EXPECT_NE(line.level, td::LogLevel::Error) << line.text;
}

namespace {

/// The tier each segment joins in (0: the gentle ones a run opens on).
int tierOf(const std::string& name) {
    for (size_t k = 0; k < std::size(kSegments); ++k)
        if (name == kSegments[k])
            return k < kGentle ? 0 : k < 7 ? 1 : k < 10 ? 2 : 3;
    return -1;
}

} // namespace

TEST(RunTiers, TheAutopilotMeetsEveryTemplateEarlyOnEverySeed) {
    // Counted in placements and in game frames of the autopilot's run, seed by seed.
    constexpr int kFrames = 60 * 150;
    float latest = 0;
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RunWorld g;
        g.w.random().seed(seed);
        g.loadRun();
        td::Entity* player = g.w.findWithTag("Player");
        ASSERT_NE(player, nullptr);
        player->addComponent<Autopilot>();
        td::EntityRef alive = player;
        g.frames(1);
        LevelTiers& tiers = g.get<LevelTiers>("Game");
        const td::Entity* last = nullptr;
        std::string lastName;
        std::map<std::string, int> firstAt;
        int placements = 0;
        for (int i = 0; i < kFrames && firstAt.size() < std::size(kSegments); ++i) {
            ASSERT_NE(alive.get(), nullptr) << "the autopilot died at frame " << i;
            const GenerateLevel& level = g.level();
            const td::Entity* seg =
                level.levelPool[static_cast<size_t>(level.currentLevelIndex)].get();
            ASSERT_NE(seg, nullptr);
            if (seg != last) {
                const std::string name = seg->name();
                ASSERT_NE(name, lastName) << "the same segment twice in a row";
                // Gentle first: a template is only placed once its tier has joined.
                ASSERT_LE(tierOf(name), tiers.tier) << name;
                ASSERT_NE(tierOf(name), -1) << name;
                if (placements == 0) {
                    EXPECT_EQ(tierOf(name), 0) << "the run opens on a gentle segment";
                }
                firstAt.emplace(name, i);
                last = seg;
                lastName = name;
                ++placements;
            }
            g.frames(1);
        }
        std::string missing;
        for (const char* name : kSegments)
            if (!firstAt.count(name))
                missing += std::string(" ") + name;
        EXPECT_TRUE(missing.empty()) << "not met within " << kFrames / 60 << " s:" << missing;
        // Each template first shows as soon as its tier lets it: the last tier's two, and
        // whatever of the earlier tiers was still waiting, come straight after it joins.
        EXPECT_LE(placements, 14);
        int worst = 0;
        for (auto& [name, frame] : firstAt)
            worst = std::max(worst, frame);
        latest = std::max(latest, static_cast<float>(worst) / 60.0f);
        std::printf("seed %llu: every template met by %.1f s, %d placements\n",
                    static_cast<unsigned long long>(seed), static_cast<double>(worst) / 60.0,
                    placements);
    }
    std::printf("latest first showing over the seeds: %.1f s\n", static_cast<double>(latest));
}

TEST(HeadlessRun, PrintsALinePerSecondAndASummaryTheSameWayForTheSameSeed) {
    auto run = [](const std::string& tag) {
        TempDir data(tag);
        return runBinary("--headless --no-render --scene 1 --seconds 5 --seed 42 --data-dir " +
                         data.path.string());
    };
    auto a = run("headless-a");
    auto b = run("headless-b");
    ASSERT_EQ(a.status, 0) << a.out;
    EXPECT_EQ(a.out, b.out);

    std::istringstream lines(a.out);
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line))
        all.push_back(line);
    ASSERT_EQ(all.size(), 6u) << a.out;
    std::regex tick(R"(t=(\d+) score=(\d+) health=(\d+) coins=(\d+))");
    int lastScore = 0;
    for (int i = 0; i < 5; ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(all[static_cast<size_t>(i)], m, tick))
            << all[static_cast<size_t>(i)];
        EXPECT_EQ(std::stoi(m[1]), i + 1);
        EXPECT_GE(std::stoi(m[2]), lastScore + 2) << "the score grows every second";
        lastScore = std::stoi(m[2]);
        EXPECT_EQ(m[3], "3");
    }
    EXPECT_EQ(all[5], "summary: score=" + std::to_string(lastScore) + " time=00:05 died=no");
}

TEST(HeadlessRun, StartsTheRunByItselfUnlessAnotherSceneWasAskedFor) {
    // The real run scene behind a stand-in menu.
    TempDir assets("headless-assets");
    std::filesystem::create_directories(assets.path / "scenes");
    for (auto& entry : std::filesystem::directory_iterator(TD_ASSET_DIR))
        if (entry.path().filename() != "scenes")
            std::filesystem::create_directory_symlink(entry.path(),
                                                      assets.path / entry.path().filename());
    std::filesystem::create_symlink(std::string(TD_ASSET_DIR) + "/scenes/1.json",
                                    assets.path / "scenes/1.json");
    assets.file("scenes/Start.json", R"({"entities": [{"name": "Menu"}]})");
    assets.file("scenes/build.json", R"({"scenes": ["Start", "1"]})");

    TempDir data("headless-menu");
    std::string flags = " --headless --no-render --seconds 2 --seed 3 --asset-dir " +
                        assets.path.string() + " --data-dir " + data.path.string();
    auto run = runBinary(flags);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("t=2 score="), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" health=3 "), std::string::npos) << run.out;

    auto menu = runBinary(flags + " --scene 0");
    ASSERT_EQ(menu.status, 0) << menu.out;
    EXPECT_NE(menu.out.find("t=2 score=0 health=0 coins=0\n"), std::string::npos) << menu.out;
    EXPECT_NE(menu.out.find("summary: score=0 time=00:02 died=no"), std::string::npos) << menu.out;
}

using Image = testsupport::Frame;

TEST(RunScreenshot, ShowsTheTrackAndTheHudText) {
    // The app (with its GL context) is kept to the end of the process, like the driver wants.
    static TempDir data("run-shot");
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
    ASSERT_TRUE(w.loadSceneNow(1)) << w.lastLoadError();
    for (int i = 0; i < 75; ++i)
        app->frame(1.0 / 60.0);

    Image full, scene;
    renderer->capture(w, full.rgba, full.width, full.height, true);
    renderer->capture(w, scene.rgba, scene.width, scene.height, false);
    ASSERT_EQ(full.width, 1280);
    ASSERT_EQ(full.height, 720);
    // Sky, fog, track, hazards, the runner, coins: far from one flat colour.
    EXPECT_GT(scene.distinctColours(), 500);

    // The score label: light letters drawn over the scene.
    td::Entity* label = w.find("Canvas/HUD/Score");
    ASSERT_NE(label, nullptr);
    ASSERT_EQ(label->getComponent<td::Text>()->text.rfind("Score: ", 0), 0u);
    td::UiRect r = label->getComponent<td::RectTransform>()->screenRect();
    int x0 = std::max(0, static_cast<int>(r.xMin)),
        x1 = std::min(full.width, static_cast<int>(r.xMax));
    int y0 = std::max(0, full.height - static_cast<int>(r.yMax));
    int y1 = std::min(full.height, full.height - static_cast<int>(r.yMin));
    ASSERT_GT(x1 - x0, 60);
    ASSERT_GT(y1 - y0, 20);
    int light = 0, changed = 0, total = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = full.pixel(x, y);
            const uint8_t* q = scene.pixel(x, y);
            ++total;
            light += p[0] > 215 && p[1] > 215 && p[2] > 215;
            changed += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 90;
        }
    EXPECT_GT(light, total / 40) << "letters";
    EXPECT_GT(changed, total / 4) << "the label covers the scene";
}

TEST(RunScreenshot, TheHeadlessRunSavesItsLastFrame) {
    TempDir data("run-shot-cli");
    std::string file = (data.path / "last.png").string();
    auto r = runBinary("--headless --scene 1 --seconds 0.5 --seed 9 --screenshot " + file +
                       " --data-dir " + data.path.string());
    ASSERT_EQ(r.status, 0) << r.out;
    Image shot;
    int channels = 0;
    uint8_t* px = stbi_load(file.c_str(), &shot.width, &shot.height, &channels, 4);
    ASSERT_NE(px, nullptr) << stbi_failure_reason();
    shot.rgba.assign(px,
                     px + static_cast<size_t>(shot.width) * static_cast<size_t>(shot.height) * 4);
    stbi_image_free(px);
    EXPECT_EQ(shot.width, 1280);
    EXPECT_EQ(shot.height, 720);
    EXPECT_GT(shot.distinctColours(), 500);
}
