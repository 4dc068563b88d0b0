// What a save costs inside a caller's transaction on PostgreSQL, where every statement
// of it runs behind a savepoint of its own: ValidateAndSave of an order (the structure
// "ord" of the tests: a header and a grid of quantities) with 100 grid rows, then a
// rollback, so each save starts from the same tables. On the local PostgreSQL test
// server; tracing off.
//
//   build/save_bench      ms_per_save
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "engine/DbCallFixtures.h"

namespace {

using namespace kv;

class Project : public test::EngineProject {
public:
    Project() {
        dbm->gf->DoDebug().SetActive(false);
        Save("ord");
    }
};

void BM_SaveWithGridRows(benchmark::State& state) {
    Project p;
    const int rows = static_cast<int>(state.range(0));
    auto e = p.Engine("ord");
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        e->Clear();
        e->SubmitValue("ordno", "BENCH-1", "", 0, 0, 0);
        for (int r = 1; r <= rows; ++r) e->SubmitValue("ordqty", std::to_string(r), "", 0, 0, 0);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        p.Begin();
        const std::string error = e->ValidateAndSave();
        p.RollBack();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!error.empty()) state.SkipWithError(error.c_str());
    }
    state.counters["ms_per_save"] = seconds * 1e3 / static_cast<double>(state.iterations());
}

BENCHMARK(BM_SaveWithGridRows)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
