// The real kvimport program, started in a temporary working folder against a fresh
// PostgreSQL project database.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "platform/db/Connection.h"
#include "platform/rtl/Text.h"
#include "runner/RunnerProject.h"
#include "support/LockWait.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

using test::RunKvimport;

TEST(Kvimport, StartUpFailuresLogAndEndWithAFailureStatus) {
    struct Case {
        const char* name;
        const char* kvprops;  // nullptr: no file
        const char* args;
        const char* logged;
    } cases[] = {
        {"no kvprops.xml", nullptr, "proj admin true x", "kvprops.xml"},
        {"malformed kvprops.xml", "<root><trace>", "proj admin true x", "kvprops.xml is not valid XML"},
        {"empty project", "<root/>", "'' admin true x", "\\uMain\\FormShow -Project name is empty"},
        {"unknown project", "<root/>", "nosuch admin true x",
         "\\uMain\\FormShow -The project \"nosuch\" is not defined in kvapps.xml"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        if (c.kvprops) dir.write("kvprops.xml", c.kvprops);
        std::string errors;
        EXPECT_EQ(RunKvimport(dir.path(), c.args, &errors), 1) << c.name;
        ASSERT_TRUE(dir.exists("KestoImportLog/KestoImportErrorlog.txt")) << c.name;
        EXPECT_NE(dir.read("KestoImportLog/KestoImportErrorlog.txt").find(c.logged), std::string::npos) << c.name;
        // Whoever started the run reads why on the terminal too.
        const std::string said = std::string(c.logged).substr(std::string(c.logged).find('-') + 1);
        EXPECT_NE(errors.find(c.logged[0] == '\\' ? said : c.logged), std::string::npos) << c.name << ": " << errors;
    }
    test::TempDir dir;
    dir.write("kvprops.xml", "<root/>");
    EXPECT_EQ(RunKvimport(dir.path(), "'' admin true x"), 1);
    EXPECT_NE(dir.read("tracemsg.txt").find("Velmar sceduled action failed due to - Project name is empty"),
              std::string::npos);
    // A missing connections file is created empty.
    EXPECT_EQ(dir.read("kvapps.xml"), "<connections></connections>");
    dir.write("kvapps.xml", "<connections><p>");
    std::string errors;
    EXPECT_EQ(RunKvimport(dir.path(), "p admin true x", &errors), 1);
    EXPECT_NE(errors.find("kvapps.xml"), std::string::npos) << errors;
    EXPECT_NE(dir.read("KestoImportLog/KestoImportErrorlog.txt").find("\\uMain\\FormShow -Error reading "),
              std::string::npos);
}

void ReplaceInConnections(test::RunnerProject& p, const std::string& from, const std::string& to) {
    std::string apps = p.dir.read("kvapps.xml");
    apps.replace(apps.find(from), from.size(), to);
    p.dir.write("kvapps.xml", apps);
}

// What an operator gets wrong at the start ends the run before it claims anything, with
// the reason on the terminal and in the error log.
TEST(Kvimport, AStartThatCannotRunClaimsNothingAndSaysWhy) {
    struct Case {
        const char* name;
        const char* args;
        const char* said;
        std::function<void(test::RunnerProject&)> make;
    } cases[] = {
        // Without a user every user's jobs would be claimed and each then fail.
        {"no user", "proj '' true x", "User name is empty", [](test::RunnerProject&) {}},
        // A log folder that takes no file (here a file stands in its place, which holds for
        // root too): the jobs' failures could not be logged.
        {"log folder not writable", "proj admin true x", "KestoImportLog cannot be written",
         [](test::RunnerProject& p) { p.dir.write("KestoImportLog", ""); }},
        {"improper driver", "proj admin true x",
         "Improper Driver: the project \"proj\" in kvapps.xml has <driver>odbx</driver>; the values allowed are dbx "
         "and ado",
         [](test::RunnerProject& p) { ReplaceInConnections(p, "<driver>dbx", "<driver>odbx"); }},
        {"wrong password", "proj admin true x", "password authentication failed", [](test::RunnerProject& p) {
             const std::string pwd = "<pwd>" + TGeneralFunctions().EncryptPwd(test::Servers().pgPassword);
             ReplaceInConnections(p, pwd, "<pwd>" + TGeneralFunctions().EncryptPwd("not the password"));
         }},
    };
    for (const Case& c : cases) {
        test::RunnerProject p;
        p.AddDefinition("t1", "imp");
        p.AddJob("J1", "t1", "imp", p.DataFolder(), "data.csv", 1, "");
        p.AddJob("J2", "t1", "imp", p.DataFolder(), "data.csv", 1, "admin", 2);
        p.dir.write("in/data.csv", "a\n1\n");
        c.make(p);
        std::string errors;
        EXPECT_EQ(RunKvimport(p.dir.path(), c.args, &errors), TfmMain::kExitStartFailed) << c.name;
        EXPECT_NE(errors.find(c.said), std::string::npos) << c.name << ": " << errors;
        for (const char* id : {"J1", "J2"}) EXPECT_EQ(p.Status(id), "<null>") << c.name << " " << id;
        EXPECT_TRUE(p.dir.exists("in/data.csv")) << c.name;
    }
}

// A run that connects but whose job loop stops on an error has not done its work: the
// error log says why and the status says so to whatever scheduled the run.
TEST(Kvimport, AJobLoopErrorEndsWithItsOwnFailureStatus) {
    test::RunnerProject p;
    test::MyTestDatabase my;
    test::InstallProjectSql(my);
    p.AddMariaDbProject("myproj", my);
    EXPECT_EQ(RunKvimport(p.dir.path(), "myproj admin true x"), TfmMain::kExitLoopFailed);
    EXPECT_NE(p.dir.read("KestoImportLog/KestoImportErrorlog.txt")
                  .find("\\uMain\\DoScheduledAction -Scheduled imports run on Oracle and PostgreSQL databases only"),
              std::string::npos)
        << p.dir.read("KestoImportLog/KestoImportErrorlog.txt");
}

// Target "t1": one character field "a" on table t1; its files name their columns and
// make one transaction per value of "a".
void AddTargetT1(const test::RunnerProject& p) {
    p.AddTarget("t1", "<root><t1 cat=\"tstruct\"><a1>t1</a1></t1><dc1 cat=\"dc\"><a3>1</a3><a5>t1</a5></dc1>"
                      "<a cat=\"field\"><a1>a</a1><a3>c</a3><a4>10</a4><a5>0</a5><a12>True</a12>"
                      "<a15>True</a15></a></root>");
    p.AddDefinition("t1", "imp");
    p.db.Exec("update kvimportdef set mapinfile = 't', groupfield = 'a'");
}

TEST(Kvimport, DueJobsAreStagedAndPostedOrFailAtStagingWithTheirFileInFail) {
    test::RunnerProject p;
    AddTargetT1(p);
    p.AddJob("J3", "t1", "imp", p.DataFolder(), "unbound.csv", 1, "admin", 3);
    p.dir.write("in/unbound.csv", "a,c\n1,2\n");
    p.AddJob("J1", "t1", "imp", p.DataFolder(), "data.csv", 1, "admin", 1);
    p.AddJob("J2", "t1", "imp", p.DataFolder(), "bad.csv", 1, "admin", 2);
    p.dir.write("in/data.csv", "a\n1\n3\n");
    p.dir.write("in/bad.csv", "a\n1,2\n");
    ASSERT_EQ(RunKvimport(p.dir.path(), "proj admin true x"), 0);
    // Staged, and posted by the worker: one transaction per group value.
    EXPECT_EQ(p.Status("J1"), "Success");
    EXPECT_EQ(p.db.Scalar("select status from kvdatauploadjobs where jobid = 'J1'"), "Success");
    EXPECT_EQ(p.db.Scalar("select remarks from kvdatauploadjobs where jobid = 'J1'"),
              "Total Records:2, Inserted:2, Updated:0, Inserted with error:0, Updated with error:0");
    EXPECT_EQ(p.db.Scalar("select string_agg(a, ',' order by a) from t1"), "1,3");
    const std::string table = p.db.Scalar("select temptablename from kvdatauploadjobs where jobid = 'J1'");
    EXPECT_EQ(p.db.Scalar("select count(*) from information_schema.tables where table_name = lower('" + table + "')"),
              "0");
    EXPECT_TRUE(p.dir.exists("in/Success/data.csv"));
    EXPECT_EQ(p.Status("J2"), "Error-Error in creating tempory table :Line 2 of bad.csv has 2 fields where 1 are "
                              "expected");
    EXPECT_TRUE(p.dir.exists("in/Fail/bad.csv"));
    EXPECT_EQ(p.Status("J3"), "Error-Field c not found.");
    for (const char* folder : {"Structures", "KestoImportTraces", "KestoImportLog", "in/Fail"})
        EXPECT_TRUE(p.dir.exists(folder)) << folder;
    EXPECT_EQ(p.db.Scalar("select count(*) from information_schema.tables where table_name in "
                          "('kvdatauploadjobs', 'kvfailedrecords', 'kvappping')"),
              "3");
    // The first run of a new project makes those tables without logging them missing first.
    const std::string log = LowerCase(p.dir.read("KestoImportLog/KestoImportErrorlog.txt"));
    for (const char* table : {"kvdatauploadjobs", "kvfailedrecords", "kvappping"})
        EXPECT_EQ(log.find("relation \"" + std::string(table) + "\" does not exist"), std::string::npos) << table;
    const std::string trace = p.dir.read("tracemsg.txt");
    EXPECT_NE(trace.find("Imported data into temporary table successfully for jobid J1"), std::string::npos);
    EXPECT_NE(trace.find("Error in importing data into temporary table for jobid J2-"), std::string::npos);
}

// Whether a run's trace says it staged job `id` (and not only a job whose id starts so).
bool StagedIn(const std::string& trace, const std::string& id) {
    const std::string mark = "successfully for jobid " + id;
    for (auto at = trace.find(mark); at != std::string::npos; at = trace.find(mark, at + 1))
        if (at + mark.size() == trace.size() || !std::isdigit(static_cast<unsigned char>(trace[at + mark.size()])))
            return true;
    return false;
}

TEST(Kvimport, TwoRunnersOnOneQueueTakeEachJobOnce) {
    test::RunnerProject p;
    AddTargetT1(p);
    const int jobs = 12;
    for (int i = 0; i < jobs; ++i) {
        const std::string id = "J" + std::to_string(i);
        p.AddJob(id, "t1", "imp", p.DataFolder(), id + ".csv", 1, "admin", i);
        p.dir.write("in/" + id + ".csv", "a\n" + std::to_string(i) + "\n");
    }
    // The second runner works from a folder of its own with the same settings; both read
    // the first one's data folder.
    p.dir.write("kvprops.xml", "<root><workerstartdelay>0</workerstartdelay><importroots><root>" + p.DataFolder() +
                                   "</root></importroots></root>");
    const std::string second = p.dir.path() + "/second";
    fs::create_directories(second);
    for (const char* file : {"kvapps.xml", "kvprops.xml"}) fs::copy_file(p.dir.file(file), second + "/" + file);
    auto a = std::async(std::launch::async, [&] { return RunKvimport(p.dir.path(), "proj admin true x"); });
    auto b = std::async(std::launch::async, [&] { return RunKvimport(second, "proj admin true x"); });
    ASSERT_EQ(a.get(), 0);
    ASSERT_EQ(b.get(), 0);
    const std::string traceA = p.dir.read("tracemsg.txt"), traceB = p.dir.read("second/tracemsg.txt");
    for (int i = 0; i < jobs; ++i) {
        const std::string id = "J" + std::to_string(i);
        const int seen = StagedIn(traceA, id) + StagedIn(traceB, id);
        EXPECT_EQ(seen, 1) << id;
        EXPECT_EQ(p.Status(id), "Success") << id;
    }
    // Each job's row stored once.
    EXPECT_EQ(p.db.Scalar("select count(*) || ' ' || count(distinct a) from t1"), "12 12");
}

// An error log that takes no line (a full disk) fails no job: each job still ends with its
// status, and each line the log refused goes to standard error with the file named.
TEST(Kvimport, AnErrorLogThatCannotBeWrittenStrandsNoJob) {
    test::RunnerProject p;
    AddTargetT1(p);
    fs::create_directories(p.dir.file("KestoImportLog"));
    fs::create_symlink("/dev/full", p.dir.file("KestoImportLog/KestoImportErrorlog.txt"));
    p.AddJob("J1", "t1", "imp", p.DataFolder(), "bad.csv", 1, "admin", 1);
    p.AddJob("J2", "t1", "imp", p.DataFolder(), "data.csv", 1, "admin", 2);
    p.dir.write("in/bad.csv", "a\n1,2\n");
    p.dir.write("in/data.csv", "a\n1\n");
    std::string errors;
    ASSERT_EQ(RunKvimport(p.dir.path(), "proj admin true x", &errors), 0) << errors;
    EXPECT_EQ(p.Status("J1").rfind("Error-Error in creating tempory table :Line 2 of bad.csv", 0), 0u) << p.Status("J1");
    EXPECT_EQ(p.Status("J2"), "Success");
    EXPECT_NE(errors.find("cannot write the error log " + p.dir.path() + "/KestoImportLog/KestoImportErrorlog.txt"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("Line 2 of bad.csv"), std::string::npos) << errors;
}

// Counts the places where `part` stands in `text`.
int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A finished job whose file cannot go to Success/ (a file stands in its place, which holds
// for root too) keeps its status; the operator reads why in the error log and on the
// terminal, once, also when the error log takes no line.
TEST(Kvimport, AFileThatCannotBeMovedIsReportedOnceAndTheJobKeepsItsStatus) {
    for (const bool logWritable : {true, false}) {
        SCOPED_TRACE(logWritable ? "error log writable" : "error log full");
        test::RunnerProject p;
        AddTargetT1(p);
        if (!logWritable) {
            fs::create_directories(p.dir.file("KestoImportLog"));
            fs::create_symlink("/dev/full", p.dir.file("KestoImportLog/KestoImportErrorlog.txt"));
        }
        p.dir.write("in/Success", "");
        p.AddJob("J1", "t1", "imp", p.DataFolder(), "data.csv", 1, "admin", 1);
        p.dir.write("in/data.csv", "a\n1\n");
        std::string errors;
        ASSERT_EQ(RunKvimport(p.dir.path(), "proj admin true x", &errors), 0) << errors;
        EXPECT_EQ(p.Status("J1"), "Success");
        EXPECT_EQ(p.db.Scalar("select status from kvdatauploadjobs where jobid = 'J1'"), "Success");
        EXPECT_TRUE(p.dir.exists("in/data.csv"));
        const std::string line = "The file data.csv of job J1 could not be moved from " + p.DataFolder() +
                                 "/ to " + p.DataFolder() + "/Success/: Not a directory";
        EXPECT_EQ(Occurrences(errors, line), 1) << errors;
        EXPECT_EQ(errors.find("kvimport: " + line), logWritable ? 0u : std::string::npos) << errors;
        if (logWritable) {
            EXPECT_EQ(Occurrences(p.dir.read("KestoImportLog/KestoImportErrorlog.txt"), line), 1);
        }
        EXPECT_NE(p.dir.read("tracemsg.txt").find("Error in Moving file data.csv from "), std::string::npos);
    }
}

// A job refused for its settings moves no file but its own. The first job's file stays
// where it is for the next run (reading it failed with an I/O error: here it is a folder);
// the jobs after it must not move it. A job refused for its folder or its file name leaves
// its file alone; one whose folder and name pass but whose thread count does not fails
// with its own file in Fail/.
TEST(Kvimport, AJobRefusedForItsSettingsMovesNoOtherJobsFile) {
    test::RunnerProject p;
    AddTargetT1(p);
    test::TempDir outside;
    outside.write("x.csv", "a\n1\n");
    fs::create_directories(p.DataFolder() + "/data.csv");
    p.dir.write("in/t0.csv", "a\n1\n");
    p.AddJob("RETRIED", "t1", "imp", p.DataFolder(), "data.csv", 1, "admin", 1);
    p.AddJob("NAME", "t1", "imp", p.DataFolder(), "../in/t0.csv", 1, "admin", 2);
    p.AddJob("FOLDER", "t1", "imp", outside.path(), "x.csv", 1, "admin", 3);
    p.AddJob("THREADS", "t1", "imp", p.DataFolder(), "t0.csv", 0, "admin", 4);
    ASSERT_EQ(RunKvimport(p.dir.path(), "proj admin true x"), 0);
    EXPECT_EQ(p.Status("RETRIED"), "");
    EXPECT_TRUE(fs::is_directory(p.DataFolder() + "/data.csv"));
    EXPECT_EQ(p.Status("NAME").rfind("Error-The data file name", 0), 0u) << p.Status("NAME");
    EXPECT_EQ(p.Status("FOLDER").rfind("Error-The data folder", 0), 0u) << p.Status("FOLDER");
    EXPECT_TRUE(outside.exists("x.csv"));
    EXPECT_FALSE(outside.exists("Fail"));
    EXPECT_EQ(p.Status("THREADS").rfind("Error-The thread count 0", 0), 0u) << p.Status("THREADS");
    EXPECT_TRUE(p.dir.exists("in/Fail/t0.csv"));
    EXPECT_FALSE(p.dir.exists("in/Fail/data.csv"));
}

// The workers of a job without DBDirPath write their post scripts under the program's
// folder. One they cannot write to fails the job before anything is loaded, naming the
// folder and what to do (here a file stands where the scripts' folder would be, which
// holds for root too).
TEST(Kvimport, AProgramFolderThatTakesNoPostScriptFailsTheJobNamingIt) {
    test::RunnerProject p;
    AddTargetT1(p);
    p.AddJob("J1", "t1", "imp", p.DataFolder(), "data.csv", 1);
    p.dir.write("in/data.csv", "a\n1\n");
    p.dir.write("Temp", "");
    ASSERT_EQ(RunKvimport(p.dir.path(), "proj admin true x"), 0);
    const std::string status = p.Status("J1");
    EXPECT_EQ(status.rfind("Error-The post scripts of a job without DBDirPath are written to " + p.dir.path() +
                               "/Temp/, which cannot be written: ",
                           0),
              0u)
        << status;
    EXPECT_NE(status.find(". Make the folder " + p.dir.path() +
                          "/ writable for the user that runs kvimport, or set the job's DBDirPath"),
              std::string::npos)
        << status;
    EXPECT_TRUE(p.dir.exists("in/Fail/data.csv"));
    EXPECT_EQ(p.db.Scalar("select count(*) from t1"), "0");
}

// A staging that fails after it wrote the job's upload row (here the job's procedure
// fails) fails that row too: no worker will ever take it.
TEST(Kvimport, AStagingFailureAfterTheUploadRowFailsTheRow) {
    test::RunnerProject p;
    AddTargetT1(p);
    p.db.Exec("update kvimportdef set procname = 'no_such_procedure'");
    p.AddJob("J1", "t1", "imp", p.DataFolder(), "data.csv", 1);
    p.dir.write("in/data.csv", "a\n1\n");
    ASSERT_EQ(RunKvimport(p.dir.path(), "proj admin true x"), 0);
    EXPECT_EQ(p.Status("J1").rfind("Error-Error in creating tempory table :", 0), 0u) << p.Status("J1");
    EXPECT_EQ(p.db.Scalar("select status || ' ' || left(remarks, 6) from kvdatauploadjobs where jobid = 'J1'"),
              "Failed Error-");
}

// Whether a session of the test's database other than the test's own is still there.
bool OtherSessionsLeft(const test::PgTestDatabase& db) {
    return db.Scalar("select count(*) from pg_stat_activity where datname = current_database() and backend_type = "
                     "'client backend' and pid <> pg_backend_pid()") != "0";
}

// A run killed while its job was halfway leaves the job "inprogress"; the next run finds
// that no session of a live run holds it and takes it again: each row is stored once, and
// the job ends. The killed run's worker is held by a lock of the test on the target table:
// before its storing (nothing of it stored), or in its storing statement, which the server
// still finishes after the program died. Until that statement has ended its session keeps
// the job claimed, a run then leaves the job alone, and the next one skips the share the
// statement stored, with the primary field's updates as with new records only.
TEST(Kvimport, AJobOfAKilledRunIsTakenAgainByTheNextRun) {
    struct Case {
        const char* name;
        const char* lockMode;
        bool storing;       // the lock holds the storing statement, which commits once let go
        bool runMeanwhile;  // a run starts while the statement still waits
        bool onlyAppend;
        // What the operator changes before the next run, and the refusal that follows it.
        const char* change = nullptr;
        const char* refused = nullptr;
    } cases[] = {
        {"held before its storing", "access exclusive", false, false, true},
        {"held in its storing", "share", true, false, true},
        {"held in its storing, onlyappend off", "share", true, false, false},
        {"held in its storing, a run meanwhile", "share", true, true, true},
        {"held in its storing, a run meanwhile, onlyappend off", "share", true, true, false},
        {"held in its storing, then two workers", "share", true, false, true,
         "update kvimportjobs set threadcount = 2", "with a thread count of 1, not 2 (its upload row of "},
        {"held in its storing, then another file", "share", true, false, false, "another file",
         "with another data file or group field (its upload row of "},
    };
    for (const Case& c : cases) {
        test::RunnerProject p;
        AddTargetT1(p);
        if (!c.onlyAppend) p.db.Exec("update kvimportdef set onlyappend = 'f', primaryfield = 'a'");
        const int orders = 2000;
        std::string file = "a\n";
        for (int i = 1; i <= orders; ++i) file += std::to_string(i) + "\n";
        p.dir.write("in/data.csv", file);
        p.AddJob("J1", "t1", "imp", p.DataFolder(), "data.csv", 1);
        const auto& s = test::Servers();
        auto holder = db::CreateConnection(db::Backend::PostgreSQL);
        holder->Open({s.pgHost, s.pgPort, s.pgUser, s.pgPassword, p.db.name(), "", 10});
        holder->StartTransaction();
        holder->Execute(std::string("lock table t1 in ") + c.lockMode + " mode");
        const pid_t run = test::StartKvimport(p.dir.path(), {"proj", "admin", "true", "x"});
        ASSERT_GT(run, 0) << c.name;
        const bool held = test::AwaitLockWait(p.db);
        kill(run, SIGKILL);
        int status = 0;
        waitpid(run, &status, 0);
        if (c.runMeanwhile) {
            // A run while the killed run's statement waits: that session still holds the job.
            auto second = std::async(std::launch::async, [&] { return RunKvimport(p.dir.path(), "proj admin true x"); });
            test::AwaitCount(
                [&] {
                    return p.db.Scalar("select count(*) > 1 from pg_stat_activity where datname = current_database() "
                                       "and wait_event_type = 'Lock'") == "t"
                               ? "1"
                               : "0";
                },
                [&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
            EXPECT_EQ(second.wait_for(std::chrono::seconds(0)), std::future_status::ready)
                << c.name << ": a run took the job of a statement still under way";
            holder->Rollback();
            EXPECT_EQ(second.get(), 0) << c.name;
        } else {
            holder->Rollback();
        }
        holder.reset();
        ASSERT_TRUE(held) << c.name;
        // The killed run's sessions end once the server sees its side gone.
        for (int i = 0; i < 6000 && OtherSessionsLeft(p.db); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(p.Status("J1"), "inprogress") << c.name;
        EXPECT_EQ(p.db.Scalar("select count(*) from t1"), c.storing ? std::to_string(orders) : "0") << c.name;
        if (c.change && std::string(c.change) == "another file") p.dir.write("in/data.csv", file + "0\n");
        else if (c.change) p.db.Exec(c.change);

        ASSERT_EQ(RunKvimport(p.dir.path(), "proj admin true x"), 0) << c.name;
        const std::string earlier = "he share of worker 0 was stored by an earlier run of the job ";
        if (c.refused) {
            // Which orders the stored share holds cannot be told: nothing is stored twice.
            EXPECT_EQ(p.Status("J1"), "Error") << c.name;
            EXPECT_EQ(p.db.Scalar("select count(*) || ' ' || count(distinct a) from t1"),
                      std::to_string(orders) + " " + std::to_string(orders))
                << c.name;
            const std::string remarks =
                p.db.Scalar("select remarks from kvdatauploadjobs where jobid = 'J1' and remarks <> 'Left in "
                            "progress by an earlier run of the job'");
            EXPECT_EQ(remarks.rfind("T" + earlier + c.refused, 0), 0u) << c.name << ": " << remarks;
            EXPECT_NE(remarks.find("): which of this file's transactions were stored cannot be known, so none is "
                                   "stored again."),
                      std::string::npos)
                << c.name << ": " << remarks;
            EXPECT_TRUE(p.dir.exists("in/Fail/data.csv")) << c.name;
            EXPECT_EQ(p.db.Scalar("select count(*) from kvstoredshares"), "1") << c.name;
            continue;
        }
        EXPECT_EQ(p.Status("J1"), "Success") << c.name;
        EXPECT_EQ(p.db.Scalar("select count(*) || ' ' || count(distinct a) from t1"),
                  std::to_string(orders) + " " + std::to_string(orders))
            << c.name;
        EXPECT_EQ(p.db.Scalar("select count(*) from kvdatauploadjobs where jobid = 'J1' and status = 'inprogress'"), "0")
            << c.name;
        const std::string remarks = p.db.Scalar("select remarks from kvdatauploadjobs where jobid = 'J1' and status = "
                                                "'Success'");
        EXPECT_EQ(remarks.find("; t" + earlier + "(its upload row of ") != std::string::npos, c.storing)
            << c.name << ": " << remarks;
        const std::string log = p.dir.read("KestoImportLog/KestoImportErrorlog.txt");
        EXPECT_EQ(log.find("Job 'J1': t" + earlier + "(its upload row of ") != std::string::npos, c.storing) << c.name;
        EXPECT_TRUE(p.dir.exists("in/Success/data.csv")) << c.name;
        EXPECT_NE(log.find("Jobs left in progress by a run that ended without finishing them, claimed again: 'J1'"),
                  std::string::npos)
            << c.name;
        // A job that is over keeps no shares, and the runs left no lock behind.
        EXPECT_EQ(p.db.Scalar("select count(*) from kvstoredshares"), "0") << c.name;
        EXPECT_EQ(p.db.Scalar("select count(*) from pg_locks where locktype = 'advisory' and database = (select oid "
                              "from pg_database where datname = current_database())"), "0") << c.name;
    }
}

// A job of target t1 whose file holds `rows` values, queued as J1 for `workers` workers, on
// a project whose job tables the program has made (a run with nothing queued makes them).
void QueueJob(const test::RunnerProject& p, int rows, int workers = 1) {
    AddTargetT1(p);
    ASSERT_EQ(RunKvimport(p.dir.path(), "proj admin true x"), 0);
    std::string file = "a\n";
    for (int i = 1; i <= rows; ++i) file += std::to_string(i) + "\n";
    p.dir.write("in/data.csv", file);
    p.AddJob("J1", "t1", "imp", p.DataFolder(), "data.csv", workers);
}

// Job J1 is over: its queue row and its upload rows say so, its file is in Success/, it keeps
// no stored shares, and each of the `rows` values of its file is stored once; the upload row
// counts them all.
void ExpectEndedWhole(const test::RunnerProject& p, int rows, const std::string& name) {
    EXPECT_EQ(p.Status("J1"), "Success") << name;
    EXPECT_EQ(p.db.Scalar("select count(*) from kvdatauploadjobs where jobid = 'J1' and status = 'inprogress'"), "0")
        << name;
    EXPECT_EQ(p.db.Scalar("select count(*) from kvstoredshares"), "0") << name;
    EXPECT_TRUE(p.dir.exists("in/Success/data.csv")) << name;
    EXPECT_FALSE(p.dir.exists("in/data.csv")) << name;
    const std::string n = std::to_string(rows);
    EXPECT_EQ(p.db.Scalar("select count(*) || ' ' || count(distinct a) from t1"), n + " " + n) << name;
    const std::string remarks =
        p.db.Scalar("select remarks from kvdatauploadjobs where jobid = 'J1' and status = 'Success'");
    EXPECT_EQ(remarks.rfind("Total Records:" + n + ", Inserted:" + n + ", Updated:0,", 0), 0u) << name << ": " << remarks;
}

// A run killed inside the last writes of a job (queue status, upload row, the forgetting of
// its stored shares) leaves none of them done and its file in place; the next run ends the
// job from its stored shares, in the upload row of the run that stored the last of them
// when an earlier run stored the others. A re-queue of the file then stores it again, whole.
TEST(Kvimport, ARunKilledInTheLastWritesOfAJobLeavesNothingHalfClosed) {
    // Not the retiring of an earlier run's row when the job is staged again.
    static constexpr char kFinalUploadRow[] =
        "new.status <> 'inprogress' and new.remarks <> 'Left in progress by an earlier run of the job'";
    struct Case {
        const char* name;
        const char* table;
        const char* events;
        const char* when;
        bool cutShortBefore = false;  // two workers, and a run before stored worker 0's share
    } cases[] = {
        {"killed in the queue's status", "kvimportjobs", "update", "new.status <> 'inprogress'"},
        {"killed in the upload row", "kvdatauploadjobs", "update", kFinalUploadRow},
        {"killed forgetting the shares", "kvstoredshares", "delete", "true"},
        {"killed in the upload row of a job cut short before", "kvdatauploadjobs", "update", kFinalUploadRow, true},
    };
    const int rows = 20;
    for (const Case& c : cases) {
        test::RunnerProject p;
        QueueJob(p, rows, c.cutShortBefore ? 2 : 1);
        if (c.cutShortBefore) ASSERT_TRUE(p.KillOnceWorker0Stored({"proj", "admin", "true", "x"})) << c.name;
        p.OnWrite(c.table, c.events, c.when, "perform pg_sleep(600)");
        const pid_t run = test::StartKvimport(p.dir.path(), {"proj", "admin", "true", "x"});
        ASSERT_GT(run, 0) << c.name;
        ASSERT_TRUE(p.AwaitHeldWrite()) << c.name;
        p.KillRun(run);
        p.DropOnWrite(c.table);
        // Killed once every share was stored.
        EXPECT_EQ(p.db.Scalar("select count(*) from kvstoredshares"), c.cutShortBefore ? "2" : "1") << c.name;

        ASSERT_EQ(RunKvimport(p.dir.path(), "proj admin true x"), 0) << c.name;
        ExpectEndedWhole(p, rows, c.name);

        fs::rename(p.dir.file("in/Success/data.csv"), p.dir.file("in/data.csv"));
        p.db.Exec("update kvimportjobs set status = '' where jobid = 'J1'");
        ASSERT_EQ(RunKvimport(p.dir.path(), "proj admin true x"), 0) << c.name;
        EXPECT_EQ(p.Status("J1"), "Success") << c.name;
        EXPECT_EQ(p.db.Scalar("select count(*) || ' ' || count(distinct a) from t1"),
                  std::to_string(2 * rows) + " " + std::to_string(rows))
            << c.name << ": the re-queued file was not stored again";
    }
}

// A job whose final status the database refuses once stays in progress with its file in
// place; the next run ends it from the counts its stored share kept, wherever its file lies
// by then (a runner that moved the file before writing the status left it in Success/),
// without storing anything twice.
TEST(Kvimport, AJobWhoseOutcomeWasRefusedEndsFromItsStoredShareOnTheNextRun) {
    const struct Case {
        const char* name;
        bool fileInSuccess;
    } cases[] = {{"file in place", false}, {"file already in Success/", true}};
    const int rows = 20;
    for (const Case& c : cases) {
        test::RunnerProject p;
        QueueJob(p, rows);
        p.OnWrite("kvimportjobs", "update", "new.status = 'Success'", "raise exception 'refused by the test'");
        ASSERT_EQ(RunKvimport(p.dir.path(), "proj admin true x"), 0) << c.name;
        p.DropOnWrite("kvimportjobs");
        EXPECT_EQ(p.Status("J1"), "inprogress") << c.name;
        EXPECT_TRUE(p.dir.exists("in/data.csv")) << c.name;
        const std::string log = p.dir.read("KestoImportLog/KestoImportErrorlog.txt");
        EXPECT_NE(log.find("The outcome of job J1 (Success) could not be written: the job stays in progress"),
                  std::string::npos)
            << c.name << ": " << log;
        const std::string staging = p.db.Scalar("select lower(temptablename) from kvdatauploadjobs where jobid = 'J1'");
        if (c.fileInSuccess && p.dir.exists("in/data.csv"))
            fs::rename(p.dir.file("in/data.csv"), p.dir.file("in/Success/data.csv"));

        ASSERT_EQ(RunKvimport(p.dir.path(), "proj admin true x"), 0) << c.name;
        ExpectEndedWhole(p, rows, c.name);
        EXPECT_EQ(p.db.Scalar("select count(*) from kvdatauploadjobs where jobid = 'J1'"), "1") << c.name;
        EXPECT_EQ(p.db.Scalar("select to_regclass('" + staging + "') is null"), "t") << c.name << ": " << staging;
    }
}

// A password given as the user's password file in the working folder serves the workers
// too, wherever the program lies.
TEST(Kvimport, TheWorkersLogInWithThePasswordFileOfTheWorkingFolder) {
    test::RunnerProject p;
    AddTargetT1(p);
    ReplaceInConnections(p, "<pwd>" + TGeneralFunctions().EncryptPwd(test::Servers().pgPassword), "<pwd>");
    p.dir.write(test::Servers().pgUser + ".pwd", TGeneralFunctions().EncryptPwd(test::Servers().pgPassword));
    fs::create_directories(p.dir.file("bin"));
    test::KvimportIn(p.dir.file("bin"));
    p.AddJob("J1", "t1", "imp", p.DataFolder(), "data.csv", 1);
    p.dir.write("in/data.csv", "a\n1\n");
    const std::string run = "cd '" + p.dir.path() + "' && bin/kvimport proj admin true x 2>/dev/null";
    ASSERT_EQ(std::system(run.c_str()), 0);
    EXPECT_EQ(p.Status("J1"), "Success");
    EXPECT_EQ(p.db.Scalar("select count(*) from t1"), "1");
}

}  // namespace
}  // namespace kv
