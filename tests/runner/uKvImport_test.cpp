// The import-job runner as a script's action runs it: the caller's session, evaluator and
// logger, a real PostgreSQL project, and workers that post through a stand-in or the
// action engine's real upload job.
#include "runner/uKvImport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "actions/uDoCoreAction.h"
#include "import/uImportSqlPost.h"
#include "platform/rtl/Exception.h"
#include "runner/RunnerProject.h"
#include "runner/TestPosting.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::PostingPlan;
using test::TestPosting;
using Rows = std::vector<std::vector<std::string>>;

// Target "t1": one character field "a" that the file's first line names.
const char kT1[] =
    "<root><t1 cat=\"tstruct\"><a1>t1</a1></t1><dc1 cat=\"dc\"><a3>1</a3><a5>t1</a5></dc1>"
    "<a cat=\"field\"><a1>a</a1><a3>c</a3><a4>10</a4><a5>0</a5><a12>True</a12><a15>True</a15></a></root>";

const PostingPlan kCounts;  // each worker counts {1, 2, 3, 4, 5, 0}

// The session of a script that calls the import: connected to the project, tracing into
// the working folder, with its own evaluator.
struct CallerSession {
    explicit CallerSession(const std::string& folder, const std::string& project = "proj") {
        TGeneralFunctions& g = *dbm.gf;
        g.SetDoDebug(std::make_unique<TDoDebug>());
        g.DoDebug().filename = folder + "/tracemsg.txt";
        g.DoDebug().Kvp_logfname = folder + "/errorlog.txt";
        g.DoDebug().isservice = g.DoDebug().IsKestoPost = true;
        g.DoDebug().SetActive(true);
        g.IsService = true;
        g.username = "admin";
        g.SessionId = "S1";
        g.StartPath = folder;  // the import adds the separator
        dbm.ConnectToDatabase(project);
        kvp = std::make_unique<TKvProvider>(&dbm);
        parser = std::make_unique<TOmbrinEVAL>(TEvalServices{g, &dbm, kvp.get()});
    }

    std::unique_ptr<TKvImport> Import(const PostingPlan* plan) {
        auto imp = std::make_unique<TKvImport>(kvp.get());
        imp->Mainparser = parser.get();
        imp->ActionName = "act1";
        if (plan) {
            const PostingPlan copy = *plan;
            imp->CreateUpload = [copy](TKvProvider& k) { return std::make_unique<TestPosting>(*k.dbm, copy); };
        }
        return imp;
    }

    TDBManager dbm;
    std::unique_ptr<TKvProvider> kvp;
    std::unique_ptr<TOmbrinEVAL> parser;
};

class KvImportTest : public ::testing::Test {
protected:
    KvImportTest() {
        p.AddTarget("t1", kT1);
        caller = std::make_unique<CallerSession>(p.dir.path());
        p.dir.write("in/d.csv", "a\nA\nB\n");
    }

    // Definition `name` for t1: names from the file, 2 workers; `set` changes it further.
    void Define(const std::string& name, const std::string& set = "") {
        p.db.Exec("insert into kvimpdef (kvimpdefname, kvimptransid, kvimpmapinfile, kvimpheaderrows, "
                  "kvimpgroupfield, kvimpthreadcount, kvimpstdcolumnwidth, kvimpbindtotstruct) values ('" +
                  name + "', 't1', 't', 0, 'a', 2, 0, 'f')");
        if (!set.empty()) p.db.Exec("update kvimpdef set " + set + " where kvimpdefname = '" + name + "'");
    }
    // Runs the import; the set-up error it raises, "" when none.
    std::string Run(TKvImport& imp, const std::string& def, const std::string& file = "in/d.csv") {
        try {
            imp.KvImport(def, p.dir.path() + "/" + file, "clerk");
            return "";
        } catch (const Exception& e) {
            return e.Message();
        }
    }
    std::string Job(const std::string& column) { return p.db.Scalar("select " + column + " from kvimpjobs"); }
    std::string Upload(const std::string& column) {
        return p.db.Scalar("select " + column + " from kvimpdatauploadjobs");
    }
    std::string TraceText() { return p.dir.read("tracemsg.txt"); }
    // Runs the script `name` of `lines` as the action engine runs a job's script, in the
    // caller's session, with the job id `jobid` ("" as a script run by hand); the value of
    // the variable `result` afterwards.
    std::string RunScript(CallerSession& session, const std::string& name, const std::string& jobid,
                          const std::string& lines, const std::string& result = "") {
        {
            std::lock_guard<std::mutex> hold(fScripts);
            p.db.Exec("create table if not exists kvpdef_jobs (jobid varchar(40), jname varchar(30), "
                      "exp_editor_jobscript text, jobschedule varchar(20), weekday varchar(10), jday varchar(5), "
                      "jhrs varchar(5), jminutes varchar(5), ampm varchar(5), noofhrs varchar(5), noofmins "
                      "varchar(5), jobstartfrom varchar(20), isactive varchar(1))");
            p.db.Exec("insert into kvpdef_jobs (jname, exp_editor_jobscript, isactive) values (" + QuotedStr(name) +
                      ", " + QuotedStr(lines) + ", 'T')");
        }
        TDoCoreAction script(*session.kvp);
        script.SchJobid = jobid;
        script.ExecuteScript(name);
        return result.empty() ? "" : script.CoreParser->GetVarValue(result);
    }
    // The import function's line for definition `def` and the data file `file` of in/.
    std::string ImportLine(const std::string& def, const std::string& file) {
        return "KvImport({" + def + "}, {" + p.dir.path() + "/in/" + file + "}, {clerk})";
    }

    test::RunnerProject p;
    test::ScopedCurrentDir cwd{p.dir.path()};
    std::unique_ptr<CallerSession> caller;

private:
    std::mutex fScripts;
};

// The workers of a script's imports post through the action engine, as the program binds it.
class KvImportScriptTest : public KvImportTest {
protected:
    KvImportScriptTest() {
        DbCallBindings().CreateAction = [](TKvProvider& k) { return std::make_unique<TDoCoreAction>(k); };
        DbCallBindings().CreateSqlPost = [](TKvProvider& k) { return std::make_unique<TImportSqlPost>(k); };
        Define("imp1", "kvimpbindtotstruct = 't'");
    }
    ~KvImportScriptTest() override { DbCallBindings() = fBefore; }

private:
    const TDbCallBindings fBefore = DbCallBindings();
};

TEST(KvImportJobTables, TheRunnersTablesUnderTheirOwnNamesAndTheJobTable) {
    EXPECT_EQ(JobTableCreateText("KvImpDataUploadJobs", "oracle").rfind("Create table KvImpDataUploadJobs(", 0), 0u);
    EXPECT_EQ(JobTableCreateText("KvImpAppPing", "postgre"),
              "create table KvImpAppPing (Ttransid varchar(15),JobID varchar(30),application varchar(10),threadno "
              "varchar(3),username varchar(30),pingedon varchar(25),status varchar(30),remarks varchar(4000))");
    EXPECT_NE(JobTableCreateText("KvImpFailedRecords", "mysql").find("createdon datetime"), std::string::npos);
    const std::string jobs = JobTableCreateText("kvimpjobs", "postgre");
    EXPECT_EQ(jobs.rfind("CREATE TABLE kvimpjobs(jobid varchar(30),sessionid varchar(30),jobdate timestamp,", 0), 0u)
        << jobs;
    EXPECT_NE(jobs.find("kvimpheaderrows numeric(10)"), std::string::npos);
    EXPECT_NE(JobTableCreateText("kvimpjobs", "oracle").find("kvimpmapfields varchar2(2000)"), std::string::npos);
    EXPECT_EQ(JobTableCreateText("kvimpjobs", "mariadb"), "");
}

TEST_F(KvImportTest, AScriptsThreadCountWinsAndTheRunIsRecordedInItsOwnTables) {
    Define("imp1", "kvimpprocessmode = 'STOP ON ERROR'");
    TOmbrinEVAL& vars = *caller->parser;
    vars.RegisterVar("KvImpThreadCount", 'c', "4");
    vars.RegisterVar("KvpDbDirPath", 'c', p.dir.path() + "/scripts");
    auto imp = caller->Import(&kCounts);
    ASSERT_EQ(Run(*imp, "IMP1"), "");
    EXPECT_EQ(imp->ThreadCount, 4);
    EXPECT_EQ(vars.VarTypeStr[vars.Varlist.IndexOf("kvimpthreadcount")], 'c');
    EXPECT_EQ(imp->ImpProcessMode, TImpProcessMode::pmStopOnError);
    EXPECT_EQ(vars.GetVarValue("KvKestoImportPath"), p.dir.path() + "/scripts/");
    // The job row: the caller's session, action and user, the settings as the run saw them.
    EXPECT_EQ(p.db.Rows("select sessionid, kvimpdefname, act_script_name, kvimptransid, kvimpmapinfile, "
                        "kvimpheaderrows, kvimpthreadcount, kvimpstdcolumnwidth, kvimpprocessmode, dbdirpath, "
                        "threadcount, username, status from kvimpjobs"),
              (Rows{{"S1", "IMP1", "act1", "t1", "t", "0", "4", "0", "STOP ON ERROR", p.dir.path() + "/scripts",
                           "4", "clerk", "Success"}}));
    EXPECT_EQ(Job("jobid"), imp->ImpJobId);
    EXPECT_NE(Job("jobdate"), "");
    // Four workers, each counted once; the upload row names the definition.
    EXPECT_EQ(Upload("actname"), "IMP1");
    EXPECT_EQ(Upload("status"), "Success");
    EXPECT_EQ(Upload("remarks"), "Total Records:20, Inserted:4, Updated:8, Failed:0");
    EXPECT_NE(Upload("starttime"), "");
    EXPECT_NE(Upload("endtime"), "");
    EXPECT_TRUE(p.dir.exists("in/Success/d.csv"));
    // The workers report through the caller's logger, one line at a time.
    const std::string trace = TraceText();
    for (const char* line : {"Executing KvImport...", "Registering import data from ScriptVars...",
                             "Thread no.3. Connecting to project", "Thread no.0. Calling DoCSVImportJob",
                             "Thread no.2. Completed.", "DoKestoImport ends."})
        EXPECT_NE(trace.find(line), std::string::npos) << line;
    EXPECT_NE(trace.find("Kvp_logfname: " + p.dir.path() + "/KestoImportLog/errorlog_" + imp->ImpJobId + "_1.txt"),
              std::string::npos);
    EXPECT_TRUE(p.dir.exists("KestoImportTraces/tracemsg_" + imp->ImpJobId + "_3.txt"));
    EXPECT_EQ(p.db.Scalar("select count(*) from information_schema.tables where table_name = 'kvdatauploadjobs'"),
              "0");
}

// Inside the action engine a file that cannot be moved is told in the caller's error log,
// never on the terminal of the server the engine runs in; the job keeps its status.
TEST_F(KvImportTest, AFileThatCannotBeMovedIsLoggedAndNotPrinted) {
    Define("imp1");
    p.dir.write("in/Success", "");  // a file where the folder should be: holds for root too
    auto imp = caller->Import(&kCounts);
    ::testing::internal::CaptureStderr();
    const std::string error = Run(*imp, "imp1");
    const std::string printed = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(error, "");
    EXPECT_EQ(Job("status"), "Success");
    EXPECT_EQ(Upload("status"), "Success");
    EXPECT_TRUE(p.dir.exists("in/d.csv"));
    EXPECT_NE(p.dir.read("errorlog.txt").find("The file d.csv of job " + imp->ImpJobId + " could not be moved from "),
              std::string::npos);
    EXPECT_EQ(printed.find("could not be moved"), std::string::npos) << printed;
}

TEST_F(KvImportTest, TheWorkersPostThroughTheUploadJobIntoTheRunnersOwnTables) {
    Define("imp1", "kvimpbindtotstruct = 't'");
    caller->parser->ForKvScript = true;
    auto imp = caller->Import(nullptr);
    imp->ForKvScript = true;
    imp->SchJobid = "SJ1";
    imp->ScriptName = "nightly";
    caller->dbm.gf->d_sessionid = "D7";
    imp->CreateUpload = [](TKvProvider& k) { return std::make_unique<TDoCoreAction>(k); };
    ASSERT_EQ(Run(*imp, "imp1"), "");
    EXPECT_EQ(p.db.Rows("select jobid, sessionid, act_script_name, status from kvimpjobs"),
              (Rows{{"SJ1", "D7", "nightly", "Success"}}));
    EXPECT_EQ(p.db.Scalar("select string_agg(a, ',' order by a) from t1"), "A,B");
    EXPECT_EQ(Upload("remarks"), "Total Records:2, Inserted:2, Updated:0, Inserted with error:0, Updated with error:0");
    EXPECT_EQ(p.db.Scalar("select string_agg(distinct status, ',') from kvimpappping where jobid = 'SJ1'"),
              "completed");
    EXPECT_EQ(p.db.Scalar("select count(*) from information_schema.tables where table_name = lower('" +
                          Upload("temptablename") + "')"),
              "0");
}

// A script imports through the action engine with no more bindings than the program
// makes: the engine gives the import the upload job its workers post through. The script
// goes on after an import that failed or never started.
TEST_F(KvImportScriptTest, AScriptStartedImportPostsItsRowsThroughTheActionEngine) {
    const std::string in = p.dir.path() + "/in/";
    // Each scheduled run gives its imports its own job id.
    auto run = [&](const std::string& jobid, const std::string& lines) {
        return RunScript(*caller, jobid, jobid, lines + "\ndone := 1", "done");
    };
    EXPECT_EQ(run("S1", "KvImport({imp1}, {" + in + "d.csv}, {clerk})"), "1");
    EXPECT_EQ(run("S2", "KvImport({imp1}, {" + in + "gone.csv}, {clerk})\nKvImport({nosuch}, {" + in +
                            "d.csv}, {clerk})"),
              "1");
    EXPECT_EQ(p.db.Scalar("select string_agg(a, ',' order by a) from t1"), "A,B");
    EXPECT_EQ(p.db.Rows("select jobid, status from kvimpjobs order by jobid"),
              (Rows{{"S1", "Success"}, {"S2", "Error-Cannot open file \"" + in + "gone.csv\": No such file or directory"}}));
    EXPECT_EQ(p.db.Rows("select jobid, status, remarks from kvimpdatauploadjobs order by jobid"),
              (Rows{{"S1", "Success",
                     "Total Records:2, Inserted:2, Updated:0, Inserted with error:0, Updated with error:0"}}));
    EXPECT_TRUE(p.dir.exists("in/Success/d.csv"));
    EXPECT_NE(p.dir.read("errorlog.txt").find("\\uDoCoreAction\\KvImport - Specified KvImpDefName nosuch is not found"),
              std::string::npos);
}

TEST_F(KvImportTest, SetUpErrorsReachTheCallerBeforeAnyJobRow) {
    auto imp = caller->Import(&kCounts);
    EXPECT_EQ(Run(*imp, "nosuch"), "Specified KvImpDefName nosuch is not found");
    EXPECT_EQ(Job("count(*)"), "0");
    // The tables are made on the first call, whatever follows.
    for (const char* table : {"kvimpdatauploadjobs", "kvimpfailedrecords", "kvimpappping", "kvimpjobs"})
        EXPECT_EQ(p.db.Scalar(std::string("select count(*) from information_schema.tables where table_name = '") +
                              table + "'"),
                  "1")
            << table;
    EXPECT_EQ(p.db.Scalar("select character_maximum_length from information_schema.columns where table_name = "
                          "'kvimpdatauploadjobs' and column_name = 'temptablename'"),
              "63");
    // A job row that cannot be written: the error line of the step, and the error raised.
    p.db.Exec("alter table kvimpjobs drop column filename");
    Define("imp1");
    EXPECT_NE(Run(*imp, "imp1").find("filename"), std::string::npos);
    EXPECT_NE(p.dir.read("errorlog.txt").find("\\uKvImport\\StoreImpdetailsInJobTable - "), std::string::npos);
    EXPECT_EQ(Job("count(*)"), "0");
}

TEST_F(KvImportTest, AMariaDbProjectIsRefusedBeforeAnyTable) {
    test::MyTestDatabase my;
    test::InstallProjectSql(my);
    p.AddMariaDbProject("myproj", my);
    CallerSession maria(p.dir.path(), "myproj");
    auto imp = maria.Import(&kCounts);
    EXPECT_NE(Run(*imp, "").find("Oracle and PostgreSQL databases only"), std::string::npos);
    EXPECT_EQ(my.Scalar("select count(*) from information_schema.tables where table_schema = database() and "
                        "table_name like 'kvimp%'"),
              "0");
}

// The settings step reads the caller's variables: each case sets one and reads the result.
TEST_F(KvImportTest, TheSettingsStepReadsTheVariablesByItsRules) {
    struct Case {
        const char* name;
        const char* value;
        std::function<std::string(const TKvImport&)> read;
        std::string expected;  // the setting, or the step's error
    } cases[] = {
        {"KvImpFieldSeperator", "", [](const TKvImport& i) { return i.FldSeperator; }, ","},
        {"KvImpFieldSeperator", ";", [](const TKvImport& i) { return i.FldSeperator; }, ";"},
        {"KvImpStdColumnWidth", "0", [](const TKvImport& i) { return std::to_string(i.StdColWidth); }, "500"},
        {"KvImpStdColumnWidth", "40", [](const TKvImport& i) { return std::to_string(i.StdColWidth); }, "40"},
        {"KvImpStdColumnWidth", "wide", nullptr, "The setting KvImpStdColumnWidth \"wide\" is not an integer"},
        {"KvImpHeaderRows", "", nullptr, "The setting KvImpHeaderRows \"\" is not an integer"},
        {"KvImpThreadCount", "x", nullptr, "The setting KvImpThreadCount \"x\" is not an integer"},
        {"KvImpThreadCount", "0", nullptr, "The thread count 0 is outside 1 to 21"},
        {"KvImpThreadCount", "22", nullptr, "The thread count 22 is outside 1 to 21"},
        {"KvImpMapInFile", "T", [](const TKvImport& i) { return std::to_string(i.MapInFile); }, "1"},
        {"KvImpMapInFile", "y", [](const TKvImport& i) { return std::to_string(i.MapInFile); }, "0"},
        {"KvImpBindToTStruct", "F", [](const TKvImport& i) { return std::to_string(i.BindToTstruct); }, "0"},
        {"KvImpBindToTStruct", "", [](const TKvImport& i) { return std::to_string(i.BindToTstruct); }, "1"},
        {"KvImpOnlyAppend", "f", [](const TKvImport& i) { return std::to_string(i.OnlyAppend); }, "0"},
        {"KvImpIgnoreFldException", "t", [](const TKvImport& i) { return std::to_string(i.IgnoreFldException); }, "1"},
        {"KvImpProcessMode", "Only Valid Data",
         [](const TKvImport& i) { return std::to_string(static_cast<int>(i.ImpProcessMode)); },
         std::to_string(static_cast<int>(TImpProcessMode::pmOnlyValidData))},
        {"KvImpProcessMode", "3", [](const TKvImport& i) { return std::to_string(static_cast<int>(i.ImpProcessMode)); },
         std::to_string(static_cast<int>(TImpProcessMode::pmProcessWithError))},
        {"KvpDbDirPath", "", [](const TKvImport& i) { return i.KestoImportPath; }, ""},
    };
    TOmbrinEVAL& vars = *caller->parser;
    for (const Case& c : cases) {
        for (const auto& [name, value] : {std::pair<const char*, const char*>{"KvImpHeaderRows", "0"},
                                          {"KvImpThreadCount", "1"},
                                          {"KvImpStdColumnWidth", "0"}})
            vars.RegisterVar(name, 'c', value);
        vars.RegisterVar(c.name, 'c', c.value);
        auto imp = caller->Import(nullptr);
        imp->ImpFileName = p.dir.path() + "/in/Data.CSV";
        std::string got;
        try {
            imp->ReadImportSettings();
            got = c.read ? c.read(*imp) : "(no error)";
        } catch (const Exception& e) {
            got = e.Message();
        }
        EXPECT_EQ(got, c.expected) << c.name << "=" << c.value;
    }
    auto imp = caller->Import(nullptr);
    imp->ImpFileName = p.dir.path() + "/in/Data.CSV";
    vars.RegisterVar("KvImpThreadCount", 'c', "1");
    imp->ReadImportSettings();
    EXPECT_EQ(imp->ImportFile, p.dir.path() + "/in/Data.CSV");
    EXPECT_EQ(imp->ImpFileExtn, ".csv");
    EXPECT_EQ(imp->ImpFailPath, p.dir.path() + "/in/Fail/");
}

// Bad input ends the job with its "Error-" status, the file in Fail/ and no worker started.
TEST_F(KvImportTest, StagingFailuresEndTheJobWithAnErrorStatus) {
    const auto Repeated = [](const std::string& text, int times) {
        std::string all;
        for (int i = 0; i < times; ++i) all += text;
        return all;
    };
    struct Case {
        const char* name;
        std::string set;     // of the definition; "" runs without one
        std::string file;    // the data file's content; "": no file
        std::string status;  // how it begins
    } cases[] = {
        {"no definition, no header rows", "", "a\nA\n", "Error-The setting KvImpHeaderRows \"\" is not an integer"},
        {"missing file", "kvimpbindtotstruct = 't'", "", "Error-Cannot open file"},
        {"unknown target", "kvimptransid = 'zz', kvimpbindtotstruct = 't'", "a\nA\n", "Error-Structure zz not found."},
        {"header fails the name rule", "kvimpbindtotstruct = 'f'", "a;drop table t1\nA\n",
         "Error-The column name \"a;drop table t1\" is not allowed"},
        {"thread count of 0", "kvimpthreadcount = 0", "a\nA\n", "Error-The thread count 0 is outside 1 to 21"},
        {"definition name too long for the upload row", "kvimpdefname = 'a_long_definition_name'", "a\nA\n",
         "Error-The job's row of KvImpDataUploadJobs was not written: The actname \"a_long_definition_name\""},
        // The status is cut at 250 characters, between two of them: its 250th is two bytes.
        {"a status cut in multibyte text", "kvimpbindtotstruct = 'f'", Repeated("\xC3\xA9", 300) + "\nA\n",
         "Error-The column name \"" + Repeated("\xC3\xA9", 227)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.db.Exec("delete from kvimpdef; drop table if exists kvimpjobs");
        fs::remove_all(p.DataFolder());
        fs::create_directories(p.DataFolder());
        if (!c.file.empty()) p.dir.write("in/d.csv", c.file);
        if (!c.set.empty()) Define("imp1", c.set);
        // A fresh script: the settings an earlier run registered would count as the script's own.
        caller = std::make_unique<CallerSession>(p.dir.path());
        auto imp = caller->Import(&kCounts);
        const std::string def = c.set.empty() ? "" : p.db.Scalar("select kvimpdefname from kvimpdef");
        EXPECT_EQ(Run(*imp, def), "");
        EXPECT_EQ(Job("status").rfind(c.status, 0), 0u) << Job("status");
        EXPECT_LE(std::stoi(Job("length(status)")), 250);
        if (!c.file.empty()) {
            EXPECT_TRUE(p.dir.exists("in/Fail/d.csv"));
        }
        EXPECT_EQ(TraceText().find("Thread no.0"), std::string::npos);
    }
    // The staging step only traces, and the job tables are looked up in the catalog: the
    // caller's error log gets no line.
    EXPECT_FALSE(p.dir.exists("errorlog.txt"));
}

// On Oracle the loader's control and batch files go to "temp" under the caller's start
// folder; the loader itself is not on this system.
TEST_F(KvImportTest, AnOracleLoadWritesItsFilesUnderTheCallersStartFolder) {
    fs::create_directories(p.dir.path() + "/temp");
    auto imp = caller->Import(&kCounts);
    imp->Transid = "t1";
    imp->ImportFile = p.dir.path() + "/in/d.csv";
    imp->FldSeperator = ",";
    caller->dbm.gf->dbase = "oracle";
    std::string error;
    try {
        imp->CreateTempTableAndUploadDataFromCSV("a varchar(10)", "a CHAR(10)");
    } catch (const Exception& e) {
        error = e.Message();
    }
    caller->dbm.gf->dbase = "postgre";
    EXPECT_EQ(error.rfind("Error in creating tempory table :The Oracle loader (sqlldr) is not available", 0), 0u)
        << error;
    const std::string table = imp->TempTableName;
    EXPECT_EQ(p.dir.read("temp/" + table + ".ctl"), imp->LoaderControlText(table, "a CHAR(10)"));
    EXPECT_EQ(p.dir.read("temp/" + table + ".bat"), imp->LoaderBatchText(p.dir.path() + "/temp/" + table + ".ctl"));
}

// Every way a worker can end badly fails the job with its reason; none ends "Success".
TEST_F(KvImportTest, AWorkerThatFailsFailsTheJob) {
    const std::pair<PostingPlan::Kind, const char*> cases[] = {
        {PostingPlan::ErrorText, "@error*bad row in t1"},
        {PostingPlan::Raise, "posting broke in thread"},
        {PostingPlan::LoseConnection, "ended abnormally: FATAL: terminating connection"},
        {PostingPlan::RaiseNonKv, "ended abnormally: unexpected"},
    };
    Define("imp1");
    for (const auto& [kind, reason] : cases) {
        SCOPED_TRACE(reason);
        p.db.Exec("drop table if exists kvimpjobs; drop table if exists kvimpdatauploadjobs");
        p.dir.write("in/d.csv", "a\nA\nB\n");
        PostingPlan plan;
        plan.kind = kind;
        auto imp = caller->Import(&plan);
        ASSERT_EQ(Run(*imp, "imp1"), "");
        EXPECT_EQ(Job("status"), "Error");
        EXPECT_EQ(Upload("status"), "Failed");
        EXPECT_NE(Upload("remarks").find(reason), std::string::npos) << Upload("remarks");
        EXPECT_TRUE(p.dir.exists("in/Fail/d.csv"));
        EXPECT_NE(TraceText().find("Thread no.1. Completed with error - "), std::string::npos);
    }
}

// Two scripts on two threads each start an import: each keeps its own settings,
// workers, counters and outcome.
TEST_F(KvImportTest, TwoRunsAtOnceKeepTheirOwnSettingsAndCounters) {
    Define("two", "kvimpthreadcount = 2");
    Define("five", "kvimpthreadcount = 5, kvimpfieldseperator = ';'");
    p.dir.write("in/a.csv", "a\nA\n");
    p.dir.write("in/b.csv", "a\nB\n");
    CallerSession second(p.dir.path());
    // Another user: the staging tables of one user and target are told apart by the millisecond only.
    second.dbm.gf->username = "clerk2";
    auto one = caller->Import(&kCounts);
    auto two = second.Import(&kCounts);
    std::string e1, e2;
    std::thread t1([&] { e1 = Run(*one, "two", "in/a.csv"); });
    std::thread t2([&] { e2 = Run(*two, "five", "in/b.csv"); });
    t1.join();
    t2.join();
    EXPECT_EQ(e1, "");
    EXPECT_EQ(e2, "");
    EXPECT_NE(one->ImpJobId, two->ImpJobId);
    EXPECT_EQ(p.db.Rows("select j.kvimpdefname, j.status, u.remarks from kvimpjobs j join kvimpdatauploadjobs u on "
                        "u.jobid = j.jobid order by j.kvimpdefname"),
              (Rows{{"five", "Success",
                           "Total Records:25, Inserted:5, Updated:10, Inserted with error:15, Updated with error:20"},
                          {"two", "Success",
                           "Total Records:10, Inserted:2, Updated:4, Inserted with error:6, Updated with error:8"}}));
}

// A script's imports share its job id; each keeps its own outcome and upload row.
TEST_F(KvImportScriptTest, TheImportsOfOneScriptKeepTheirOwnOutcomes) {
    p.db.Exec("alter table t1 add constraint t1_not_bad check (a <> 'BAD')");
    p.dir.write("in/bad.csv", "a\nBAD\n");
    p.dir.write("in/good.csv", "a\nG1\nG2\n");
    RunScript(*caller, "nightly", "SJ1", ImportLine("imp1", "bad.csv") + "\n" + ImportLine("imp1", "good.csv"));
    EXPECT_EQ(p.db.Scalar("select string_agg(a, ',' order by a) from t1"), "G1,G2");
    EXPECT_EQ(p.db.Rows("select jobid, filename, status from kvimpjobs order by jobdate, filename"),
              (Rows{{"SJ1", p.dir.path() + "/in/bad.csv", "Error"}, {"SJ1", p.dir.path() + "/in/good.csv", "Success"}}));
    EXPECT_EQ(p.db.Rows("select jobid, status, count(distinct temptablename) from kvimpdatauploadjobs group by "
                        "jobid, status order by status"),
              (Rows{{"SJ1", "Failed", "1"}, {"SJ1", "Success", "1"}}));
    EXPECT_TRUE(p.dir.exists("in/Fail/bad.csv"));
    EXPECT_TRUE(p.dir.exists("in/Success/good.csv"));
}

// Two scripts run by hand at once: neither has a job id, and each import gets its own, so
// each one's workers post only its own file.
TEST_F(KvImportScriptTest, TwoScriptsWithoutAJobIdAtOnceEachStoreTheirOwnRowsOnce) {
    CallerSession second(p.dir.path());
    second.dbm.gf->username = "clerk2";
    std::string rows1, rows2;
    for (int n = 1; n <= 40; ++n) {
        rows1 += "A" + std::to_string(n) + "\n";
        rows2 += "B" + std::to_string(n) + "\n";
    }
    p.dir.write("in/a.csv", "a\n" + rows1);
    p.dir.write("in/b.csv", "a\n" + rows2);
    std::thread t1([&] { RunScript(*caller, "one", "", ImportLine("imp1", "a.csv")); });
    std::thread t2([&] { RunScript(second, "two", "", ImportLine("imp1", "b.csv")); });
    t1.join();
    t2.join();
    EXPECT_EQ(p.db.Scalar("select count(*) || '/' || count(distinct a) from t1"), "80/80");
    EXPECT_EQ(p.db.Rows("select count(distinct jobid), min(status), max(status) from kvimpjobs"),
              (Rows{{"2", "Success", "Success"}}));
    EXPECT_EQ(p.db.Scalar("select count(*) from kvimpjobs where jobid = ''"), "0");
}

}  // namespace
}  // namespace kv
