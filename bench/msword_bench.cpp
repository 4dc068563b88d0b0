// A long Word document: FillDoc of a sales order with 2,000 grid rows into a template
// whose fixed grid holds 20 rows a page, so the fill runs to 100 pages, each with its
// page number, running total and footer block. It reports the time, the pages made and
// the peak memory of the process.
//
// A bulk print of 20 orders from a template in the old binary format against the same
// from its .docx twin: the binary template is converted by the office suite (once, not
// once per order) and the result written back in its format; it reports the time and
// the office suite's runs. Run by hand, not by ctest.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "documents/uMSWord.h"
#include "platform/office/DocxFixture.h"
#include "platform/office/OfficeConvert.h"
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

void AddValue(kv::TStoreData& store, const std::string& field, const std::string& type, int row,
              const std::string& value) {
    auto entry = std::make_unique<kv::TFieldRec>();
    entry->FieldName = field;
    entry->DataType = type;
    entry->FrameNo = 2;
    entry->RowNo = row;
    entry->Value = value;
    store.FieldList.push_back(std::move(entry));
}

std::string InvoiceTemplate(int gridRows) {
    using kv::test::Para;
    using kv::test::TableRow;
    std::string grid = TableRow({"Item", "Qty", "Rate"}) + TableRow({"~item", "~qty", "~rate"}, 360, 2880);
    for (int i = 1; i < gridRows; ++i) grid += TableRow({"", "", ""}, 360, 2880);
    grid += TableRow({"Total", "~#qty", ""}, 360, 2880);
    return Para("Sales order ~docno, page ~pageno") + kv::test::Table(grid, 3, 2880) + Para("~footer continued") +
           kv::test::Table(TableRow({"Signature"}), 1) + Para("~footerend");
}

// A service session whose start path is `folder`, with the sales order structure.
struct OrderSession {
    explicit OrderSession(const std::filesystem::path& folder) {
        dbm.gf->StartPath = folder.string() + "/";
        dbm.gf->IsService = true;
        definition.load_file((std::string(KV_SOURCE_DIR) + "/tests/fixtures/structdef/sorder.xml").c_str());
        sd = std::make_unique<kv::TStructDef>(session, "sorder", "", "", &definition);
    }
    kv::TDBManager dbm;
    pugi::xml_document definition;
    kv::TStructSession session{*dbm.gf, {}};
    std::unique_ptr<kv::TStructDef> sd;
};

void BM_FillDoc(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kv_msword_bench";
    std::filesystem::create_directories(folder);
    const std::string templ = (folder / "order.docx").string();
    kv::test::WriteDocx(templ, InvoiceTemplate(20));
    OrderSession order(folder);
    kv::TDBManager& dbm = order.dbm;
    kv::TStoreData store(*order.sd, order.sd->Transid);
    AddValue(store, "docno", "c", 1, "SO-1");
    for (int i = 1; i <= rows; ++i) {
        AddValue(store, "item", "c", i, "Item number " + std::to_string(i));
        AddValue(store, "qty", "n", i, std::to_string(i % 97));
        AddValue(store, "rate", "n", i, std::to_string(i % 13) + ".25");
    }

    int pages = 0;
    for (auto _ : state) {
        kv::TMSWord word;
        word.dbm = &dbm;
        word.SD = &store;
        word.GridTables = "1";
        word.SaveFile = (folder / "out.docx").string();
        word.FillDoc(templ, false);
        if (!word.PrintJobException.empty()) state.SkipWithError(word.PrintJobException.c_str());
    }
    const std::string xml = kv::test::PartOf((folder / "out.docx").string(), "word/document.xml");
    std::size_t breaks = 0;
    for (std::size_t at = xml.find("w:type=\"page\""); at != std::string::npos; at = xml.find("w:type=\"page\"", at + 1))
        ++breaks;
    pages = static_cast<int>(breaks) + 1;
    state.counters["pages"] = pages;
    state.counters["rows/s"] = benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_kb"] = static_cast<double>(PeakKilobytes());
    std::filesystem::remove_all(folder);
}

void BM_BulkPrint(benchmark::State& state) {
    const bool binary = state.range(0) == 1;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kv_msword_bulk_bench";
    std::filesystem::create_directories(folder);
    std::string templ = (folder / "order.docx").string();
    kv::test::WriteDocx(templ, InvoiceTemplate(20));
    if (binary) {
        kv::office::ConvertWithOffice(templ, "doc", (folder / "order.doc").string());
        templ = (folder / "order.doc").string();
    }
    OrderSession orders(folder);

    constexpr int kOrders = 20;
    int officeRuns = 0;
    for (auto _ : state) {
        kv::TMSWord word;
        word.dbm = &orders.dbm;
        word.GridTables = "1";
        word.SaveFile = (folder / (binary ? "all.doc" : "all.docx")).string();
        word.RunCommand = [&](const std::vector<std::string>& argv) {
            ++officeRuns;
            return kv::os::RunAndCapture(argv);
        };
        if (!word.StartBulkPrint(templ, false)) state.SkipWithError(word.PrintJobException.c_str());
        for (int order = 1; order <= kOrders; ++order) {
            kv::TStoreData store(*orders.sd, orders.sd->Transid);
            AddValue(store, "docno", "c", 1, "SO-" + std::to_string(order));
            for (int i = 1; i <= 5; ++i) {
                AddValue(store, "item", "c", i, "Item " + std::to_string(i));
                AddValue(store, "qty", "n", i, std::to_string(order + i));
                AddValue(store, "rate", "n", i, "1.25");
            }
            word.SD = &store;
            if (!word.DoBulkPrint()) state.SkipWithError(word.PrintJobException.c_str());
        }
        if (!word.SaveBulkResult()) state.SkipWithError(word.PrintJobException.c_str());
        word.EndBulkPrint();
    }
    state.SetLabel(binary ? ".doc template" : ".docx twin");
    state.counters["office_runs"] = officeRuns;
    std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_BulkPrint)->ArgNames({"binary"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FillDoc)->ArgNames({"rows"})->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
