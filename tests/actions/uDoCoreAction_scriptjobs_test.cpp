// Script jobs on a real PostgreSQL project and the test Redis server: the next run of a
// job's schedule (a table of cases at fixed moments), its key read back from Redis, the
// built-in jobs, and the queue of script jobs with their parameters and statuses, and
// two runners of that queue at once on both servers.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "actions/uDoCoreAction.h"
#include "expr/UOmbrinEVAL.h"
#include "platform/net/Redis.h"
#include "platform/rtl/DateTime.h"
#include "structstore/StoreFixtures.h"
#include "support/LockWait.h"
#include "support/RedisProbe.h"
#include "support/SilentListener.h"
#include "support/TestSettings.h"

namespace kv {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TDateTime At(int year, int month, int day, int hour, int minute, int second = 0) {
    return EncodeDate(year, month, day) + EncodeTime(hour, minute, second, 0);
}

std::string Shown(TDateTime value) { return JobRunKey("", value).substr(4); }

TEST(NextJobRun, EachScheduleFromAFixedMoment) {
    struct Case {
        const char* what;
        TJobSchedule job;
        TDateTime now;
        const char* next;  // yyyymmddhhnnss
    } cases[] = {
        {"every day at 10:30", {"Every Day", "", "", 0, 10, 30}, At(2026, 3, 4, 9, 15, 20), "20260305103020"},
        {"Monday, run on a Monday", {"every week", "monday", "", 0, 8, 0}, At(2026, 3, 2, 9, 15), "20260309080000"},
        {"Monday, run on a Wednesday", {"every week", "Monday", "", 0, 8, 0}, At(2026, 3, 4, 9, 15), "20260309080000"},
        {"no weekday", {"every week", "", "", 0, 0, 0}, At(2026, 3, 4, 9, 15, 7), "20260311091507"},
        {"day 31 on 31 January", {"every month", "", "", 31, 0, 0}, At(2026, 1, 31, 9, 0), "20260228000000"},
        {"day 31 in a leap year", {"every month", "", "", 31, 6, 0}, At(2028, 1, 31, 9, 0), "20280229060000"},
        {"day 31 on 31 December", {"every month", "", "", 31, 0, 0}, At(2026, 12, 31, 9, 0), "20270131000000"},
        {"day 20 on the 5th", {"every month", "", "", 20, 0, 0}, At(2026, 4, 5, 9, 0), "20260420000000"},
        {"quarterly day 15", {"every quarter", "", "", 15, 0, 0}, At(2026, 11, 20, 9, 0), "20270215000000"},
        {"quarterly without a day", {"every quarter", "", "", 0, 0, 0}, At(2026, 11, 30, 9, 0), "20270228000000"},
        {"every 2 hours from 23:30", {"custom", "", "", 0, 2, 0}, At(2026, 3, 4, 23, 30), "20260305010000"},
        {"every 1 hour from 23:10", {"custom", "", "", 0, 1, 0}, At(2026, 3, 4, 23, 10), "20260305000000"},
        {"every 30 minutes from 10:30", {"custom", "", "", 0, 0, 30}, At(2026, 3, 4, 10, 30), "20260304110000"},
        {"every 30 minutes from 23:45", {"custom", "", "", 0, 0, 30}, At(2026, 3, 4, 23, 45), "20260305001500"},
        {"3 pm", {"every day", "", "PM", 0, 3, 0}, At(2026, 3, 4, 9, 0), "20260305150000"},
        {"12 pm is noon", {"every day", "", "pm", 0, 12, 0}, At(2026, 3, 4, 9, 0), "20260305120000"},
    };
    for (const Case& c : cases) EXPECT_EQ(Shown(NextJobRun(c.job, c.now)), c.next) << c.what;
}

TEST(NextJobRun, TheKeyNamesTheJobUpToItsFirstUnderscore) {
    EXPECT_EQ(JobRunKey("J7_a_b", At(2026, 3, 5, 1, 2, 3)), "newJ7_20260305010203");
    EXPECT_EQ(JobRunKey("J7", At(2026, 11, 25, 23, 59, 58)), "newJ7_20261125235958");
}

class ScriptJobs : public test::OnPostgreSQL<test::StoreSession> {
protected:
    ScriptJobs() {
        Exec("create table kvpdef_jobs (jobid varchar(40), jname varchar(30), exp_editor_jobscript text,"
             " jobschedule varchar(20), weekday varchar(10), jday varchar(5), jhrs varchar(5), jminutes varchar(5),"
             " ampm varchar(5), noofhrs varchar(5), noofmins varchar(5), jobstartfrom varchar(20), isactive varchar(1))");
        a.ScheduleRedisServer = test::Servers().redisHost + ":" + test::Servers().redisPort;
        a.ScriptParamList = &params;
        // A job id of its own per run, so parallel runs never share keys.
        a.jobid = "kvt" + std::to_string(getpid()) + "x" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_1";
    }
    void Job(const std::string& name, const std::string& script, const std::string& schedule = "",
             const std::string& active = "T") const {
        Exec("insert into kvpdef_jobs (jobid, jname, exp_editor_jobscript, jobschedule, jhrs, jminutes, isactive)"
             " values ('x', '" + name + "', '" + script + "', '" + schedule + "', '4', '5', '" + active + "')");
    }
    std::string Run(const std::string& name) {
        try {
            a.ExecuteScript(name);
        } catch (const Exception& e) {
            return "raised: " + e.Message();
        }
        return "";
    }
    std::vector<std::string> Keys() const {
        auto redis = net::ConnectRedis(test::Servers().redisHost, std::stoi(test::Servers().redisPort));
        const std::string prefix = "new" + a.jobid.substr(0, a.jobid.find('_')) + "_";
        std::vector<std::string> keys = redis->Keys(prefix + "*");
        for (std::string& key : keys) {
            std::string value;
            redis->Get(key, value);
            const long long ttl = test::RedisTtl(key);
            redis->Del(key);
            key = key.substr(prefix.size()) + "=" + value + " ttl " + std::to_string(ttl);
        }
        return keys;
    }

    TStringList params;
    TDoCoreAction a{*store};
};

TEST_F(ScriptJobs, AJobRunsItsScriptAndPublishesItsNextRun) {
    Job("Nightly", "x := 5", "every day");
    a.JobVal = "payload";
    const TDateTime before = Now();
    EXPECT_EQ(Run("NIGHTLY"), "");
    EXPECT_EQ(a.CoreParser->GetVarValue("x"), "5");
    const std::vector<std::string> keys = Keys();
    ASSERT_EQ(keys.size(), 1u);
    // Tomorrow at 04:05, with the seconds of the moment it ran.
    EXPECT_EQ(keys[0].substr(0, 12), Shown(std::floor(before) + 1 + EncodeTime(4, 5, 0, 0)).substr(0, 12));
    EXPECT_THAT(keys[0], ::testing::EndsWith("=payload ttl -1"));  // no expiry
    // The handlers scripts of jobs use stay bound; the script-job flag is down again.
    EXPECT_TRUE(a.CoreParser->OnSendEMail);
    EXPECT_TRUE(a.CoreParser->OnKvExecuteAPI);
    EXPECT_FALSE(a.CoreParser->ForKvScript);
}

TEST_F(ScriptJobs, ALentEvaluatorGetsItsOwnHandlersBackAfterTheJobIsGone) {
    Job("nightly", "x := 5");
    TOmbrinEVAL engine(TEvalServices{*dbm->gf, dbm.get(), store.get()});
    std::vector<std::string> mailed;
    engine.OnSendEMail = [&mailed](std::string name) { mailed.push_back(name); };
    {
        TDoCoreAction job(*store);
        job.SetParser(&engine);
        job.ExecuteScript("nightly");
        EXPECT_EQ(engine.GetVarValue("x"), "5");
    }  // the job hands the evaluator back as it goes
    engine.OnSendEMail("weekly");
    EXPECT_EQ(mailed, std::vector<std::string>{"weekly"});
    EXPECT_FALSE(engine.OnKvPrint);
    EXPECT_FALSE(engine.OnSaveJSONData);
}

TEST_F(ScriptJobs, AnUnreachableRedisEndsTheJobBeforeItsScript) {
    Job("nightly", "x := 5", "every day");
    a.ScheduleRedisServer = "127.0.0.1:1";
    EXPECT_THAT(Run("nightly"), HasSubstr("raised: "));
    EXPECT_EQ(a.CoreParser->GetVarValue("x"), "");
    EXPECT_FALSE(a.CoreParser->ForKvScript);
    // A server that takes the connection and never answers: the job ends at the time-out.
    test::SilentListener hung;
    a.ScheduleRedisServer = hung.Address();
    EXPECT_THAT(Run("nightly"), HasSubstr("raised: "));
    EXPECT_EQ(a.CoreParser->GetVarValue("x"), "");
    EXPECT_TRUE(Keys().empty());
}

TEST_F(ScriptJobs, BuiltInJobNamesRunTheirJobAndOtherNamesNeedAnActiveRow) {
    Job("BulkHtmlReport", "x := 1");
    Job("bulkemail", "");
    Job("idle", "x := 2", "", "f");
    // The report job runs instead of the script, and says its table is not set.
    EXPECT_THAT(Run("bulkhtmlreport"), HasSubstr("raised: The report job table \"\" is not allowed"));
    EXPECT_EQ(a.CoreParser->GetVarValue("x"), "");
    EXPECT_EQ(Run("bulkemail"), "");  // an empty script: nothing runs
    EXPECT_EQ(Run("idle"), "");
    EXPECT_EQ(Run("nosuch"), "");
    EXPECT_EQ(a.CoreParser->GetVarValue("x"), "");

    // The mail job frees the work dataset; a script job after it still finds one.
    Exec("create table kvp_mailjobs (jobid varchar(20), status numeric(1), jobdate timestamp)");
    Exec("update kvpdef_jobs set exp_editor_jobscript = 'x := 1' where jname = 'bulkemail'");
    Job("later", "x := 3");
    EXPECT_EQ(Run("BulkEmail"), "");
    EXPECT_EQ(a.cxds, nullptr);
    EXPECT_EQ(Run("later"), "");
    EXPECT_EQ(a.CoreParser->GetVarValue("x"), "3");
}

class ScriptQueue : public ScriptJobs {
protected:
    ScriptQueue() {
        Exec("create table kvscriptjobs (jobid varchar(40), ScriptName varchar(30), ParamsNameValue varchar(200),"
             " status varchar(40), StartTime timestamp, EndTime timestamp)");
        Exec("create table kvscriptdef (scriptname varchar(30), script text, breakonerror varchar(1))");
        Exec("insert into kvscriptdef values ('Sum', 's := a + 1', 'f'), ('bad', 'y := 1' || chr(10) ||"
             " 'endloop', 'T')");
        a.ScriptDataFromTable = true;
    }
    void Queue(const std::string& jobid, const std::string& script, const std::string& params) const {
        Exec("insert into kvscriptjobs (jobid, ScriptName, ParamsNameValue) values ('" + jobid + "', '" + script +
             "', '" + params + "')");
    }
    std::string Statuses() const {
        return Scalar("select string_agg(jobid || '=' || coalesce(status, '') || '/' || (starttime is not null)::text"
                      " || '/' || (endtime is not null)::text, ';' order by jobid) from kvscriptjobs");
    }
};

TEST_F(ScriptQueue, EachWaitingJobRunsWithItsParametersAndIsRecorded) {
    Queue("J1", "sum", "a(n)=1~b(c)=xy");
    Queue("J2", "bad", "");
    Queue("J3", "SUM", "a(n)=41");
    Queue("../J4", "sum", "");
    Exec("insert into kvscriptjobs (jobid, ScriptName, status) values ('J0', 'sum', 'Completed')");
    EXPECT_EQ(Run(""), "");
    const std::string statuses = Statuses();
    EXPECT_THAT(statuses, HasSubstr("../J4=Error: "));
    EXPECT_THAT(statuses, HasSubstr(";J0=Completed/false/false;"));
    EXPECT_THAT(statuses, HasSubstr(";J1=Completed/true/true;"));
    EXPECT_THAT(statuses, HasSubstr(";J2=Error: endloop at line"));
    EXPECT_THAT(statuses, HasSubstr(";J3=Completed/true/true"));
    EXPECT_EQ(a.CoreParser->GetVarValue("b"), "xy");
    EXPECT_EQ(a.CoreParser->GetVarValue("s"), "42");
    EXPECT_FALSE(a.breakonerror);  // from the last script loaded
    for (const char* job : {"J1", "J2", "J3"})
        EXPECT_TRUE(std::filesystem::exists(dir.path() + "/KvScriptTrace/" + job + ".txt")) << job;
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/J4.txt"));
}

TEST_F(ScriptQueue, AJobWhoseErrorCannotBeRecordedIsLoggedAndTheJobsAfterItRun) {
    // The error status of J1 cannot be stored.
    Exec("create function refuse_errors() returns trigger language plpgsql as $$ begin"
         " if new.status like 'Error%' then raise exception 'status refused'; end if; return new; end $$");
    Exec("create trigger refuse before update on kvscriptjobs for each row execute function refuse_errors()");
    Queue("J1", "bad", "");
    Queue("J2", "sum", "a(n)=1");
    EXPECT_EQ(Run(""), "");
    EXPECT_EQ(Statuses(), "J1=inprogress/true/false;J2=Completed/true/true");
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoCoreAction\\RunTableScriptJobs - the failure of job J1 could not be "
                                      "recorded: "));
    EXPECT_THAT(ErrorLog(), HasSubstr("status refused"));
}

TEST_F(ScriptQueue, BlanksAndCommasSeparateParametersAndANamelessOneIsNotRegistered) {
    Queue("J1", "sum", "a(n)=1,b(c)=x y");
    EXPECT_EQ(Run(""), "");
    ASSERT_EQ(params.Count(), 3);
    EXPECT_EQ(params[2], "y");
    EXPECT_EQ(a.CoreParser->GetVarValue("b"), "x");
    EXPECT_EQ(a.CoreParser->GetVarValue("s"), "2");
}

// The queue of script jobs on both servers, with a table its scripts write to.
class ScriptQueueOnBoth : public test::OnBothServers<test::StoreSession> {
protected:
    ScriptQueueOnBoth() {
        const std::string stamp = GetParam() == test::Server::PostgreSQL ? "timestamp" : "datetime";
        Exec("create table kvscriptjobs (jobid varchar(40), ScriptName varchar(30), ParamsNameValue varchar(200),"
             " status varchar(80), StartTime " + stamp + " null, EndTime " + stamp + " null)");
        Exec("create table kvscriptdef (scriptname varchar(30), script text, breakonerror varchar(1))");
        Exec("create table nums (n integer)");
        a.ScriptDataFromTable = true;
    }

    // Another runner of the queue: a service session of its own on the same database.
    struct Runner {
        explicit Runner(const test::TempDir& dir) : dbm(Connected(dir)) { job.ScriptDataFromTable = true; }
        static std::unique_ptr<TDBManager> Connected(const test::TempDir& dir) {
            auto dbm = std::make_unique<TDBManager>();
            dbm->gf->IsService = true;
            dbm->gf->DoDebug().Kvp_logfname = dir.file("runner-errors.txt");
            dbm->ConnectToDatabase("proj");
            dbm->gf->StartPath = dir.path() + "/";
            dbm->gf->username = "admin";
            return dbm;
        }
        void Run() {
            try {
                job.ExecuteScript("");
            } catch (const Exception& e) {
                error = e.Message();
            }
        }
        std::unique_ptr<TDBManager> dbm;
        std::unique_ptr<TKvProvider> store = std::make_unique<TKvProvider>(dbm.get());
        TDoCoreAction job{*store};
        std::string error;
    };

    // True once `sessions` sessions of the test's database wait in an update of the queue:
    // PostgreSQL lists them as waiting for a lock; MariaDB lists a statement that runs
    // outside a transaction of its caller only in its process list, as updating.
    bool AwaitQueueUpdateWaits(int sessions, const std::function<bool()>& over) const {
        const std::string waiting =
            GetParam() == test::Server::PostgreSQL
                ? "select count(*) from pg_stat_activity where datname = current_database() and "
                  "wait_event_type = 'Lock' and query like 'update KvScriptJobs%'"
                : "select count(*) from information_schema.processlist where db = database() and "
                  "state = 'Updating' and info like 'update kvscriptjobs%'";
        return test::AwaitCount(
            [&] { return Scalar(waiting) == std::to_string(sessions) ? std::string("1") : std::string("0"); }, over);
    }

    TDoCoreAction a{*store};
};

// Two runners read the queue while this session holds the waiting job's row, so both
// have it in hand when the row is let go: the job runs once, and once is recorded.
TEST_P(ScriptQueueOnBoth, TwoRunnersThatReadTheSameWaitingJobRunItOnce) {
    Exec("insert into kvscriptdef values ('count', 'x := firesql({ins}, {insert into nums (n) values (1)})', 'T')");
    Exec("insert into kvscriptjobs (jobid, ScriptName) values ('J1', 'count')");
    Runner first(dir), second(dir);
    dbm->StartTransaction("proj");
    TXDS hold("hold", dbm->Connection, dbm->gf);
    hold.SetSqlText("update kvscriptjobs set ParamsNameValue = ParamsNameValue where jobid = 'J1'");
    hold.execsql();
    std::atomic<int> done = 0;
    std::vector<std::thread> runs;
    for (Runner* runner : {&first, &second})
        runs.emplace_back([runner, &done] {
            runner->Run();
            ++done;
        });
    const bool bothRead = AwaitQueueUpdateWaits(2, [&done] { return done > 0; });
    dbm->Commit("proj");
    for (std::thread& run : runs) run.join();
    EXPECT_TRUE(bothRead);
    EXPECT_EQ(first.error + second.error, "");
    EXPECT_EQ(Scalar("select count(*) from nums"), "1");
    EXPECT_EQ(Scalar("select status from kvscriptjobs where jobid = 'J1'"), "Completed");
}

// A queued script that decrypts a password and fails quoting it, on both servers: the
// job's status keeps the error masked, also where the column cuts it inside the password,
// and neither the trace (the statement that stores the status among its lines) nor the
// error log shows any part of it.
class DecryptingScriptQueue : public ScriptQueueOnBoth {
protected:
    DecryptingScriptQueue() {
        TGeneralFunctions& gf = *dbm->gf;
        gf.KvProps->load_string("<root><cipherkey>00112233445566778899AABBCCDDEEFF</cipherkey></root>");
        gf.LocalProps = gf.KvProps->document_element();
    }
};

TEST_P(DecryptingScriptQueue, TheFailedJobsStatusShowsNoPartOfTheDecryptedText) {
    // Longer than what the status column keeps of the error after its opening words.
    const std::string secret = "SecretPw-4711-" + std::string(50, 'q');
    Exec("insert into kvscriptdef values ('dec', 'pw := decryptstr({" + dbm->gf->EncryptStr(secret) +
         "})\nx := firesql({ins}, {insert into nums (n) values (:pw)})', 'T')");
    Exec("insert into kvscriptjobs (jobid, ScriptName) values ('J1', 'dec')");
    a.ExecuteScript("");
    const std::string status = Scalar("select status from kvscriptjobs where jobid = 'J1'");
    EXPECT_THAT(status, ::testing::StartsWith("Error: "));
    EXPECT_THAT(status, HasSubstr("*****"));
    const std::string jobTrace = dir.read("KvScriptTrace/J1.txt");
    EXPECT_THAT(jobTrace, HasSubstr("update KvScriptJobs set status"));
    for (const std::string& text : {status, jobTrace, Trace(), ErrorLog()})
        EXPECT_THAT(text, Not(HasSubstr("SecretPw"))) << text;
    EXPECT_EQ(Scalar("select count(*) from nums"), "0");
}

INSTANTIATE_TEST_SUITE_P(Servers, ScriptQueueOnBoth,
                         ::testing::Values(test::Server::PostgreSQL, test::Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });
INSTANTIATE_TEST_SUITE_P(Servers, DecryptingScriptQueue,
                         ::testing::Values(test::Server::PostgreSQL, test::Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

}  // namespace
}  // namespace kv
