// The run scene (build index 1) as the game plays it headless with rendering off: the median
// frame time on one core and the frames of simulation per second, the heap allocations of the
// frames in which the next segment is placed, and the live entities and resident memory over a
// thirty-minute run.
//
// The runner is the equipped character itself, made unbeatable so that it runs for as long as
// the figures need: it neither touches hazards (their layer is switched off against its own) nor
// falls (no gravity on it). Everything else is the real scene, its segments and its HUD.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include "Scripts/ControllerUI.h"
#include "Scripts/Game.h"
#include "Scripts/GenerateLevel.h"
#include "bench/AllocCounter.h"
#include "platform/app/App.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kStep = 1.0 / 60.0;
constexpr int kPlayerLayer = 8, kHazardLayer = 13;

/// Resident memory in kilobytes, from /proc/self/statm.
long residentKb() {
    std::ifstream in("/proc/self/statm");
    long size = 0, resident = 0;
    in >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

/// Keeps the process on one core, as the figures promise.
void pinToOneCore() {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(sched_getcpu() < 0 ? 0 : sched_getcpu(), &set);
    sched_setaffinity(0, sizeof set, &set);
}

/// The game's app, headless, without the renderer, with the run scene loaded and its runner
/// made unbeatable.
struct Run {
    std::string dataDir;
    std::unique_ptr<td::App> app;
    td::World* w = nullptr;
    GenerateLevel* level = nullptr;

    Run() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        dataDir =
            (std::filesystem::temp_directory_path() / ("td-bench-run-" + std::to_string(getpid())))
                .string();
        std::filesystem::remove_all(dataDir);
        td::AppOptions o;
        o.headless = true;
        o.noRender = true;
        o.assetDir = TD_ASSET_DIR;
        o.dataDir = dataDir;
        o.seed = 7;
        app = std::make_unique<td::App>(o, game::hooks());
        std::string err = app->init();
        w = &app->world();
        w->log().setEchoToStderr(false);
        if (!err.empty() || !w->loadSceneNow(1)) {
            std::fprintf(stderr, "the run scene does not load: %s%s\n", err.c_str(),
                         w->lastLoadError().c_str());
            std::exit(1);
        }
        w->service<td::PhysicsWorld>()->setLayerCollision(kPlayerLayer, kHazardLayer, false);
        if (td::Entity* player = w->findWithTag("Player"))
            player->getComponent<td::Rigidbody>()->useGravity = false;
        level = w->find("Game")->getComponent<GenerateLevel>();
        // Settle: the start-up frames, the first placements and every buffer's first growth.
        for (int i = 0; i < 60 * 20; ++i)
            app->frame(kStep);
    }
    ~Run() {
        app.reset();
        std::filesystem::remove_all(dataDir);
    }
    void frame() { app->frame(kStep); }
};

void BM_RunFrame(benchmark::State& state) {
    pinToOneCore();
    Run run;
    std::vector<double> ms;
    ms.reserve(1 << 16);
    auto start = Clock::now();
    long frames = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        run.frame();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        ++frames;
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(ms.begin(), ms.end());
    double median = ms[ms.size() / 2];
    double fps = static_cast<double>(frames) / seconds;
    state.counters["median_ms"] = median;
    state.counters["sim_fps"] = fps;
    std::printf(
        "run scene, rendering off, one core: median frame %.4f ms (90th percentile %.4f ms, goal "
        "under 0.25 ms), %.0f frames of simulation per second (%.0fx real time)\n",
        median, ms[ms.size() * 9 / 10], fps, fps * kStep);
}
BENCHMARK(BM_RunFrame)->Unit(benchmark::kMicrosecond)->Iterations(6000);

void BM_PlacingFrame(benchmark::State& state) {
    Run run;
    // Frames are told apart by what the pool did in them: placing the next segment (the current
    // index moves on and one more entry is active), making the fresh copy of the segment just
    // left (an entry is a new entity), or nothing.
    long placing = 0, placingAllocs = 0, worst = 0, copying = 0, copyingAllocs = 0, steady = 0,
         steadyAllocs = 0;
    std::vector<td::Entity*> entries;
    entries.reserve(16);
    for (auto _ : state) {
        int before = run.level->currentLevelIndex;
        int activeBefore = 0;
        entries.clear();
        for (auto& e : run.level->levelPool) {
            entries.push_back(e.get());
            activeBefore += e.get() && e->activeSelf();
        }
        long a = bench::allocations();
        run.frame();
        long n = bench::allocations() - a;
        int activeAfter = 0;
        bool copied = false;
        for (size_t i = 0; i < run.level->levelPool.size(); ++i) {
            td::Entity* e = run.level->levelPool[i].get();
            activeAfter += e && e->activeSelf();
            copied |= i >= entries.size() || e != entries[i];
        }
        if (run.level->currentLevelIndex != before && activeAfter > activeBefore) {
            ++placing;
            placingAllocs += n;
            worst = std::max(worst, n);
        } else if (copied) {
            ++copying;
            copyingAllocs += n;
        } else {
            ++steady;
            steadyAllocs += n;
        }
    }
    auto per = [](long allocs, long frames) {
        return frames ? static_cast<double>(allocs) / static_cast<double>(frames) : 0.0;
    };
    state.counters["placements"] = static_cast<double>(placing);
    state.counters["allocs_placing_frame"] = per(placingAllocs, placing);
    state.counters["allocs_steady_frame"] = per(steadyAllocs, steady);
    std::printf(
        "placing the next segment: %ld placements, %.2f heap allocations per placing frame (worst "
        "%ld); "
        "%.2f per steady frame (%ld frames); %.0f per frame that makes a fresh copy (%ld frames)\n",
        placing, per(placingAllocs, placing), worst, per(steadyAllocs, steady), steady,
        per(copyingAllocs, copying), copying);
}
// About 10 s of running per placement: 3 minutes of game time.
BENCHMARK(BM_PlacingFrame)->Unit(benchmark::kMicrosecond)->Iterations(60 * 180);

void BM_ThirtyMinuteRun(benchmark::State& state) {
    for (auto _ : state) {
        Run run;
        size_t entitiesStart = run.w->liveEntityCount();
        long rssStart = residentKb();
        double xStart = run.w->findWithTag("Player")->transform().position().x;
        for (int i = 0; i < 60 * 60 * 30; ++i)
            run.frame();
        size_t entitiesEnd = run.w->liveEntityCount();
        long rssEnd = residentKb();
        double xEnd = run.w->findWithTag("Player")->transform().position().x;
        state.counters["entities_start"] = static_cast<double>(entitiesStart);
        state.counters["entities_end"] = static_cast<double>(entitiesEnd);
        state.counters["rss_kb_start"] = static_cast<double>(rssStart);
        state.counters["rss_kb_end"] = static_cast<double>(rssEnd);
        std::printf("30 minutes of running (%.0f units, %d score): live entities %zu at the start, "
                    "%zu at the end; "
                    "resident memory %ld kB at the start, %ld kB at the end\n",
                    xEnd - xStart, run.w->find("Game")->getComponent<ControllerUI>()->score,
                    entitiesStart, entitiesEnd, rssStart, rssEnd);
    }
}
BENCHMARK(BM_ThirtyMinuteRun)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
