// Store reads and writes touch memory only. A flush of 20 changed keys is measured against its
// floor, a bare SQLite program doing the same writes (bench/floor/StoreFloor.h), in rounds that
// alternate the two, so both see the same disk at the same moment. The ratio is the figure
// that counts: on a shared machine absolute times drift.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "bench/floor/StoreFloor.h"
#include "platform/store/SqliteStore.h"

namespace fs = std::filesystem;

namespace {

// The process id in the name keeps two runs of the program apart, and leftovers under the same
// name are deleted first. Keep at most one alive per process: a second would get the same path and
// empty it.
struct TempDir {
    fs::path dir;
    TempDir() {
        dir = fs::temp_directory_path() / ("td-bench-store-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~TempDir() { fs::remove_all(dir); }
};

// Members are destroyed in reverse order, so the store goes before the log it was given and before
// the directory that holds its file.
struct TempStore {
    TempDir tmp;
    td::Log log;
    std::unique_ptr<td::SqliteStore> store;
    TempStore() {
        log.setEchoToStderr(false);
        store = std::make_unique<td::SqliteStore>((tmp.dir / "settings.db").string(), log);
    }
};

// The key is set before the loop, so the read finds a stored value instead of falling back to 0.
void BM_StoreRead(benchmark::State& state) {
    TempStore t;
    t.store->setInt("coins1", 10);
    for (auto _ : state)
        benchmark::DoNotOptimize(t.store->getInt("coins1", 0));
}
BENCHMARK(BM_StoreRead);

void BM_StoreWrite(benchmark::State& state) {
    TempStore t;
    // Counting up means no write repeats the value before it.
    int i = 0;
    for (auto _ : state)
        t.store->setInt("coins1", ++i);
}
BENCHMARK(BM_StoreWrite);

// Takes a copy because it sorts. The input must not be empty. {3, 1, 2} gives 2, and {4, 1, 3, 2}
// gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Milliseconds per flush over `flushes` flushes of the 20 keys.
double timeFlushes(int flushes, const std::function<void(int)>& flush, int& value) {
    // The caller keeps `value` between calls, so every flush carries a number the keys don't hold
    // yet: after a warm-up of 5 the first round of 50 writes 6 to 55.
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < flushes; ++i)
        flush(++value);
    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - t0;
    return took.count() / flushes;
}

void compareFlushWithFloor() {
    constexpr int kRounds = 9;
    constexpr int kFlushes = 50;
    // Declared before both databases, so the directory is removed only after they are destroyed.
    TempDir tmp;
    td::Log log;
    log.setEchoToStderr(false);
    td::SqliteStore store((tmp.dir / "settings.db").string(), log);
    StoreFloor floor((tmp.dir / "floor.db").string());
    std::vector<std::string> keys;
    for (int k = 0; k < 20; ++k)
        keys.push_back("key" + std::to_string(k));

    auto project = [&](int v) {
        for (auto& k : keys)
            store.setInt(k, v);
        store.flush();
    };
    auto bare = [&](int v) { floor.write(keys, v); };

    int pv = 0, fv = 0;
    timeFlushes(5, project, pv); // warm up: tables made, pages cached
    timeFlushes(5, bare, fv);
    std::vector<double> ours, floors, ratios;
    // Even rounds time the project first and odd rounds the floor, so neither side always gets the
    // later slot.
    for (int r = 0; r < kRounds; ++r) {
        double a, b;
        if (r % 2 == 0) {
            a = timeFlushes(kFlushes, project, pv);
            b = timeFlushes(kFlushes, bare, fv);
        } else {
            b = timeFlushes(kFlushes, bare, fv);
            a = timeFlushes(kFlushes, project, pv);
        }
        ours.push_back(a);
        floors.push_back(b);
        // Dividing within a round cancels a slow spell that hits both sides: 3 ms against 2 ms and
        // 6 ms against 4 ms both give 1.5.
        ratios.push_back(a / b);
    }
    if (store.dirty())
        std::printf("warning: the store's last flush failed\n");
    std::printf(
        "\nstore flush of 20 keys, %d rounds of %d flushes, alternating (median per flush)\n",
        kRounds, kFlushes);
    std::printf("  project (SqliteStore)            %8.3f ms  (rounds %.3f-%.3f)\n", median(ours),
                *std::min_element(ours.begin(), ours.end()),
                *std::max_element(ours.begin(), ours.end()));
    std::printf("  floor (bare SQLite, WAL, FULL)   %8.3f ms  (rounds %.3f-%.3f)\n", median(floors),
                *std::min_element(floors.begin(), floors.end()),
                *std::max_element(floors.begin(), floors.end()));
    std::printf(
        "  ratio project / floor            %8.2fx (median of per-round ratios; goal 1.5x)\n",
        median(ratios));
}

} // namespace

int main(int argc, char** argv) {
    // Initialize takes its own flags out of argv, so whatever is left is unknown and ends the
    // program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    compareFlushWithFloor();
    return 0;
}
