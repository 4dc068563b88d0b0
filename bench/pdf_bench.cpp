// A PDF print form of many records in one document: 500 sales orders through the record
// list, each drawn from two layout pages that hold a grid of 30 rows of its lines. It
// reports the time, the pages written and the peak memory of the process; run by hand,
// not by ctest.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "documents/uPDFPrint.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"
#include "transaction/uStructSession.h"

namespace {

// Counts the whole process on Linux, in kilobytes, so the setup before the timed loop is part of
// the figure too.
long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The tag becomes the element's name, which keeps the two layout pages apart although their
// controls are named alike. The grid's numbers depend on each other: 30 rows of height 15 fill its
// height of 450, and the three column lists must each keep three entries to match cols.
std::string LayoutPage(const std::string& tag) {
    return "<" + tag + ">" +
           R"(<t name="t" type="textbox" top="10" left="10" width="300" height="20" bold="true" italic="false" constant="Order {docno}"/>
              <g name="g" type="grid" top="40" left="10" width="400" height="450" rowheight="15" rows="30" trcount="0"
                 startrow="1" showg="true" cols="3" colnames="item,qty,rate," colwidths="200,60,60," coltypes="c,n,n,"/>)" +
           "</" + tag + ">";
}

void BM_RecordList(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kv_pdf_bench";
    std::filesystem::create_directories(folder);
    kv::TDBManager dbm;
    dbm.gf->StartPath = folder.string() + "/";
    dbm.gf->IsService = false;

    // The structure is given a pointer to this document, and the store is built from the
    // structure. Declared in this order, they are destroyed in reverse, so nothing outlives what
    // it was built from.
    pugi::xml_document definition;
    definition.load_file((std::string(KV_SOURCE_DIR) + "/tests/fixtures/structdef/sorder.xml").c_str());
    kv::TStructSession session{*dbm.gf, {}};
    kv::TStructDef sd(session, "sorder", "", "", &definition);
    kv::TStoreData store(sd, sd.Transid);
    // As many rows as the grid has, submitted once and shared by all the records. Row 14, for
    // example, gets a quantity of 98 and a rate of 1.25.
    for (int row = 1; row <= 30; ++row) {
        store.SubmitValue("item", row, "Item number " + std::to_string(row), "", 0, 0, 0);
        store.SubmitValue("qty", row, std::to_string(row * 7), "", 0, 0, 0);
        store.SubmitValue("rate", row, std::to_string(row % 13) + ".25", "", 0, 0, 0);
    }
    const std::string layoutText =
        R"(<form name="orders"><reportheader height="20"/><reportfooter height="20"/><page><pageheader height="20"/>
           <pagefooter height="20"><f name="f" type="textbox" top="2" left="10" width="200" height="15" bold="false"
           italic="false" constant="Page {pageno} of {pages}"/></pagefooter><controls height="700">)" +
        LayoutPage("p1") + LayoutPage("p2") + "</controls></page></form>";

    int pages = 0;
    for (auto _ : state) {
        // Parsed inside the loop, so reading the layout counts in the time. It is declared before
        // the printer, which holds a pointer to it.
        pugi::xml_document layout;
        layout.load_string(layoutText.c_str());
        kv::TPDFPrint print(&dbm);
        print.PDFXML = &layout;
        print.PDFFileName = (folder / "orders.pdf").string();
        print.storedata = &store;
        // Turns a record id into that order's data: id 7 submits SO-7 as docno on row 1, and the
        // item rows stay as they are. The store is captured by reference and outlives the printer.
        print.SetStoreData = [&store](kv::TRecordId id) {
            store.SubmitValue("docno", 1, "SO-" + std::to_string(id), "", 0, 0, 0);
        };
        // The list holds the ids as text, here 1 up to the benchmark's argument, and has to be
        // filled before CreatePDF.
        for (int id = 1; id <= records; ++id) print.pglist.Add(std::to_string(id));
        print.CreatePDF();
        pages = static_cast<int>(print.Pages().size());
    }
    state.counters["pages"] = pages;
    // The rate is the records of one iteration times the iterations, divided by the measured time:
    // 500 records in 2 seconds would show 250.
    state.counters["records/s"] = benchmark::Counter(records, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_kb"] = static_cast<double>(PeakKilobytes());
    // Has to come before the folder is removed; file_size throws if the PDF was not written.
    state.counters["file_kb"] = static_cast<double>(std::filesystem::file_size(folder / "orders.pdf")) / 1024;
    std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_RecordList)->ArgNames({"records"})->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
