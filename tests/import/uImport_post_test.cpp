// Posting transactions through the engine on a PostgreSQL project: Save in a database
// transaction of its own and inside a caller's, the failure report, updates of stored
// records, the check-only Validate, the clean-up of an SQL post's vanished rows, the
// report file and the data-exchange status list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>

#include "engine/DbCallFixtures.h"
#include "import/uImport.h"
#include "platform/rtl/Text.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each test drives an import the way a reader would. Submit puts one transaction's values into the
// engine, FindExistingRecord optionally marks it as an update, and Save or Validate then ends it.
// The tests check what reaches the tables, the counters, the report file and the status.
class ImportPost : public ::testing::Test, public test::EngineProject {
protected:
    ImportPost() { dbm->gf->connectionname = "proj"; }

    // An import into "ord" (header ordno, grid of ordqty) reporting into `report`.
    std::unique_ptr<TImport> NewImport(const std::string& report = "report.txt") {
        auto imp = std::make_unique<TImport>(store.get());
        imp->SetTransType("ord");
        imp->SetReportFile(dir.file(report));
        return imp;
    }
    // Each ordqty call adds a grid row, so {"1", "2"} makes two orddtl rows. Nothing is stored
    // before Save. An empty ordno is how the tests make a transaction fail its checks.
    void Submit(TImport& imp, const std::string& ordno, const std::vector<std::string>& qtys) {
        imp.DbCall->SubmitValue("ordno", ordno, "", 0, 0, 0);
        for (const std::string& qty : qtys) imp.DbCall->SubmitValue("ordqty", qty, "", 0, 0, 0);
    }
    std::vector<std::string> Report(const std::string& report = "report.txt") const {
        std::vector<std::string> lines;
        std::string text = dir.read(report);
        // Cuts one line per round: "a\r\nb\r\n" yields "a" with at = 1, then three characters are
        // erased and "b\r\n" remains. An empty file gives an empty list.
        for (std::size_t at; (at = text.find("\r\n")) != std::string::npos; text.erase(0, at + 2))
            lines.push_back(text.substr(0, at));
        EXPECT_EQ(text, "");  // every line ends with CR LF
        return lines;
    }
    std::string Orders() const { return Scalar("select coalesce(string_agg(ordno, ',' order by ordno), '') from ord"); }
    // The order is inserted, updated, failed, and every expected triple below relies on it.
    static std::vector<int> Counters(const TImport& imp) { return {imp.sucLine, imp.updLine, imp.errLine}; }
    // Drops the first eight characters without checking that they are the prefix: "Inserted" would
    // give an empty text, and a shorter status such as "Updated" would throw std::out_of_range.
    static std::string ErrorOf(const TImport& imp) { return imp.status.substr(std::string("Error - ").size()); }
    // The lines of a failure report after its first line.
    static std::vector<std::string> Details(const std::string& message, const std::string& data) {
        // Fits only a transaction that failed for its empty ordno, hence the blank value. The last
        // line, a single space, closes the entry in the report.
        return {"Row No : 1", "Field : ordno", "Value : ", "Reason : Invalid data", "Error Message : " + message,
                "Error Data :" + data, " "};
    }
    // The after-save step refuses the transaction once its rows are written.
    static void FailAfterWriting(TImport& imp) {
        // The rows already exist when this step refuses, so a test using it shows that Save undoes
        // written rows, not merely that it checks before writing.
        imp.DbCall->Struct->ExprSetList.SetText("{aftersave}\naftersavestatus := {refused after writing}");
    }
};

TEST_F(ImportPost, SaveStoresEachTransactionInATransactionOfItsOwnAndReportsAFailure) {
    Save("ord");
    struct Case {
        // Decides which number identifies the failure. With 0 it is curLine, here 2; with lines
        // skipped it is curind, here 5.
        int SkipLines;
        bool ValidateBeforeImpFlag;
        int number;  // of the failing transaction in the report
        std::string errorrows;
    } cases[] = {{0, true, 2, ""}, {2, false, 5, ",5"}};
    for (const Case& c : cases) {
        // The exceptions table is dropped, not emptied, because it exists only once a failure has
        // been recorded. The single-value query below also needs the one row of this round.
        Exec("delete from ord; delete from orddtl; drop table if exists importdataexceptions");
        auto imp = NewImport();
        imp->SkipLines = c.SkipLines;
        imp->ValidateBeforeImpFlag = c.ValidateBeforeImpFlag;
        // Kept different from both curLine values, so that the reported number shows which of the
        // two counters was used.
        imp->curind = 5;
        imp->curLine = 1;
        Submit(*imp, "N1", {"1", "2"});
        EXPECT_TRUE(imp->Save());
        imp->curLine = 2;
        // Save does not build the "Error Data" text from the submitted values; it copies this raw
        // line, so it must be set before the failing Save.
        imp->OneLine = ",7";
        Submit(*imp, "", {"7"});
        EXPECT_FALSE(imp->Save());

        EXPECT_FALSE(dbm->InTransaction());
        EXPECT_EQ(Orders(), "N1");
        EXPECT_EQ(Count("orddtl"), 2);
        EXPECT_EQ(Counters(*imp), (std::vector<int>{1, 0, 1}));
        // The wording is taken from the status instead of being fixed here. What the test demands
        // is that status, report and exceptions row all carry the same text.
        const std::string error = ErrorOf(*imp);
        ASSERT_FALSE(error.empty());
        std::vector<std::string> expected = {"Error at Transactions no : " + IntToStr(c.number)};
        for (const std::string& line : Details(error, ",7")) expected.push_back(line);
        EXPECT_EQ(Report(), expected);
        EXPECT_EQ(imp->errorrows, c.errorrows);
        EXPECT_EQ(Scalar("select recordno || '|' || errormsg from importdataexceptions"),
                  IntToStr(c.number) + "|" + error);
        // A failed Save must leave the engine reset and without fields, or values of the refused
        // transaction would leak into the next one.
        EXPECT_EQ(imp->DbCall->Parser->GetVarValue("ChildDoc"), "F");
        EXPECT_EQ(imp->DbCall->Parser->GetVarValue("recordid"), "0");
        EXPECT_TRUE(imp->DbCall->StoreData->FieldList.empty());
    }
}

TEST_F(ImportPost, InsideACallersTransactionSaveLeavesItOpenAndTakesBackOnlyItsOwnRows) {
    Save("ord");
    struct Case {
        // In these cases a failure is raised for a task that is no SQL post, and for an SQL post
        // with breakonerror set. Otherwise Save returns false and writes a report. The last flag
        // picks the kind of failure: an empty ordno, or a refusal after the rows are written.
        bool task, sqlpost, breakonerror, failsValidation;
        bool raised;
        std::vector<std::string> report;  // the lines before the failure report's
    } cases[] = {
        {false, false, false, false, false, {"[Message start]"}},
        {true, false, false, false, true, {}},
        {true, true, false, true, false, {"key field : ordno = "}},
        {true, true, true, true, true, {}},
    };
    // Gives each case its own report file and order numbers: the first uses report1.txt, V1 and
    // F1.
    int n = 0;
    for (const Case& c : cases) {
        const std::string report = "report" + IntToStr(++n) + ".txt";
        auto imp = NewImport(report);
        imp->AsUserDefinedTask = c.task;
        imp->actSqlpost = c.sqlpost;
        imp->breakonerror = c.breakonerror;
        imp->sqlpostkeyfld = "ordno";
        // Opened before both saves, so the good transaction and the failing one share the caller's
        // transaction. Rolling all of it back would lose the V order too.
        Begin();
        Submit(*imp, "V" + IntToStr(n), {"1"});
        EXPECT_TRUE(imp->Save());
        EXPECT_TRUE(dbm->InTransaction());
        if (c.failsValidation) {
            Submit(*imp, "", {"2"});
        } else {
            FailAfterWriting(*imp);
            Submit(*imp, "F" + IntToStr(n), {"2", "3"});
        }
        // Stays true when Save raises, since the assignment then never happens. That is why it is
        // checked only for cases that do not raise.
        bool saved = true;
        const std::string raised = test::ErrorOf([&] { saved = imp->Save(); });
        EXPECT_TRUE(dbm->InTransaction()) << n;
        // Committing makes leftovers visible: any row of the failed order that Save had not taken
        // back would now be stored and counted below.
        Commit();

        EXPECT_EQ(Orders(), "V" + IntToStr(n)) << n;
        EXPECT_EQ(Count("orddtl"), 1) << n;
        if (!c.raised) {
            EXPECT_FALSE(saved) << n;
        }
        EXPECT_EQ(!raised.empty(), c.raised) << n;
        // A raised failure is left to the caller: it is not counted and not reported, but it does
        // appear in the status and the error log.
        EXPECT_EQ(imp->errLine, c.raised ? 0 : 1) << n;
        EXPECT_EQ(imp->DbCall->Parser->GetVarValue("ChildDoc"), "F") << n;
        if (c.raised) {
            EXPECT_EQ(imp->status, "Error - " + raised) << n;
            EXPECT_THAT(ErrorLog(), HasSubstr("\\uImport\\Save - " + raised)) << n;
            EXPECT_THAT(Report(report), ElementsAre()) << n;
        } else {
            const std::vector<std::string> lines = Report(report);
            // Guards the access to lines[c.report.size()] below, which needs at least one line
            // after the expected opening ones.
            ASSERT_GT(lines.size(), c.report.size()) << n;
            EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + c.report.size()), c.report) << n;
            // The number is 0 because this test never sets curLine.
            EXPECT_EQ(lines[c.report.size()], "Error at Transactions no : 0") << n;
        }
        Exec("delete from ord; delete from orddtl");
    }
}

TEST_F(ImportPost, AStoredRecordWithThePrimaryValueIsUpdatedAndCountedOnlyWhenStored) {
    Save("ord");
    Loadable("ord");
    auto imp = NewImport();
    imp->pField = "ordno";
    Submit(*imp, "N1", {"1", "2"});
    // Has to run after Submit, whose ordno it looks up, and before Save, which inserts or updates
    // according to statupd. Nothing is stored yet, so the first call leaves the flag false.
    imp->FindExistingRecord();
    EXPECT_FALSE(imp->statupd);
    EXPECT_TRUE(imp->Save());
    const std::string id = Scalar("select ordid from ord");

    Submit(*imp, "N1", {"5", "6"});
    imp->FindExistingRecord();
    EXPECT_TRUE(imp->statupd);
    EXPECT_TRUE(imp->Save());
    // The id is unchanged, so the record was updated in place. The amount comes out at twice the
    // last row's quantity: rows 5 and 6 give 12.00.
    EXPECT_EQ(Scalar("select ordid || ':' || ordamt from ord"), id + ":12.00");
    // The new grid rows replace the stored 1 and 2; they are not added to them.
    EXPECT_EQ(Scalar("select string_agg(ordqty::text, ',' order by orddtlrow) from orddtl"), "5.000,6.000");
    EXPECT_EQ(Counters(*imp), (std::vector<int>{1, 1, 0}));

    FailAfterWriting(*imp);
    Submit(*imp, "N1", {"7"});
    imp->FindExistingRecord();
    EXPECT_FALSE(imp->Save());
    // The failed update raises only the error count. The stored rows must still be 5 and 6,
    // although the 7 had been written before the refusal.
    EXPECT_EQ(Counters(*imp), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(Scalar("select string_agg(ordqty::text, ',' order by orddtlrow) from orddtl"), "5.000,6.000");
}

// Record ids have 16 digits, one more than a double holds: neighbours stay apart.
TEST_F(ImportPost, AStoredRecordWithASixteenDigitIdIsTheOneUpdated) {
    Save("ord");
    Loadable("ord");
    auto imp = NewImport();
    imp->pField = "ordno";
    for (const std::string ordno : {"N1", "N2"}) {
        Submit(*imp, ordno, {ordno.substr(1)});
        ASSERT_TRUE(imp->Save()) << imp->status;
    }
    // The first id is 2 to the power 53. The second, one higher, has no exact double and would
    // round to the first, so a lookup passing through a double would update N1 instead of N2.
    for (const auto& [ordno, id] : {std::pair{"N1", "9007199254740992"}, std::pair{"N2", "9007199254740993"}}) {
        const std::string was = Scalar(std::string("select ordid from ord where ordno = '") + ordno + "'");
        // Header and grid rows must get the same new id, or the order would lose its rows. Both
        // statements use the id read beforehand.
        Exec("update orddtl set ordid = " + std::string(id) + " where ordid = " + was);
        Exec("update ord set ordid = " + std::string(id) + " where ordid = " + was);
    }

    Submit(*imp, "N2", {"5"});
    imp->FindExistingRecord();
    ASSERT_TRUE(imp->statupd);
    EXPECT_TRUE(imp->Save()) << imp->status;
    // N1 keeps its 2.00, while N2 goes from 4.00 to 10.00 with its new quantity of 5.
    EXPECT_EQ(Scalar("select string_agg(ordid || ':' || ordno || ':' || ordamt, ',' order by ordid) from ord"),
              "9007199254740992:N1:2.00,9007199254740993:N2:10.00");
}

TEST_F(ImportPost, ThePrimaryFieldMustBeAPlainFieldOfTheTargetAndAnEmptyDateIsNotLookedUp) {
    Save("ord", "", "", "", test::Field("docdate", "Date", "To be entered", "<a9>True</a9>"));
    // The structure already names docdate, but the fixture's table has no such column until it is
    // added here.
    Exec("alter table ord add docdate date");
    auto imp = NewImport();
    // The first key begins with a real field name but is not one as a whole, and the second is
    // simply unknown. Both must be refused with a message quoting the key.
    for (const std::string key : {"ordno or 1=1", "nofield"}) {
        imp->pField = key;
        Submit(*imp, "N1", {"1"});
        EXPECT_THAT(test::ErrorOf([&] { imp->FindExistingRecord(); }), HasSubstr("\"" + key + "\"")) << key;
        // The refused lookup is followed by no Save, so the submitted values are dropped by hand
        // before the next round submits them again.
        imp->DbCall->Clear();
    }
    imp->pField = "docdate";
    Submit(*imp, "N1", {"1"});
    // PostgreSQL cannot read an empty text as a date, so a lookup with this value would fail. It
    // is skipped instead, and the transaction is inserted as new.
    imp->DbCall->SubmitValue("docdate", "", "", 0, 0, 0);
    EXPECT_EQ(test::ErrorOf([&] { imp->FindExistingRecord(); }), "");
    EXPECT_FALSE(imp->statupd);
    EXPECT_TRUE(imp->Save());
    EXPECT_EQ(Counters(*imp), (std::vector<int>{1, 0, 0}));
}

TEST_F(ImportPost, ARefusedValueIsReportedWithTheEnginesErrorAndTheReadersOnlyInTheStatusList) {
    Save("ord");
    struct Case {
        int SkipLines;
        std::string number;  // in the report
        // Three sources of numbers are kept apart: curLine is 3, curind is 6 and the last argument
        // is 1. Without skipped lines, report and table both use 3; with one skipped, the report
        // uses 1 and the table 6.
        std::string recordno;
    } cases[] = {{0, "3", "3"}, {1, "1", "6"}};
    for (const Case& c : cases) {
        Exec("drop table if exists importdataexceptions");
        auto imp = NewImport();
        imp->SkipLines = c.SkipLines;
        imp->ValidateBeforeImpFlag = false;
        imp->curLine = 3;
        imp->curind = 6;
        imp->OneLine = "raw";
        imp->pktslist.SetText("a\nb");
        imp->DbCall->ErrorStr = "engine says no";
        imp->ReportSubmitError("ordqty", "x", "reader says no", 4, 1);
        EXPECT_THAT(Report(), ElementsAre("Error at Transactions no : " + c.number, "Row No : 4", "Field : ordqty",
                                          "Value : x", "Reason : Invalid data", "Error Message : engine says no",
                                          "Error Data :raw", " "));
        // The list of failed rows takes curLine in both cases, even where the report and the table
        // use other numbers.
        EXPECT_EQ(imp->errorrows, ",3");
        EXPECT_EQ(Scalar("select recordno || '|' || errormsg from importdataexceptions"),
                  c.recordno + "|engine says no");
        // The status lands at index 1, matching the last argument; curind 6 would lie beyond the
        // two lines. It carries the reader's message, whereas the report and the table carry the
        // engine's.
        EXPECT_THAT(imp->pktslist.Items(), ElementsAre("a", "b,Error - reader says no"));
    }
}

// The report's lines and the failure row keep a decrypted text the failure quotes masked.
TEST_F(ImportPost, AFailureQuotingADecryptedTextIsReportedMasked) {
    Save("ord");
    const std::string secret = "Sekr3t-in-a-row";
    // The text must be registered before the failure is reported, because masking replaces known
    // secrets wherever they occur: the value, the message and part of the raw line.
    dbm->gf->DoDebug().AddSecret(secret);
    auto imp = NewImport();
    imp->curLine = 1;
    imp->OneLine = "a," + secret;
    imp->DbCall->ErrorStr = "engine says no to " + secret;
    imp->ReportSubmitError("ordqty", secret, "reader says no", 4, 1);
    EXPECT_THAT(Report(), ElementsAre("Error at Transactions no : 1", "Row No : 4", "Field : ordqty", "Value : *****",
                                      "Reason : Invalid data", "Error Message : engine says no to *****",
                                      "Error Data :a,*****", " "));
    EXPECT_EQ(Scalar("select errormsg from importdataexceptions"), "engine says no to *****");
}

TEST_F(ImportPost, ValidateChecksWithoutStoringAndReportsByRecord) {
    Save("ord");
    auto imp = NewImport();
    // With a group field set, a group is known to be complete only once the next group's line has
    // been read, so the failure belongs to the line before: curLine 5 is reported as record 4.
    imp->grpField = "G1";
    imp->curLine = 5;
    imp->OneLine = "x";
    Submit(*imp, "", {"1"});
    EXPECT_FALSE(imp->Validate());
    Submit(*imp, "N1", {"1"});
    EXPECT_TRUE(imp->Validate());

    EXPECT_EQ(Count("ord"), 0);
    // Validate shares its counters with Save: here the first number counts transactions that
    // passed the check, not stored ones.
    EXPECT_EQ(Counters(*imp), (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(imp->errorrows, ",4");
    // The valid transaction follows the failed one on the same engine, so an empty error text
    // shows that the earlier failure was not carried over.
    EXPECT_EQ(imp->DbCall->ErrorStr, "");
    const std::vector<std::string> lines = Report();
    // One heading and seven detail lines, so the valid transaction wrote nothing. It also protects
    // the access to lines[5] below.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Error at record no : 4");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
              Details(lines[5].substr(std::string("Error Message : ").size()), "x"));
    EXPECT_FALSE(store->TableFound("importdataexceptions"));
}

TEST_F(ImportPost, AnSqlPostsTargetsWhoseKeyVanishedAreDeletedAndTheRestCancelledWithTheSource) {
    Save("ord");
    Loadable("ord");
    Exec("alter table ord add mapname varchar(20), add username varchar(50), add modifiedon timestamp");
    auto imp = NewImport();
    for (const std::string ordno : {"N1", "N2", "N3", "N4"}) {
        Submit(*imp, ordno, {ordno.substr(1)});  // the fixture's amounts must not repeat
        ASSERT_TRUE(imp->Save()) << imp->status;
    }
    // The source's id has 16 digits, one more than a double holds.
    Exec("update ord set sourceid = 9007199254740993, mapname = 'post1' where ordno <> 'N4'");
    imp->pField = "ordno";
    // Together with SQLName this selects the rows to clean up: those whose sourceid and mapname
    // both match. N4 has neither and must survive every step.
    imp->PrimaryId = 9007199254740993;
    imp->SQLName = "post1";
    imp->TempXDS = dbm->GetXDS();
    imp->TempXDS->Setbuffered(true);
    // These are the keys the source still has. N2 is missing and gets deleted, while the
    // lower-case n1 still protects N1, so keys are compared without regard to case.
    imp->TempXDS->CDS->SetSql("select 'n1' as ordno union all select 'N3'");
    imp->TempXDS->open();
    // The clean-up works through the same StoreData as the posting. The id of the record last
    // saved must therefore read 77 again afterwards, or later steps would see a deleted row's id.
    imp->DbCall->StoreData->SetRecid(77);

    Begin();
    imp->RemoveDeletedRows();
    Commit();
    EXPECT_EQ(Orders(), "N1,N3,N4");
    EXPECT_EQ(imp->DbCall->StoreData->LastSavedRecordId, 77);

    // With the source cancelled, the rows it still lists are marked and given the remark instead
    // of being left alone.
    imp->CancelledTrans = true;
    imp->CancelRemarks = "source cancelled";
    Begin();
    imp->RemoveDeletedRows();
    Commit();
    EXPECT_EQ(Scalar("select string_agg(ordno || ':' || coalesce(cancel, '') || ':' || coalesce(cancelremarks, ''), "
                     "',' order by ordno) from ord"),
              "N1:T:source cancelled,N3:T:source cancelled,N4:F:");

    // The map's name is a value, whatever it holds.
    const std::string logBefore = ErrorLog();
    // Taken as a value, this name matches no row. Pasted into the statement, its quote would end
    // the literal early and change the condition or break the syntax, which the unchanged log
    // rules out.
    imp->SQLName = "post1\\' or mapname <> '";
    Begin();
    imp->RemoveDeletedRows();
    Commit();
    EXPECT_EQ(Count("ord"), 3);
    EXPECT_EQ(ErrorLog(), logBefore);
    imp->SQLName = "post1";

    // A failure is logged, not raised, and the record id is put back all the same.
    Exec("alter table ord drop column mapname");
    imp->RemoveDeletedRows();
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uImport\\RemoveDeletedRows - "));
    EXPECT_EQ(imp->DbCall->StoreData->LastSavedRecordId, 77);
    // An unusable key field is likewise not raised, and the table keeps its three rows.
    imp->pField = "ordno;drop table ord";
    EXPECT_EQ(test::ErrorOf([&] { imp->RemoveDeletedRows(); }), "");
    EXPECT_EQ(Count("ord"), 3);
}

TEST_F(ImportPost, TheReportFileAndTheTargetChangeOnlyForANewName) {
    Save("ord");
    auto imp = NewImport();
    // Comparing the address shows that neither the same target name nor an empty one replaces the
    // engine, which would lose whatever had been submitted to it.
    TDbCall* engine = imp->DbCall.get();
    imp->SetTransType("ord");
    imp->SetTransType("");
    EXPECT_EQ(imp->DbCall.get(), engine);

    dir.write("r.txt", "an earlier run\r\n");
    // Naming a new file empties it at once, so an earlier run's lines never mix with this one's.
    imp->SetReportFile(dir.file("r.txt"));
    EXPECT_EQ(dir.read("r.txt"), "");
    // The literal is split before the "e" because it is a hex digit and would otherwise be read as
    // part of the \x9F escape.
    imp->WriteReportLine("Gr\xC3\xB6\xC3\x9F" "e");
    // Repeating the name must not empty the file again, and an empty name keeps the current file,
    // so "more" is appended after the first line.
    imp->SetReportFile(dir.file("r.txt"));
    imp->SetReportFile("");
    imp->WriteReportLine("more");
    EXPECT_EQ(dir.read("r.txt"), "Gr\xC3\xB6\xC3\x9F" "e\r\nmore\r\n");

    imp->curLine = 4;
    imp->sucLine = 2;
    imp->updLine = 1;
    imp->errLine = 1;
    // Replaces the whole report: the two lines written above are gone, and the summary is built
    // from the four counters, where 2 + 1 + 1 makes up the 4 records read.
    imp->UpdateReportFile();
    EXPECT_THAT(Report("r.txt"),
                ElementsAre("Executing PostRowDataFromIView.", std::string(31, '='), "Summary", std::string(15, '-'),
                            "No of Records from IView : 4", "No of Records imported : 2", "No of Records Updated : 1",
                            "No of Records not imported : 1"));
}

TEST_F(ImportPost, ACsvDataUploadWritesNoReportLinesButItsStatistics) {
    Save("ord");
    auto imp = NewImport();
    imp->IsCSVDataUpload = true;
    imp->curLine = 3;
    Submit(*imp, "", {"1"});
    EXPECT_FALSE(imp->Save());
    EXPECT_EQ(dir.read("report.txt"), "");
    // The failure is still recorded in the table under curLine 3, even though the report file
    // stays empty.
    EXPECT_EQ(Scalar("select recordno from importdataexceptions"), "3");
}

TEST_F(ImportPost, TheDataExchangeModeAnswersInItsStatusListOnly) {
    Save("ord");
    Loadable("ord");
    auto imp = NewImport();
    imp->fromZUV = true;
    imp->seperator = "|";
    imp->pktslist.SetText("line0\nline1");
    // Picks the list line that receives the answers. It does not move between the two saves, so
    // both results end up on line1.
    imp->curind = 1;
    Submit(*imp, "N1", {"1"});
    EXPECT_TRUE(imp->Save());
    Submit(*imp, "", {"1"});
    EXPECT_FALSE(imp->Save());
    // Each answer is appended after the separator and earlier ones are kept: first the success,
    // then the failure's message. line0 is untouched.
    EXPECT_THAT(imp->pktslist.Items(), ElementsAre("line0", "line1|success|" + ErrorOf(*imp)));
    EXPECT_EQ(dir.read("report.txt"), "");
    EXPECT_FALSE(store->TableFound("importdataexceptions"));

    // Without a list, a file's posting tells what it did in its status.
    auto csv = NewImport("csv.txt");
    csv->fromZUV = csv->FromCsv = true;
    csv->pField = "ordno";
    // The same key is posted twice: the first round finds no N2 and inserts it with quantity 2,
    // the second finds it and updates it to 3.
    for (const std::string status : {"Inserted", "Updated"}) {
        Submit(*csv, "N2", {status == "Inserted" ? "2" : "3"});
        csv->FindExistingRecord();
        EXPECT_TRUE(csv->Save());
        EXPECT_EQ(csv->status, status);
        // Save clears the flag once it has been used, so an update does not turn the following
        // transaction into one.
        EXPECT_FALSE(csv->statupd);
    }
}

}  // namespace
}  // namespace kv
