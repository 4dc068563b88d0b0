// Print forms of many records through the whole entry of the print-documents object, on
// a fresh PostgreSQL database of the local test server: PrintDocForm of an action on
// 1,000 selected orders into one Word document (each order loaded by its TDbCall), and
// PDFPrint of a PDF form over 500 orders from a report. It reports the time per record;
// run by hand, not by ctest.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "documents/PdfPrintFixture.h"
#include "documents/PrintDocsFixture.h"

namespace {

// The tests' project, driven outside a test run.
class Project : public kv::test::PrintDocsTest {
public:
    explicit Project(int orders) {
        SetUp();
        Exec("insert into ord (ordid, ordno, ordamt) select n, 'B-' || n, n * 2 from generate_series(1, " +
             std::to_string(orders) + ") n");
        Exec("insert into orddtl (orddtlid, ordid, orddtlrow, ordqty) select n, n, 1, n from generate_series(1, " +
             std::to_string(orders) + ") n");
        for (int id = 1; id <= orders; ++id) ids.push_back(std::to_string(id));
    }
    ~Project() override { TearDown(); }
    void TestBody() override {}

    using PrintDocsTest::docs;
    using PrintDocsTest::PrintForm;
    using PrintDocsTest::store;
    using PrintDocsTest::WordTemplate;
    std::string Out(const std::string& name) const { return dir.file(name); }
    // A fresh object for one run, as the action engine makes one per task.
    kv::TPrintDocs& Fresh() {
        docs = std::make_unique<kv::TPrintDocs>();
        docs->Kvp = store.get();
        docs->Transid = "ord";
        docs->parser = parser.get();
        for (const std::string& id : ids) docs->RecidList.Add(id);
        return *docs;
    }
    std::vector<std::string> ids;
};

void PerRecord(benchmark::State& state, int records) {
    state.counters["per_record"] = benchmark::Counter(static_cast<double>(records) * state.iterations(),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_WordManyRecords(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    Project p(records);
    p.WordTemplate("ordword", kv::test::Para("Order ~ordno") +
                                  kv::test::Table(kv::test::TableRow({"Qty"}) + kv::test::TableRow({"~ordqty"}), 1));
    p.PrintForm("ordword", "M", "ord.docx", "gridtables=1,");
    for (auto _ : state) {
        kv::TPrintDocs& docs = p.Fresh();
        docs.FromRemoteDoAction = true;
        docs.PrintDocForm(false, "R", "ordword", p.Out("bulk.docx"));
        if (!docs.ErrMsg.empty()) state.SkipWithError(docs.ErrMsg.c_str());
        p.docs.reset();  // ends and saves the collecting document
    }
    PerRecord(state, records);
}
BENCHMARK(BM_WordManyRecords)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_PdfManyRecords(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    Project p(records);
    kv::test::LayoutParts parts;
    parts.pages = {kv::test::Textbox("a", 10, "ORDER {ordno}")};
    pugi::xml_document layout;
    layout.load_string(kv::test::LayoutXml(parts).c_str());
    p.store->SetStructure("pdfprops", "invoice", "invoice", layout, false);
    for (auto _ : state) {
        kv::TPrintDocs& docs = p.Fresh();
        docs.CallFromIview = true;
        try {
            docs.PDFPrint(1, "invoice", "bench");
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
        }
    }
    PerRecord(state, records);
}
BENCHMARK(BM_PdfManyRecords)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
