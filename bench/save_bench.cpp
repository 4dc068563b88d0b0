// What a save costs inside a caller's transaction on PostgreSQL, where every statement
// of it runs behind a savepoint of its own: ValidateAndSave of an order (the structure
// "ord" of the tests: a header and a grid of quantities) with 100 grid rows, then a
// rollback, so each save starts from the same tables. On the local PostgreSQL test
// server; tracing off.
//
//   build/save_bench      ms_per_save (the save, without the rollback), xid_locks_held
//                         (transaction-id locks the save left to its caller's transaction)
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
    int locks = 0;  // transaction-id locks the save leaves to its caller's transaction
    for (auto _ : state) {
        state.PauseTiming();
        e->Clear();
        e->SubmitValue("ordno", "BENCH-1", "", 0, 0, 0);
        for (int r = 1; r <= rows; ++r) e->SubmitValue("ordqty", std::to_string(r), "", 0, 0, 0);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        p.Begin();
        const std::string error = e->ValidateAndSave();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        locks = std::stoi(p.dbm->Connection->Link()
                              ->Query("select count(*) from pg_locks where pid = pg_backend_pid()"
                                      " and locktype = 'transactionid'")
                              ->rows.at(0)
                              .at(0)
                              .value_or("0"));
        p.RollBack();
        state.ResumeTiming();
        if (!error.empty()) state.SkipWithError(error.c_str());
    }
    state.counters["ms_per_save"] = seconds * 1e3 / static_cast<double>(state.iterations());
    state.counters["xid_locks_held"] = locks;
}

BENCHMARK(BM_SaveWithGridRows)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
