// The HTML report job on both servers: queued rows of the report job table worked through,
// the HTML of a transaction's report template stored in the row's table, each row's outcome
// written back; the print-documents object is a recording stand-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "actions/DocumentSession.h"
#include "support/UpgradeSteps.h"

namespace kv {
namespace {

using ::testing::HasSubstr;
using test::Server;

// Transaction type "t1": one header field "a" on table t1.
const char kT1[] =
    "<root><t1 cat=\"tstruct\"><a1>t1</a1></t1><dc1 cat=\"dc\"><a3>1</a3><a5>t1</a5></dc1>"
    "<a cat=\"field\"><a1>a</a1><a2>A</a2><a3>c</a3><a4>10</a4><a5>0</a5><a9>True</a9><a12>True</a12>"
    "<a15>True</a15></a></root>";

class HtmlReportJob : public ::testing::TestWithParam<Server>, public test::DocumentSession {
protected:
    HtmlReportJob() : DocumentSession(GetParam()) {
        pugi::xml_document def;
        def.load_string(kT1);
        store->SetStructure("tstructs", "t1", "", def, false);
        Exec("create table t1 (t1id numeric(16), sourceid numeric(16), createdby varchar(50), createdon timestamp "
             "null, modifiedon timestamp null, username varchar(50), cancel varchar(1), cancelremarks "
             "varchar(100), mapname varchar(30), a varchar(10))");
        Exec("insert into t1 (t1id, a) values (5, 'x')");
        // The report job table as the upgrade makes it in a project.
        test::RunUpgradeSteps(*store, {"createtableforreportjobs"});
        a->Kvp_ReportJob_Table = "kvp_reportjobs";
        a->SchJobid = "S9";
        answers.folder = dir.path() + "/Printdocs/";
        answers.produced = "out.htm";
    }

    void Queue(int jobid, const std::string& iview, const std::string& trans, const std::string& table,
               const std::string& form, int status = 0, const std::string& recordid = "5") {
        Exec("insert into kvp_reportjobs (jobid, iviewname, transid, tablename, recordid, printform, filepath, "
             "printfilename, status) values (" + std::to_string(jobid) + ", '" + iview + "', '" + trans + "', '" +
             table + "', '" + recordid + "', '" + form + "', '', 'out.htm', " + std::to_string(status) + ")");
    }
    std::string Outcome(int jobid) {
        return Scalar("select concat(status, ' ', coalesce(errormessage, '')) from kvp_reportjobs where jobid = " +
                      std::to_string(jobid));
    }
};

TEST_P(HtmlReportJob, EachRowGetsItsOwnOutcomeAndTheHtmlIsStoredInPieces) {
    answers.content = "<html>" + std::string(45000, 'h') + "</html>";
    Queue(1, "", "", "", "");
    Queue(2, "rep1", "", "", "");
    Queue(3, "", "t1", "htmlout", "inv");
    Queue(4, "", "t1", "htmlout", "nofile");
    Queue(5, "", "t1", "bad name", "inv");
    Queue(6, "", "", "", "");
    Queue(7, "", "", "", "", 1);
    TOmbrinEVAL* const own = a->CoreParser;
    a->LoadHtmlReport();

    EXPECT_EQ(Outcome(1), "1 ");
    EXPECT_EQ(Outcome(2), "2 The host operation LoadIview is not set");
    EXPECT_EQ(Outcome(3), "1 ");
    EXPECT_EQ(Outcome(4), "2 Fastreport (" + dir.path() + "/Printdocs/out.htm) file does not exist.");
    EXPECT_THAT(Outcome(5), HasSubstr("2 "));
    EXPECT_THAT(Outcome(5), HasSubstr("bad name"));
    EXPECT_EQ(Outcome(6), "1 ");  // the failure before it is not carried over
    EXPECT_EQ(Outcome(7), "1 ");
    EXPECT_EQ(Scalar("select count(*) from kvp_reportjobs where status <> 0 and (senton is null or schjobid <> 'S9')"),
              "1");  // only row 7, which the job did not touch

    // Row 3: the template rendered as HTML for record 5 of t1, stored in two pieces, file gone.
    ASSERT_GE(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, "FastReportPrint");
    EXPECT_EQ(calls[0].recid, 5);
    EXPECT_EQ(calls[0].form, "inv");
    EXPECT_EQ(calls[0].file, "out.htm");
    EXPECT_EQ(calls[0].Transid, "t1");
    EXPECT_TRUE(calls[0].SaveFastRepAsHtml);
    EXPECT_NE(calls[0].storedata, nullptr);
    EXPECT_EQ(Scalar("select count(*) from htmlout where jobid = 3 and iviewname = 't1'"), "2");
    dbm->ReadMemo("HtmlCode", "htmlout", "JobId = 3", dir.file("back.htm"));
    EXPECT_TRUE(dir.read("back.htm") == "\xEF\xBB\xBF" + answers.content);  // memo files are marked UTF-8
    // Row 5 failed before storing: its HTML stays in its file.
    EXPECT_TRUE(dir.exists("Printdocs/out.htm"));

    // The job's own evaluator is back, its work dataset freed and made again on use.
    EXPECT_EQ(a->CoreParser, own);
    EXPECT_EQ(a->cxds, nullptr);
    a->DeleteProcessedRecord();
    EXPECT_EQ(Scalar("select count(*) from kvp_reportjobs"), "0");
}

// 9007199254740993 through a double would be 9007199254740992: another record's document.
TEST_P(HtmlReportJob, ASixteenDigitRecordIsRenderedWhole) {
    Exec("update t1 set t1id = 9007199254740993 where t1id = 5");
    Queue(1, "", "t1", "", "inv", 0, "9007199254740993");
    a->LoadHtmlReport();
    EXPECT_EQ(Outcome(1), "1 ");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].recid, 9007199254740993);
}

TEST_P(HtmlReportJob, AFailedStoreKeepsTheHtmlAndFailsTheRow) {
    // A table of that name without the HTML columns.
    Exec("create table htmlout (x numeric(2))");
    Queue(3, "", "t1", "htmlout", "inv");
    a->LoadHtmlReport();
    EXPECT_THAT(Outcome(3), HasSubstr("2 "));
    EXPECT_TRUE(dir.exists("Printdocs/out.htm"));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoCoreAction\\SaveFastReportHtmlInToDB - "));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoCoreAction\\PrintFastReportAsHTML - "));
}

TEST_P(HtmlReportJob, AServiceRunWorksOnItsOwnJobAndTellsTheHostOfFailures) {
    Queue(1, "", "", "", "");
    Queue(3, "", "t1", "htmlout", "nofile");
    std::vector<std::string> told;
    a->OnAddExportJobsException = [&told](const std::string& recid, const std::string& msg) {
        told.push_back(recid + ":" + msg);
    };
    std::vector<std::string> reports;
    a->LoadIview = [&reports](const std::string& iname, TOmbrinEVAL*, TXDS* rows, bool html) {
        reports.push_back(iname + (html ? " html " : " ") + rows->fieldbyname("jobid")->AsString());
    };
    a->ForKvService = true;
    a->jobid = "3";
    a->LoadHtmlReport();
    EXPECT_EQ(Outcome(1), "0 ");
    EXPECT_THAT(Outcome(3), HasSubstr("file does not exist."));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_THAT(told[0], HasSubstr("5:Fastreport ("));

    Queue(8, "rep1", "", "", "");
    a->jobid = "8";
    a->LoadHtmlReport();
    EXPECT_EQ(Outcome(8), "1 ");
    EXPECT_EQ(reports, (std::vector<std::string>{"rep1 html 8"}));
}

TEST_P(HtmlReportJob, AnErrorLongerThanItsColumnIsCutAndTheRowsAfterItRun) {
    // The output named deep below folders that do not exist: its error text runs past
    // 10,000 characters, far more than the 1000 of the column.
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "d/";
    answers.produced = deep + "out.htm";
    Queue(3, "", "t1", "htmlout", "nofile");
    Queue(6, "", "", "", "");
    a->LoadHtmlReport();
    const std::string outcome = Outcome(3);
    EXPECT_EQ(outcome.size(), std::string("2 ").size() + 1000);
    EXPECT_THAT(outcome, ::testing::StartsWith("2 "));
    EXPECT_EQ(Outcome(6), "1 ");
}

TEST_P(HtmlReportJob, ARowWhoseStatusCannotBeWrittenIsLoggedAndTheRowsAfterItRun) {
    RefuseUpdates("kvp_reportjobs", "old.jobid = 3");
    Queue(3, "", "t1", "htmlout", "inv");
    Queue(6, "", "", "", "");
    a->LoadHtmlReport();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(Outcome(3), "0 ");
    EXPECT_EQ(Outcome(6), "1 ");
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoCoreAction\\LoadHtmlReport - the status of report job 3 could not be "
                                      "recorded: "));
    EXPECT_THAT(ErrorLog(), HasSubstr("update refused; the row stays due and runs again on a later pass"));
}

TEST_P(HtmlReportJob, TableNamesMustPassTheNameRule) {
    Queue(1, "", "", "", "");
    a->Kvp_ReportJob_Table = "kvp_reportjobs where 1=1; drop table t1 --";
    EXPECT_THROW(a->LoadHtmlReport(), Exception);
    EXPECT_THROW(a->DeleteProcessedRecord(), Exception);
    EXPECT_EQ(Outcome(1), "0 ");
    EXPECT_EQ(Scalar("select count(*) from t1"), "1");
}

INSTANTIATE_TEST_SUITE_P(BothServers, HtmlReportJob, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

}  // namespace
}  // namespace kv
