// The print action over an SQL result: "form data from sql" over N rows of one tstruct,
// each row's transaction loaded and recomputed through the one set of transaction
// objects the call keeps for that tstruct, with its details written before each print.
// The report-template print itself is left out (it is measured by fastreport_bench), so
// what is measured is the action's own cost: time per row for N = 1,000. On the local
// PostgreSQL test server; tracing off.
//
//   build/kvprint_bench      us_per_row
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "documents/uPrintDocs.h"
#include "expr/UOmbrinEVAL.h"
#include "validation/GenMapFixtures.h"

namespace {

using namespace kv;

// Prints nothing; counts the rows it is asked to print.
class CountingPrintDocs : public TPrintDocs {
public:
    std::string FastReportPrint(TRecordId, const std::string&, const std::string&, const std::string&) override {
        ++printed;
        return "";
    }
    int printed = 0;
};

void BM_KvPrintFromSql(benchmark::State& state) {
    test::GenMapStore s;
    s.dbm->gf->DoDebug().SetActive(false);
    s.Save("sinv");
    s.Exec("alter table sinv add sourceid numeric(16), add cancel varchar(1), add cancelremarks varchar(100)");
    const int rows = static_cast<int>(state.range(0));
    s.Exec("insert into sinv (sinvid, sinvno, sinvamt) select g, 'INV-' || g, 0 from generate_series(1, " +
           std::to_string(rows) + ") g");
    s.Exec("insert into sinvdtl (sinvdtlid, sinvid, sinvdtlrow, sinvqty) select g, g, 1, g % 7 from "
           "generate_series(1, " + std::to_string(rows) + ") g");
    double seconds = 0;
    for (auto _ : state) {
        TOmbrinEVAL script{TEvalServices{*s.dbm->gf, s.dbm.get(), s.store.get()}};
        script.RegisterVar("KvPrintWhat", 'c', "form data from sql");
        script.RegisterVar("KvPrintSQLText", 'c',
                           "select 'sinv' as kvprinttransid, sinvid as recordid from sinv order by sinvid");
        script.RegisterVar("KvPrintFormNames", 'c', "invoice");
        CountingPrintDocs print;
        print.Kvp = s.store.get();
        print.parser = &script;
        const auto start = std::chrono::steady_clock::now();
        print.KvPrint("");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (print.printed != rows) state.SkipWithError("not every row was printed");
    }
    state.counters["us_per_row"] = seconds * 1e6 / (static_cast<double>(rows) * state.iterations());
}

}  // namespace

BENCHMARK(BM_KvPrintFromSql)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
