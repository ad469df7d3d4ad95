// The main menu (build index 0) as the game shows it, offscreen on Mesa's software rasteriser
// at 1280x720: cold start to the first drawn menu frame, the menu's start button to the first
// drawn run frame, heap allocations of a steady menu frame (home window, and the shop with its
// turning previews; those inside the GL driver counted apart, and beside them what a bare GLES
// loop drawing the same draw lists allocates), and the menu's frame rate beside the run scene's.
// The cold start is also measured as it happens to a player, a fresh process each time, back to
// back with the floor (bench/floor/StartupFloor.cpp: bare SDL and OpenGL ES doing the start's own
// work).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include "BenchStats.h"
#include "Scripts/Game.h"
#include "Scripts/Settings/MovePanels.h"
#include "floor/RenderFloor.h"
#include "platform/app/App.h"
#include "platform/audio/Audio.h"
#include "platform/render/Renderer.h"
#include "tests/support/AllocCounter.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kStep = 1.0 / 60.0;

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

/// The game's app, headless with rendering on, at 1280x720, on a fresh data folder.
struct Game {
    std::string dataDir;
    std::unique_ptr<td::App> app;
    td::World* w = nullptr;

    explicit Game(int id) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        dataDir = (std::filesystem::temp_directory_path() /
                   ("td-bench-menu-" + std::to_string(getpid()) + "-" + std::to_string(id)))
                      .string();
        std::filesystem::remove_all(dataDir);
        td::AppOptions o;
        o.headless = true;
        o.assetDir = TD_ASSET_DIR;
        o.dataDir = dataDir;
        o.seed = 7;
        o.width = 1280;
        o.height = 720;
        app = std::make_unique<td::App>(o, game::hooks());
    }
    ~Game() {
        app.reset();
        std::filesystem::remove_all(dataDir);
    }
    /// Builds the world and shows the menu's first frame; false (with the reason) on failure.
    bool start() {
        std::string err = app->init();
        w = &app->world();
        w->log().setEchoToStderr(false);
        if (!err.empty() || !w->loadSceneNow(0)) {
            std::fprintf(stderr, "the menu does not load: %s%s\n", err.c_str(),
                         w->lastLoadError().c_str());
            return false;
        }
        app->frame(kStep);
        glFinish();
        return true;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            app->frame(kStep);
    }
    /// Waits for the music's background rendering, so a steady frame is the game's alone.
    void settleMusic() {
        if (auto* audio = w->service<td::Audio>())
            for (const std::string& name : audio->musicTrackNames())
                if (audio->hasClip(name))
                    if (const td::AudioClip* c = audio->clip(name))
                        c->waitUntilComplete();
    }
};

void BM_ColdStartToFirstMenuFrame(benchmark::State& state) {
    std::vector<double> ms;
    static std::vector<std::unique_ptr<Game>> kept; // GL contexts live to the end of the process
    int id = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        auto g = std::make_unique<Game>(id++);
        if (!g->start()) {
            state.SkipWithError("the menu does not load");
            return;
        }
        ms.push_back(msSince(t0));
        state.PauseTiming();
        kept.push_back(std::move(g));
        state.ResumeTiming();
    }
    double first = ms.front();
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    std::printf("cold start to the first drawn menu frame (1280x720, software rasteriser): first "
                "%.1f ms, median of %zu %.1f ms (goal under 150 ms)\n",
                first, ms.size(), ms[ms.size() / 2]);
}
BENCHMARK(BM_ColdStartToFirstMenuFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

Clock::time_point gMainStart;

/// Runs `command` and reads the milliseconds it prints; negative when it fails.
double runForMs(const std::string& command) {
    std::FILE* p = popen(command.c_str(), "r");
    if (!p)
        return -1;
    double ms = -1;
    if (std::fscanf(p, "%lf", &ms) != 1)
        ms = -1;
    return pclose(p) == 0 ? ms : -1;
}

using benchstats::median;

void BM_ColdStartProcessBesideTheFloor(benchmark::State& state) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<double> game, floor, ratio;
    for (auto _ : state) {
        for (int round = 0; round < 7; ++round) {
            double f = runForMs(std::string(TD_STARTUP_FLOOR) + " 2>/dev/null");
            double g = runForMs(self + " --one-cold-start 2>/dev/null");
            if (g < 0 || f < 0) {
                state.SkipWithError("a cold start did not finish");
                return;
            }
            game.push_back(g);
            floor.push_back(f);
            ratio.push_back(g / f);
        }
    }
    state.counters["game_ms"] = median(game);
    state.counters["floor_ms"] = median(floor);
    state.counters["ratio"] = median(ratio);
    std::printf("cold start in a fresh process to the first drawn menu frame: game %.1f ms, "
                "floor %.1f ms, ratio %.2f (medians of %zu; goal under 150 ms)\n",
                median(game), median(floor), median(ratio), game.size());
}
BENCHMARK(BM_ColdStartProcessBesideTheFloor)->Unit(benchmark::kMillisecond)->Iterations(1);

/// Lets the menu settle as a player sees it before pressing start: its opening frames, the
/// frames in which it gets the run ready, and nothing left for the rasteriser to draw (a paced
/// menu has drawn its last frame long before the press). Returns the frames it took.
int settleMenu(Game& g) {
    g.frames(30);
    int frames = 30;
    for (; !g.w->scenePrepared() && frames < 600; ++frames)
        g.app->frame(kStep);
    glFinish();
    return frames;
}

void BM_MenuToFirstRunFrame(benchmark::State& state) {
    Game g(100);
    if (!g.start()) {
        state.SkipWithError("the menu does not load");
        return;
    }
    std::vector<double> ms;
    int settle = 0;
    for (auto _ : state) {
        state.PauseTiming();
        settle = std::max(settle, settleMenu(g));
        state.ResumeTiming();
        td::Entity* menu = g.w->find("Menu");
        auto t0 = Clock::now();
        // The start button's press: the load happens at the end of this frame, and the next
        // frame is the run's first drawn frame.
        menu->getComponent<MovePanels>()->StartGame();
        g.frames(2);
        glFinish();
        ms.push_back(msSince(t0));
        state.PauseTiming();
        g.w->loadSceneNow(0);
        state.ResumeTiming();
    }
    double first = ms.front();
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["settle_frames"] = settle;
    std::printf("menu's start button to the first drawn run frame: first %.1f ms, median of %zu "
                "%.1f ms (goal under 50 ms; one menu frame included; the menu settled in at "
                "most %d frames)\n",
                first, ms.size(), ms[ms.size() / 2], settle);
}
BENCHMARK(BM_MenuToFirstRunFrame)->Unit(benchmark::kMillisecond)->Iterations(8);

// Allocations made inside the GL driver's libraries (any frame of the stack in one), counted
// apart so the figure says which share is the game's own.
std::atomic<long> gDriverAllocations{0};

bool inDriver(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname)
        return false;
    const char* name = std::strrchr(info.dli_fname, '/');
    name = name ? name + 1 : info.dli_fname;
    for (const char* lib :
         {"libGLES", "libEGL", "libgallium", "libLLVM", "_dri.so", "libglapi", "libgbm", "swrast"})
        if (std::strstr(name, lib))
            return true;
    return false;
}

void classifyAllocation() {
    void* frames[64];
    const int n = backtrace(frames, 64);
    for (int i = 1; i < n; ++i)
        if (inDriver(frames[i])) {
            gDriverAllocations.fetch_add(1, std::memory_order_relaxed);
            return;
        }
}

/// Allocations per frame of a bare GLES loop drawing `record` in the current context, paced as
/// the game is (one frame in flight); with `upload`, the instance data is written again every
/// frame, as a scene that moves needs.
double floorAllocations(const td::FrameRecord& record, td::Window& window, bool upload,
                        int frames) {
    RenderFloor floor(record, upload);
    GLsync inFlight = nullptr;
    auto frame = [&] {
        floor.draw();
        GLsync done = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        window.present();
        if (inFlight) {
            glClientWaitSync(inFlight, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000);
            glDeleteSync(inFlight);
        }
        inFlight = done;
    };
    for (int i = 0; i < 30; ++i)
        frame();
    const long before = testsupport::allocations();
    for (int i = 0; i < frames; ++i)
        frame();
    const long made = testsupport::allocations() - before;
    glFinish();
    glDeleteSync(inFlight);
    return static_cast<double>(made) / frames;
}

void BM_SteadyMenuFrameAllocations(benchmark::State& state) {
    Game g(200);
    if (!g.start()) {
        state.SkipWithError("the menu does not load");
        return;
    }
    g.frames(240);
    g.settleMusic();
    g.frames(60);
    auto* renderer = g.w->service<td::Renderer>();
    td::FrameRecord home, shop;
    long frames = 0, allocated = 0;
    const long total = static_cast<long>(state.max_iterations);
    testsupport::gOnAllocation = classifyAllocation;
    gDriverAllocations = 0;
    for (auto _ : state) {
        // The second half shows the shop with its turning previews.
        if (frames == total / 2) {
            state.PauseTiming();
            renderer->recordLastFrame(home);
            testsupport::gOnAllocation = nullptr;
            g.w->find("Menu")->getComponent<MovePanels>()->OpenShopWindow();
            g.frames(60);
            testsupport::gOnAllocation = classifyAllocation;
            state.ResumeTiming();
        }
        long before = testsupport::allocations();
        g.app->frame(kStep);
        allocated += testsupport::allocations() - before;
        ++frames;
    }
    testsupport::gOnAllocation = nullptr;
    renderer->recordLastFrame(shop);
    const double perFrame = static_cast<double>(allocated) / static_cast<double>(frames);
    const double driver =
        static_cast<double>(gDriverAllocations.load()) / static_cast<double>(frames);
    // The same draw lists drawn by a bare loop: what this driver allocates for them by itself.
    const int floorFrames = static_cast<int>(total / 2);
    double bare = 0, bareUpload = 0;
    for (const td::FrameRecord* r : {&home, &shop}) {
        bare += floorAllocations(*r, renderer->window(), false, floorFrames) / 2;
        bareUpload += floorAllocations(*r, renderer->window(), true, floorFrames) / 2;
    }
    state.counters["allocs_per_frame"] = perFrame;
    state.counters["driver"] = driver;
    state.counters["floor"] = bare;
    state.counters["floor_uploading"] = bareUpload;
    std::printf("steady menu frame (home, then the open shop): %.3f heap allocations per frame, "
                "%.3f of them inside the GL driver, %.3f elsewhere (goal 0); a bare GLES loop "
                "drawing the same draw lists: %.3f, %.3f when it writes the instance data "
                "every frame\n",
                perFrame, driver, perFrame - driver, bare, bareUpload);
}
BENCHMARK(BM_SteadyMenuFrameAllocations)->Iterations(600);

/// Frames per second of one scene drawn offscreen at 1280x720, after it has settled.
double sceneFps(Game& g, int scene, int frames) {
    g.w->loadSceneNow(scene);
    g.frames(120);
    glFinish();
    auto t0 = Clock::now();
    g.frames(frames);
    glFinish();
    return frames / (msSince(t0) / 1000.0);
}

void BM_MenuFpsBesideTheRun(benchmark::State& state) {
    Game g(300);
    if (!g.start()) {
        state.SkipWithError("the menu does not load");
        return;
    }
    // Rounds alternate so a change of load on a shared machine hits both scenes alike; the
    // median of the per-round ratios is the figure.
    constexpr int kRounds = 5;
    std::vector<double> menu, run, ratio;
    for (auto _ : state) {
        for (int r = 0; r < kRounds; ++r) {
            menu.push_back(sceneFps(g, 0, 300));
            run.push_back(sceneFps(g, 1, 300));
            ratio.push_back(menu.back() / run.back());
        }
    }
    state.counters["menu_fps"] = median(menu);
    state.counters["run_fps"] = median(run);
    state.counters["ratio"] = median(ratio);
    std::printf(
        "offscreen 1280x720, software rasteriser, quality \"%s\": menu %.1f frames per "
        "second, run scene %.1f, menu / run %.2f (medians of %d alternating rounds; goal at "
        "least 1)\n",
        g.w->platform().qualityNames[static_cast<size_t>(g.w->platform().qualityLevel)].c_str(),
        median(menu), median(run), median(ratio), kRounds);
}
BENCHMARK(BM_MenuFpsBesideTheRun)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    gMainStart = Clock::now();
    // One cold start, as a player's: print the milliseconds from main to the first drawn menu
    // frame and leave without tearing anything down.
    if (argc > 1 && std::strcmp(argv[1], "--one-cold-start") == 0) {
        auto g = std::make_unique<Game>(1000);
        if (!g->start())
            return 1;
        std::printf("%.3f\n", msSince(gMainStart));
        std::fflush(stdout);
        std::filesystem::remove_all(g->dataDir);
        _exit(0);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
