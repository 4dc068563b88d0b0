#include "runner/uMain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/os/Process.h"
#include "platform/rtl/Exception.h"
#include "runner/RunnerProject.h"
#include "runner/TestPosting.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::PostingPlan;
using test::TestPosting;

// The job loop with a staging step that only records the job (the real one loads the file),
// or fails with the text that `stagingErrors` gives the job.
class TestRunner : public TfmMain {
public:
    void UpdateBackgroundAction() override {
        // Recorded before the throw, so a job whose staging fails is listed too.
        staged.push_back(ImpJobId);
        if (const auto error = stagingErrors.find(ImpJobId); error != stagingErrors.end()) throw Exception(error->second);
    }
    std::vector<std::string> staged;
    std::map<std::string, std::string> stagingErrors;
};

class RunnerTest : public ::testing::Test {
protected:
    // The project's default properties start the workers at once, not the runner's five
    // seconds apart.
    RunnerTest() = default;
    explicit RunnerTest(const std::string& kvprops) : p(kvprops) {}

    // One run of the loop; `plan` unset leaves the posting unbound.
    int Run(const std::vector<std::string>& args, const PostingPlan* plan = nullptr,
            const std::map<std::string, std::string>& stagingErrors = {}) {
        // A new runner per run starts with fresh counters and error text, which the test that
        // calls Run in a loop depends on.
        runner = std::make_unique<TestRunner>();
        runner->stagingErrors = stagingErrors;
        // The trailing slash is needed because tests append folder names directly. Worker logs
        // land below prog/, apart from the main session's KestoImportLog in the project folder.
        runner->WorkerPath = p.dir.path() + "/prog/";
        if (plan) {
            // The factory holds its own copy because the runner, and the factory with it, lives on
            // after Run returns. A pointer in the plan, such as refused, still leads to the
            // caller's object.
            const PostingPlan copy = *plan;
            runner->CreateUpload = [copy](TKvProvider& kvp) { return std::make_unique<TestPosting>(*kvp.dbm, copy); };
        }
        const int rc = runner->FormShow(args);
        return rc;
    }
    int Run(const PostingPlan& plan) { return Run({"proj", "admin", "", ""}, &plan); }

    std::string Upload(const std::string& column, const std::string& jobid) {
        return p.db.Scalar("select " + column + " from kvdatauploadjobs where jobid = '" + jobid + "'");
    }
    // The row of the stand-in staging, which makes no table: its table name is as empty as the runner's.
    void AddUploadRow(const std::string& jobid) {
        // The insert needs the table, so callers create it with JobTableCreateText before the run.
        // The row starts as 'inprogress', so a later "Success" or "Failed" must have come from the
        // run.
        p.db.Exec("insert into kvdatauploadjobs (jobid, ttransid, actname, temptablename, username, status) values ('" +
                  jobid + "', 't1', 'imp', '', 'admin', 'inprogress')");
    }
    void Data(const std::string& name) { p.dir.write("in/" + name, "a,b\n1,2\n"); }

    // The order of these members matters: cwd is initialized from p.dir, so p comes first.
    // Destruction goes the other way, ending the runner while its folder and database still exist.
    test::RunnerProject p;
    test::ScopedCurrentDir cwd{p.dir.path()};
    std::unique_ptr<TestRunner> runner;
};

TEST(TImportCounters, SixCountersAreAddedAsOneBlock) {
    TImportCounters a{1, 2, 3, 4, 5, 6};
    // Each sum pairs a digit with its own ten, so a value added to the wrong field shows: 3 + 40
    // would give 43 where 33 is expected.
    a.Add({10, 20, 30, 40, 50, 60});
    EXPECT_EQ(a.InsCnt, 11);
    EXPECT_EQ(a.UpdCnt, 22);
    EXPECT_EQ(a.InsCntWithErr, 33);
    EXPECT_EQ(a.UpdCntWithErr, 44);
    EXPECT_EQ(a.TotCnt, 55);
    EXPECT_EQ(a.FailedCount, 66);
}

TEST(JobTableCreateText, PostgreSqlTakesTimestampsAndThePingTableTheMsSqlText) {
    EXPECT_NE(JobTableCreateText("KvDataUploadJobs", "postgre").find("createdon timestamp"), std::string::npos);
    EXPECT_NE(JobTableCreateText("KvDataUploadJobs", "mysql").find("createdon datetime"), std::string::npos);
    EXPECT_NE(JobTableCreateText("KvFailedRecords", "oracle").find("Recordid Number(15)"), std::string::npos);
    EXPECT_EQ(JobTableCreateText("kvappping", "postgre"), JobTableCreateText("kvappping", "ms sql"));
    // The kind used for MariaDB elsewhere is "mysql"; the name "mariadb" gets an empty text here
    // rather than an error.
    EXPECT_EQ(JobTableCreateText("kvappping", "mariadb"), "");
}

TEST_F(RunnerTest, TwoWorkersAddTheirCountersAndTheJobSucceeds) {
    p.AddDefinition("t1", "imp");
    p.AddJob("J1", "t1", "imp", p.DataFolder(), "data.CSV", 2);
    Data("data.CSV");
    PostingPlan plan;
    // The job tables exist after the check; the staging row stands in for the staging step.
    p.db.Exec(JobTableCreateText("KvDataUploadJobs", "postgre"));
    AddUploadRow("J1");
    ASSERT_EQ(Run(plan), 0) << runner->errstr;
    EXPECT_EQ(runner->staged, std::vector<std::string>{"J1"});
    EXPECT_EQ(p.Status("J1"), "Success");
    EXPECT_EQ(Upload("status", "J1"), "Success");
    // The figures are sums over both workers, not those of the worker that finished last.
    EXPECT_EQ(Upload("remarks", "J1"),
              "Total Records:10, Inserted:2, Updated:4, Inserted with error:6, Updated with error:8");
    EXPECT_NE(Upload("starttime", "J1"), "");
    EXPECT_NE(Upload("endtime", "J1"), "");
    // The file is moved, not copied: it must be in Success and gone from the data folder, with the
    // upper case of its extension kept.
    EXPECT_TRUE(p.dir.exists("in/Success/data.CSV"));
    EXPECT_FALSE(p.dir.exists("in/data.CSV"));
    // Each worker traces and logs under the program's folder, named by job and thread.
    EXPECT_TRUE(fs::exists(runner->WorkerPath + "KestoImportLog"));
}

struct FailCase {
    // Serves as the job id, the stem of the data file name and the label of a failed check.
    const char* name;
    PostingPlan::Kind kind;
    const char* remark;  // part of the "Failed" remarks
};

// Four ways for a posting to fail (a returned error text, a raised exception, a lost connection,
// an exception of a foreign type) must end alike: job "Error", upload row "Failed", file in Fail,
// no counters. The run itself still returns 0, since a failed job is not a failed run.
TEST_F(RunnerTest, AFailingWorkerFailsTheJobAndKeepsTheOthersCountersOut) {
    const FailCase cases[] = {
        {"J1", PostingPlan::ErrorText, "@error*bad row in t1"},
        {"J2", PostingPlan::Raise, "posting broke in thread"},
        {"J3", PostingPlan::LoseConnection, "ended abnormally: FATAL: terminating connection"},
        {"J4", PostingPlan::RaiseNonKv, "ended abnormally: unexpected"},
    };
    p.AddDefinition("t1", "imp");
    p.db.Exec(JobTableCreateText("KvDataUploadJobs", "postgre"));
    for (const FailCase& c : cases) {
        // Leaves one job in the queue per pass, so the counters read below belong to this case
        // alone.
        p.db.Exec("delete from kvimportjobs");
        p.AddJob(c.name, "t1", "imp", p.DataFolder(), std::string(c.name) + ".csv", 2);
        Data(std::string(c.name) + ".csv");
        AddUploadRow(c.name);
        PostingPlan plan;
        plan.kind = c.kind;
        ASSERT_EQ(Run(plan), 0) << c.name << runner->errstr;
        // A failure in the workers leaves the bare word "Error" here and its detail in the upload
        // row's remarks. Failures before the posting put their text into the status instead, after
        // "Error-".
        EXPECT_EQ(p.Status(c.name), "Error") << c.name;
        EXPECT_EQ(Upload("status", c.name), "Failed") << c.name;
        EXPECT_NE(Upload("remarks", c.name).find(c.remark), std::string::npos) << c.name << Upload("remarks", c.name);
        EXPECT_TRUE(p.dir.exists("in/Fail/" + std::string(c.name) + ".csv")) << c.name;
        // The job has two workers, but once it fails not even a partial total may remain.
        EXPECT_EQ(runner->Counters.TotCnt, 0) << c.name;
    }
    // The posting marks the worker's logger as a service's: its error lines are still written.
    const std::string log = p.dir.read("prog/KestoImportLog/KestoImport_J2_1_log.txt");
    // The file name carries job J2 and thread 1, so the message inside has to name thread 1 as
    // well.
    EXPECT_NE(log.find("\\uMain\\TImpThread.Execute -posting broke in thread 1"), std::string::npos) << log;
    EXPECT_TRUE(p.dir.exists("prog/KestoImportTraces") );
}

TEST_F(RunnerTest, TheWorkersOfAJobShareOneSetOfKeptValuesAndEachJobHasItsOwn) {
    p.AddDefinition("t1", "imp");
    p.db.Exec(JobTableCreateText("KvDataUploadJobs", "postgre"));
    // Both jobs are queued before the single run, so one runner handles them and values kept for
    // J1 could be met by J2.
    for (const char* job : {"J1", "J2"}) {
        p.AddJob(job, "t1", "imp", p.DataFolder(), std::string(job) + ".csv", 3);
        Data(std::string(job) + ".csv");
        AddUploadRow(job);
    }
    // Atomic because workers on several threads count here; it must outlive the run, as the plan
    // holds its address.
    std::atomic<int> refused{0};
    PostingPlan plan;
    plan.kind = PostingPlan::KeepValue;
    plan.refused = &refused;
    ASSERT_EQ(Run(plan), 0) << runner->errstr;
    // Three workers of each job keep the value at about the same time: one of them per job.
    EXPECT_EQ(refused.load(), 4);
    EXPECT_EQ(p.Status("J1"), "Success");
    EXPECT_EQ(p.Status("J2"), "Success");
}

TEST_F(RunnerTest, WithoutABoundPostingTheJobFailsClearly) {
    p.AddDefinition("t1", "imp");
    p.AddJob("J1", "t1", "imp", p.DataFolder(), "d.csv", 1);
    Data("d.csv");
    p.db.Exec(JobTableCreateText("KvDataUploadJobs", "postgre"));
    AddUploadRow("J1");
    // No plan is passed, so CreateUpload stays unbound. The missing posting is the job's failure,
    // not the run's, and the return value stays 0.
    ASSERT_EQ(Run({"proj", "admin", "", ""}), 0) << runner->errstr;
    EXPECT_EQ(p.Status("J1"), "Error");
    EXPECT_NE(Upload("remarks", "J1").find("No import posting is available"), std::string::npos);
    EXPECT_TRUE(p.dir.exists("in/Fail/d.csv"));
}

// Thread counts 0 and 22 lie just outside the accepted range 1 to 21. The folder rows leave the
// import root by climbing above it and by an absolute path, and the last row has a good folder but
// a file name with a path in it. Some expected texts are only the middle of the message, because a
// path that varies by run comes before them.
TEST_F(RunnerTest, BadJobRowsFailBeforeStagingWithAClearStatus) {
    struct Case {
        const char* job;
        std::string folder;
        const char* file;
        int threads;
        const char* status;
    } cases[] = {
        {"T0", p.DataFolder(), "a.csv", 0, "Error-The thread count 0 is outside 1 to 21"},
        {"T22", p.DataFolder(), "a.csv", 22, "Error-The thread count 22 is outside 1 to 21"},
        {"UP", p.DataFolder() + "/../../", "a.csv", 1, "is outside the import roots"},
        {"ABS", "/etc", "passwd", 1, "Error-The data folder \"/etc\" is outside the import roots"},
        {"NAME", p.DataFolder(), "../a.csv", 1, "is not a plain file name"},
    };
    p.AddDefinition("t1", "imp");
    int seq = 0;
    // All five rows go into one run with rising sequence numbers, so a bad row must not keep the
    // loop from reaching the next one.
    for (const Case& c : cases) p.AddJob(c.job, "t1", "imp", c.folder, c.file, c.threads, "admin", ++seq);
    PostingPlan plan;
    ASSERT_EQ(Run(plan), 0) << runner->errstr;
    EXPECT_TRUE(runner->staged.empty());
    for (const Case& c : cases) EXPECT_NE(p.Status(c.job).find(c.status), std::string::npos) << c.job << p.Status(c.job);
    // Other failed jobs have their file moved to Fail; the file named by the "ABS" row must not
    // be.
    EXPECT_TRUE(fs::exists("/etc/passwd"));
}

TEST_F(RunnerTest, JobsWithoutADefinitionGoBackToTheQueueAndMyJobsTakesOnlyTheUsers) {
    p.AddDefinition("t1", "imp");
    // The thread count 30 is invalid, so a claimed job shows itself by an error status without
    // needing a data file or staging. The user is spelled "Admin" here and "ADMIN" in the
    // arguments, so the match has to ignore case.
    p.AddJob("MINE", "t1", "imp", p.DataFolder(), "m.csv", 30, "Admin", 1);
    p.AddJob("OTHER", "t1", "imp", p.DataFolder(), "o.csv", 30, "someone", 2);
    p.AddJob("NODEF", "zz", "imp", p.DataFolder(), "n.csv", 1, "admin", 3);
    PostingPlan plan;
    ASSERT_EQ(Run({"proj", "ADMIN", "", "MyJobs"}, &plan), 0) << runner->errstr;
    EXPECT_EQ(p.Status("MINE").rfind("Error-The thread count 30", 0), 0u);
    // Null means the job was never claimed. The empty status of NODEF below differs: that job was
    // claimed and then put back.
    EXPECT_EQ(p.Status("OTHER"), "<null>");
    EXPECT_EQ(p.Status("NODEF"), "");
    EXPECT_NE(p.dir.read("KestoImportLog/KestoImportErrorlog.txt")
                  .find("Jobs returned to the queue without running: 'NODEF' (target zz, action imp): no import "
                        "definition in KvImportDef for its target and action"),
              std::string::npos)
        << p.dir.read("KestoImportLog/KestoImportErrorlog.txt");
}

// A start that failed with a text telling of an I/O error writes its one error line and
// ends as a normal run; any other failure is also traced and ends with the start's status.
TEST_F(RunnerTest, AStartFailingWithAnIOErrorEndsAsANormalRunAfterItsLine) {
    runner = std::make_unique<TestRunner>();
    runner->trace = "true";
    ASSERT_EQ(runner->StartSession(), "");
    // EndOfRun is called directly with a text set by hand. Only this text differs between the two
    // calls, so it alone decides between 0 and kExitStartFailed.
    runner->errstr = "Cannot read file \"kvapps.xml\": I/O error 5: Input/output error";
    EXPECT_EQ(runner->EndOfRun(), 0);
    runner->errstr = "Project name is empty";
    EXPECT_EQ(runner->EndOfRun(), TfmMain::kExitStartFailed);
    const std::string log = p.dir.read("KestoImportLog/KestoImportErrorlog.txt");
    for (const char* line : {"\\uMain\\FormShow -Cannot read file \"kvapps.xml\": I/O error 5",
                             "\\uMain\\FormShow -Project name is empty"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    const std::string trace = p.dir.read("tracemsg.txt");
    // Tracing is on, as the second failure's line proves, so the missing line means that the I/O
    // failure was deliberately left out of the trace.
    EXPECT_EQ(trace.find("failed due to - Cannot read file"), std::string::npos);
    EXPECT_NE(trace.find("Velmar sceduled action failed due to - Project name is empty"), std::string::npos);
}

TEST_F(RunnerTest, NoDueJobCreatesTheJobTablesAndClaimsNothing) {
    // The queue is empty, and "true" turns on the trace whose transaction lines are checked below.
    ASSERT_EQ(Run({"proj", "admin", "true", ""}), 0) << runner->errstr;
    // PostgreSQL folds unquoted names to lower case, so the catalog lists the tables this way
    // whatever case the create text uses.
    for (const char* table : {"kvdatauploadjobs", "kvfailedrecords", "kvappping"})
        EXPECT_EQ(p.db.Scalar("select count(*) from information_schema.tables where table_name = '" +
                              std::string(table) + "'"),
                  "1")
            << table;
    EXPECT_EQ(runner->errorstr, "");
    // The claim runs in a transaction of the session's manager, which traces it.
    const std::string trace = p.dir.read("tracemsg.txt");
    EXPECT_NE(trace.find("Starting Transaction"), std::string::npos);
    EXPECT_NE(trace.find("Committing Transaction"), std::string::npos);
}

TEST_F(RunnerTest, ResultTextsFollowTheProcessingMode) {
    TestRunner r;
    // In field order: 3 inserted, 4 updated, 1 inserted with error, 2 updated with error, 10 in
    // total, 2 failed.
    r.Counters = {3, 4, 1, 2, 10, 2};
    r.ImpProcessMode = TImpProcessMode::pmProcessWithError;
    EXPECT_EQ(r.GetImportResultText(),
              "Total Records:10, Inserted:3, Updated:4, Inserted with error:1, Updated with error:2");
    r.ImpProcessMode = TImpProcessMode::pmOnlyValidData;
    EXPECT_EQ(r.GetImportResultText(), "Total Records:10, Inserted:3, Updated:4, Failed:2");
    r.ImpProcessMode = TImpProcessMode::pmStopOnError;
    // With a failure counted, this mode reports the total as the number of the record that stopped
    // the import. With none, it gives the same form of text as pmOnlyValidData.
    EXPECT_EQ(r.GetImportResultText(), "Error in record no:10");
    r.Counters.FailedCount = 0;
    EXPECT_EQ(r.GetImportResultText(), "Total Records:10, Inserted:3, Updated:4, Failed:0");
}

// The text of the one day's import error file in `folder` (named by the date it was written).
std::string DailyErrorFile(const std::string& folder) {
    std::vector<fs::path> found;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        if (e.path().filename().string().starts_with("KvpKestoImport_KestoImportError_")) found.push_back(e.path());
    // Any number of matches but one gives a text such as "(0 daily files)", which fails the
    // caller's search and shows up in its message.
    if (found.size() != 1) return "(" + std::to_string(found.size()) + " daily files)";
    return test::ReadFile(found[0].string());
}

class SecretRunnerTest : public RunnerTest {
protected:
    // Static because the constructor uses it in the base class initializer, before any member of
    // this class exists. Project and helper share the key, so a worker can decrypt what Encrypted
    // returns.
    static constexpr const char* kKey = "00112233445566778899AABBCCDDEEFF";
    SecretRunnerTest()
        : RunnerTest(std::string("<root><workerstartdelay>0</workerstartdelay><cipherkey>") + kKey +
                     "</cipherkey></root>") {}
    std::string Encrypted(const std::string& plain) const {
        TGeneralFunctions gf;
        gf.KvProps->load_string((std::string("<root><cipherkey>") + kKey + "</cipherkey></root>").c_str());
        // LocalProps is the root element of the document just loaded, so the load has to come
        // first.
        gf.LocalProps = gf.KvProps->document_element();
        return gf.EncryptStr(plain);
    }
};

// A text a worker decrypts is the main session's secret too: the worker's failure that
// quotes it reaches the upload row's remarks masked, and so does a later job's staging
// failure that quotes it reach that job's status, masked before the status is cut.
TEST_F(SecretRunnerTest, AWorkersDecryptedTextReachesTheJobStatusAndUploadRowMasked) {
    const std::string secret = "Zyx\\Qwv'u\nPsr";
    p.AddDefinition("t1", "imp");
    p.db.Exec(JobTableCreateText("KvDataUploadJobs", "postgre"));
    // The sequence numbers make J1 run first: its worker has to decrypt the text before J2's
    // staging failure can be masked.
    p.AddJob("J1", "t1", "imp", p.DataFolder(), "j1.csv", 1, "admin", 1);
    p.AddJob("J2", "t1", "imp", p.DataFolder(), "j2.csv", 1, "admin", 2);
    Data("j1.csv");
    Data("j2.csv");
    AddUploadRow("J1");
    PostingPlan plan;
    plan.kind = PostingPlan::DecryptAndRaise;
    plan.cipher = Encrypted(secret);
    // "Error-" has 6 characters, the pad 236 and the secret 13, so the unmasked status would be
    // 255 long and the masked one is 247. A cut made first could leave a piece of the secret that
    // no longer matches the whole and so stays readable.
    const std::string pad(236, '-');
    ASSERT_EQ(Run({"proj", "admin", "", ""}, &plan, {{"J2", pad + secret}}), 0) << runner->errstr;
    EXPECT_EQ(Upload("remarks", "J1"), "Duplicate entry '*****' for key 'PRIMARY'");
    EXPECT_EQ(p.Status("J1"), "Error");
    EXPECT_EQ(p.Status("J2"), "Error-" + pad + "*****");
    // The worker's failure also passed the connection-loss test, which keeps it in the
    // day's import error file of the worker's folder.
    const std::string daily = DailyErrorFile(runner->WorkerPath + "KestoImportLog");
    EXPECT_NE(daily.find(" : Duplicate entry '*****' for key 'PRIMARY'"), std::string::npos) << daily;
    // Looks for the first three letters only, so a fragment of the secret fails the check too.
    EXPECT_EQ(daily.find("Zyx"), std::string::npos) << daily;
}

class ImportRootsTest : public RunnerTest {
protected:
    ImportRootsTest()
        : RunnerTest("<root><workerstartdelay>0</workerstartdelay><importroots><root>" +
                     fs::temp_directory_path().string() + "</root></importroots></root>") {}
};

TEST_F(ImportRootsTest, NamedRootsReplaceTheWorkingFolder) {
    TestRunner r;
    r.LoadLocalProps();
    // ConfinedFolder returns a resolved path, so the expected one must be resolved as well in case
    // the temporary folder is reached through a link.
    const std::string tmp = fs::weakly_canonical(fs::temp_directory_path()).string();
    EXPECT_EQ(r.ConfinedFolder(tmp + "/x/../y", "data folder"), tmp + "/y/");
    // This path begins with the root as text but resolves outside it, so comparing prefixes before
    // resolving would let it pass.
    EXPECT_THROW(r.ConfinedFolder(tmp + "/../etc", "data folder"), Exception);
    EXPECT_THROW(r.ConfinedFolder("/etc", "data folder"), Exception);
}

class ProgramTimeLimitTest : public RunnerTest {
protected:
    ProgramTimeLimitTest() : RunnerTest("<root><programtimeout>7</programtimeout></root>") {}
    // The limit belongs to the whole process, so it is put back for the tests that run afterwards.
    ~ProgramTimeLimitTest() override { os::SetProgramTimeLimit(os::kDefaultProgramTimeLimit); }
};

TEST_F(ProgramTimeLimitTest, TheLocalSettingBoundsEveryOutsideProgram) {
    TestRunner r;
    r.LoadLocalProps();
    EXPECT_EQ(os::ProgramTimeLimit(), 7);
}

TEST_F(RunnerTest, ApplicationVariablesFromValuesExpressionsAndTheUsersGlobalRow) {
    p.db.Exec("update kvprops set props = '<root><props><appvars><millions value=\"T\"/><a value=\"0\"/>"
              "<b value=\" \">b := 2+3</b><c/><d value=\"x\"/></appvars><uservars><u1/><u2/></uservars></props></root>'");
    p.db.Exec("insert into tstructs (name, blobno) values ('kvglo', 1)");
    p.db.Exec("create table kvpflds (tstruct varchar(5), fname varchar(30), datatype varchar(1))");
    // Only region gets a field type. The table's column d has none, yet its value still replaces
    // the variable d.
    p.db.Exec("insert into kvpflds values ('kvglo', 'region', 'n')");
    p.db.Exec("create table kvglovar (kvglovarid numeric(15), kvglo_user varchar(20), region varchar(10), "
              "d varchar(10), createdon timestamp)");
    p.db.Exec("insert into kvglovar values (7, 'admin', 'north', 'y', now())");
    ASSERT_EQ(Run({"proj", "admin", "", ""}), 0) << runner->errstr;
    TGeneralFunctions& gf = *runner->dbm->gf;
    EXPECT_TRUE(gf.Millions);
    // Variables from the properties come first, then the user's row. The script turns b into 2+3 =
    // 5, d changes from x to the row's y, and createdon is not taken over.
    EXPECT_EQ(gf.AppVars->Text(), "millions=T\r\na=0\r\nb=5\r\nc=\r\nd=y\r\nkvglo_recordid=7\r\nkvglo_user=admin\r\nregion=north\r\n");
    // One letter per variable in the order above: five c, then n for the record id, c for the user
    // and n for region, which follows its declared type although it holds "north".
    EXPECT_EQ(gf.AppVarTypes, "cccccncn");
    EXPECT_EQ(gf.UserVars->Text(), "u1\r\nu2\r\n");
}

TEST_F(RunnerTest, ApplicationVariableSetsRunAsExpressionScripts) {
    // Each node of a variable is a line; the control words of a script hold, and a
    // set sees what the sets before it assigned.
    p.db.Exec("update kvprops set props = '<root><props><appvars><n value=\"\"><![CDATA[n := 4]]></n><e value=\"\">"
              "<![CDATA[if n > 3]]><![CDATA[e := {big}]]><![CDATA[else]]><![CDATA[e := {small}]]><![CDATA[end]]>"
              "</e><s value=\"\"><![CDATA[x := firesql({c}, {select code from item})]]>"
              "<![CDATA[s := sqlget({c}, {code})]]></s></appvars></props></root>'");
    p.db.Exec("create table item (code varchar(10))");
    p.db.Exec("insert into item values ('pen')");
    ASSERT_EQ(Run({"proj", "admin", "", ""}), 0) << runner->errstr;
    // The first set made n 4, and 4 > 3 takes the first branch. Without n's value or the control
    // words, the result would not be "big".
    EXPECT_EQ(runner->dbm->gf->AppVars->Values("e"), "big");
    // The runner's evaluators reach the project database.
    EXPECT_EQ(runner->dbm->gf->AppVars->Values("s"), "pen");
}

}  // namespace
}  // namespace kv
