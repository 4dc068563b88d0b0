// A report template over a list of 1,000 sales orders, into one PDF and into one XLSX
// workbook: each order is loaded, its query run and its page prepared; the prepared
// pages wait in the engine's page cache file until the export. It reports the time,
// the pages and the peak memory of the process; run by hand, not by ctest.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>
#include <string>

#include "documents/uKvfastRun.h"
#include "validation/ValidateSession.h"

namespace {

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

const char* kTemplate = R"(<report name="orders">
  <query name="Head"><sql>select docno, customer from kvorders where docno = :docno</sql><param name="docno"/></query>
  <page name="p" width="595" height="842">
    <masterdata name="m" dataset="Head" height="60">
      <memo name="t" left="20" top="10" width="400" height="15" bold="true" text="Order [Head.docno]"/>
      <memo name="c" left="20" top="30" width="400" height="15" text="Customer [Head.&quot;customer&quot;]"/>
      <barcode name="b" left="420" top="10" width="150" height="40" text="[Head.docno]"/>
    </masterdata>
  </page>
</report>)";

void BM_RecordList(benchmark::State& state, const std::string& format) {
    const int records = static_cast<int>(state.range(0));
    kv::test::ValidateSession s;
    s.gf().IsService = false;
    s.Exec("create table vavizoradorod (caption varchar(50), design bytea, blobno numeric(3))");
    s.Exec("create table kvfastlink (transid varchar(15), caption varchar(50), output varchar(50), efont varchar(1))");
    s.Exec("create table kvorders (docno varchar(20), customer varchar(40))");
    s.Exec("insert into kvorders select 'SO-' || n, 'Customer ' || n from generate_series(1, " + std::to_string(records) +
           ") n");
    s.Exec("insert into vavizoradorod (caption, blobno) values ('orders', 1)");
    s.store.dir.write("orders.fr3", kTemplate);
    kv::TStringList list;
    for (int n = 1; n <= records; ++n) list.Add(std::to_string(n));

    for (auto _ : state) {
        kv::TKvfastRun run(s.store.store.get());
        run.WriteFastReport("lower(caption) = 'orders'", s.store.dir.file("orders.fr3"), s.store.dir.file("o.RFDB"));
        run.storedata = s.st.get();
        run.Structname = "sorder";
        run.Reportname = "orders";
        run.Output_Format = format;
        run.fastpath = s.store.dir.file("out") + "/";
        run.outfile = "orders." + format;
        run.Reclist = &list;
        run.SetRecid = [&](kv::TRecordId id) {
            s.ClearValues();
            s.st->SubmitValue("docno", 1, "SO-" + std::to_string(id), "", 0, 0, 0);
        };
        run.PrintKvreport();
        state.counters["pages"] = run.frxReport->PageCount();
    }
    state.counters["peak_MB"] = static_cast<double>(PeakKilobytes()) / 1024.0;
}

BENCHMARK_CAPTURE(BM_RecordList, pdf, std::string("pdf"))->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RecordList, xlsx, std::string("xlsx"))->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
