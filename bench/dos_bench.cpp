// The text print of a long sales order: PrepareDoc over a grid of 100,000 rows, once
// with fixed pages (the page laid out once and copied) and once with growing pages
// (rows flowing from page to page), with a running page total. It reports the time,
// the pages printed and the peak memory of the process; run by hand, not by ctest.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "documents/uDosObject.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"

namespace {

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The order's values put straight into the store, as a load of the transaction leaves them.
void AddValue(kv::TStoreData& store, const std::string& field, int frame, int row, const std::string& value) {
    auto entry = std::make_unique<kv::TFieldRec>();
    entry->FieldName = field;
    entry->FrameNo = frame;
    entry->RowNo = row;
    entry->Value = value;
    store.FieldList.push_back(std::move(entry));
}

void BM_PrepareDoc(benchmark::State& state) {
    const bool autoGrow = state.range(1) != 0;
    const int rows = static_cast<int>(state.range(0));
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kv_dos_bench";
    std::filesystem::create_directories(folder);
    kv::TDBManager dbm;
    dbm.gf->StartPath = folder.string() + "/";
    dbm.gf->IsService = false;

    pugi::xml_document definition;
    definition.load_file((std::string(KV_SOURCE_DIR) + "/tests/fixtures/structdef/sorder.xml").c_str());
    kv::TStructSession session{*dbm.gf, {}};
    kv::TStructDef sd(session, "sorder", "", "", &definition);
    kv::TStoreData store(sd, sd.Transid);
    AddValue(store, "docno", 1, 1, "SO-1");
    for (int i = 1; i <= rows; ++i) {
        AddValue(store, "item", 2, i, "Item number " + std::to_string(i));
        AddValue(store, "qty", 2, i, std::to_string(i % 97));
        AddValue(store, "rate", 2, i, std::to_string(i % 13) + ".25");
    }

    int pages = 0;
    for (auto _ : state) {
        kv::TDosObject dos;
        dos.dbm = &dbm;
        dos.StoreData = &store;
        dos.AutoGrow = autoGrow;
        for (const char* line : {"<ph>", "Sales order {docno     }", "</ph>", "<table name=items source=dc2>", "<th>",
                                 "Item                      Qty   Rate  b/f {#qty    }", "</th>",
                                 "  {item                  } {qty } {rate  }", "", "", "", "", "", "", "", "", "",
                                 "<tf>", "Total                          {#qty    }", "</tf>", "</table>", "<pf>",
                                 "-- continued --", "</pf>"})
            dos.FormatLines.Add(line);
        dos.PrepareDoc();
        pages = dos.TotalPages();
    }
    state.counters["pages"] = pages;
    state.counters["rows/s"] = benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_kb"] = static_cast<double>(PeakKilobytes());
    std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_PrepareDoc)
    ->ArgNames({"rows", "growing"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
