/*
 * Runs stored procedures through TXDS::StoredProcExec on PostgreSQL and MariaDB. Inputs arrive as
 * one text with a tilde after each piece, output names as a comma list, and results return as
 * name=value pairs in the order of that list. The PostgreSQL fixture installs the project's
 * procedures and gathers trace lines and an error file, so a failing call can be checked for its
 * exception, its log line and the state of the surrounding transaction.
 */
#include <gtest/gtest.h>

#include "platform/db/Connection.h"
#include "platform/rtl/Exception.h"
#include "session/uXDS.h"
#include "support/ProjectSql.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "support/TestSettings.h"

namespace kv {
namespace {

// A dbExpress session on a fresh PostgreSQL database with the project's procedures.
class StoredProcPg : public ::testing::Test {
protected:
    StoredProcPg() {
        const auto& s = test::Servers();
        record.DbType = "postgre";
        record.Driver = "dbx";
        record.dbx = db::CreateConnection(db::Backend::PostgreSQL);
        record.dbx->Open({s.pgHost, s.pgPort, s.pgUser, s.pgPassword, pg.name(), "", 10});
        test::InstallProjectSql(pg);
        gf.DoDebug().Kvp_logfname = dir.file("errors.txt");
        // Trace lines are collected in memory; the callback captures the fixture, so it must not
        // be called after the fixture is gone.
        gf.DoDebug().Msg = [this](const std::string& line) { trace += line + "\n"; };
    }

    test::TempDir dir;
    test::PgTestDatabase pg;
    TGeneralFunctions gf;
    TConnection record;
    std::string trace;
};

TEST_F(StoredProcPg, OutputsComeBackAsNameValuePairsInOrder) {
    // For x and y the second output is 1 + 1 + 4 = 6, which differs from the first, so swapped
    // outputs would show.
    pg.Exec("create function pr_two(a text, b text, out o1 int, out o2 int) language plpgsql as "
            "$$ begin o1 := 5; o2 := length(a) + length(b) + 4; end $$");
    pg.Exec("create function pr_one(a text, out o1 text) language plpgsql as $$ begin o1 := a; end $$");
    TXDS x("sp", &record, &gf);
    EXPECT_EQ(x.StoredProcExec("pr_two", "x~y~", "o1,o2"), "o1=5~o2=6~");
    EXPECT_EQ(x.StoredProcExec("Pr_One", "first~~third~", "o1"), "o1=first~") << "the empty piece ends the inputs";
    // The quote and semicolon come back unchanged, which shows that the input is passed as data
    // and not as part of the statement.
    EXPECT_EQ(x.StoredProcExec("pr_one", "it's; drop table x~", "o1"), "o1=it's; drop table x~");
}

TEST_F(StoredProcPg, ProjectProceduresDealRowsAndRunScripts) {
    pg.Exec("create table stg_orders (grp varchar(10), threadorder varchar(5) default '-1')");
    // Groups are dealt round-robin over two threads: a gets 0, b gets 1, c gets 0 again. Rows of
    // one group share a number; a split group would add a line to the grouped query below.
    pg.Exec("insert into stg_orders (grp) values ('a'), ('b'), ('a'), ('c'), ('b')");
    pg.Exec("create table script_1 (line text)");
    pg.Exec("create table done (n int)");
    // The blank script line is skipped and the statement after it still runs.
    pg.Exec("insert into script_1 values ('insert into done values (1)'), (''), ('insert into done values (2)')");
    TXDS x("sp", &record, &gf);
    EXPECT_EQ(x.StoredProcExec("pr_executescript_thread_new", "STG_ORDERS~ThreadOrder~grp~2~", ""), "");
    EXPECT_EQ(pg.Rows("select grp, threadorder from stg_orders group by 1, 2 order by 1"),
              (std::vector<std::vector<std::string>>{{"a", "0"}, {"b", "1"}, {"c", "0"}}));
    EXPECT_EQ(x.StoredProcExec("pr_executescript_new", "Script_1~", ""), "");
    EXPECT_EQ(pg.Scalar("select string_agg(n::text, ',' order by n) from done"), "1,2");
}

TEST_F(StoredProcPg, AFailingProcedureInsideATransactionIsReportedAndLeavesItUsable) {
    pg.Exec("create table script_2 (line text)");
    pg.Exec("create table done (n int)");
    // The first statement succeeds before the second fails, so its row 1 must disappear along with
    // the failed call.
    pg.Exec("insert into script_2 values ('insert into done values (1)'), ('insert into nowhere values (2)')");
    record.dbx->StartTransaction();
    record.dbx->Execute("insert into done values (0)");
    TXDS x("sp", &record, &gf);
    try {
        x.StoredProcExec("pr_executescript_new", "script_2~", "");
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("statement 2 of script script_2 failed"), std::string::npos) << e.Message();
        EXPECT_EQ(dir.read("errors.txt"), "\\uXDS\\DStoredProcExec - " + e.Message() + "\r\n");
        EXPECT_NE(trace.find("Error in stored procedure : PR_EXECUTESCRIPT_NEW\nError Message : " + e.Message()),
                  std::string::npos);
    }
    // The caller's own work before and after the failure is kept: the commit leaves 0 and 3, and
    // the error did not end the transaction.
    record.dbx->Execute("insert into done values (3)");
    record.dbx->Commit();
    EXPECT_EQ(pg.Scalar("select string_agg(n::text, ',' order by n) from done"), "0,3");
}

// The server reports o2 as concat('7', '!'), and each value is paired with the requested name at
// the same position. With lowercase_tablenames set, the upper-case name still reaches the
// lower-case procedure.
TEST(StoredProcMy, MariaDbProceduresAreCalledLowerCasedWithOutputsByPosition) {
    const auto& s = test::Servers();
    test::MyTestDatabase my;
    my.Exec("create procedure pr_two(in a varchar(10), out o1 int, out o2 varchar(10)) "
            "begin set o1 = 5; set o2 = concat(a, '!'); end");
    TConnection record;
    record.DbType = "mysql";
    record.Driver = "dbx";
    record.dbx = db::CreateConnection(db::Backend::MySQL);
    record.dbx->Open({s.myHost, s.myPort, s.myUser, s.myPassword, my.name(), "", 10});
    TGeneralFunctions gf;
    gf.lowercase_tablenames = true;
    TXDS x("sp", &record, &gf);
    EXPECT_EQ(x.StoredProcExec("PR_TWO", "7~", "o1,o2"), "o1=5~o2=7!~");
}

}  // namespace
}  // namespace kv
