// Whole-transaction validation of a large grid: FillAndValidate of an order whose
// lines frame holds N rows of 20 fields, with a firm-bind pop grid of 3 batches per
// line that the autofill SQL (without parameters, so run once) reconciles first. The
// time per row of N = 2,000 and N = 4,000 shows whether the walk grows faster than
// the rows. On the local PostgreSQL test server; tracing off.
//
//   build/validation_bench      us_per_row for each N
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "validation/ValidateSession.h"

namespace {

using namespace kv;

constexpr int kFields = 20, kBatchesPerLine = 3;

// dc1: docno; dc2: lines f1 (the key) … f20, f20 = f2*f3; dc3: batches of a line.
std::string Definition() {
    std::string xml =
        "<root><big cat=\"tstruct\"><a1>big</a1><a2>Big Order</a2></big>"
        "<dc1 cat=\"dc\"><a2>Order</a2><a3>1</a3><a5>big</a5><a6>False</a6></dc1>"
        "<docno cat=\"field\"><a1>docno</a1><a3>c</a3><a4>20</a4><a5>0</a5></docno>"
        "<dc2 cat=\"dc\"><a2>Lines</a2><a3>2</a3><a5>bigdtl</a5><a6>True</a6></dc2>";
    for (int i = 1; i <= kFields; ++i) {
        const std::string name = "f" + std::to_string(i);
        const bool number = i > 1;
        xml += "<" + name + " cat=\"field\"><a1>" + name + "</a1><a3>" + (number ? "n" : "c") +
               "</a3><a4>12</a4><a5>" + (number ? "2" : "0") + "</a5>" +
               (i == kFields ? "<a6>To be calculated</a6><a13>f2*f3</a13>" : "") + "</" + name + ">";
    }
    xml +=
        "<dc3 cat=\"dc\"><a2>Batches</a2><a3>3</a3><a5>bigbatch</a5><a6>True</a6>"
        "<a9 pop=\"t\"><a18>Batches</a18><a19>dc2</a19><a20>f1</a20><a24 kcol=\"batch\" firm=\"t\">"
        "<s>select batch, bq from popstock</s></a24></a9></dc3>"
        "<batch cat=\"field\"><a1>batch</a1><a3>c</a3><a4>20</a4><a5>0</a5></batch>"
        "<bq cat=\"field\"><a1>bq</a1><a3>n</a3><a4>12</a4><a5>2</a5></bq>"
        "<sub3_f1 cat=\"field\"><a1>sub3_f1</a1><a3>c</a3><a4>12</a4><a5>0</a5></sub3_f1>"
        "</root>";
    return xml;
}

void FillOrder(test::ValidateSession& s, int rows) {
    s.ClearValues();
    s.st->SubmitValue("docno", 1, "BIG-1", "", 0, 0, 0);
    for (int r = 1; r <= rows; ++r) {
        s.st->SubmitValue("f1", r, "L" + std::to_string(r), "", 0, 0, 0);
        for (int i = 2; i <= kFields; ++i) s.st->SubmitValue("f" + std::to_string(i), r, std::to_string(i), "", 0, 0, 0);
    }
}

void BM_FillAndValidate(benchmark::State& state) {
    pugi::xml_document doc;
    doc.load_string(Definition().c_str());
    test::ValidateSession s{test::Server::PostgreSQL, doc, "big"};
    s.gf().DoDebug().SetActive(false);
    s.gf().IsService = false;
    s.Exec("create table popstock (batch varchar(20), bq numeric(12,2))");
    for (int b = 1; b <= kBatchesPerLine; ++b)
        s.Exec("insert into popstock values ('B" + std::to_string(b) + "', " + std::to_string(b) + ")");
    for (const auto& f : s.sd->flds)
        if (!f->cexp.empty()) f->Exprn = s.v->Parser->Prepare(f->cexp);
    const int rows = static_cast<int>(state.range(0));
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FillOrder(s, rows);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!s.v->FillAndValidate(false)) state.SkipWithError(s.v->ErrorStr.c_str());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (s.st->GetRowCount(3) != rows * kBatchesPerLine) state.SkipWithError("the pop grid was not filled");
    state.counters["us_per_row"] = seconds * 1e6 / (static_cast<double>(rows) * state.iterations());
}

BENCHMARK(BM_FillAndValidate)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
