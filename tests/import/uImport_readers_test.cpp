// The text-file and worksheet readers on a PostgreSQL project: lines and rows grouped
// into transactions of "ord" (header ordno, grid of ordqty), the header and skip
// options, quoted columns, refused values, the validation pass and its question, the
// stop rule, the report file's summary and the bad inputs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/DbCallFixtures.h"
#include "import/uImport.h"
#include "platform/office/WorksheetTable.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Dialogs.h"
#include "support/SmallXlsx.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Collects what the readers show and answers their question, for the life of the object.
class ScopedDialogs {
public:
    explicit ScopedDialogs(ui::Confirmation answer = ui::Confirmation::No) {
        fSink = ui::SetMessageSink([this](const std::string& text) { shown.push_back(text); });
        fPolicy = ui::SetYesNoPolicy([this, answer](const std::string& question) {
            asked.push_back(question);
            return answer;
        });
    }
    ~ScopedDialogs() {
        ui::SetMessageSink(fSink);
        ui::SetYesNoPolicy(fPolicy);
    }
    std::vector<std::string> shown, asked;

private:
    ui::MessageSink fSink;
    ui::YesNoPolicy fPolicy;
};

class ImportReaders : public ::testing::Test, public test::EngineProject {
protected:
    ImportReaders() {
        dbm->gf->connectionname = "proj";
        Save("ord", "", "", "",
             test::Field("docdate", "Date", "To be entered", "<a9>True</a9><a15>True</a15>") +
                 test::Field("ordnote", "Character", "To be entered", "<a9>True</a9><a15>True</a15>"));
        Exec("alter table ord add docdate date, add ordnote varchar(20)");
    }

    // An import whose map takes ordno and ordqty from the first two columns.
    std::unique_ptr<TImport> NewImport(const std::string& map = "ordno=col_1\nordqty=col_2") {
        auto imp = std::make_unique<TImport>(store.get());
        imp->ReportFile = dir.file("Results.txt");
        imp->CSFList.SetText(map);
        return imp;
    }
    void ReadCsv(TImport& imp, const std::string& content, const std::string& group = "",
                 const std::string& hline = "", const std::string& primary = "") {
        dir.write("in.csv", content);
        imp.ReadFromCSV(dir.file("in.csv"), "ord", group, primary, hline);
    }
    void ReadSheet(TImport& imp, const test::XlsxSheet& sheet, const std::string& group = "",
                   const std::string& hline = "") {
        test::WriteXlsx(dir.file("in.xlsx"), {sheet});
        db::Query rows;
        rows.SetResult(office::ReadWorksheetTable(dir.file("in.xlsx"), dbm->gf->FormatSettings));
        imp.ReadFromExcel(dir.file("in.xlsx"), "ord", group, "", hline, rows);
    }
    std::vector<std::string> Report() const {
        std::vector<std::string> lines;
        std::string text = dir.read("Results.txt");
        for (std::size_t at; (at = text.find("\r\n")) != std::string::npos; text.erase(0, at + 2))
            lines.push_back(text.substr(0, at));
        return lines;
    }
    // The report's summary: the lines after "Summary" and its rule, up to "Details".
    std::vector<std::string> Summary() const {
        const std::vector<std::string> lines = Report();
        std::vector<std::string> counts;
        for (std::size_t i = 2; i < lines.size() && lines[i] != "Details"; ++i) counts.push_back(lines[i]);
        return counts;
    }
    std::vector<std::string> Details() const {
        const std::vector<std::string> lines = Report();
        auto at = std::find(lines.begin(), lines.end(), "Details");
        return at == lines.end() ? std::vector<std::string>{} : std::vector<std::string>(at + 2, lines.end());
    }
    std::string Orders() const {
        return Scalar("select coalesce(string_agg(ordno, ',' order by ordno), '') from ord");
    }
    std::string Quantities() const {
        return Scalar("select coalesce(string_agg(ordqty::int::text, ',' order by ordqty), '') from orddtl");
    }
    static std::vector<int> Counters(const TImport& imp) {
        return {imp.curLine, imp.sucLine, imp.updLine, imp.errLine};
    }
    static std::vector<std::string> CsvCounts(int file, int imported, int updated, int failed) {
        return {"No of Records from File : " + IntToStr(file), "No of Records imported : " + IntToStr(imported),
                "No of Records Updated : " + IntToStr(updated), "No of Records not imported : " + IntToStr(failed)};
    }
};

TEST_F(ImportReaders, EqualGroupValuesMakeOneTransactionSavedWhenTheNextGroupBegins) {
    auto imp = NewImport();
    std::vector<std::string> progress;
    imp->showmsg = [&](const std::string& s) { progress.push_back(s); };
    ReadCsv(*imp, "A,1\n\nA,2\nB,3\n", "ordno");

    EXPECT_EQ(Orders(), "A,B");
    EXPECT_EQ(Quantities(), "1,2,3");
    EXPECT_EQ(Counters(*imp), (std::vector<int>{3, 2, 0, 0}));
    EXPECT_THAT(progress, ElementsAre("Importing line 0", "Importing line 1", "Importing line 1", "Importing line 2"));
    // A is stored once B's line is read and before any of B's values is submitted.
    const std::vector<int> order = TraceOrder({"Importing", "B,3", "Saving ", "ordno[row 1]=B", "Saving "});
    EXPECT_THAT(order, ::testing::Not(::testing::Contains(-1)));
    EXPECT_THAT(Report(), ElementsAreArray([] {
                    std::vector<std::string> lines = {"Summary", std::string(15, '-')};
                    for (const std::string& l : CsvCounts(3, 2, 0, 0)) lines.push_back(l);
                    return lines;
                }()));
    EXPECT_EQ(Scalar("select recordcount || ':' || success || ':' || structname from importdatadetails"), "3:2:ord");
    EXPECT_FALSE(imp->Rep.IsOpen());
}

TEST_F(ImportReaders, HeaderLinesAndSkippedLinesAreLeftOutAndSkippedOnesCounted) {
    struct Case {
        std::string name, hline;
        bool chkhdrrow;
        int SkipLines;
        std::string file, orders;
        int fromFile;
    } cases[] = {
        {"hline", "hline", false, 0, "\nordno,qty\nN1,1\n", "N1", 1},
        {"two lines skipped", "", false, 2, "x,9\ny,8\nN1,1\nN2,2\n", "N1,N2", 2},
        {"chkhdrrow reads a header and skips nothing", "", true, 1, "ordno,qty\nN1,1\nN2,2\n", "N1,N2", 1},
    };
    for (const Case& c : cases) {
        Exec("delete from ord; delete from orddtl");
        auto imp = NewImport();
        // The validation pass reads no header line for chkhdrrow: it would check it as data.
        imp->ValidateBeforeImpFlag = false;
        imp->SkipLines = c.SkipLines;
        imp->chkhdrrow = c.chkhdrrow;
        ReadCsv(*imp, c.file, "", c.hline);
        EXPECT_EQ(Orders(), c.orders) << c.name;
        EXPECT_EQ(Summary().at(0), "No of Records from File : " + IntToStr(c.fromFile)) << c.name;
    }
}

// Without a group field every line is a transaction whose index is its line number - 1;
// with skipped lines the failure reports number transactions by that index.
TEST_F(ImportReaders, WithoutGroupFieldEachLineIsATransactionReportedByItsIndex) {
    auto imp = NewImport();
    imp->SkipLines = 1;
    imp->ValidateBeforeImpFlag = false;
    imp->pktslist.SetText("l0\nl1\nl2\nl3");
    ReadCsv(*imp, "ordno,qty\nN1,1\n,2\nN3,3\n");
    EXPECT_EQ(Orders(), "N1,N3");
    EXPECT_EQ(Summary(), CsvCounts(3, 2, 0, 1));
    EXPECT_EQ(imp->curind, 3);
    EXPECT_EQ(Details().at(0), "Error at Transactions no : 2");
    EXPECT_EQ(Details().at(6), "Error Data :,2");
    EXPECT_EQ(imp->errorrows, ",2");
    EXPECT_EQ(Scalar("select recordno from importdataexceptions"), "2");
    EXPECT_EQ(imp->pktslist[1], "l1,Status");
    EXPECT_THAT(imp->pktslist[2], HasSubstr("l2,Error - "));
}

TEST_F(ImportReaders, InitTableEmptiesTheTargetFirstAndAPrimaryFieldUpdatesStoredRecords) {
    Loadable("ord");
    auto imp = NewImport();
    ReadCsv(*imp, "N1,1\nN2,2\n");
    ASSERT_EQ(Orders(), "N1,N2");
    imp->DbCall->Parser->RegisterVar("firstrun", 'c', "x");

    // The same object again: a new engine, counters from zero, a report of this run only.
    ReadCsv(*imp, "N2,5\nN3,3\n", "", "", "ordno");
    EXPECT_EQ(Orders(), "N1,N2,N3");
    EXPECT_EQ(Summary(), CsvCounts(2, 1, 1, 0));
    EXPECT_EQ(imp->DbCall->Parser->GetVarValue("firstrun"), "");

    imp->InitTable = true;
    ReadCsv(*imp, "N4,4\n");
    EXPECT_EQ(Orders(), "N4");
}

TEST_F(ImportReaders, QuotedColumnsSplitAtTheSeparatorAndKeepOneQuoteOfAPair) {
    auto imp = NewImport("ordno=col_1\nordqty=col_2\nordnote=col_3");
    imp->texttype = false;
    imp->Qcsv = "yes";
    imp->seperator = ";";
    ReadCsv(*imp, "\"N\"\"1\";\"7\";\"a;b\"\n");
    EXPECT_EQ(Scalar("select ordno || '|' || ordnote from ord"), "N\"1|a;b");
    EXPECT_EQ(Quantities(), "7");
}

// Every value registers its column's variable, so later expressions of the same
// transaction can use it: "col_" and the column number, "col_0" for a worksheet.
TEST_F(ImportReaders, ExpressionsSeeTheColumnsSubmittedBeforeThem) {
    auto csv = NewImport("ordno=col_1\nordqty=col_2\nordnote=+col_1 + {-}\nmemo=+{unused}");
    ReadCsv(*csv, "N1,4\n");
    auto sheet = NewImport("ordno=Order\nordqty=Qty\nordnote=+col_0");
    ReadSheet(*sheet, {{"Order", "Qty"}, {"N2", "=5"}});
    EXPECT_EQ(Scalar("select string_agg(ordno || ':' || ordnote, ',' order by ordno) from ord"), "N1:N1-,N2:5");
}

// A refused value drops its transaction: nothing more of it is submitted, it is reported
// once with the refusal, and the next transaction starts from an empty engine.
TEST_F(ImportReaders, ARefusedValueDropsItsTransactionAndIsReportedOnce) {
    auto imp = NewImport("ordno=col_1\ndocdate=col_3\nordqty=col_2");
    imp->ValidateBeforeImpFlag = false;
    ReadCsv(*imp, ",1,01/01/2024\nA,2,bad\nA,3,01/01/2024\nB,4,01/01/2024\n", "ordno");

    EXPECT_EQ(Orders(), "B");
    EXPECT_EQ(Quantities(), "4");
    EXPECT_EQ(Counters(*imp), (std::vector<int>{4, 1, 0, 2}));
    const std::vector<std::string> details = Details();
    ASSERT_EQ(details.size(), 16u);
    EXPECT_EQ(details[8], "Error at Transactions no : 2");
    EXPECT_EQ(std::vector<std::string>(details.begin() + 9, details.begin() + 13),
              (std::vector<std::string>{"Row No : 1", "Field : docdate", "Value : bad", "Reason : Invalid data"}));
    // The refusal's own message, not the message of the failure before it.
    EXPECT_THAT(details[13], HasSubstr("bad"));
    EXPECT_NE(details[13], details[5]);
    EXPECT_EQ(Scalar("select count(*) from importdataexceptions"), "2");

    // The validation pass leaves nothing of a refused line in the engine either.
    ScopedDialogs dialogs(ui::Confirmation::No);
    auto checked = NewImport("ordno=col_1\nordqty=col_2\ndocdate=col_3");
    ReadCsv(*checked, "N5,5,01/01/2024\nN6,6,bad\n");
    EXPECT_TRUE(checked->ErrinRec);
    EXPECT_THAT(Summary(), ElementsAre("No of Records from File : 2", "No of Records Validated : 1",
                                       "No of Error Records (not Validated) : 1"));
    EXPECT_THAT(checked->DbCall->StoreData->FieldList, IsEmpty());
}

TEST_F(ImportReaders, AFailedValidationPassStoresNothingUnlessTheUserGoesOn) {
    struct Case {
        std::string name;
        bool service, remote;
        ui::Confirmation answer;
        std::string raised, orders;
        bool ErrinRec;
    } cases[] = {
        {"service", true, false, ui::Confirmation::Yes, "Error in one or more records", "", false},
        {"remote caller", false, true, ui::Confirmation::Yes, "Error in one or more records", "", false},
        {"user says no", false, false, ui::Confirmation::No, "", "", true},
        {"user says yes", false, false, ui::Confirmation::Yes, "", "N1", false},
    };
    for (const Case& c : cases) {
        Exec("delete from ord; delete from orddtl");
        ScopedDialogs dialogs(c.answer);
        dbm->gf->IsService = c.service;
        auto imp = NewImport();
        imp->remoteUse = c.remote;
        EXPECT_EQ(test::ErrorOf([&] { ReadCsv(*imp, "N1,1\n,2\n"); }), c.raised) << c.name;
        EXPECT_EQ(Orders(), c.orders) << c.name;
        EXPECT_EQ(imp->ErrinRec, c.ErrinRec) << c.name;
        const std::vector<std::string> question = {
            "Error in one or more records. Do you want to import other records?"};
        EXPECT_EQ(dialogs.asked, c.service || c.remote ? std::vector<std::string>{} : question) << c.name;
        if (c.orders.empty()) {
            EXPECT_THAT(Summary(), ElementsAre("No of Records from File : 2", "No of Records Validated : 1",
                                               "No of Error Records (not Validated) : 1"))
                << c.name;
            EXPECT_EQ(Details().at(0), "Error at record no : 2") << c.name;
        }
    }
    dbm->gf->IsService = false;
}

// While tracing, a save that fails after the validation pass passed ends the run; the
// group in hand is not posted again as an empty transaction.
TEST_F(ImportReaders, AFailedSaveEndsTheRunWhileTracingWithTheValidationPassOn) {
    Exec("alter table ord add constraint refused check (ordno <> 'BAD')");
    for (const bool tracing : {true, false}) {
        Exec("delete from ord; delete from orddtl");
        dbm->gf->DoDebug().SetActive(tracing);
        auto imp = NewImport();
        ReadCsv(*imp, "A,1\nBAD,2\nC,3\nD,4\n", "ordno");
        EXPECT_EQ(Orders(), tracing ? "A" : "A,C,D") << tracing;
        EXPECT_EQ(imp->errLine, 1) << tracing;
        EXPECT_EQ(imp->sucLine, tracing ? 1 : 3) << tracing;
    }
    dbm->gf->DoDebug().SetActive(true);
}

// A field the structure lacks stops the text file's import pass; elsewhere it is shown
// and the run goes on, unless the session is a service or the caller remote.
TEST_F(ImportReaders, AFieldTheStructureLacksIsRaisedOrShown) {
    struct Case {
        std::string name;
        bool sheet, validate, service;
        std::string raised;
        int shown;
    } cases[] = {
        {"text file", false, false, false, "nofield not found in structure", 0},
        {"text file, validated first", false, true, false, "nofield not found in structure", 1},
        {"text file, service", false, true, true, "nofield not found in structure", 0},
        {"worksheet, validated first", true, true, false, "", 2},
        {"worksheet, service", true, false, true, "nofield not found in structure", 0},
    };
    for (const Case& c : cases) {
        ScopedDialogs dialogs;
        dbm->gf->IsService = c.service;
        auto imp = NewImport(c.sheet ? "ordno=Order\nordqty=Qty\nnofield=Order"
                                     : "ordno=col_1\nordqty=col_2\nnofield=col_1");
        imp->ValidateBeforeImpFlag = c.validate;
        const std::string raised = test::ErrorOf([&] {
            if (c.sheet) ReadSheet(*imp, {{"Order", "Qty"}, {"W1", "=1"}});
            else ReadCsv(*imp, "T1,1\n");
        });
        EXPECT_EQ(raised, c.raised) << c.name;
        EXPECT_EQ(dialogs.shown.size(), static_cast<std::size_t>(c.shown)) << c.name;
        for (const std::string& s : dialogs.shown) EXPECT_EQ(s, "nofield not found in structure") << c.name;
        EXPECT_FALSE(imp->Rep.IsOpen()) << c.name;
    }
    dbm->gf->IsService = false;
}

TEST_F(ImportReaders, BadInputsRaiseAndLeaveTheReportClosed) {
    struct Case {
        std::string name, map, separator, file, group, primary;
        bool missing;
        std::string raised;
    } cases[] = {
        {"missing file", "ordno=col_1", ",", "", "", "", true, "No such file or directory"},
        {"separator of two characters", "ordno=col_1", ";;", "N1;;1\n", "", "", false,
         "The field separator \";;\" is not one character"},
        {"group field mapped to an expression", "ordno=+{N1}\nordqty=col_2", ",", "N1,1\n", "ordno", "", false,
         "is not a valid integer value"},
        {"primary field mapped to an expression", "ordno=col_1\nordqty=col_2\nordnote=+{x}", ",", "N1,1\n", "",
         "ordnote", false, "is not a valid integer value"},
    };
    for (const Case& c : cases) {
        for (const bool validate : {true, false}) {
            auto imp = NewImport(c.map);
            imp->seperator = c.separator;
            imp->ValidateBeforeImpFlag = validate;
            if (!c.missing) dir.write("in.csv", c.file);
            const std::string path = dir.file(c.missing ? "missing.csv" : "in.csv");
            const std::string raised =
                test::ErrorOf([&] { imp->ReadFromCSV(path, "ord", c.group, c.primary, ""); });
            EXPECT_THAT(raised, HasSubstr(c.raised)) << c.name << validate;
            EXPECT_FALSE(imp->Rep.IsOpen()) << c.name << validate;
            EXPECT_EQ(Orders(), "") << c.name << validate;
        }
    }
    // A line with fewer columns than the map names gives empty values.
    auto imp = NewImport("ordno=col_1\nordnote=col_3\nordqty=col_2");
    ReadCsv(*imp, "N1,1\n");
    EXPECT_EQ(Scalar("select ordno || '|' || coalesce(ordnote, '') from ord"), "N1|");
    EXPECT_EQ(imp->errLine, 0);
}

// A UTF-8 file is read as UTF-8 whether or not it starts with a byte-order mark; a file
// of another code page without a mark is read as Windows-1252; both passes alike.
TEST_F(ImportReaders, TheTextFilesEncodingIsToldByItsMarkOrItsContent) {
    struct Case {
        std::string name, bytes;
    } cases[] = {
        {"utf-8", "Caf\xC3\xA9,1\n"},
        {"utf-8 with a mark", "\xEF\xBB\xBF" "Caf\xC3\xA9,1\n"},
        {"windows-1252", "Caf\xE9,1\n"},
        {"utf-16", std::string("\xFF\xFE" "C\0a\0f\0\xE9\0,\0" "1\0\n\0", 16)},
    };
    for (const Case& c : cases) {
        Exec("delete from ord; delete from orddtl");
        auto imp = NewImport();
        ReadCsv(*imp, c.bytes);
        EXPECT_EQ(Orders(), "Caf\xC3\xA9") << c.name;
        EXPECT_EQ(imp->errLine, 0) << c.name;
    }
}

TEST_F(ImportReaders, AWorksheetCountsTransactionsAndTakesItsHeaderRowAgain) {
    auto imp = NewImport("ordno=Order\nordqty=Qty");
    ReadSheet(*imp, {{"Order", "Qty"}, {"A", "=1"}, {"A", "=2"}, {"B\xC2\xA0" "1", "=3"}}, "ordno", "hline");
    EXPECT_EQ(Orders(), "A,B 1");
    EXPECT_THAT(Trace(), HasSubstr("ordno[1]=B\xC2\xA0" "1"));  // the validation pass
    EXPECT_THAT(Trace(), HasSubstr("ordno[1]=B 1"));
    EXPECT_EQ(Quantities(), "1,2,3");
    EXPECT_THAT(Summary(), ElementsAre("No of Transactions from File : 2", "No of Transactions imported : 2",
                                       "No of Transactions Updated : 0", "No of Transactions not imported : 0"));
    EXPECT_FALSE(imp->Rep.IsOpen());

    // MapInFile: the left side, the field, names the column too.
    Exec("delete from ord; delete from orddtl");
    auto named = NewImport("ordno=Order\nordqty=Qty");
    named->MapInFile = true;
    ReadSheet(*named, {{"ordno", "ordqty"}, {"C", "=4"}});
    EXPECT_EQ(Orders(), "C");
}

// The validation pass counts a header row twice and submits no-break spaces as they are.
TEST_F(ImportReaders, AWorksheetsValidationPassCountsItsHeaderRowTwice) {
    ScopedDialogs dialogs(ui::Confirmation::No);
    auto imp = NewImport("ordno=Order\nordqty=Qty");
    ReadSheet(*imp, {{"Order", "Qty"}, {"N\xC2\xA0" "2", "=2"}, {"", "=1"}}, "", "hline");
    EXPECT_EQ(Orders(), "");
    EXPECT_FALSE(imp->ErrinRec);
    EXPECT_THAT(Summary(), ElementsAre("No of Records from File : 3", "No of Records Validated : 1",
                                       "No of Error Records (not Validated) : 1"));
    // The engine's own trace of what it was given.
    EXPECT_THAT(Trace(), HasSubstr("ordno[1]=N\xC2\xA0" "2"));
}

TEST_F(ImportReaders, ARefusedWorksheetValueStopsTheReaderWithTheEnginesError) {
    for (const bool validate : {true, false}) {
        Exec("delete from ord; delete from orddtl");
        auto imp = NewImport("ordno=Order\nordqty=Qty\ndocdate=Date");
        imp->ValidateBeforeImpFlag = validate;
        const std::string raised = test::ErrorOf(
            [&] { ReadSheet(*imp, {{"Order", "Qty", "Date"}, {"N1", "=1", "@45306"}, {"N2", "=2", "bad"}}); });
        EXPECT_THAT(raised, HasSubstr("bad")) << validate;
        EXPECT_EQ(Orders(), validate ? "" : "N1") << validate;
        EXPECT_FALSE(imp->Rep.IsOpen()) << validate;
    }
}

}  // namespace
}  // namespace kv
