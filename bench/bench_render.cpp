// Rendering on Mesa's software rasteriser, offscreen: frames per second of the showcase scene at
// 1280x720, the renderer's CPU time for 500 meshes of 10 materials (with its draw calls), and
// the heap allocations of a steady frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>

#include "Scripts/Game.h"
#include "Scripts/Sound/GameAudio.h"
#include "platform/app/App.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleSimulator.h"
#include "platform/render/Renderer.h"
#include "tests/support/AllocCounter.h"

namespace {

using Clock = std::chrono::steady_clock;

/// A world with every platform module, showing the showcase scene offscreen at 1280x720.
std::unique_ptr<td::World> showcaseWorld() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto w = std::make_unique<td::World>();
    w->log().setEchoToStderr(false);
    w->setAssetDir(TD_ASSET_DIR);
    w->setBuildScenes({{"Showcase", "Showcase.json"}});
    td::registerPlatformTypes(w->types());
    // The showcase's driver is the game's.
    registerGameTypes(w->types());
    td::AppOptions opts;
    opts.width = 1280;
    opts.height = 720;
    td::installPlatformServices(*w, opts, true, gameAudioCatalogue());
    if (!w->service<td::Renderer>() || !w->loadSceneNow("Showcase")) {
        std::fprintf(stderr, "showcase does not load: %s\n", w->lastLoadError().c_str());
        std::exit(1);
    }
    return w;
}

void BM_ShowcaseFps(benchmark::State& state) {
    auto w = showcaseWorld();
    for (int i = 0; i < 30; ++i)
        w->frame(1.0 / 60);
    glFinish();
    long frames = 0;
    auto start = Clock::now();
    // Frames follow each other as in the game: the rasteriser finishes one while the next is
    // prepared (the driver holds the game back when it falls behind). The wait at the end makes
    // the figure whole frames, not queued commands.
    for (auto _ : state) {
        w->frame(1.0 / 60);
        ++frames;
    }
    glFinish();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    double fps = static_cast<double>(frames) / seconds;
    state.counters["fps"] = fps;
    state.counters["draw_calls"] = w->service<td::Renderer>()->drawCalls();
    std::printf(
        "showcase 1280x720, quality \"%s\": %.1f frames per second (%d draw calls per frame)\n",
        w->platform().qualityNames[static_cast<size_t>(w->platform().qualityLevel)].c_str(), fps,
        w->service<td::Renderer>()->drawCalls());
}
BENCHMARK(BM_ShowcaseFps)->Unit(benchmark::kMillisecond)->Iterations(300);

void BM_ShowcaseFpsAtEveryQuality(benchmark::State& state) {
    auto w = showcaseWorld();
    w->platform().qualityLevel = static_cast<int>(state.range(0));
    for (int i = 0; i < 20; ++i)
        w->frame(1.0 / 60);
    glFinish();
    long frames = 0;
    auto start = Clock::now();
    for (auto _ : state) {
        w->frame(1.0 / 60);
        ++frames;
    }
    glFinish();
    double fps =
        static_cast<double>(frames) / std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["fps"] = fps;
    std::printf("  quality %d \"%s\": %.1f frames per second\n", w->platform().qualityLevel,
                w->platform().qualityNames[static_cast<size_t>(w->platform().qualityLevel)].c_str(),
                fps);
}
BENCHMARK(BM_ShowcaseFpsAtEveryQuality)
    ->DenseRange(0, 5)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(120);

/// 500 boxes, spheres and cylinders in a grid, with 10 materials (5 textures x 2 colours).
std::unique_ptr<td::World> meshWorld(std::string& error) {
    auto w = std::make_unique<td::World>();
    w->log().setEchoToStderr(false);
    w->addService(std::make_unique<td::ParticleSimulator>());
    td::RendererOptions o;
    o.width = 1280;
    o.height = 720;
    auto r = td::Renderer::create(o, error);
    if (!r)
        return nullptr;
    w->addService(std::move(r));
    auto& cam = w->createEntity("Camera");
    cam.transform().setPosition({0, 18, -30});
    cam.transform().setEulerAngles({30, 0, 0});
    cam.addComponent<td::Camera>();
    w->createEntity("Sun").addComponent<td::Light>().entity().transform().setEulerAngles(
        {50, 30, 0});
    const td::TextureKind textures[] = {td::TextureKind::Checker, td::TextureKind::Wood,
                                        td::TextureKind::Stone, td::TextureKind::Bricks,
                                        td::TextureKind::Metal};
    const td::Color colours[] = {{0.9f, 0.3f, 0.2f, 1}, {0.3f, 0.6f, 0.9f, 1}};
    const td::MeshKind meshes[] = {td::MeshKind::Box, td::MeshKind::Sphere, td::MeshKind::Cylinder};
    for (int i = 0; i < 500; ++i) {
        const int row = i / 25, col = i % 25; // a grid 25 wide
        auto& e = w->createEntity("M");
        e.transform().setPosition(
            {static_cast<float>(col) * 1.6f - 20, 0, static_cast<float>(row) * 1.6f});
        auto& m = e.addComponent<td::MeshRenderer>();
        m.mesh = meshes[i % 3];
        int material = i % 10;
        m.material().texture = textures[material % 5];
        m.material().color = colours[material / 5];
    }
    return w;
}

void BM_Render500Meshes(benchmark::State& state) {
    std::string error;
    auto w = meshWorld(error);
    if (!w) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto* renderer = w->service<td::Renderer>();
    for (int i = 0; i < 10; ++i)
        w->frame(1.0 / 60);
    // Two figures: the renderer's own CPU work (culling, sorting, batching: what a phone's CPU
    // pays), and the whole render call, which on a software rasteriser also runs every vertex
    // shader on this thread.
    std::vector<double> prepare, whole;
    for (auto _ : state) {
        auto t0 = Clock::now();
        renderer->renderScene(*w);
        auto t1 = Clock::now();
        prepare.push_back(renderer->prepareMilliseconds());
        whole.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        state.PauseTiming();
        glFinish();
        state.ResumeTiming();
    }
    std::sort(prepare.begin(), prepare.end());
    std::sort(whole.begin(), whole.end());
    double median = prepare[prepare.size() / 2], wholeMedian = whole[whole.size() / 2];
    state.counters["median_cpu_ms"] = median;
    state.counters["median_render_call_ms"] = wholeMedian;
    state.counters["draw_calls"] = renderer->drawCalls();
    std::printf(
        "500 meshes of 10 materials: renderer CPU time median %.3f ms (whole render call with "
        "software vertex processing %.3f ms), %d draw calls, %d meshes drawn\n",
        median, wholeMedian, renderer->drawCalls(), renderer->meshesDrawn());
}
BENCHMARK(BM_Render500Meshes)->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_SteadyFrameAllocations(benchmark::State& state) {
    auto w = showcaseWorld();
    // Let every effect reach its full size and every buffer its steady capacity.
    for (int i = 0; i < 240; ++i)
        w->frame(1.0 / 60);
    long frames = 0;
    long before = testsupport::allocations();
    for (auto _ : state) {
        w->frame(1.0 / 60);
        ++frames;
    }
    double perFrame =
        static_cast<double>(testsupport::allocations() - before) / static_cast<double>(frames);
    state.counters["allocs_per_frame"] = perFrame;
    std::printf("steady showcase frame (every service): %.3f heap allocations per frame\n",
                perFrame);
}
BENCHMARK(BM_SteadyFrameAllocations)->Iterations(300);

void BM_SteadyRenderAllocations(benchmark::State& state) {
    std::string error;
    auto w = meshWorld(error);
    if (!w) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (int i = 0; i < 30; ++i)
        w->frame(1.0 / 60);
    long frames = 0;
    long before = testsupport::allocations();
    for (auto _ : state) {
        w->frame(1.0 / 60);
        ++frames;
    }
    double perFrame =
        static_cast<double>(testsupport::allocations() - before) / static_cast<double>(frames);
    state.counters["allocs_per_frame"] = perFrame;
    std::printf("steady frame of 500 meshes (renderer only): %.3f heap allocations per frame\n",
                perFrame);
}
BENCHMARK(BM_SteadyRenderAllocations)->Iterations(300);

} // namespace

BENCHMARK_MAIN();
