// Cost of the animation phase: animators, tweens, shakes and virtual cameras, per frame, and
// how many heap allocations a steady-state frame makes (should be 0).
#include <atomic>
#include <cstdlib>
#include <new>

#include <benchmark/benchmark.h>

#include "platform/anim/AnimationSystem.h"
#include "platform/anim/Animator.h"
#include "platform/anim/Module.h"
#include "platform/core/AppOptions.h"
#include "platform/core/World.h"
#include "platform/shake/CameraShaker.h"
#include "platform/shake/Module.h"
#include "platform/shake/ShakeSystem.h"
#include "platform/tween/Tween.h"
#include "platform/vcam/Module.h"
#include "platform/vcam/VirtualCamera.h"
#include "platform/vcam/VirtualCameraSystem.h"

namespace {
// Counts calls of the replaced operator new. Each benchmark reads it before and after its timed
// loop and reports the difference per frame.
std::atomic<long> gAllocs{0};
}

// Out of line, so the compiler does not pair these with the library's versions when inlining.
[[gnu::noinline]] void* operator new(size_t n) {
    // Relaxed order is enough: only the total matters, and no other data is published through it.
    gAllocs.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
// Both delete forms must use free, because the memory came from malloc.
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

using namespace td;

namespace {

// A fixed step makes the simulated motion the same on fast and slow machines.
constexpr float kDt = 1.0f / 60.0f;

/// A runner character laid out as docs/animation.md describes.
Animator& buildRunner(World& w, int i) {
    Entity& player = w.createEntity("Player" + std::to_string(i));
    Entity& body = w.createEntity("Body", &player);
    for (const char* part : {"Head", "ArmL", "ArmR", "LegL", "LegR"})
        w.createEntity(part, &body);
    // The axe hangs under ArmR, so the loop creating the limbs has to run first.
    w.createEntity("Axe", body.find("ArmR"));
    auto& a = player.addComponent<Animator>();
    a.controller = "runner";
    return a;
}

// Times the animation system alone for 1, 50 or 200 runners that keep changing state.
void animators(benchmark::State& state) {
    World w;
    w.log().setEchoToStderr(false);
    w.setAssetDir(TD_ASSET_DIR);
    anim::install(w, AppOptions{});
    // The service is dereferenced unchecked, so install has to come first.
    auto& sys = *w.service<AnimationSystem>();
    std::vector<Animator*> all;
    for (int i = 0; i < state.range(0); ++i)
        all.push_back(&buildRunner(w, i));
    // Warm up: bind, and visit every state once so nothing is left to allocate.
    for (int f = 0; f < 120; ++f) {
        for (size_t i = 0; i < all.size(); ++i) {
            // Runner 0 is off the ground in frames 0 to 19, grounded from 20 to 59, then off
            // again; the index shifts this cycle so the runners are not all in the same state.
            all[i]->setBool("grounded", (f / 20 + i) % 3 != 0);
            if ((f + i) % 45 == 0)
                all[i]->setTrigger("Attack");
        }
        sys.animate(w, kDt);
    }
    // Read after the warm-up, so that building and binding the runners does not count.
    long before = gAllocs.load();
    int frames = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < all.size(); ++i) {
            all[i]->setBool("grounded", (frames / 20 + i) % 3 != 0);
            if ((frames + i) % 45 == 0)
                all[i]->setTrigger("Attack");
        }
        sys.animate(w, kDt);
        ++frames;
    }
    state.counters["animators"] = static_cast<double>(all.size());
    // The rate is runner updates per second, and inverting it gives seconds per update: 200
    // runners over 1000 frames in 0.1 s come to 0.5 microseconds.
    state.counters["time_per_animator"] =
        benchmark::Counter(static_cast<double>(all.size()) * static_cast<double>(frames),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_frame"] =
        static_cast<double>(gAllocs.load() - before) / std::max(1, frames);
}
BENCHMARK(animators)->Arg(1)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

void tweens(benchmark::State& state) {
    World w;
    auto& tw = w.addService(std::make_unique<Tweener>());
    std::vector<float> values(static_cast<size_t>(state.range(0)));
    // The huge duration keeps every tween running throughout. The callbacks hold a reference to
    // values, which is sized beforehand and not resized.
    for (size_t i = 0; i < values.size(); ++i)
        tw.value(0, 1, 1e9f, Ease::OutBack, [&values, i](float v) { values[i] = v; });
    // One untimed step keeps first-frame work out of the allocation count.
    tw.animate(w, kDt);
    long before = gAllocs.load();
    int frames = 0;
    for (auto _ : state) {
        tw.animate(w, kDt);
        ++frames;
    }
    // Makes the results count as used, so the compiler cannot drop the writes.
    benchmark::DoNotOptimize(values.data());
    state.counters["allocs_per_frame"] =
        static_cast<double>(gAllocs.load() - before) / std::max(1, frames);
}
BENCHMARK(tweens)->Arg(10)->Arg(500)->Unit(benchmark::kMicrosecond);

// Times whole world frames with one virtual camera and four shakes running together.
void shakenCamera(benchmark::State& state) {
    World w;
    shake::install(w, AppOptions{});
    vcam::install(w, AppOptions{});
    auto& shakes = *w.service<ShakeSystem>();
    auto& vcams = *w.service<VirtualCameraSystem>();
    Entity& cam = w.createEntity("Camera");
    Entity& rig = w.createEntity("Rig");
    auto& v = rig.addComponent<VirtualCamera>();
    v.camera = &cam;
    auto& shaker = rig.addComponent<CameraShaker>();
    ShakePreset p;
    // Long enough that no shake ends while frames are being timed.
    p.duration = 1e9f;
    for (int i = 0; i < 4; ++i)
        shaker.shake(p);
    long before = gAllocs.load();
    int frames = 0;
    for (auto _ : state) {
        w.frame(kDt); // the frame counter moves, so the shakes advance every time
        ++frames;
    }
    (void)shakes;
    (void)vcams;
    // The divisor is at least 1, so a run without frames does not divide by zero.
    state.counters["allocs_per_frame"] =
        static_cast<double>(gAllocs.load() - before) / std::max(1, frames);
}
BENCHMARK(shakenCamera)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
