// One physics step of a segment-sized scene: 200 static colliders (floor, walls, pillars and
// trigger volumes) and 30 dynamic bodies (crates resting on the floor, balls rolling through
// the triggers), with the median step time on one core and the heap allocations of a
// steady-state step, counted for our code (operator new) and for Bullet (its allocator).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <LinearMath/btAlignedAllocator.h>
#include <benchmark/benchmark.h>

#include "platform/core/World.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/SphereCollider.h"
#include "tests/support/AllocCounter.h"

namespace {

std::atomic<long> gBulletAllocations{0};

void* countedAlignedAlloc(size_t size, int alignment) {
    gBulletAllocations.fetch_add(1, std::memory_order_relaxed);
    size_t a = static_cast<size_t>(alignment < 16 ? 16 : alignment);
    return std::aligned_alloc(a, (size + a - 1) / a * a);
}
void countedAlignedFree(void* p) {
    std::free(p);
}
void* countedAlloc(size_t size) {
    gBulletAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}

// Installed before any Bullet object exists.
const bool gHooked = [] {
    btAlignedAllocSetCustomAligned(countedAlignedAlloc, countedAlignedFree);
    btAlignedAllocSetCustom(countedAlloc, countedAlignedFree);
    return true;
}();

struct Segment {
    td::World world;
    td::PhysicsWorld& physics;
    std::vector<td::Entity*> balls;
    int statics = 0;

    Segment() : physics(world.addService(std::make_unique<td::PhysicsWorld>())) {
        world.log().setEchoToStderr(false);
        auto box = [&](td::Vec3 p, td::Vec3 size, bool trigger) {
            td::Entity& e = world.createEntity("Static");
            e.transform().setPosition(p);
            auto& c = e.addComponent<td::BoxCollider>();
            c.setSize(size);
            c.setTrigger(trigger);
            ++statics;
        };
        box({30, -0.5f, 0}, {80, 1, 14}, false);
        box({30, 1, 7.5f}, {80, 2, 1}, false);
        box({30, 1, -7.5f}, {80, 2, 1}, false);
        // 157 pillars beside the lanes and 40 trigger gates across them.
        for (int i = 0; statics < 160; ++i)
            box({static_cast<float>(i % 79) - 9.0f, 1.5f, i < 79 ? 6.2f : -6.2f}, {0.4f, 3, 0.4f},
                false);
        for (int i = 0; i < 40; ++i)
            box({static_cast<float>(i) * 1.5f, 1, 2.5f}, {0.5f, 2, 2}, true);

        // 20 crates resting on the floor.
        for (int i = 0; i < 20; ++i) {
            td::Entity& e = world.createEntity("Crate");
            e.transform().setPosition({static_cast<float>(i) * 3.0f, 0.5f, -3.0f});
            e.addComponent<td::BoxCollider>();
            e.addComponent<td::Rigidbody>();
        }
        // 10 balls rolling through the trigger gates.
        for (int i = 0; i < 10; ++i) {
            td::Entity& e = world.createEntity("Ball");
            e.transform().setPosition({static_cast<float>(i) * 6.0f, 0.4f, 2.5f});
            e.addComponent<td::SphereCollider>().setRadius(0.4f);
            auto& rb = e.addComponent<td::Rigidbody>();
            rb.setVelocity({4, 0, 0});
            balls.push_back(&e);
        }
        // Settle: crates come to rest, every pair and manifold exists.
        for (int i = 0; i < 300; ++i)
            step();
    }

    void step() {
        physics.physicsStep(world, 0.02f);
        // Balls that leave the far end start over: code moving a body, as a game does.
        for (td::Entity* b : balls) {
            td::Vec3 p = b->transform().position();
            if (p.x > 60) {
                b->transform().setPosition({-8, 0.4f, 2.5f});
                b->getComponent<td::Rigidbody>()->setVelocity({4, 0, 0});
            }
        }
    }
};

void BM_PhysicsStep(benchmark::State& state) {
    Segment s;
    for (auto _ : state)
        s.step();
    state.counters["colliders"] = s.physics.colliderCount();
    state.counters["bodies"] = s.physics.bodyCount();
}
BENCHMARK(BM_PhysicsStep)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_PhysicsStepMedianAndAllocations(benchmark::State& state) {
    Segment s;
    constexpr int kSteps = 3000;
    std::vector<double> ms;
    ms.reserve(kSteps);
    long heap = 0, bullet = 0;
    for (auto _ : state) {
        ms.clear();
        long heap0 = testsupport::allocations();
        long bullet0 = gBulletAllocations.load();
        for (int i = 0; i < kSteps; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            s.step();
            auto t1 = std::chrono::steady_clock::now();
            ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        heap = testsupport::allocations() - heap0;
        bullet = gBulletAllocations.load() - bullet0;
    }
    std::sort(ms.begin(), ms.end());
    double median = ms[ms.size() / 2];
    state.counters["median_ms"] = median;
    state.counters["allocs_per_step"] = static_cast<double>(heap) / kSteps;
    state.counters["bullet_allocs_per_step"] = static_cast<double>(bullet) / kSteps;
    std::printf("physics step, %d static colliders + 30 dynamic bodies: median %.4f ms "
                "(90th percentile %.4f ms) on one core, target < 0.2 ms\n",
                s.statics, median, ms[ms.size() * 9 / 10]);
    std::printf(
        "steady-state step: %.3f heap allocations (operator new), %.3f Bullet allocations\n",
        static_cast<double>(heap) / kSteps, static_cast<double>(bullet) / kSteps);
}
BENCHMARK(BM_PhysicsStepMedianAndAllocations)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
