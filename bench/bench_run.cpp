// The run scene (build index 1) as the game plays it headless with rendering off: the median
// frame time on one core and the frames of simulation per second, the heap allocations of the
// frames in which the next segment is placed (and those in which walls break and boxes fall),
// and the live entities and resident memory over a thirty-minute run; and, rendered offscreen
// at 1280x720, its frame rate.
//
// Frame times and frame rates are measured twice in the same run: on the track of the five
// first segments only ("before the traps") and on the whole track with every tier in the pool
// from the start ("with the traps").
//
// The runner is the equipped character itself, made unbeatable so that it runs for as long as
// the figures need: it neither touches hazards (their layer is switched off against its own) nor
// falls (no gravity on it); trampolines and fans, which would throw such a runner off for good,
// are switched off. Everything else is the real scene, its segments and its HUD.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <sched.h>
#include <unistd.h>

#include "Scripts/Autopilot.h"
#include "Scripts/Box.h"
#include "Scripts/BoxSupport.h"
#include "Scripts/ControllerUI.h"
#include "Scripts/Game.h"
#include "Scripts/GenerateLevel.h"
#include "Scripts/Health.h"
#include "Scripts/Traps/Arrow.h"
#include "Scripts/Traps/BombHandler.h"
#include "Scripts/Traps/EnemyShooting.h"
#include "Scripts/Traps/Fan.h"
#include "Scripts/Traps/HealthEnemy.h"
#include "Scripts/Traps/ObjectPool.h"
#include "Scripts/Traps/SkeletonBarril.h"
#include "Scripts/Traps/Trampoline.h"
#include "Scripts/Traps/Wall.h"
#include "bench/BenchStats.h"
#include "bench/floor/PhysicsFloor.h"
#include "platform/app/App.h"
#include "platform/core/Reflect.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "tests/support/AllocCounter.h"

namespace {

// With TD_ALLOC_TRACE set, every allocation in the measured frames calls this: break on it in a
// debugger to see where the heap is touched. With TD_ALLOC_TRACE=stacks it also keeps each
// allocation's call stack, and the benchmark prints every distinct stack with its count at the
// end (as module+offset: `addr2line -f -C -i -e <module> <offset>` names them).
struct AllocStacks {
    static constexpr int kDepth = 28;
    struct Stack {
        void* pcs[kDepth];
        int depth;
        long count;
    };
    std::vector<Stack> stacks;
    bool on = false;
    AllocStacks() {
        const char* t = std::getenv("TD_ALLOC_TRACE");
        on = t && std::string_view(t) == "stacks";
        if (on)
            stacks.reserve(1 << 14);
    }
    void record() {
        Stack s{};
        s.depth = backtrace(s.pcs, kDepth);
        for (Stack& k : stacks)
            if (k.depth == s.depth && std::equal(k.pcs, k.pcs + k.depth, s.pcs)) {
                ++k.count;
                return;
            }
        s.count = 1;
        if (stacks.size() < stacks.capacity())
            stacks.push_back(s);
    }
    void print(const char* what) {
        if (!on)
            return;
        std::sort(stacks.begin(), stacks.end(),
                  [](const Stack& a, const Stack& b) { return a.count > b.count; });
        std::printf("allocation stacks in %s (%zu distinct):\n", what, stacks.size());
        for (const Stack& s : stacks) {
            std::printf("== %ld\n", s.count);
            // The first two frames are this recorder and the allocation hook.
            for (int i = 2; i < s.depth; ++i) {
                Dl_info info{};
                if (dladdr(s.pcs[i], &info) && info.dli_fname)
                    std::printf("   %s+0x%lx\n", info.dli_fname,
                                static_cast<unsigned long>(static_cast<char*>(s.pcs[i]) -
                                                           static_cast<char*>(info.dli_fbase) - 1));
            }
        }
        stacks.clear();
    }
};
AllocStacks& allocStacks() {
    static AllocStacks s;
    return s;
}

[[gnu::noinline]] void traceAllocation() {
    asm volatile("");
    if (allocStacks().on)
        allocStacks().record();
}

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

/// Which track the run scene plays.
enum class Track { FirstFive, WithTraps };

/// The run scene's text for `track`.
std::string runSceneText(Track track) {
    std::ifstream in(std::string(TD_ASSET_DIR) + "/scenes/1.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    td::Json scene = td::Json::parse(text, nullptr, true, true);
    for (auto& e : scene["entities"]) {
        if (e.value("name", "") != "Game")
            continue;
        auto& comps = e["components"];
        for (size_t i = 0; i < comps.size();) {
            td::Json& c = comps[i];
            if (c["type"] == "LevelTiers" && track == Track::FirstFive) {
                comps.erase(i);
                continue;
            }
            if (c["type"] == "LevelTiers")
                c["tier1Distance"] = c["tier2Distance"] = c["tier3Distance"] = 0;
            if (c["type"] == "GenerateLevel" && track == Track::FirstFive)
                c["levelPrefabs"] = {{{"path", "Templates/Meadow"}},
                                     {{"path", "Templates/Canyon"}},
                                     {{"path", "Templates/Foundry"}},
                                     {{"path", "Templates/Ruins"}},
                                     {{"path", "Templates/Skybridge"}}};
            ++i;
        }
    }
    return scene.dump();
}

/// Every entity below `e`, active or not.
template <class F> void eachBelow(td::Entity& e, F&& f) {
    f(e);
    for (size_t i = 0; i < e.childCount(); ++i)
        eachBelow(*e.child(i), f);
}

/// The game's app, headless, with the run scene loaded and its runner made unbeatable.
struct Run {
    std::string dataDir;
    std::unique_ptr<td::App> app;
    td::World* w = nullptr;
    GenerateLevel* level = nullptr;

    /// With `autopilot` the runner keeps its weight and the autopilot drives it (hazards still
    /// cannot touch it).
    /// `settleFrames` are played before the caller measures anything.
    explicit Run(Track track = Track::WithTraps, bool render = false, bool autopilot = false,
                 long settleFrames = 60L * 20) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        dataDir =
            (std::filesystem::temp_directory_path() / ("td-bench-run-" + std::to_string(getpid())))
                .string();
        std::filesystem::remove_all(dataDir);
        td::AppOptions o;
        o.headless = true;
        o.noRender = !render;
        o.width = 1280;
        o.height = 720;
        o.assetDir = TD_ASSET_DIR;
        o.dataDir = dataDir;
        o.seed = 7;
        app = std::make_unique<td::App>(o, game::hooks());
        std::string err = app->init();
        w = &app->world();
        w->log().setEchoToStderr(false);
        if (!err.empty() || !w->loadSceneFromText(runSceneText(track), "1", 1, "scenes/1.json")) {
            std::fprintf(stderr, "the run scene does not load: %s%s\n", err.c_str(),
                         w->lastLoadError().c_str());
            std::exit(1);
        }
        w->service<td::PhysicsWorld>()->setLayerCollision(kPlayerLayer, kHazardLayer, false);
        if (td::Entity* player = w->findWithTag("Player")) {
            if (autopilot)
                player->addComponent<Autopilot>();
            else
                player->getComponent<td::Rigidbody>()->useGravity = false;
        }
        for (td::Entity* root : w->roots())
            eachBelow(*root, [](td::Entity& e) {
                if (auto* pad = e.getComponent<Trampoline>())
                    pad->jumpForce = 0;
                if (auto* fan = e.getComponent<Fan>())
                    fan->fuerzaVentilador = 0;
            });
        level = w->find("Game")->getComponent<GenerateLevel>();
        // Settle: by default the start-up frames, the first placements and every buffer's
        // first growth.
        for (long i = 0; i < settleFrames; ++i)
            app->frame(kStep);
    }
    ~Run() {
        app.reset();
        std::filesystem::remove_all(dataDir);
    }
    void frame() { app->frame(kStep); }
};

/// Median frame time and frames per second of `frames` frames of `run`.
struct FrameFigures {
    double median = 0, p90 = 0, fps = 0;
};
FrameFigures measure(Run& run, int frames) {
    std::vector<double> ms;
    ms.reserve(static_cast<size_t>(frames));
    auto start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        auto t0 = Clock::now();
        run.frame();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 9 / 10], frames / seconds};
}

/// A copy of what the run scene's physics holds now (every collider and rigid body in the
/// simulation, where it stands and how it moves), for the bare-Bullet floor.
physfloor::Snapshot snapshotOf(td::World& w) {
    td::PhysicsWorld& physics = *w.service<td::PhysicsWorld>();
    physfloor::Snapshot s;
    for (int a = 0; a < 32; ++a)
        for (int b = 0; b < 32; ++b)
            if (physics.layersCollide(a, b))
                s.layers[a] |= 1u << b;
    auto bt = [](td::Vec3 v) { return btVector3(v.x, v.y, v.z); };
    auto rot = [](td::Quat q) { return btQuaternion(q.x, q.y, q.z, q.w); };
    std::vector<td::Rigidbody*> bodies;
    w.findObjectsOfType(bodies);
    std::erase_if(bodies, [](td::Rigidbody* rb) { return !rb->inPhysicsWorld(); });
    for (td::Rigidbody* rb : bodies) {
        physfloor::Snapshot::Body b;
        const td::Transform& t = rb->transform();
        b.pose = btTransform(rot(t.rotation()), bt(t.position()));
        b.velocity = bt(rb->velocity());
        b.gravity = rb->useGravity ? bt(physics.gravity) : btVector3(0, 0, 0);
        b.angularFactor = btVector3(rb->freezeRotationX ? 0 : 1, rb->freezeRotationY ? 0 : 1,
                                    rb->freezeRotationZ ? 0 : 1);
        b.mass = rb->mass;
        b.kinematic = rb->isKinematic;
        b.layer = rb->entity().layer();
        s.bodies.push_back(b);
    }
    std::vector<td::Collider*> colliders;
    w.findObjectsOfType(colliders);
    for (td::Collider* c : colliders) {
        if (!c->inPhysicsWorld())
            continue;
        const td::Transform& t = c->transform();
        const td::Vec3 scale = t.lossyScale();
        const td::ColliderShape cs = c->shapeFor(scale);
        physfloor::Shape sh;
        constexpr float kMin = 1e-3f;
        sh.kind = cs.kind == td::ColliderShape::Kind::Box      ? physfloor::Shape::Box
                  : cs.kind == td::ColliderShape::Kind::Sphere ? physfloor::Shape::Sphere
                                                               : physfloor::Shape::Capsule;
        sh.halfExtents =
            btVector3(std::max(cs.halfExtents.x, kMin), std::max(cs.halfExtents.y, kMin),
                      std::max(cs.halfExtents.z, kMin));
        sh.radius = std::max(cs.radius, kMin);
        sh.height = cs.height;
        sh.direction = cs.direction;
        const btTransform pose(rot(t.rotation()),
                               bt(t.position() + t.rotation() * td::scale(scale, c->center())));
        const auto found = std::find(bodies.begin(), bodies.end(), c->attachedRigidbody());
        const int body = found == bodies.end() ? -1 : static_cast<int>(found - bodies.begin());
        sh.pose = body < 0 ? pose : s.bodies[static_cast<size_t>(body)].pose.inverse() * pose;
        if (body >= 0 && !c->isTrigger())
            s.bodies[static_cast<size_t>(body)].shapes.push_back(sh);
        else
            s.objects.push_back({sh, body, c->isTrigger(), c->entity().layer()});
    }
    return s;
}

/// Median of `v`.
using benchstats::median;

/// Median step time of the floor built from the scene as `run` holds it now. The snapshot
/// holds only the segments in play: left alone, the floor's runner soon leaves them behind and
/// steps through empty space, which the game's runner never does. With `restartEvery` the floor
/// starts again from the snapshot that often, so its runner stays among the track; making a
/// fresh floor and its first steps are not timed.
double floorStep(Run& run, int steps, int restartEvery = 0) {
    const physfloor::Snapshot snapshot = snapshotOf(*run.w);
    const float dt = run.w->time().fixedDeltaTime;
    std::unique_ptr<physfloor::World> floor;
    std::vector<double> ms;
    ms.reserve(static_cast<size_t>(steps));
    for (int i = 0; i < steps; ++i) {
        if (!floor || (restartEvery > 0 && i % restartEvery == 0)) {
            floor.reset();
            floor = std::make_unique<physfloor::World>(snapshot);
            for (int k = 0, warm = restartEvery > 0 ? 5 : 60; k < warm; ++k)
                floor->step(dt);
        }
        auto t0 = Clock::now();
        floor->step(dt);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return median(ms);
}

/// Project frames and floor steps measured in alternating rounds; the figures are the medians
/// of the rounds and the median of the per-round ratios. `floor` is stepped on from one
/// snapshot, `kept` starts again from it every 100 steps.
struct FloorFigures {
    double project = 0, floor = 0, ratio = 0, kept = 0, keptRatio = 0;
    size_t colliders = 0, bodies = 0;
};
FloorFigures againstTheFloor(Run& run) {
    std::vector<double> project, floor, ratio, kept, keptRatio;
    for (int round = 0; round < 9; ++round) {
        const double p = measure(run, 1500).median;
        const double f = floorStep(run, 1500);
        const double k = floorStep(run, 1500, 100);
        project.push_back(p);
        floor.push_back(f);
        ratio.push_back(p / f);
        kept.push_back(k);
        keptRatio.push_back(p / k);
        // Each round plays another stretch of track, and on some the floor's step costs several
        // times what it costs on others: the rounds are worth seeing beside their median.
        std::printf("  round %d: project %.2f us, floor %.2f us, kept %.2f us, %.2fx\n", round,
                    p * 1000, f * 1000, k * 1000, p / k);
    }
    td::PhysicsWorld& physics = *run.w->service<td::PhysicsWorld>();
    return {median(project),
            median(floor),
            median(ratio),
            median(kept),
            median(keptRatio),
            static_cast<size_t>(physics.colliderCount()),
            static_cast<size_t>(physics.bodyCount())};
}

void BM_RunFrameAgainstTheFloor(benchmark::State& state) {
    pinToOneCore();
    FloorFigures plain, piloted;
    for (auto _ : state) {
        {
            Run run(Track::WithTraps);
            plain = againstTheFloor(run);
        }
        Run run(Track::WithTraps, false, true);
        piloted = againstTheFloor(run);
    }
    state.counters["project_us"] = plain.project * 1000;
    state.counters["floor_us"] = plain.floor * 1000;
    state.counters["ratio"] = plain.ratio;
    state.counters["kept_floor_us"] = plain.kept * 1000;
    state.counters["kept_ratio"] = plain.keptRatio;
    state.counters["autopilot_us"] = piloted.project * 1000;
    std::printf("run frame, rendering off, one core, no autopilot: project %.2f us per frame, "
                "floor (bare Bullet, same %zu colliders and %zu bodies) %.2f us per step, %.2fx; "
                "floor kept among the track (restarted every 100 steps) %.2f us per step, "
                "%.2fx (goal within 2x, 1.3x lasting)\n",
                plain.project * 1000, plain.colliders, plain.bodies, plain.floor * 1000,
                plain.ratio, plain.kept * 1000, plain.keptRatio);
    std::printf("run frame with the autopilot: project %.2f us per frame (goal under 25 us), "
                "floor %.2f us per step, %.2fx; kept among the track %.2f us, %.2fx\n",
                piloted.project * 1000, piloted.floor * 1000, piloted.ratio, piloted.kept * 1000,
                piloted.keptRatio);
}
BENCHMARK(BM_RunFrameAgainstTheFloor)->Unit(benchmark::kMillisecond)->Iterations(1);

/// Frame cost of live segments beyond the usual ones: pool entries that wait inactive are
/// switched on far ahead of the runner, one more per measurement.
void BM_ExtraLiveSegments(benchmark::State& state) {
    pinToOneCore();
    for (auto _ : state) {
        for (bool piloted : {false, true}) {
            Run run(Track::WithTraps, false, piloted);
            std::vector<td::Entity*> waiting;
            for (auto& e : run.level->levelPool)
                if (e.get() && !e->activeSelf())
                    waiting.push_back(e.get());
            const size_t extra = std::min<size_t>(3, waiting.size());
            double base = measure(run, 3000).median;
            for (size_t k = 0; k < extra; ++k) {
                td::Entity& seg = *waiting[k];
                seg.transform().setPosition(
                    {run.w->findWithTag("Player")->transform().position().x + 5000.0f +
                         1000.0f * static_cast<float>(k),
                     0, 0});
                seg.setActive(true);
            }
            for (int i = 0; i < 60; ++i)
                run.frame();
            double more = measure(run, 3000).median;
            double cost = extra ? (more - base) / static_cast<double>(extra) : 0.0;
            const td::Entity* player = run.w->findWithTag("Player");
            const Health* health = player ? player->getComponent<Health>() : nullptr;
            if (!health || health->dead)
                std::printf("(the runner fell during this measurement: the next figure is "
                            "void)\n");
            state.counters[piloted ? "us_per_segment_autopilot" : "us_per_segment"] = cost * 1000;
            std::printf("frame cost per extra live segment (%zu switched on far ahead)%s: %+.2f "
                        "us (%.2f us per frame before, %.2f after)\n",
                        extra, piloted ? ", with the autopilot" : "", cost * 1000, base * 1000,
                        more * 1000);
        }
    }
}
BENCHMARK(BM_ExtraLiveSegments)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RunFrame(benchmark::State& state) {
    pinToOneCore();
    FrameFigures before, after;
    for (auto _ : state) {
        {
            Run run(Track::FirstFive);
            before = measure(run, 20000);
        }
        Run run(Track::WithTraps);
        after = measure(run, 20000);
    }
    state.counters["median_ms_before"] = before.median;
    state.counters["median_ms"] = after.median;
    state.counters["ratio"] = after.median / before.median;
    state.counters["sim_fps"] = after.fps;
    std::printf("run scene, rendering off, one core: median frame %.4f ms on the first five "
                "segments, %.4f ms with the trap segments (%.2fx; goal within 1.3x and under "
                "0.25 ms); 90th percentile %.4f / %.4f ms; %.0f / %.0f frames of simulation per "
                "second\n",
                before.median, after.median, after.median / before.median, before.p90, after.p90,
                before.fps, after.fps);
}
BENCHMARK(BM_RunFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RenderedRun(benchmark::State& state) {
    // One app with its GL context for both tracks, kept to the end of the process.
    static Run* run = nullptr;
    FrameFigures before, after;
    for (auto _ : state) {
        for (Track track : {Track::FirstFive, Track::WithTraps}) {
            if (!run)
                run = new Run(track, true);
            else if (!run->w->loadSceneFromText(runSceneText(track), "1", 1, "scenes/1.json"))
                std::exit(1);
            run->level = run->w->find("Game")->getComponent<GenerateLevel>();
            run->w->service<td::PhysicsWorld>()->setLayerCollision(kPlayerLayer, kHazardLayer,
                                                                   false);
            if (td::Entity* player = run->w->findWithTag("Player"))
                player->getComponent<td::Rigidbody>()->useGravity = false;
            for (td::Entity* root : run->w->roots())
                eachBelow(*root, [](td::Entity& e) {
                    if (auto* pad = e.getComponent<Trampoline>())
                        pad->jumpForce = 0;
                    if (auto* fan = e.getComponent<Fan>())
                        fan->fuerzaVentilador = 0;
                });
            for (int i = 0; i < 120; ++i)
                run->frame();
            (track == Track::FirstFive ? before : after) = measure(*run, 600);
        }
    }
    state.counters["fps_before"] = before.fps;
    state.counters["fps"] = after.fps;
    std::printf("run scene rendered offscreen at 1280x720: %.1f frames per second on the first "
                "five segments, %.1f with the trap segments (goal: no fewer)\n",
                before.fps, after.fps);
}
BENCHMARK(BM_RenderedRun)->Unit(benchmark::kMillisecond)->Iterations(1);

/// The allocation figures count from the run scene's second frame: the first builds the
/// segment pool, and with it all the memory a run needs.
constexpr long kPoolBuilt = 1;

void BM_PlacingFrame(benchmark::State& state) {
    Run run(Track::WithTraps, false, false, kPoolBuilt);
    // Frames are told apart by what the pool did in them: placing the next segment (the current
    // index moves on and one more entry is active), making the fresh copy of the segment just
    // left (an entry is a new entity), or nothing.
    long placing = 0, placingAllocs = 0, worst = 0, copying = 0, copyingAllocs = 0, steady = 0,
         steadyAllocs = 0, breaking = 0, breakingAllocs = 0, falling = 0, fallingAllocs = 0,
         worstFalling = 0, tipping = 0, tippingAllocs = 0, worstSteady = 0, worstBreaking = 0;
    // The same again for the placements and copies of a pool entry that had one before in the
    // measured frames: what a run does once every segment has come round.
    long placingAgain = 0, placingAgainAllocs = 0, worstAgain = 0, copyingAgain = 0,
         copyingAgainAllocs = 0, worstCopyAgain = 0;
    std::vector<bool> placedBefore(64, false), copiedBefore(64, false);
    auto seenBefore = [](std::vector<bool>& seen, int index) {
        if (index < 0 || static_cast<size_t>(index) >= seen.size())
            return false;
        const bool was = seen[static_cast<size_t>(index)];
        seen[static_cast<size_t>(index)] = true;
        return was;
    };
    std::vector<td::Entity*> entries;
    entries.reserve(16);
    std::vector<Wall*> walls;
    walls.reserve(64);
    auto intactWalls = [&] {
        walls.clear();
        run.w->findObjectsOfType(walls);
        return walls.size();
    };
    // Boxes fall from the frame their support starts to tip until they come to rest.
    std::vector<BoxSupport*> supports;
    supports.reserve(64);
    std::vector<Box*> boxes;
    boxes.reserve(64);
    auto supportsTipped = [&] {
        supports.clear();
        run.w->findObjectsOfType(supports);
        long n = 0;
        for (BoxSupport* s : supports)
            n += s->rotacionRealizada;
        return n;
    };
    auto boxesMoving = [&] {
        boxes.clear();
        run.w->findObjectsOfType(boxes);
        for (Box* b : boxes)
            if (const auto* rb = b->getComponent<td::Rigidbody>();
                rb && rb->velocity().length() > 0.05f)
                return true;
        return false;
    };
    if (std::getenv("TD_ALLOC_TRACE"))
        testsupport::gOnAllocation = traceAllocation;
    for (auto _ : state) {
        const size_t wallsBefore = intactWalls();
        const long tippedBefore = supportsTipped();
        int before = run.level->currentLevelIndex;
        int activeBefore = 0;
        entries.clear();
        for (auto& e : run.level->levelPool) {
            entries.push_back(e.get());
            activeBefore += e.get() && e->activeSelf();
        }
        long a = testsupport::allocations();
        run.frame();
        long n = testsupport::allocations() - a;
        int activeAfter = 0;
        bool copied = false;
        for (size_t i = 0; i < run.level->levelPool.size(); ++i) {
            td::Entity* e = run.level->levelPool[i].get();
            activeAfter += e && e->activeSelf();
            copied |= i >= entries.size() || e != entries[i];
        }
        const bool wallBroke = intactWalls() < wallsBefore;
        const bool tipped = supportsTipped() > tippedBefore;
        const bool boxesFall = tipped || boxesMoving();
        if (run.level->currentLevelIndex != before && activeAfter > activeBefore) {
            ++placing;
            placingAllocs += n;
            worst = std::max(worst, n);
            if (seenBefore(placedBefore, run.level->currentLevelIndex)) {
                ++placingAgain;
                placingAgainAllocs += n;
                worstAgain = std::max(worstAgain, n);
            }
        } else if (copied) {
            ++copying;
            copyingAllocs += n;
            if (seenBefore(copiedBefore, run.level->previousIndex)) {
                ++copyingAgain;
                copyingAgainAllocs += n;
                worstCopyAgain = std::max(worstCopyAgain, n);
            }
        } else {
            ++steady;
            steadyAllocs += n;
            worstSteady = std::max(worstSteady, n);
            if (wallBroke) {
                ++breaking;
                breakingAllocs += n;
                worstBreaking = std::max(worstBreaking, n);
            }
            if (tipped) {
                ++tipping;
                tippingAllocs += n;
            }
            if (boxesFall) {
                ++falling;
                fallingAllocs += n;
                worstFalling = std::max(worstFalling, n);
            }
        }
    }
    auto per = [](long allocs, long frames) {
        return frames ? static_cast<double>(allocs) / static_cast<double>(frames) : 0.0;
    };
    state.counters["placements"] = static_cast<double>(placing);
    state.counters["allocs_placing_frame"] = per(placingAllocs, placing);
    state.counters["allocs_steady_frame"] = per(steadyAllocs, steady);
    state.counters["allocs_wall_frame"] = per(breakingAllocs, breaking);
    state.counters["allocs_box_frame"] = per(fallingAllocs, falling);
    std::printf(
        "placing the next segment: %ld placements, %.2f heap allocations per placing frame (worst "
        "%ld); "
        "%.2f per steady frame (%ld frames, worst %ld); %.2f per frame that makes a fresh copy "
        "(%ld frames)\n",
        placing, per(placingAllocs, placing), worst, per(steadyAllocs, steady), steady, worstSteady,
        per(copyingAllocs, copying), copying);
    std::printf("  of a segment placed before: %ld placements, %.2f per placing frame (worst %ld); "
                "%ld copies of one copied before, %.2f per frame (worst %ld)\n",
                placingAgain, per(placingAgainAllocs, placingAgain), worstAgain, copyingAgain,
                per(copyingAgainAllocs, copyingAgain), worstCopyAgain);
    std::printf("walls breaking (debris flying): %ld frames, %.2f heap allocations per frame "
                "(worst %ld); these are counted among the steady frames above\n",
                breaking, per(breakingAllocs, breaking), worstBreaking);
    std::printf("boxes falling (from the frame a support tips until they rest): %ld frames, %.2f "
                "heap allocations per frame (worst %ld); %ld frames in which a support tipped, "
                "%.2f per frame; these are counted among the steady frames above\n",
                falling, per(fallingAllocs, falling), worstFalling, tipping,
                per(tippingAllocs, tipping));
    allocStacks().print("the placing benchmark's frames");
}
// About 10 s of running per placement: 3 minutes of game time, or TD_PLACING_MINUTES.
benchmark::IterationCount placingFrames() {
    const char* m = std::getenv("TD_PLACING_MINUTES");
    const long minutes = m ? std::strtol(m, nullptr, 10) : 0;
    return benchmark::IterationCount{60} * 60 * (minutes > 0 ? minutes : 3);
}
BENCHMARK(BM_PlacingFrame)->Unit(benchmark::kMicrosecond)->Iterations(placingFrames());

/// Heap allocations of one kind of frame: how many frames, the mean and the worst.
struct AllocFigures {
    long frames = 0, total = 0, worst = 0;
    void add(long n) {
        ++frames;
        total += n;
        worst = std::max(worst, n);
    }
    double mean() const {
        return frames ? static_cast<double>(total) / static_cast<double>(frames) : 0.0;
    }
    void print(const char* what) const {
        std::printf("  %-44s %6ld frames, %8.2f allocations per frame, worst %ld\n", what, frames,
                    mean(), worst);
    }
};

long activeIn(const std::vector<td::EntityRef>& pool) {
    long n = 0;
    for (const td::EntityRef& e : pool)
        n += e && e->activeInHierarchy();
    return n;
}

void BM_EventFrames(benchmark::State& state) {
    // The runner cannot attack, and its body does not arm bombs (its hazard layer is off), so
    // this case kills the enemies of the segment in play and lights its bombs itself, one every
    // second, and tells frames apart by what happened in them: an arrow fired, a barrel thrown,
    // an enemy killed, a bomb exploded. Frames that also place a segment or make a fresh copy of
    // one are left out (they have their own figures).
    Run run(Track::WithTraps, false, false, kPoolBuilt);
    AllocFigures fire, thrown, kill, explode, quiet;
    std::vector<Arrow*> launchers;
    std::vector<EnemyShooting*> archers;
    std::vector<SkeletonBarril*> throwers;
    std::vector<HealthEnemy*> enemies;
    std::vector<BombHandler*> bombs;
    launchers.reserve(64);
    archers.reserve(64);
    throwers.reserve(64);
    enemies.reserve(64);
    bombs.reserve(64);
    std::vector<td::Entity*> entries;
    entries.reserve(64);
    struct Counts {
        long arrows = 0, barrels = 0, bombs = 0;
    };
    auto count = [&] {
        Counts c;
        launchers.clear();
        archers.clear();
        throwers.clear();
        bombs.clear();
        run.w->findObjectsOfType(launchers);
        run.w->findObjectsOfType(archers);
        run.w->findObjectsOfType(throwers);
        run.w->findObjectsOfType(bombs);
        for (Arrow* a : launchers)
            c.arrows += activeIn(a->flechasPool);
        for (EnemyShooting* a : archers)
            c.arrows += activeIn(a->flechasPool);
        for (SkeletonBarril* t : throwers)
            if (t->barrelPool)
                c.barrels += activeIn(t->barrelPool->pooledObjects());
        c.bombs = static_cast<long>(bombs.size());
        return c;
    };
    long frame = 0;
    if (std::getenv("TD_ALLOC_TRACE"))
        testsupport::gOnAllocation = traceAllocation;
    for (auto _ : state) {
        entries.clear();
        for (auto& e : run.level->levelPool)
            entries.push_back(e.get());
        const int index = run.level->currentLevelIndex;
        const Counts before = count();
        bool killed = false;
        long hit = 0;
        if (++frame % 60 == 0) {
            enemies.clear();
            run.w->findObjectsOfType(enemies);
            for (HealthEnemy* h : enemies)
                if (!h->isDead) {
                    long a = testsupport::allocations();
                    h->TakeDamage();
                    hit = testsupport::allocations() - a;
                    killed = true;
                    break;
                }
            for (BombHandler* b : bombs)
                if (b->tiempoRestante == 0) {
                    b->tiempoInicial = 1;
                    b->Inicio();
                    break;
                }
        }
        long a = testsupport::allocations();
        run.frame();
        long n = testsupport::allocations() - a;
        bool pooled = run.level->currentLevelIndex != index;
        for (size_t i = 0; i < run.level->levelPool.size(); ++i)
            pooled |= i >= entries.size() || run.level->levelPool[i].get() != entries[i];
        if (pooled)
            continue;
        const Counts after = count();
        if (killed)
            kill.add(hit + n);
        if (after.arrows > before.arrows)
            fire.add(n);
        if (after.barrels > before.barrels)
            thrown.add(n);
        if (after.bombs < before.bombs)
            explode.add(n);
        if (!killed && after.arrows <= before.arrows && after.barrels <= before.barrels &&
            after.bombs >= before.bombs)
            quiet.add(n);
    }
    state.counters["allocs_fire_frame"] = fire.mean();
    state.counters["allocs_throw_frame"] = thrown.mean();
    state.counters["allocs_kill_frame"] = kill.mean();
    state.counters["allocs_explode_frame"] = explode.mean();
    std::printf("event frames (heap allocations on the game thread, pools warm):\n");
    fire.print("an arrow fired");
    thrown.print("a barrel thrown");
    kill.print("an enemy killed (the hit and its frame)");
    explode.print("a bomb exploded");
    quiet.print("none of these");
    allocStacks().print("the event benchmark's frames");
}
// Ten minutes of game time, so that every segment comes round several times.
BENCHMARK(BM_EventFrames)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(benchmark::IterationCount{60} * 600);

void BM_ThirtyMinuteRun(benchmark::State& state) {
    // Once with the unbeatable runner going straight, once with the autopilot playing (hazards
    // still cannot touch it, but it jumps, swings and can fall).
    for (auto _ : state) {
        for (bool autopilot : {false, true}) {
            Run run(Track::WithTraps, false, autopilot);
            size_t entitiesStart = run.w->liveEntityCount();
            long rssStart = residentKb();
            long allocStart = testsupport::allocations();
            double xStart = run.w->findWithTag("Player")->transform().position().x;
            size_t entitiesMax = entitiesStart;
            for (int i = 0; i < 60 * 60 * 30; ++i) {
                run.frame();
                entitiesMax = std::max(entitiesMax, run.w->liveEntityCount());
            }
            size_t entitiesEnd = run.w->liveEntityCount();
            long rssEnd = residentKb();
            double xEnd = run.w->findWithTag("Player")->transform().position().x;
            const char* who = autopilot ? "autopilot" : "straight";
            state.counters[std::string("entities_start_") + who] =
                static_cast<double>(entitiesStart);
            state.counters[std::string("entities_end_") + who] = static_cast<double>(entitiesEnd);
            state.counters[std::string("rss_kb_start_") + who] = static_cast<double>(rssStart);
            state.counters[std::string("rss_kb_end_") + who] = static_cast<double>(rssEnd);
            std::printf(
                "30 minutes of running, %s (%.0f units, %d score): live entities %zu at "
                "the start, %zu at the end (most %zu); resident memory %ld kB at the "
                "start, %ld kB at the end; %.1f heap allocations per frame\n",
                who, xEnd - xStart, run.w->find("Game")->getComponent<ControllerUI>()->score,
                entitiesStart, entitiesEnd, entitiesMax, rssStart, rssEnd,
                static_cast<double>(testsupport::allocations() - allocStart) / (60.0 * 60 * 30));
        }
    }
}
BENCHMARK(BM_ThirtyMinuteRun)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
