// The print jobs on a real PostgreSQL project (MariaDB where the SQL differs): queued
// transactions and named jobs printed into one Word document per form and job id, the
// statuses they end with, what a job's values may do to its SQL, and two runs that share
// one queue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "documents/PrintJobFixture.h"
#include "platform/rtl/Exception.h"
#include "session/uXDS.h"
#include "support/UpgradeSteps.h"

namespace kv {
namespace {

// The server ends a closed connection's session, and lets go of its locks, a moment after
// the client has gone: waits (at most ten seconds) until `free` says so.
void WaitForLocksFreed(const std::function<bool()>& free) {
    for (int tries = 0; tries < 200 && !free(); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class PrintJobs : public ::testing::Test, public test::PrintJobProject {};

TEST_F(PrintJobs, TransactionItemsShareOneDocumentPerFormAndJobIdAndComplete) {
    const std::string out = dir.file("out");
    Item("sinv", 12, "J1");
    Item("sinv", 13, "J1");
    Item("sinv", 14, "J2", ", filepath", ", '" + out + "'");  // no final separator
    Item("sinv", 12, "J3", ", filepath", ", ''");            // keeps the folder of the item before
    EXPECT_EQ(RunQueue(), "");

    EXPECT_EQ(Doc("J1.docx"), "Invoice INV-12<page>\nInvoice INV-13\n");
    EXPECT_EQ(Doc(out + "/J2.docx"), "Invoice INV-14\n");
    EXPECT_EQ(Doc(out + "/J3.docx"), "Invoice INV-12\n");
    for (const char* key : {"J1", "J2", "J3"}) {
        EXPECT_EQ(Status(key), "Completed") << key;
        EXPECT_TRUE(Ended(key)) << key;
    }
    EXPECT_TRUE(failures.empty());
}

TEST_F(PrintJobs, AFailedItemEndsWithItsErrorAndIsReported) {
    // Two items of one job id and a missing form: the first error stands for both, and the
    // document that never started is not asked for a record.
    Item("sinv", 12, "J5", "", "", "noform");
    Item("sinv", 13, "J5", "", "", "noform");
    Item("sinv", 14, "J6");
    EXPECT_EQ(RunQueue(), "Error-Print Document Not Found");
    EXPECT_EQ(Status("J5"), "Error-Print Document Not Found");
    EXPECT_TRUE(Ended("J5"));
    EXPECT_THAT(failures, ElementsAre("12: Error-Print Document Not Found", "13: Error-Print Document Not Found"));
    EXPECT_EQ(Status("J6"), "Completed");
    EXPECT_EQ(Count(ErrorLog(), "\\uPrintDocs\\BulkPrinting (overload with 2 params) - Print Document Not Found."), 2);
    EXPECT_THAT(ErrorLog(), Not(HasSubstr("not running")));
}

// The collecting document is written once its rows are in, before the item's status:
// a document that cannot be written fails its item.
TEST_F(PrintJobs, AnItemWhoseDocumentCannotBeWrittenFails) {
    std::filesystem::create_directories(dbm->gf->StartPath + "PrintJobs/W1.docx.~partial");
    Item("sinv", 12, "W1");
    Item("sinv", 13, "W2");
    RunQueue();
    EXPECT_EQ(Status("W1"), "Error-The document cannot be s");
    EXPECT_EQ(Doc("W1.docx"), "");
    EXPECT_EQ(Status("W2"), "Completed");
    EXPECT_EQ(Doc("W2.docx"), "Invoice INV-13\n");
}

TEST_F(PrintJobs, AJobIdNamesADocumentInItsFolderNeverAnotherFolder) {
    Item("sinv", 12, "../J7");
    RunQueue();
    EXPECT_THAT(Status("../J7"), ::testing::StartsWith("Error-"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("J7.docx")));
}

TEST_F(PrintJobs, AJobPrintsEveryReportSqlWithItsParameters) {
    // The first SQL is stored over lines; the second takes a text and a list written into it.
    Report("dailyrep", {"select 'a' as source, sinvno from sinv\nwhere sinvamt >= :amt and sinvamt > 0 order by sinvno",
                        "select 'a' as source, sinvno from sinv where sinvno = '{name}' or sinvno in (:more)"});
    Job("daily", "R1", "fromdt=01/01/2024~amt=10~name=abc~more='INV-12','it''s'", "dailyrep");
    Job("gone", "R2", "");  // no kvprintjobs row
    EXPECT_EQ(RunQueue(), "");

    EXPECT_EQ(Doc("R1.docx"), "Invoice INV-13<page>\nInvoice INV-14<page>\nInvoice INV-12\n");
    EXPECT_EQ(Status("R1"), "Completed");
    EXPECT_TRUE(Ended("R1"));
    EXPECT_EQ(Status("R2"), "inqueue");
    EXPECT_FALSE(Ended("R2"));
    // A date, a number, then texts, each text after two failed conversions.
    for (const auto& [name, type] : std::vector<std::pair<std::string, std::string>>{
             {"fromdt", "d"}, {"amt", "n"}, {"name", "c"}, {"more", "c"}}) {
        main->GetVarValue(name);
        EXPECT_EQ(main->LastVarType, type) << name;
    }
    EXPECT_EQ(Count(ErrorLog(), "\\uPrintDocs\\LoadParamsfromNameValue - "), 5);
    EXPECT_THAT(Trace(), HasSubstr("more = ('INV-12','it''s')"));
    EXPECT_TRUE(failures.empty());  // job items are not reported one by one
}

// One job per case, each with a report of one SQL; the status each ends with.
TEST_F(PrintJobs, JobSqlIsCheckedAndItsValuesCannotBecomeWords) {
    struct Case {
        std::string sql, params, status;
    };
    const std::vector<Case> cases = {
        {"update sinv set sinvno = 'x'", "", "Error-Invalid select statement"},
        {"select 'a' as source, sinvno from sinv where 1 = 0", "", "Error-No Records Found"},
        // A "{" without "}": the statement runs as written and its outcome decides.
        {"select 'a' as source, sinvno from sinv where sinvno <> '{x' and sinvid = 12", "", "Completed"},
        {"select 'a' as source, sinvno from sinv where {x = 1", "", "Error-syntax error at or near "},
        // An empty list stands for no value; a list must be quoted texts and numbers.
        {"select 'a' as source, sinvno from sinv where sinvno not in (:none) and sinvid = 12", "", "Completed"},
        {"select 'a' as source, sinvno from sinv where sinvid in (:ids)", "ids=12, 13", "Completed"},
        {"select 'a' as source, sinvno from sinv where sinvid in (:ids)", "ids=12) or (1=1", "Error-The value of (:ids) is n"},
        {"select 'a' as source, sinvno from sinv where sinvno in (:ids)", "ids='x'; drop table sinv", "Error-The value of (:ids) is n"},
        {"select 'a' as source, sinvno from sinv where sinvno in (:ids)", "ids='x' --", "Error-The value of (:ids) is n"},
        // A value bare in the text must be a number or a name.
        {"select 'a' as source, sinvno from sinv where sinvid = {id}", "id=12 or 1=1", "Error-The value of {id} is nei"},
        {"select 'a' as source, sinvno from sinv where sinvno = '{no}'", "no=x' or '1'='1", "Error-No Records Found"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string n = std::to_string(i);
        Report("rep" + n, {cases[i].sql});
        Job("job" + n, "K" + n, cases[i].params, "rep" + n);
    }
    RunQueue();
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(Status("K" + std::to_string(i)), cases[i].status) << cases[i].sql;
    EXPECT_EQ(Scalar("select count(*) from sinv"), "3");
    EXPECT_EQ(Doc("K2.docx"), "Invoice INV-12\n");
    EXPECT_EQ(Doc("K5.docx"), "Invoice INV-12<page>\nInvoice INV-13\n");
}

TEST_F(PrintJobs, ADocumentThatDoPrintRefusesFailsItsJob) {
    Report("rep", {"select 'a' as source, sinvno from sinv"});
    Job("job", "D1", "doprint=no", "rep");
    EXPECT_EQ(RunQueue(), "Error-no");
    EXPECT_EQ(Status("D1"), "Error-no");
    EXPECT_EQ(Doc("D1.docx"), "");
}

// The refusal quotes a decrypted text that the status column would cut inside.
TEST_F(PrintJobs, AFailureQuotingADecryptedTextEndsWithItsStatusMasked) {
    const std::string secret = "no-Sekr3t-of-the-printer-42";
    dbm->gf->DoDebug().AddSecret(secret);
    Report("rep", {"select 'a' as source, sinvno from sinv"});
    Job("job", "D1", "doprint=" + secret, "rep");
    RunQueue();
    EXPECT_EQ(Status("D1"), "Error-*****");
}

TEST_F(PrintJobs, AServiceJobPrintsItsOwnItemsAndAScriptJobAllDueItems) {
    Item("sinv", 12, "S1", ", jobid", ", 'X1'");
    Item("sinv", 13, "S2", ", jobid", ", 'X2'");
    Item("sinv", 14, "S3", ", jobid", ", 'X1'", "invform", "Completed");
    RunQueue(true, false, "X1");
    EXPECT_EQ(Status("S1"), "Completed");
    EXPECT_EQ(Status("S2"), "inqueue");
    EXPECT_EQ(Doc("S3.docx"), "");  // not due
    RunQueue(true, true, "X1");
    EXPECT_EQ(Status("S2"), "Completed");
}

TEST_F(PrintJobs, FailingStatusUpdatesAreLoggedAndTheRunGoesOn) {
    // The server refuses chosen status changes.
    Exec("create function refuse_status() returns trigger language plpgsql as $$ begin "
         "if new.status = 'InProgress' then raise exception 'no InProgress'; end if; "
         "if new.status = 'Completed' and new.filename = 'F1' then raise exception 'no Completed'; end if; "
         "if new.status = 'inqueue' and new.filename = 'F2' then raise exception 'no write-back'; end if; "
         "return new; end $$");
    Exec("create trigger refuse_status before update on kvprinting for each row execute function refuse_status()");
    Report("rep", {"select 'a' as source, sinvno from sinv where sinvid = 13"});
    Job("job", "F0", "", "rep");
    Item("sinv", 12, "F1");
    Item("sinv", 14, "F2");
    RunQueue();
    EXPECT_EQ(Status("F0"), "Completed");
    EXPECT_EQ(Doc("F0.docx"), "Invoice INV-13\n");
    EXPECT_EQ(Status("F1"), "inqueue");
    EXPECT_EQ(Status("F2"), "Completed");
    const std::string log = ErrorLog();
    EXPECT_THAT(log, HasSubstr("\\uPrintDocs\\UpdateStatusForPrintJob - "));
    EXPECT_THAT(log, HasSubstr("no InProgress"));
    EXPECT_THAT(log, HasSubstr("\\uPrintDocs\\UpdateStatusForPrintJob(overload with 3 params) - "));
    EXPECT_THAT(log, HasSubstr("no Completed"));
    // The write-back of a transaction item's status is only traced (the dataset logs its own error).
    EXPECT_THAT(log, Not(HasSubstr("\\uPrintDocs\\UpdateItemStatus")));
    EXPECT_EQ(Count(log, "no write-back"), 2);
    EXPECT_THAT(Trace(), HasSubstr("no write-back"));
}

TEST_F(PrintJobs, AnItemThatCannotBeLoadedFailsAloneAndTheQueueGoesOn) {
    Exec("insert into kvprinting (transid, recordid, printfilename, filename, status, source) values "
         "('nosuch', 1, 'invform', 'L1', 'inqueue', 'a')");
    Item("sinv", 12, "L2");
    RunQueue();
    EXPECT_THAT(Status("L1"), ::testing::StartsWith("Error-"));
    EXPECT_EQ(Status("L2"), "Completed");
}

// A NULL key column of an item (a transaction item's filename, a job item's jobid) is
// met by the item's print and status statements as its claim meets it.
TEST_F(PrintJobs, ItemsWithoutAFileNameOrJobIdFinish) {
    Exec("insert into kvprinting (transid, recordid, printfilename, status, source) values "
         "('sinv', 12, 'invform', 'inqueue', 'a')");
    Report("rep", {"select 'a' as source, sinvno from sinv where sinvid = 13"});
    Job("daily", "N2", "", "rep");
    Exec("update kvprinting set jobid = null where jobid = 'N2'");
    RunQueue();
    EXPECT_EQ(Scalar("select status from kvprinting where transid = 'sinv'"), "Completed");
    EXPECT_EQ(Scalar("select status from kvprinting where jobname = 'daily'"), "Completed");
    EXPECT_EQ(Scalar("select count(*) from kvprinting where enddatetime is null"), "0");
}

TEST_F(PrintJobs, AReportTemplateRowWritesItsFileWhereTheItemSays) {
    test::RunUpgradeSteps(*store, {"createkvfastreportstables"});
    const std::string design = R"(<report name="sinv">
  <query name="Head"><sql>select sinvno from sinv where sinvno = :sinvno</sql><param name="sinvno"/></query>
  <page name="p" width="300" height="200"><masterdata name="m" dataset="Head" height="40">
    <memo name="t" left="10" top="10" width="250" height="15" text="Report [Head.sinvno]"/>
  </masterdata></page></report>)";
    Exec("insert into vavizoradorod values ('t1', convert_to('" + design + "', 'UTF8'), 1)");
    Exec("insert into kvfastlink (transid, caption, output) values ('sinv', 't1', 'html')");
    const std::string out = dir.file("reports");
    Item("sinv", 13, "T1", ", filepath", ", '" + out + "'", "t1", "inprogress");
    Item("sinv", 14, "T2", ", filepath", ", '" + out + "'", "t9", "inprogress");
    Item("sinv", 12, "T3", ", filepath", ", ''", "t1.pdf", "inprogress");  // its empty filepath is filled
    Exec("update kvprinting set source = 'f'");
    RunQueue();
    EXPECT_EQ(Status("T1"), "Completed");
    // Named by the item's filename; a name without a folder goes to the session's start folder.
    EXPECT_THAT(dir.read("T1.html"), HasSubstr("Report INV-13"));
    EXPECT_EQ(Status("T3"), "Completed");
    EXPECT_EQ(Scalar("select filepath from kvprinting where filename = 'T3'"), dir.path() + "/PDF");
    EXPECT_EQ(Status("T2"), "Error-Printform Not Found.");
    EXPECT_THAT(failures, ElementsAre("14: Printform Not Found.", "14: Error-Printform Not Found."));
}

// ---- Two runs on one queue

TEST_F(PrintJobs, TwoRunsAtOnceOnOneQueuePrintEachItemOnce) {
    const int items = 12;
    for (int k = 1; k <= items; ++k) Item("sinv", 12 + k % 3, "C" + std::to_string(k));
    test::OtherSession other(*this);
    auto first = NewPrintDocs();
    auto second = NewPrintDocs(other.store.get(), other.main.get());
    std::thread a([&] { first->BulkPrint(); });
    std::thread b([&] { second->BulkPrint(); });
    a.join();
    b.join();
    first.reset();
    second.reset();
    for (int k = 1; k <= items; ++k) {
        const std::string key = "C" + std::to_string(k), doc = key + ".docx";
        const std::string expected = "Invoice INV-" + std::to_string(12 + k % 3) + "\n";
        EXPECT_NE(Doc(doc).empty(), other.Doc(doc).empty()) << key << " printed by both runs or by none";
        EXPECT_EQ(Doc(doc) + other.Doc(doc), expected) << key;
        EXPECT_EQ(Status(key), "Completed") << key;
    }
}

TEST_F(PrintJobs, AnItemHeldByAnotherRunIsSkippedUntilThatRunEnds) {
    Item("sinv", 12, "H1");
    Item("sinv", 13, "H2");
    Job("daily", "H3", "", "rep");
    Report("rep", {"select 'a' as source, sinvno from sinv where sinvid = 14"});
    auto other = std::make_unique<test::OtherSession>(*this);
    ASSERT_EQ(other->Answer("select pg_try_advisory_lock(hashtextextended('t|sinv|12|H1', 0))"), "t");
    ASSERT_EQ(other->Answer("select pg_try_advisory_lock(hashtextextended('j|daily|H3', 0))"), "t");
    RunQueue();
    EXPECT_EQ(Status("H1"), "inqueue");
    EXPECT_EQ(Doc("H1.docx"), "");
    EXPECT_EQ(Status("H3"), "inqueue");
    EXPECT_EQ(Status("H2"), "Completed");
    // The run holds no lock once it is over (tests of other databases may hold theirs).
    const std::string heldHere = "select count(*) from pg_locks where locktype = 'advisory' and granted and database = "
                                 "(select oid from pg_database where datname = current_database())";
    EXPECT_EQ(Scalar(heldHere), "2");

    // The other run dies: its connection takes its locks along, and the items are due again.
    other.reset();
    WaitForLocksFreed([&] { return Scalar(heldHere) == "0"; });
    RunQueue();
    EXPECT_EQ(Status("H1"), "Completed");
    EXPECT_EQ(Doc("H1.docx"), "Invoice INV-12\n");
    EXPECT_EQ(Status("H3"), "Completed");
    EXPECT_EQ(Doc("H3.docx"), "Invoice INV-14\n");
    EXPECT_EQ(Doc("H2.docx"), "Invoice INV-13\n");  // not printed again
}

TEST_F(PrintJobs, AnItemFinishedByAnotherRunMeanwhileIsNotPrintedAgain) {
    // While this run prints M1, another one finishes M2, which this run had selected too.
    Exec("create function finish_m2() returns trigger language plpgsql as $$ begin "
         "if new.filename = 'M1' and new.status = 'Completed' then "
         "update kvprinting set status = 'Completed' where filename = 'M2'; end if; return new; end $$");
    Exec("create trigger finish_m2 after update on kvprinting for each row execute function finish_m2()");
    Item("sinv", 12, "M1");
    Item("sinv", 13, "M2");
    RunQueue();
    EXPECT_EQ(Doc("M1.docx"), "Invoice INV-12\n");
    EXPECT_EQ(Doc("M2.docx"), "");
    EXPECT_EQ(Status("M2"), "Completed");
}

// ---- MariaDB

class PrintJobsMariaDb : public ::testing::Test, public test::PrintJobProject {
protected:
    PrintJobsMariaDb() : PrintJobProject(test::Server::MariaDB) {}
};

TEST_F(PrintJobsMariaDb, ItemsPrintWithTheStatementsOfTheKindAndAHeldItemWaits) {
    Item("sinv", 12, "Y1");
    Item("sinv", 13, "Y1");
    Item("sinv", 14, "Y2");
    Report("rep", {"select 'a' as source, sinvno from sinv where sinvamt >= :amt and sinvno in (:nos)"});
    Job("daily", "Y3", "amt=10~nos='INV-13','INV-14'", "rep");
    auto other = std::make_unique<test::OtherSession>(*this);
    ASSERT_EQ(other->Answer("select get_lock(concat('kvprinting.', md5(concat(database(), '.', 't|sinv|14|Y2'))), 0)"),
              "1");
    RunQueue();
    EXPECT_EQ(Doc("Y1.docx"), "Invoice INV-12<page>\nInvoice INV-13\n");
    EXPECT_EQ(Status("Y1"), "Completed");
    EXPECT_TRUE(Ended("Y1"));
    EXPECT_EQ(Doc("Y3.docx"), "Invoice INV-13<page>\nInvoice INV-14\n");
    EXPECT_EQ(Status("Y3"), "Completed");
    EXPECT_TRUE(Ended("Y3"));
    EXPECT_EQ(Status("Y2"), "inqueue");

    other.reset();
    WaitForLocksFreed([&] {
        return Scalar("select is_used_lock(concat('kvprinting.', md5(concat(database(), '.', 't|sinv|14|Y2')))) is null") ==
               "1";
    });
    RunQueue();
    EXPECT_EQ(Status("Y2"), "Completed");
    EXPECT_EQ(Doc("Y1.docx"), "Invoice INV-12<page>\nInvoice INV-13\n");
}

}  // namespace
}  // namespace kv
