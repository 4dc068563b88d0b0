// WMF pictures drawn into bitmaps as a PDF print form converts them: a drawing exported by
// an office suite (shapes, a gradient, text, a masked bitmap), and a generated WMF of 2,000
// records (filled shapes, lines, text, bitmaps, saved and restored states, objects made
// and deleted) that mostly measures the records' way through the player. Run by hand, not
// by ctest.
//
// Medians of 5 runs (RelWithDebInfo, on an 8-core machine shared with other builds, so
// each version was run three times by turns; the best of the three), before the WMF's
// objects were renumbered and its pattern brushes checked: BM_OfficeDrawing 1.57 ms,
// BM_GeneratedRecords 20.3 ms; after: 1.64 ms and 21.3 ms. A second round, under heavier
// load: before 2.31 and 25.4 ms, after 1.72 and 22.8 ms.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/print/Metafile.h"
#include "support/SmallMetafiles.h"
#include "support/TestSettings.h"

namespace {

using namespace kv;

std::string Fixture(const std::string& name) {
    std::ifstream in(test::FixturePath("pictures/" + name), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Cells of 40 x 40 units on a picture of 800 x 600: each a state saved, a shape filled
// with a brush of its own, a line of a pen of its own, and every fourth a text or a bitmap,
// until the file holds at least `records` records.
std::string GeneratedWmf(int records) {
    std::vector<std::string> drawing;
    int count = 2;  // the window's origin and extent
    for (int cell = 0; count < records; ++cell) {
        const int x = cell % 20 * 40, y = cell / 20 % 15 * 40;
        const std::uint32_t colour = 0x102030u * static_cast<std::uint32_t>(cell % 7 + 1);
        const test::WmfPlace place{x + 2, y + 2, 36, 36};
        const std::string shape = cell % 2 ? test::WmfEllipse(place) : test::WmfPolyPolygon(place);
        drawing.push_back(test::SaveDc() + test::WithBrush(colour, shape) +
                          test::WithPen(~colour & 0xFFFFFF, cell % 3, test::WmfLine(x, y, x + 40, y + 40)));
        count += 1 + 4 + 5;
        if (cell % 4 == 1) drawing.push_back(test::WmfText(colour, x, y + 20)), count += 6;
        if (cell % 4 == 3)
            drawing.push_back(test::WmfStretchedBitmap(test::RedDib().substr(0, 40), test::RedDib().substr(40), place)),
                count += 1;
        drawing.push_back(test::RestoreDc(-1)), count += 1;
    }
    return test::WmfDrawing(800, 600, drawing);
}

void BM_OfficeDrawing(benchmark::State& state) {
    const std::string wmf = Fixture("drawing.wmf");
    for (auto _ : state) benchmark::DoNotOptimize(print::RenderWmf(wmf, "drawing.wmf"));
    state.counters["bytes"] = static_cast<double>(wmf.size());
}

void BM_GeneratedRecords(benchmark::State& state) {
    const std::string wmf = GeneratedWmf(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(print::RenderWmf(wmf, "generated.wmf"));
    state.counters["records/s"] = benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_OfficeDrawing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeneratedRecords)->ArgNames({"records"})->Arg(2000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
