// The print queue: BulkPrint of 1,000 queued invoices of one job id and one Word form,
// all collected into one document, on a fresh database of the local PostgreSQL server.
// Each item is claimed, loaded, validated, printed into the document and given its
// final status; the time is reported per item. Run by hand, not by ctest.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "documents/PrintJobFixture.h"
#include "platform/rtl/Stopwatch.h"

namespace {

void BM_BulkPrintOneDocument(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    kv::test::PrintJobProject project;
    const std::string series = "generate_series(1000, " + std::to_string(999 + items) + ") n";
    project.Exec("insert into sinv (sinvid, sinvno, sinvamt) select n, 'INV-' || n, n from " + series);
    project.Exec("insert into kvprinting (transid, recordid, printfilename, filename, status, source) "
                 "select 'sinv', n, 'invform', 'B1', 'inqueue', 'a' from " + series);
    const std::string doc = project.dbm->gf->StartPath + "PrintJobs/B1.docx";
    double ms = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        project.Exec("update kvprinting set status = 'inqueue', enddatetime = null");
        std::filesystem::remove(doc);
        state.ResumeTiming();
        const kv::Stopwatch watch;
        // The document is ended and saved when the object goes.
        project.NewPrintDocs()->BulkPrint();
        ms += watch.Milliseconds();
        ++runs;
    }
    if (project.Scalar("select count(*) from kvprinting where status = 'Completed'") != std::to_string(items))
        state.SkipWithError("not every item completed");
    if (!std::filesystem::exists(doc)) state.SkipWithError("no document");
    state.counters["last_in_doc"] = static_cast<double>(kv::test::BodyText(doc).find("INV-1999") != std::string::npos);
    state.counters["per_item_ms"] = ms / (static_cast<double>(items) * runs);
}

}  // namespace

BENCHMARK(BM_BulkPrintOneDocument)->ArgNames({"items"})->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
