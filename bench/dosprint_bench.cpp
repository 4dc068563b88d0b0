// The character-printer renderers on long documents: TDosPrint laying out a table of
// 100,000 rows into its print file as it goes, and TDosPrintDoc writing 100,000 lines
// with its page breaks, headers and footers into its print file in memory. Measured:
// the time and the peak memory of the process (the first holds one output line, the
// second the whole print file).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "documents/UDosPrint.h"
#include "documents/UDosPrintDoc.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"

namespace {

// On Linux ru_maxrss is the highest resident size the process has reached, in kilobytes. It never
// falls, so a benchmark that runs later in the same process reports at least the peak of the one
// before it.
long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Holds the scratch directory for the length of one benchmark. Each benchmark declares it first,
// so it is destroyed last, after the manager whose StartPath points into it.
struct Folder {
    std::filesystem::path path = std::filesystem::temp_directory_path() / "kv_dosprint_bench";
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() { std::filesystem::remove_all(path); }
};

// The printer is made anew in each iteration, so its construction and the building of the row
// strings count in the measured time; the manager and the folder do not.
void BM_TextPrintTable(benchmark::State& state) {
    Folder folder;
    kv::TDBManager dbm;
    dbm.gf->StartPath = folder.path.string() + "/";
    const int rows = static_cast<int>(state.range(0));
    int pages = 0;
    for (auto _ : state) {
        kv::TDosPrint print(&dbm);
        print.SetLinesPerPage(66);
        print.EnableGraphicChar = true;
        for (const char* line : {"{/PHSTART}", "Stock list", "{/PHEND}",
                                 "{/THSTART}{/TCOL WIDTH=10;ALIGN=LEFT;VALUE=Code}{/TCOL WIDTH=40;ALIGN=LEFT;"
                                 "VALUE=Item}{/TCOL WIDTH=12;ALIGN=RIGHT;VALUE=Amount}{/TCOL}{/TCOLEND LINE=TRUE}"
                                 "{/THEND}",
                                 "{/TABLESTART}"})
            print.PrintString(line);
        // The three values follow the order of the columns declared above: i = 2 gives P-2, Item
        // number 2 and 6.50.
        for (int i = 0; i < rows; ++i)
            print.PrintString("{/TRSTART}{/TD VALUE=P-" + std::to_string(i) + "}{/TD VALUE=Item number " +
                              std::to_string(i) + "}{/TD VALUE=" + std::to_string(i * 3) + ".50}{/TREND}");
        print.PrintString("{/REPORTEND}{/TABLEEND}");
        // The page number is copied out after the save because the printer is gone once the
        // iteration ends, while the counter is set after the loop.
        print.SaveToFile("");
        pages = print.PgNo;
    }
    state.counters["pages"] = pages;
    state.counters["peak_kb"] = static_cast<double>(PeakKilobytes());
}

void BM_TagMarkupLines(benchmark::State& state) {
    Folder folder;
    kv::TDBManager dbm;
    dbm.gf->StartPath = folder.path.string() + "/";
    dbm.gf->IsService = true;
    const int lines = static_cast<int>(state.range(0));
    for (auto _ : state) {
        kv::TDosPrintDoc doc(&dbm);
        doc.DosPrintFile = "bench.txt";
        for (const char* line : {"</PHSTART>", "Stock list", "</PHEND>", "</PFSTART>", "-- continued --",
                                 "</PFEND>", "</THSTART>", "Code       Item                 Amount", "</THEND>",
                                 "</TABLESTART>"})
            doc.PrintString(line);
        // Here the columns are only spaces typed into the text: i = 5 gives "P-5     Item number 5
        // 15.50", and longer numbers push the later columns to the right.
        for (int i = 0; i < lines; ++i)
            doc.PrintString("P-" + std::to_string(i) + "     Item number " + std::to_string(i) + "   " +
                            std::to_string(i * 3) + ".50");
        doc.PrintString("</TABLEEND>");
        doc.PrintString("</ENDOFFILE>");
        doc.StartPrint();
    }
    state.counters["peak_kb"] = static_cast<double>(PeakKilobytes());
}

}  // namespace

// Benchmarks run in the order they are registered. This one stays first so that its peak is read
// before the other's print file in memory can raise it.
BENCHMARK(BM_TextPrintTable)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TagMarkupLines)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
