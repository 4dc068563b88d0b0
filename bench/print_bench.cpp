// The canvas renderer on a long table: 50,000 rows laid out into the spool and drawn
// again from it. The canvas measures with the real faces but keeps nothing, so what is
// measured is the renderer: pages per second, and the peak memory of the process, which
// stays flat because the layout holds one page of lines and the render pass streams the
// spool.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "documents/UPrintReport.h"
#include "platform/print/Canvas.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"

namespace {

class NullCanvas : public kv::print::Canvas {
public:
    using Canvas::Canvas;
    void BeginDoc() override { fPrinting = true; }
    void NewPage() override {}
    void EndDoc() override { fPrinting = false; }
    void TextOut(int, int, const std::string&) override {}
    void Line(int, int, int, int) override {}
    void Rectangle(int, int, int, int) override {}
    void StretchDraw(int, int, int, int, const kv::ui::Graphic&) override {}
};

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_TableLayoutAndRender(benchmark::State& state) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kv_print_bench";
    std::filesystem::create_directories(folder);
    kv::TDBManager dbm;
    dbm.gf->StartPath = folder.string() + "/";
    dbm.gf->DoDebug().Msg = [](const std::string&) {};
    const int rows = static_cast<int>(state.range(0));
    int pages = 0;
    for (auto _ : state) {
        kv::TPrintReport report(&dbm);
        report.MakeCanvas = [](const kv::print::PageSetup& page) { return std::make_unique<NullCanvas>(page); };
        report.PrintPgno = true;
        report.SetPreview(true);
        for (const char* line : {"{/PHSTART}Stock list{/PHEND}", "{/THSTART TABLEWIDTH = 2000}",
                                 "{/TCOL WIDTH = 300; ALIGN = LEFT; VALUE = Code}",
                                 "{/TCOL WIDTH = 1000; ALIGN = LEFT; VALUE = Item}",
                                 "{/TCOL WIDTH = 400; ALIGN = RIGHT; VALUE = Amount}", "{/TCOL}", "{/TCOLEND}",
                                 "{/THEND}", "{/TABLESTART}"})
            report.PrintString(line);
        for (int i = 0; i < rows; ++i)
            report.PrintString("{/TRSTART}{/TD VALUE =P-" + std::to_string(i) + "}{/TD VALUE =Item number " +
                               std::to_string(i) + "}{/TD VALUE =" + std::to_string(i * 3) + ".50}{/TREND}");
        report.PrintString("{/REPORTEND}{/TABLEEND}");
        report.PrintString("{/ENDOFFILE}");
        report.StartPrint();
        pages = report.SrlPgNo.Count();
    }
    state.counters["pages"] = pages;
    state.counters["pages/s"] = benchmark::Counter(pages, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_kb"] = static_cast<double>(PeakKilobytes());
    std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_TableLayoutAndRender)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
