// WMF pictures drawn into bitmaps as a PDF print form converts them: two drawings exported
// by an office suite (shapes, text and a masked bitmap; gradients painted by XOR, a hatch
// and hairlines, also as its EMF), and a generated WMF of 2,000 records (filled shapes, lines,
// text, bitmaps, saved and restored states, objects made and deleted) that mostly measures
// the records' way through the player. Run by hand, not by ctest.
//
// Medians of 5 runs (RelWithDebInfo, on an 8-core machine shared with other builds; each
// version run twice by turns), before the WMF's objects were renumbered, its pattern brushes
// checked and its elements written by a device of our own: shapes 1.74 and 1.73 ms,
// gradients and hatch 10.0 and 11.6 ms, 2,000 generated records 30.2 and 23.7 ms; after:
// 1.59 and 1.59 ms, 5.6 and 9.7 ms, 31.7 and 20.9 ms. Before pattern brushes were tiled
// and text lines drawn: 1.63 and 1.63 ms, 5.56 and 5.93 ms, 22.5 and 20.4 ms; after: 1.37
// and 1.50 ms, 5.51 and 5.08 ms, 19.1 and 19.5 ms. The EMF (medians of 9 runs, the machine
// busier), before its gradient was kept in its ellipse and its clipping bounded: 17.7 and
// 16.0 ms; after: 18.5 and 16.5 ms.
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

// `name`, one of the pictures fixtures, drawn by `render`.
void BM_OfficeDrawing(benchmark::State& state, decltype(&print::RenderWmf) render, const char* name) {
    const std::string picture = Fixture(name);
    for (auto _ : state) benchmark::DoNotOptimize(render(picture, name));
    state.counters["bytes"] = static_cast<double>(picture.size());
}

void BM_GeneratedRecords(benchmark::State& state) {
    const std::string wmf = GeneratedWmf(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(print::RenderWmf(wmf, "generated.wmf"));
    state.counters["records/s"] = benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK_CAPTURE(BM_OfficeDrawing, shapes, print::RenderWmf, "drawing.wmf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OfficeDrawing, gradients_and_hatch, print::RenderWmf, "fills.wmf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OfficeDrawing, emf_gradients_and_hatch, print::RenderEmf, "fills.emf")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeneratedRecords)->ArgNames({"records"})->Arg(2000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
