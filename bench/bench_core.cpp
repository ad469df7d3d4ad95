// A frame of 2,000 entities with one per-frame component each, and the heap allocations of a
// steady-state frame.
#include <cstdio>

#include <benchmark/benchmark.h>

#include "platform/core/World.h"
#include "tests/support/AllocCounter.h"

namespace {

struct Mover : td::Component {
    float speed = 1.0f;
    void update() override {
        auto& t = transform();
        td::Vec3 p = t.localPosition();
        p.x += speed * world().time().deltaTime;
        t.setLocalPosition(p);
    }
};

void buildScene(td::World& w, int n) {
    w.log().setEchoToStderr(false);
    for (int i = 0; i < n; ++i)
        w.createEntity("E").addComponent<Mover>().speed = static_cast<float>(i % 7);
    w.frame(1.0 / 60); // starts
}

void BM_Frame2000(benchmark::State& state) {
    td::World w;
    buildScene(w, 2000);
    for (auto _ : state)
        w.frame(1.0 / 60);
    state.counters["entities"] = 2000;
}
BENCHMARK(BM_Frame2000)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_AllocationsPerFrame(benchmark::State& state) {
    td::World w;
    buildScene(w, 2000);
    // Ten more frames run before the first reading, so allocations made only in early frames, such
    // as buffers growing to size, stay out of the count.
    for (int i = 0; i < 10; ++i)
        w.frame(1.0 / 60);
    long frames = 0;
    long before = testsupport::allocations();
    for (auto _ : state) {
        w.frame(1.0 / 60);
        ++frames;
    }
    long after = testsupport::allocations();
    double perFrame =
        frames ? static_cast<double>(after - before) / static_cast<double>(frames) : 0;
    state.counters["allocs_per_frame"] = perFrame;
    std::printf("steady-state frame of 2000 entities: %.3f heap allocations per frame\n", perFrame);
}
// Over 1000 frames one stray allocation comes out as 0.001, the smallest step the printed figure
// can show.
BENCHMARK(BM_AllocationsPerFrame)->Iterations(1000);

} // namespace

BENCHMARK_MAIN();
