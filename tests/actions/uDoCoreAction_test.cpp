// The action engine's CSV upload job against a real PostgreSQL project: rows staged by
// the runner, posted through the bulk posting, and the job's outcome as the runner's
// workers record it.
#include "actions/uDoCoreAction.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "runner/RunnerProject.h"
#include "runner/uMain.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Target "t1": one header field "a" on table t1.
const char kT1[] =
    "<root><t1 cat=\"tstruct\"><a1>t1</a1></t1><dc1 cat=\"dc\"><a3>1</a3><a5>t1</a5></dc1>"
    "<a cat=\"field\"><a1>a</a1><a2>A</a2><a3>c</a3><a4>10</a4><a5>0</a5><a9>True</a9><a12>True</a12>"
    "<a15>True</a15></a></root>";

void MakeTarget(const test::RunnerProject& p) { p.AddTarget("t1", kT1); }

std::vector<std::int32_t> Counts(const TImportCounters& c) {
    return {c.InsCnt, c.UpdCnt, c.InsCntWithErr, c.UpdCntWithErr, c.TotCnt, c.FailedCount};
}

// The upload job on the runner's own session, after the runner staged job J1 for "admin".
class UploadJob : public ::testing::Test {
protected:
    UploadJob() {
        MakeTarget(p);
        p.PrepareStaging(r, "admin", "J1", 1);
        r.dbm->gf->IsService = true;
        r.MapInFile = true;
        r.ImportFile = p.DataFolder() + "/d.csv";
        r.GroupFld = "a";
    }

    // Stages `csv` as job J1's rows; the runner writes the job's one upload row.
    void Stage(const std::string& csv) {
        p.dir.write("in/d.csv", csv);
        r.UpdateBackgroundAction();
    }

    std::unique_ptr<TDoCoreAction> Action(const std::string& jobid = "J1") {
        auto a = std::make_unique<TDoCoreAction>(*r.kvprovider);
        a->Start_ThreadID = "0";
        a->ImpJobid = jobid;
        a->KestoImportPath = p.dir.path() + "/scripts";
        return a;
    }

    // A second upload row of the job, made by hand: the runner keeps only one in progress.
    void AddUploadRow(const std::string& script) {
        p.db.Exec("insert into kvdatauploadjobs (jobid, ttransid, actname, temptablename, groupfield, selectscript, "
                  "username, status) values ('J1', 't1', 'imp', 'x', 'a', " +
                  QuotedStr(script) + ", 'admin', 'inprogress')");
    }

    std::string Stored() { return p.db.Scalar("select coalesce(string_agg(a, ',' order by a), '') from t1"); }

    test::RunnerProject p;
    test::ScopedCurrentDir cwd{p.dir.path()};
    TfmMain r;
};

TEST_F(UploadJob, ANewObjectHasItsResultHeadsAndTheUsersGroupsJoined) {
    auto a = Action();
    EXPECT_EQ(a->cmdnode, "{\"command\":[");
    EXPECT_EQ(a->msgnode, "{\"message\":[{\"msg\":\"");
    EXPECT_EQ(a->formControlNode, "{\"formcontrol\":[");
    EXPECT_EQ(a->fldnode, "{\"data\":[");
    EXPECT_TRUE(a->OnlyAppend);
    EXPECT_FALSE(a->isScheduled);
    EXPECT_EQ(Counts(a->Counters), (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0}));
    p.db.Exec("insert into kvuserlevelgroups (username, usergroup) values ('admin', 'a'), ('admin', 'b'), "
              "('o''neil', 'c')");
    EXPECT_EQ(a->GetUserGroup("admin"), "a,b");
    EXPECT_EQ(a->GetUserGroup("o'neil"), "c");
    EXPECT_EQ(a->GetUserGroup("nobody"), "");
}

TEST_F(UploadJob, EveryRowOfTheJobPostsInTurnAndAddsItsCounters) {
    Stage("a\r\nA\r\nB\r\n");
    const std::string first = r.Select_Script;
    Stage("a\r\nC\r\n");
    AddUploadRow(first);
    AddUploadRow("  ");  // posts nothing and is no error
    auto a = Action();
    a->DoCSVImportJob();
    EXPECT_EQ(a->errmsg, "");
    EXPECT_FALSE(a->ErrInImport);
    EXPECT_EQ(Stored(), "A,B,C");
    EXPECT_EQ(Counts(a->Counters), (std::vector<std::int32_t>{3, 0, 0, 0, 3, 0}));
    EXPECT_FALSE(a->cxds);
    EXPECT_FALSE(a->isCSVDataUpload);
    EXPECT_NE(a->MainValidate, nullptr);
}

TEST_F(UploadJob, AFailedRowLeavesItsMarkedErrorAndTheOtherRowsStillPost) {
    Stage("a\r\nA\r\n");
    AddUploadRow("select 1 as kvp_impsno, a from no_such_table");
    auto a = Action();
    a->DoCSVImportJob();
    EXPECT_TRUE(a->ErrInImport);
    EXPECT_EQ(a->errmsg.rfind("@error*", 0), 0u) << a->errmsg;
    EXPECT_NE(a->errmsg.find("no_such_table\" does not exist"), std::string::npos) << a->errmsg;
    EXPECT_EQ(a->errmsg.substr(a->errmsg.size() - 6), " in t1");
    EXPECT_EQ(Stored(), "A");
    EXPECT_EQ(Counts(a->Counters), (std::vector<std::int32_t>{1, 0, 0, 0, 1, 0}));
}

// Without its upload row the job would end "Success" with nothing posted.
TEST_F(UploadJob, WithoutARowInProgressForTheUserAndJobNothingIsPostedAndTheJobFails) {
    Stage("a\r\nA\r\n");
    struct Case {
        const char* name;
        std::string jobid, user, status;
    } cases[] = {
        {"status changed", "J1", "admin", "Success"},
        {"other user", "J1", "someone", "inprogress"},
        {"quoted job id", "J1' or ''='", "admin", "inprogress"},
    };
    for (const Case& c : cases) {
        p.db.Exec("update kvdatauploadjobs set status = '" + c.status + "'");
        r.dbm->gf->username = c.user;
        auto a = Action(c.jobid);
        a->DoCSVImportJob();
        EXPECT_EQ(a->errmsg, "The job " + c.jobid + " has no row in progress for user " + c.user +
                                 " in KvDataUploadJobs: nothing was posted")
            << c.name;
        EXPECT_EQ(Counts(a->Counters), (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0})) << c.name;
    }
    EXPECT_EQ(Stored(), "");
}

// Whole runs of the runner with its workers bound to the upload job.
class BoundRunner : public ::testing::Test {
protected:
    BoundRunner() {
        MakeTarget(p);
        p.AddDefinition("t1", "imp");
        p.db.Exec("update kvimportdef set mapinfile = 't', groupfield = 'a'");
    }

    // One run of the runner over job J1 of t1: `csv` staged for `threads` workers.
    int RunJob(const std::string& csv, int threads = 1) {
        p.AddJob("J1", "t1", "imp", p.DataFolder(), "d.csv", threads);
        p.dir.write("in/d.csv", csv);
        runner = std::make_unique<TfmMain>();
        runner->WorkerPath = p.dir.path() + "/prog/";
        runner->CreateUpload = [](TKvProvider& kvp) { return std::make_unique<TDoCoreAction>(kvp); };
        return runner->FormShow({"proj", "admin", "", ""});
    }
    std::string Upload(const std::string& column) {
        return p.db.Scalar("select " + column + " from kvdatauploadjobs where jobid = 'J1'");
    }

    test::RunnerProject p;
    test::ScopedCurrentDir cwd{p.dir.path()};
    std::unique_ptr<TfmMain> runner;
};

TEST_F(BoundRunner, TwoWorkersPostTheirRowsAndTheJobSucceeds) {
    p.db.Exec("insert into kvuserlevelgroups (username, usergroup) values ('admin', 'g1')");
    ASSERT_EQ(RunJob("a\nA\nB\nC\n", 2), 0) << runner->errstr;
    EXPECT_EQ(p.Status("J1"), "Success");
    EXPECT_EQ(Upload("remarks"), "Total Records:3, Inserted:3, Updated:0, Inserted with error:0, Updated with error:0");
    EXPECT_EQ(p.db.Scalar("select string_agg(a, ',' order by a) from t1"), "A,B,C");
    EXPECT_TRUE(p.dir.exists("in/Success/d.csv"));
}

TEST_F(BoundRunner, AFailedPostingReachesTheWorkersErrorLogAndTheJobsRemarks) {
    p.db.Exec("update kvimportdef set bindtotstruct = 'f'");
    ASSERT_EQ(RunJob("a,xyz\nA,1\n"), 0) << runner->errstr;
    EXPECT_EQ(p.Status("J1"), "Error");
    EXPECT_EQ(Upload("status"), "Failed");
    EXPECT_EQ(Upload("remarks"), "@error*xyz not found in structure in t1");
    const std::string log = p.dir.read("prog/KestoImportLog/KestoImport_J1_0_log.txt");
    EXPECT_NE(log.find("\\uImport\\KestoSQLPost_C - Start_ThreadID:0-xyz not found in structure"), std::string::npos)
        << log;
    EXPECT_NE(log.find("\\uDoCoreAction\\SQLPost - xyz not found in structure"), std::string::npos) << log;
    EXPECT_TRUE(p.dir.exists("in/Fail/d.csv"));
}

TEST_F(BoundRunner, AConnectionKilledWhilePostingFailsTheJobWithItsReason) {
    // The posting's own connection is ended by the server as the script stores the row.
    p.db.Exec("create function end_my_connection() returns trigger language plpgsql as $$ begin "
              "perform pg_terminate_backend(pg_backend_pid()); return new; end $$");
    p.db.Exec("create trigger t1_kill before insert on t1 for each row execute function end_my_connection()");
    ASSERT_EQ(RunJob("a\nA\n"), 0) << runner->errstr;
    EXPECT_EQ(p.Status("J1"), "Error");
    EXPECT_EQ(Upload("status"), "Failed");
    const std::string remarks = Upload("remarks");
    EXPECT_NE(remarks.find("Import worker 0 ended abnormally: "), std::string::npos) << remarks;
    EXPECT_NE(remarks.find("terminating connection due to administrator command"), std::string::npos) << remarks;
    EXPECT_EQ(p.db.Scalar("select count(*) from t1"), "0");
    EXPECT_TRUE(p.dir.exists("in/Fail/d.csv"));
    // The lost connection was also written to the day's import error file.
    bool daily = false;
    for (const auto& entry : fs::directory_iterator(p.dir.path() + "/prog/KestoImportLog"))
        daily |= entry.path().filename().string().rfind("KvpKestoImport_KestoImportError_", 0) == 0;
    EXPECT_TRUE(daily);
}

}  // namespace
}  // namespace kv
