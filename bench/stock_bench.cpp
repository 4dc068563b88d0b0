// Report-style stock valuation: GetStockValue over 100,000 ledger rows of one item in
// query mode, as a report calls it row after row (one walk, then one ledger row per call),
// weighted with the ledger walk and FIFO; for contrast weighted without the walk, where
// every call runs the aggregate query. On the local PostgreSQL test server.
//
//   build/stock_bench        calls_per_s of each; the first call of a walk is included
#include <benchmark/benchmark.h>

#include "expr/StockLedger.h"
#include "expr/uValueStock.h"
#include "platform/rtl/DateTime.h"

namespace {

using namespace kv;

constexpr int kRows = 100000;

// One ledger for the whole program: two receipts for each issue, a hundred rows a day.
struct Setup {
    test::StoreSession s{test::Server::PostgreSQL};

    Setup() {
        s.dbm->gf->DoDebug().SetActive(false);
        test::CreateStockLedger(s);
        s.Exec("insert into stockvalue (stockvalueid, itemid, docdate, doctime, plusorminus, qty, stockvalue,"
               " sourceid, stock_qty, stock_value, cancel)"
               " select n, 1, date '2000-01-01' + n / 100, lpad((n % 100)::text, 8, '0'),"
               " case when n % 3 = 0 then 'm' else 'p' end, 1 + n % 7, case when n % 3 = 0 then 0 else 10 + n % 11 end,"
               " n, case when n % 3 = 0 then -(1 + n % 7) else 1 + n % 7 end,"
               " case when n % 3 = 0 then 0 else 10 + n % 11 end, 'F'"
               " from generate_series(1, " + std::to_string(kRows) + ") as n");
        s.Exec("create index stockvalue_item on stockvalue (itemid, docdate)");
        s.Exec("analyze stockvalue");
    }
};

Setup& Shared() {
    static Setup setup;
    return setup;
}

void ValueRows(benchmark::State& state, const char* method, bool rebuild) {
    Setup& s = Shared();
    TValueStock vs;
    vs.dbm = s.s.dbm.get();
    vs.getcostrate_w_rebuild = rebuild;
    vs.SetQueryMode(true);
    const TDateTime first = EncodeDate(2000, 1, 1);
    int row = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vs.GetStockValue(1, first + row / 100, 3, method, "", 0, 0, 0));
        ++row;
    }
    state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}

void BM_WeightedWalk(benchmark::State& state) { ValueRows(state, "w", true); }
void BM_Fifo(benchmark::State& state) { ValueRows(state, "f", true); }
void BM_WeightedAggregate(benchmark::State& state) { ValueRows(state, "w", false); }

BENCHMARK(BM_WeightedWalk)->Iterations(kRows)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Fifo)->Iterations(kRows)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_WeightedAggregate)->Iterations(100)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
