#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/db/Connection.h"
#include "support/TestSettings.h"

namespace kv::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(TestDatabase, PostgresDatabaseIsFreshAndUsable) {
    PgTestDatabase db;
    db.Exec("create table t (a int); insert into t values (1),(2)");
    EXPECT_EQ(db.Scalar("select count(*) from t"), "2");
    EXPECT_EQ(db.Scalar("select current_database()"), db.name());
}

TEST(TestDatabase, MariadbDatabaseIsFreshAndFoldsTableNames) {
    MyTestDatabase db;
    db.Exec("create table T (a int); insert into t values (1)");
    EXPECT_EQ(db.Scalar("select count(*) from T"), "1");
    EXPECT_EQ(db.Scalar("select @@lower_case_table_names"), "1");
}

// The statements of a test share one session, and each finds it as a new session would
// be: no setting, temporary table, lock or open transaction of an earlier statement.
TEST(TestDatabase, PostgresStatementsShareOneSessionThatEachFindsNew) {
    PgTestDatabase db;
    const std::string session = db.Scalar("select pg_backend_pid()");
    db.Exec("create table kept (a int)");
    db.Exec("set search_path = nowhere; create temp table t (a int); select pg_advisory_lock(1)");
    db.Exec("begin; insert into public.kept values (1)");
    EXPECT_EQ(db.Rows("select pg_backend_pid(), current_setting('search_path'), to_regclass('pg_temp.t') is null, "
                      "(select count(*) from pg_locks where locktype = 'advisory' and database = "
                      "(select oid from pg_database where datname = current_database())), (select count(*) from kept)"),
              (Rows{{session, "\"$user\", public", "t", "0", "0"}}));
    // What only a new session sees, a new session of its own shows.
    db.Exec("alter database " + db.name() + " set datestyle = 'German'");
    const Rows fresh = db.RowsOnNewSession("select pg_backend_pid(), current_setting('datestyle')");
    EXPECT_NE(fresh.at(0).at(0), session);
    EXPECT_EQ(fresh.at(0).at(1), "German, DMY");
    // A session that the server ended meanwhile is replaced.
    ASSERT_EQ(db.RowsOnNewSession("select pg_terminate_backend(" + session + ", 60000)"), (Rows{{"t"}}));
    EXPECT_NE(db.Scalar("select pg_backend_pid()"), session);
}

TEST(TestDatabase, MariadbStatementsShareOneSessionThatEachFindsNew) {
    MyTestDatabase db;
    const Rows before = db.Rows("select connection_id(), @@character_set_client, @@sql_mode, database()");
    db.Exec("create table kept (a int) engine = InnoDB");
    db.Exec("set @v = 1; set session sql_mode = 'ANSI_QUOTES'; create temporary table t (a int); select get_lock('" +
            db.name() + "', 0)");
    db.Exec("start transaction; insert into kept values (1)");
    EXPECT_EQ(db.Rows("select connection_id(), @@character_set_client, @@sql_mode, database()"), before);
    EXPECT_EQ(db.Rows("select coalesce(@v, '-'), is_used_lock('" + db.name() + "') is null, count(*) from kept"),
              (Rows{{"-", "1", "0"}}));
    EXPECT_THROW(db.Exec("select * from t"), std::runtime_error);
    // A failure of a later statement of several is raised too.
    EXPECT_THROW(db.Exec("select 1; select * from missing"), std::runtime_error);
    EXPECT_EQ(db.Scalar("select count(*) from kept"), "0");
    // A session that the server ended meanwhile is replaced.
    const std::string session = db.Scalar("select connection_id()");
    db.RowsOnNewSession("kill connection " + session);
    const std::string gone = "select count(*) from information_schema.processlist where id = " + session;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (db.RowsOnNewSession(gone) != Rows{{"0"}} && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(db.Scalar("select connection_id()"), session);
}

// A statement that waits, here for a lock the code under test holds, leaves the test's
// other statements free to run, on a session of their own.
TEST(TestDatabase, AStatementRunsBesideOneThatWaits) {
    PgTestDatabase db;
    const auto& s = Servers();
    auto holder = db::CreateConnection(db::Backend::PostgreSQL);
    holder->Open({s.pgHost, s.pgPort, s.pgUser, s.pgPassword, db.name(), "", 10});
    holder->Query("select pg_advisory_lock(5)");
    std::thread waiting([&db] { db.Exec("select pg_advisory_lock(5)"); });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const std::string waits = "select count(*) from pg_locks where locktype = 'advisory' and not granted and database = "
                              "(select oid from pg_database where datname = current_database())";
    while (db.Scalar(waits) != "1" && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(db.Scalar(waits), "1");
    holder->Query("select pg_advisory_unlock(5)");
    waiting.join();
}

}  // namespace
}  // namespace kv::test
