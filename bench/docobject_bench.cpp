// The preparation of a print form's field list before its template is filled: 5,000 rows
// of 10 fields, every third row with a description too long for its column (it wraps into
// two further rows), a grouping column with a value of its own per row, and a column
// without repeats. Splitting keeps the list in order in place, so the time grows with
// the rows rather than with rows times splits. Run by hand, not by ctest.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "documents/UDocObject.h"

namespace kv {

struct TprintdocumentTestAccess {
    static void PrepareFieldList(Tprintdocument& d) { d.PrepareFieldList(); }
    static std::string& GroupFieldName(Tprintdocument& d) { return d.GroupFieldName; }
    static TStringList& SlRepeatFields(Tprintdocument& d) { return d.SlRepeatFields; }
};

}  // namespace kv

namespace {

void BM_PrepareFieldList(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    kv::ui::RichText tmpl;
    tmpl.AddLine("{TABLESTART}");
    tmpl.AddLine("{acc   }{desc          }{f3  }{f4  }{f5  }{f6  }{f7  }{f8  }{party }{qty }");
    tmpl.AddLine("{TABLEEND}");
    std::size_t records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        kv::Tprintdocument doc;
        // No session: without sum columns the preparation reads no settings.
        doc.TmpRichEdit = &tmpl;
        kv::TprintdocumentTestAccess::GroupFieldName(doc) = "acc";
        kv::TprintdocumentTestAccess::SlRepeatFields(doc).Add("party");
        // Records go straight into the list: adding by name looks the list through each time.
        auto add = [&](const std::string& name, int width, const std::string& value, int row) {
            doc.Fieldlist.push_back(std::make_unique<kv::Tfieldrec>(kv::Tfieldrec{0, name, "c", width, 0, value, row, false}));
        };
        for (int row = 1; row <= rows; ++row) {
            const std::string n = std::to_string(row);
            add("acc", 8, "A" + n, row);
            add("desc", 16, row % 3 == 0 ? "a long description of row " + n + " that takes three rows" : "row " + n, row);
            for (int f = 3; f <= 8; ++f) add("f" + std::to_string(f), 6, "v" + n, row);
            add("party", 8, "P" + std::to_string(row / 10), row);
            add("qty", 6, n, row);
        }
        state.ResumeTiming();
        kv::TprintdocumentTestAccess::PrepareFieldList(doc);
        records = doc.Fieldlist.size();
    }
    state.counters["records"] = static_cast<double>(records);
}

}  // namespace

BENCHMARK(BM_PrepareFieldList)->ArgName("rows")->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
