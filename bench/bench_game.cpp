// The run's game code: a steady run frame (HUD timer and cooldowns, score tick, character,
// sliding and wandering spikes, coins) and the segment pool placing the next segment. Prints the
// heap allocations of a steady frame and of placing a segment, which should both be zero.
#include <cstdio>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "Scripts/Game.h"
#include "Scripts/GenerateLevel.h"
#include "platform/app/App.h"
#include "platform/core/AppOptions.h"
#include "platform/input/Input.h"
#include "platform/input/Module.h"
#include "platform/physics/Module.h"
#include "platform/physics/PhysicsWorld.h"
#include "tests/support/AllocCounter.h"

namespace {

/// A segment template with ten sliding spikes, ten wandering spikes and ten coins.
std::string segment(const std::string& name) {
    // Waypoints are written as full scene paths, so a slider in SegA gets Templates/SegA/L as its
    // first point. This holds only while runScene keeps the templates directly under an entity
    // called Templates.
    const std::string at = "Templates/" + name + "/";
    std::string s = R"({"name": ")" + name + R"(", "position": [0, 0, 50], "children": [
      {"name": "End", "position": [40, 0, 0]},
      {"name": "In", "position": [1, 0, 0], "components": [
        {"type": "BoxCollider", "isTrigger": true, "size": [0.5, 4, 8]}, {"type": "TriggerStart"}]},
      {"name": "Mid", "position": [20, 0, 0], "components": [
        {"type": "BoxCollider", "isTrigger": true, "size": [0.5, 4, 8]}, {"type": "TriggerMddle"}]},
      {"name": "L", "position": [0, 0, -3]}, {"name": "R", "position": [0, 0, 3]})";
    // x runs 2, 6 and so on to 38, which keeps the spikes and coins short of the End marker at 40.
    // Every piece starts with a comma because the fixed children already stand in the array.
    for (int i = 0; i < 10; ++i) {
        std::string x = std::to_string(4 * i + 2);
        s += R"(, {"name": "Slide)" + std::to_string(i) + R"(", "position": [)" + x +
             R"(, 0.5, 0], "components": [
            {"type": "BoxCollider"}, {"type": "SpikeController", "punto1": ")" +
             at + R"(L", "punto2": ")" + at + R"(R"}]})";
        s += R"(, {"name": "Wander)" + std::to_string(i) + R"(", "position": [)" + x +
             R"(, 0.5, 2], "components": [
            {"type": "BoxCollider"}, {"type": "Spike2Controller", "targetPoints": [")" +
             at + R"(L", ")" + at + R"(R", ")" + at + R"(End"]}]})";
        s += R"(, {"name": "Coin)" + std::to_string(i) + R"(", "position": [)" + x +
             R"(, 1, -2], "components": [
            {"type": "BoxCollider", "isTrigger": true}, {"type": "Coin", "barCoin1": "/Canvas/Coins"}]})";
    }
    return s + "]}";
}

// Gathers the Canvas children first, then splices them and the three templates into the scene
// text. The HUD, the coins and the level refer to other entities by path, so renaming an entity
// here means changing the paths that name it.
std::string runScene() {
    std::string labels;
    for (const char* n : {"Shields", "Packs", "Doubles", "Coins", "Diamonds", "Score", "Time",
                          "DeadScore", "DeadTime"})
        labels += std::string(labels.empty() ? "" : ",") + R"({"name": ")" + n +
                  R"(", "components": [{"type": "Text"}]})";
    // These entries can take a leading comma unconditionally, since the loop above has already
    // filled labels. The HUD's shield cooldown is wired to ShieldBack and to its Left child.
    for (const char* n : {"HealthBack", "ShieldBack", "CoinBack"})
        labels +=
            std::string(",") + R"({"name": ")" + n +
            R"(", "active": false, "components": [{"type": "Image"}], "children": [{"name": "Left", "components": [{"type": "Text"}]}]})";
    // The cooldown value of 1000000 is far above the 52 seconds simulated by the warm-up and the
    // 3000 measured frames together (3120 / 60).
    return R"({"entities": [
      {"name": "Vars", "components": [{"type": "varValues"}]},
      {"name": "Player", "tag": "Player", "position": [3, 0.5, 0], "components": [
        {"type": "Rigidbody", "useGravity": false}, {"type": "BoxCollider"}, {"type": "Animator"},
        {"type": "Player_running", "moveSpeed": 0, "movement": "movement", "jump": "jump"},
        {"type": "PlayerAttack", "attack": "attack"},
        {"type": "Health", "VarsValues": "Vars", "controllerUI": "HUD", "playerRunningComponent": "Player"}]},
      {"name": "HUD", "components": [{"type": "ControllerUI", "cooldownDuration": 1000000,
        "barShield": "Canvas/Shields", "barHealth": "Canvas/Packs", "barDiamond": "Canvas/Doubles",
        "barCoin1": "Canvas/Coins", "barCoin2": "Canvas/Diamonds", "scoreText": "Canvas/Score",
        "barTime": "Canvas/Time", "scoreDeadText": "Canvas/DeadScore", "timeDeadText": "Canvas/DeadTime",
        "cooldownShieldBack": "Canvas/ShieldBack", "cooldownShieldText": "Canvas/ShieldBack/Left"}]},
      {"name": "Cam", "components": [{"type": "CameraFollow"}]},
      {"name": "Canvas", "children": [)" +
           labels + R"(]},
      {"name": "Start", "position": [0, 0, 0]},
      {"name": "Templates", "active": false, "children": [)" +
           segment("SegA") + "," + segment("SegB") + "," + segment("SegC") + R"(]},
      {"name": "Level", "components": [{"type": "GenerateLevel", "generationPoint": "Start",
        "levelPrefabs": [{"path": "Templates/SegA"}, {"path": "Templates/SegB"}, {"path": "Templates/SegC"}]}]}
    ]})";
}

// The set-up both benchmarks share: a headless world with the scene loaded and already running.
// The reference from level() belongs to this world, so it must not outlive the Run.
struct Run {
    td::World w;
    Run() {
        w.log().setEchoToStderr(false);
        // The scene text names components by type, so both sets of types have to be registered
        // before it is loaded. Input and physics are installed ahead of the load too.
        td::registerPlatformTypes(w.types());
        registerGameTypes(w.types());
        td::AppOptions headless;
        headless.headless = true;
        td::input::install(w, headless);
        td::physics::install(w, headless);
        // A scene that fails to load ends the process with the reason on stderr, so no figures are
        // reported for a world without it.
        if (!w.loadSceneFromText(runScene(), "1", 1)) {
            std::fprintf(stderr, "bench scene: %s\n", w.lastLoadError().c_str());
            std::abort();
        }
        // Two simulated seconds pass before a benchmark takes its first reading, which keeps
        // start-up allocations out of the steady figures.
        for (int i = 0; i < 120; ++i)
            w.frame(1.0 / 60);
    }
    GenerateLevel& level() { return *w.find("Level")->getComponent<GenerateLevel>(); }
};

void BM_RunFrame(benchmark::State& state) {
    Run run;
    long frames = 0;
    long before = testsupport::allocations();
    for (auto _ : state) {
        run.w.frame(1.0 / 60);
        ++frames;
    }
    double perFrame =
        static_cast<double>(testsupport::allocations() - before) / static_cast<double>(frames);
    state.counters["allocs_per_frame"] = perFrame;
    std::printf(
        "steady run frame (HUD, character, 20 spikes, 10 coins): %.3f heap allocations per frame\n",
        perFrame);
}
BENCHMARK(BM_RunFrame)->Unit(benchmark::kMicrosecond)->Iterations(3000);

// Each cycle places a segment, runs one frame, then takes the placement back off the clock. The
// reported time covers EnableLevel and that frame together, while the allocation counts keep the
// two apart.
void BM_PlaceSegment(benchmark::State& state) {
    Run run;
    GenerateLevel& level = run.level();
    long placing = 0, placingFrame = 0, cycles = 0;
    for (auto _ : state) {
        long a = testsupport::allocations();
        level.EnableLevel();
        long b = testsupport::allocations();
        run.w.frame(1.0 / 60);
        long c = testsupport::allocations();
        // Readings of 100, 100 and 103 add 0 to placing and 3 to placingFrame. Allocations made by
        // DisableLevel fall between c and the next cycle's a, so they enter neither sum.
        placing += b - a;
        placingFrame += c - b;
        state.PauseTiming();
        level.DisableLevel(); // makes the fresh copy: allowed to allocate, not measured
        // Untimed and uncounted as well, so work the disable leaves for the next frame does not
        // land in the following cycle's figures.
        run.w.frame(1.0 / 60);
        state.ResumeTiming();
        ++cycles;
    }
    state.counters["allocs_placing"] = static_cast<double>(placing) / static_cast<double>(cycles);
    state.counters["allocs_placing_frame"] =
        static_cast<double>(placingFrame) / static_cast<double>(cycles);
    std::printf("placing a segment of 34 entities: %.3f heap allocations in EnableLevel, %.3f in "
                "the rest of "
                "its frame\n",
                static_cast<double>(placing) / static_cast<double>(cycles),
                static_cast<double>(placingFrame) / static_cast<double>(cycles));
}
BENCHMARK(BM_PlaceSegment)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace

BENCHMARK_MAIN();
