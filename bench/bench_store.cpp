// Store reads and writes touch memory only; a flush of 20 changed keys writes one transaction.
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "platform/store/SqliteStore.h"

namespace fs = std::filesystem;

namespace {

struct TempStore {
    fs::path dir;
    td::Log log;
    std::unique_ptr<td::SqliteStore> store;
    TempStore() {
        dir = fs::temp_directory_path() / ("td-bench-store-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        log.setEchoToStderr(false);
        store = std::make_unique<td::SqliteStore>((dir / "settings.db").string(), log);
    }
    ~TempStore() {
        store.reset();
        fs::remove_all(dir);
    }
};

void BM_StoreRead(benchmark::State& state) {
    TempStore t;
    t.store->setInt("coins1", 10);
    for (auto _ : state)
        benchmark::DoNotOptimize(t.store->getInt("coins1", 0));
}
BENCHMARK(BM_StoreRead);

void BM_StoreWrite(benchmark::State& state) {
    TempStore t;
    int i = 0;
    for (auto _ : state)
        t.store->setInt("coins1", ++i);
}
BENCHMARK(BM_StoreWrite);

void BM_Flush20Keys(benchmark::State& state) {
    TempStore t;
    std::vector<std::string> keys;
    for (int k = 0; k < 20; ++k)
        keys.push_back("key" + std::to_string(k));
    int v = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++v;
        for (auto& k : keys)
            t.store->setInt(k, v);
        state.ResumeTiming();
        t.store->flush();
    }
}
BENCHMARK(BM_Flush20Keys)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
