// The real kvimport program, started in a temporary working folder against a fresh
// PostgreSQL project database.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <future>

#include "runner/RunnerProject.h"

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
        {"unknown project", "<root/>", "nosuch admin true x", "\\uMain\\FormShow -"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        if (c.kvprops) dir.write("kvprops.xml", c.kvprops);
        EXPECT_EQ(RunKvimport(dir.path(), c.args), 1) << c.name;
        ASSERT_TRUE(dir.exists("KestoImportLog/KestoImportErrorlog.txt")) << c.name;
        EXPECT_NE(dir.read("KestoImportLog/KestoImportErrorlog.txt").find(c.logged), std::string::npos) << c.name;
    }
    test::TempDir dir;
    dir.write("kvprops.xml", "<root/>");
    EXPECT_EQ(RunKvimport(dir.path(), "'' admin true x"), 1);
    EXPECT_NE(dir.read("tracemsg.txt").find("Velmar sceduled action failed due to - Project name is empty"),
              std::string::npos);
    // A missing connections file is created empty.
    EXPECT_EQ(dir.read("kvapps.xml"), "<connections></connections>");
    dir.write("kvapps.xml", "<connections><p>");
    EXPECT_EQ(RunKvimport(dir.path(), "p admin true x"), 1);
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

}  // namespace
}  // namespace kv
