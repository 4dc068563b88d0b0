/*
 * Runs the dataset class against real servers: a fresh PostgreSQL database through the record's
 * own driver, and the same database through ODBC for the "ado" branch. A typical test sets the SQL
 * text on a TXDS, binds named parameters, opens or executes, and then reads fields back as text.
 * What the dataset did is checked from several sides: the shared TGeneralFunctions, which keeps
 * the last query and the timings, the error log and trace files, and a second look through the
 * test database object. The later tests cover lost connections, time-outs and the login that has
 * passed midnight.
 */
#include "session/uXDS.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/db/Connection.h"
#include "platform/rtl/Exception.h"
#include "platform/ui/Dialogs.h"
#include "SessionRecord.h"
#include "support/FailureOf.h"
#include "support/Occurrences.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "support/TestSettings.h"

namespace kv {
namespace {

// A session on a fresh PostgreSQL database: a connection record as the manager leaves it.
class TXDSTest : public ::testing::Test {
protected:
    // The log file and the "kv " prefix are set before a dataset exists, because the error tests
    // compare whole log lines. Row 2 has no birth date, which gives the tests a null to read.
    TXDSTest() {
        test::OpenPgRecord(record, pg.name());
        gf.DoDebug().Kvp_logfname = dir.file("errors.txt");
        gf.Kvp_logstr = "kv ";
        pg.Exec("create table t (id int primary key, name varchar(20), born timestamp)");
        pg.Exec("insert into t values (1, 'ann', '2024-03-05 14:07:09'), (2, 'bob', null)");
    }

    // A log that was not written reads as "", so a test can compare the text without first asking
    // whether the file is there.
    std::string ErrorLog() const { return dir.exists("errors.txt") ? dir.read("errors.txt") : ""; }

    // An "ado" record on the same database through psqlODBC.
    void OpenAdoRecord(TConnection& ado) {
        // The record says "ms sql" while the server behind it is PostgreSQL: the dataset takes its
        // ado branch, but the statements must still be PostgreSQL SQL.
        ado.DbType = "ms sql";
        ado.Driver = "ado";
        ado.ado = db::CreateConnection(db::Backend::ODBC);
        db::ConnectSettings settings;
        settings.connectionString = test::PgOdbcConnectionString(pg.name(), test::Servers().pgPassword);
        ado.ado->Open(settings);
    }

    // Ends the server side of the record's connection, as a network failure would.
    void DropServerSide() {
        // The record's connection has to be alive here, since the process id is asked for through
        // it. The kill then goes through pg, as the session to end is the record's own.
        TXDS x("pid", &record, &gf);
        x.SetSqlText("select pg_backend_pid() as v");
        x.open();
        pg.Exec("select pg_terminate_backend(" + x.fieldbyname("v")->value + ")");
    }

    // Members are destroyed in reverse order: the record goes first, then gf, then the database,
    // and last the folder that holds the log and trace files.
    test::TempDir dir;
    test::PgTestDatabase pg;
    TGeneralFunctions gf;
    TConnection record;
};

TEST_F(TXDSTest, WalksRowsAndReadsFieldsAsText) {
    TXDS x("xds1", &record, &gf);
    // On this record Quote returns the text as it is, without quotes and without doubling the one
    // inside; the ado test below shows the other outcome.
    EXPECT_EQ(x.Quote("o'k"), "o'k");
    // With low = 1 both rows qualify, and the order by puts ann before bob, which the walk below
    // relies on.
    x.SetSqlText("select id, name, born from t where id >= :low order by id");
    x.parambyname("low")->XSetValue("low", "1");
    EXPECT_EQ(x.parambyname("low")->value, "1");
    x.open();
    EXPECT_TRUE(x.Active());
    EXPECT_FALSE(x.isempty());
    EXPECT_EQ(x.fieldbyname("NAME")->value, "ann");
    // Dates come out day first: 2024-03-05 reads as 05/03/2024.
    EXPECT_EQ(x.fieldbyname("born")->value, "05/03/2024 14:07:09");
    EXPECT_EQ(x.fieldbyname("born")->DataType, db::ColumnType::DateTime);
    // The pointer is held across the next lookups to show that they change what it points to. Code
    // that needs two fields at once must copy the first value before asking for the second.
    TXField* first = x.fieldbyname("id");
    x.next();
    EXPECT_EQ(x.fieldbyname("name")->value, "bob");
    EXPECT_EQ(first->name, "name") << "one accessor, refilled by every call";
    // A null reads as empty text, so the value alone does not tell a null from an empty string.
    EXPECT_EQ(x.fieldbyname("born")->value, "");
    x.next();
    EXPECT_TRUE(x.eof());
    x.first();
    EXPECT_EQ(x.fieldbyname("id")->value, "1");
    // The two lookups differ on an unknown name: findfield answers null and suits a probe, while
    // fieldbyname and parambyname raise.
    EXPECT_EQ(x.findfield("missing"), nullptr);
    EXPECT_THROW(x.fieldbyname("missing"), Exception);
    EXPECT_THROW(x.parambyname("missing"), Exception);
    // The check allows equality, so it also holds when a quick query gives the same figure for
    // both times.
    EXPECT_GE(gf.dbtimetaken, gf.sqltimetaken);
    EXPECT_EQ(gf.sql_query, "dbx query : " + x.SqlText());
    // The list carries a comma at both ends, so ",:d," holds one name and "," is the empty list
    // that close leaves behind.
    x.kvp_dateparams = ",:d,";
    x.close();
    EXPECT_FALSE(x.Active());
    EXPECT_EQ(x.kvp_dateparams, ",");
}

TEST_F(TXDSTest, TableNamesAreLowerCasedWhenTheServerAsksForIt) {
    gf.lowercase_tablenames = true;
    TXDS x("xds1", &record, &gf);
    // The words FROM T stand both inside a literal and as real SQL. Just the table name may change
    // case; lowering the literal would change the data returned.
    x.SetSqlText("select 'FROM T' as v from T where id = :id");
    x.parambyname("id")->XSetValue("id", "1");
    x.open();
    EXPECT_EQ(gf.sql_query, "dbx query : select 'FROM T' as v from t where id = :id");
    EXPECT_EQ(x.fieldbyname("v")->value, "FROM T");
    x.close();
    // PostgreSQL folds the unquoted T by itself, so the point here is that the rewritten update
    // still runs and that 'Q' keeps its upper case.
    x.SetSqlText("UPDATE T set name = 'Q' where id = 1");
    x.execsql();
    EXPECT_EQ(pg.Scalar("select name from t where id = 1"), "Q");
}

TEST_F(TXDSTest, SyntaxErrorWritesTheErrorLineAndLeavesTheDatasetClosed) {
    TXDS x("xds1", &record, &gf);
    x.SetSqlText("selec * from t");
    try {
        x.open();
        FAIL() << "opened";
    } catch (const Exception& e) {
        // An exact comparison: prefix, place, message and line end, and nothing else in the file.
        // The second failure further down is searched for instead, since the log already holds
        // this line by then.
        EXPECT_EQ(ErrorLog(), std::string("kv \\uXDS\\open - ") + e.what() + "\r\n");
        EXPECT_NE(std::string(e.what()).find("syntax error"), std::string::npos);
    }
    EXPECT_FALSE(x.Active());
    // The failed query stays in sql_query with the error text after it.
    EXPECT_NE(gf.sql_query.find(" $ Open Error msg : "), std::string::npos);
    x.SetSqlText("update t set nope = 1");
    EXPECT_THROW(x.execsql(), Exception);
    EXPECT_NE(ErrorLog().find("kv \\uXDS\\execsql - column \"nope\""), std::string::npos);
}

TEST_F(TXDSTest, PostgreSqlTransactionSurvivesAFailingStatement) {
    // PostgreSQL refuses further statements in a transaction once one has failed, unless it is
    // rolled back to a savepoint. The dataset has to guard each statement that way for the rest of
    // this test to work.
    record.dbx->StartTransaction();
    TXDS x("xds1", &record, &gf);
    x.SetSqlText("insert into t (id, name) values (3, 'cy')");
    x.execsql();
    x.SetSqlText("insert into t (id, name) values (1, 'dup')");
    EXPECT_THROW(x.execsql(), Exception);
    x.SetSqlText("select count(*) as n from t");
    // The failure comes from another dataset on the same connection, between setting the text of x
    // and opening it. The open of x must not suffer from it.
    EXPECT_THROW({ TXDS bad("b", &record, &gf); bad.SetSqlText("select nope"); bad.open(); }, Exception);
    x.open();
    // Two seeded rows and 'cy' make 3; the duplicate of id 1 left nothing.
    EXPECT_EQ(x.fieldbyname("n")->value, "3");
    record.dbx->Commit();
    EXPECT_EQ(pg.Scalar("select name from t where id = 3"), "cy");
}

// The savepoint of each statement ends with it: a long transaction holds one lock of its
// own, not one more per statement that wrote. A statement that ends the transaction
// leaves nothing to release.
TEST_F(TXDSTest, PostgreSqlSavepointsEndWithTheirStatements) {
    record.dbx->StartTransaction();
    TXDS x("xds1", &record, &gf);
    // One hundred writes in a single transaction, each under its own savepoint. In PostgreSQL a
    // subtransaction that writes takes a transaction id and a lock on it, so savepoints left open
    // would show up as about a hundred locks.
    for (int id = 10; id < 110; ++id) {
        x.SetSqlText("insert into t (id, name) values (" + std::to_string(id) + ", 'n')");
        x.execsql();
    }
    x.SetSqlText("insert into t (id, name) values (1, 'dup')");
    EXPECT_NE(test::FailureOf([&] { x.execsql(); }).find("duplicate key"), std::string::npos);
    const auto held = record.dbx->Query(
        "select count(*) from pg_locks where pid = pg_backend_pid() and locktype = 'transactionid'");
    EXPECT_LE(std::stoi(held->rows.at(0).at(0).value_or("")), 2);
    // The commit is sent as plain statement text, so the savepoint set for it is gone by the time
    // it returns. Releasing that savepoint would be an error.
    x.SetSqlText("commit");
    x.execsql();
    EXPECT_FALSE(record.dbx->InTransaction());
    // 2 seeded rows and 100 inserted ones, with nothing from the duplicate.
    EXPECT_EQ(pg.Scalar("select count(*) from t"), "102");
}

TEST_F(TXDSTest, LostConnectionReconnectsOrRaises) {
    // The last case has a callback that would succeed, yet expects no call and an error: a service
    // session does not try to reconnect. In the second case the callback is asked once and its
    // false answer lets the error through.
    struct Case {
        const char* name;
        bool bound, reconnects, service;
        int expectedCalls;
        bool raises;
    } cases[] = {
        {"no reconnect bound", false, false, false, 0, true},
        {"reconnect fails", true, false, false, 1, true},
        {"reconnect succeeds", true, true, false, 1, false},
        {"service session", true, true, true, 0, true},
    };
    for (const auto& c : cases) {
        int calls = 0;
        record.ReConnectToDatabase = nullptr;
        if (c.bound)
            record.ReConnectToDatabase = [&, c] {
                ++calls;
                if (c.reconnects) {
                    const auto& s = test::Servers();
                    record.dbx->Open({s.pgHost, s.pgPort, s.pgUser, s.pgPassword, pg.name(), "", 10});
                }
                return c.reconnects;
            };
        gf.IsService = c.service;
        // Done after the callback and the service flag are set, so the open below is the first
        // statement to meet the dead connection under the settings of the case.
        DropServerSide();
        TXDS x("xds1", &record, &gf);
        x.SetSqlText("select count(*) as n from t");
        if (c.raises) EXPECT_THROW(x.open(), Exception) << c.name;
        else EXPECT_NO_THROW(x.open()) << c.name;
        EXPECT_EQ(calls, c.expectedCalls) << c.name;
        const auto& s = test::Servers();
        // The next round reads its process id through this connection, so it must be live again
        // however the case ended.
        record.dbx->Open({s.pgHost, s.pgPort, s.pgUser, s.pgPassword, pg.name(), "", 10});
    }
}

TEST_F(TXDSTest, ExecAfterReconnectReportsTheNetworkIssueOnce) {
    record.ReConnectToDatabase = [&] {
        const auto& s = test::Servers();
        record.dbx->Open({s.pgHost, s.pgPort, s.pgUser, s.pgPassword, pg.name(), "", 10});
        return true;
    };
    // With this flag set, a statement that met a lost connection raises even though the reconnect
    // worked. Raising clears the flag, so the same execsql, repeated below without setting the
    // text again, runs normally.
    gf.RaiseErrOnDBReconnect = true;
    DropServerSide();
    TXDS x("xds1", &record, &gf);
    x.SetSqlText("update t set name = 'x' where id = 2");
    try {
        x.execsql();
        FAIL() << "ran";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Network issue. Please try again.");
    }
    EXPECT_FALSE(gf.RaiseErrOnDBReconnect);
    x.execsql();
    EXPECT_EQ(pg.Scalar("select name from t where id = 2"), "x");
}

TEST_F(TXDSTest, BufferedDatasetLoadsItsCopyFromTheQuery) {
    TXDS x("wdt", &record, &gf);
    x.Setbuffered(true);
    EXPECT_EQ(x.CDSName, "CDS__wdt");
    // The query and its parameter go to the CDS and not to the dataset: in buffered mode open
    // takes its statement from there. The parameter is set by position, 0 being :id.
    x.CDS->SetSql("select name from t where id = :id");
    x.CDS->SetParam(0, db::Value::Text("2"));
    x.open();
    EXPECT_EQ(gf.sql_query, "csd query : select name from t where id = :id");
    EXPECT_EQ(x.CDS->FieldValue(x.CDS->FieldIndex("name")), "bob");
    // The same value is reached both ways, as fieldbyname reads the buffered copy too.
    EXPECT_EQ(x.fieldbyname("name")->value, "bob");
    x.close();
    EXPECT_FALSE(x.CDS->Active());
    x.Setbuffered(false);
    x.open();  // the buffered routines stay bound
    EXPECT_TRUE(x.CDS->Active());
}

TEST_F(TXDSTest, AdoBackendRunsThroughOdbc) {
    TConnection ado;
    OpenAdoRecord(ado);
    TXDS x("xds1", &ado, &gf);
    // An ado record gets a full SQL literal: outer quotes added and the inner one doubled.
    EXPECT_EQ(x.Quote("o'k"), "'o''k'");
    x.SetSqlText("select name from t where id = :id");
    x.parambyname("id")->XSetValue("id", "2");
    x.open();
    EXPECT_EQ(gf.sql_query, "ado query : select name from t where id = :id");
    EXPECT_EQ(x.fieldbyname("name")->value, "bob");
    x.close();
    x.SetSqlText("delete from t where id = 2");
    x.execsql();
    EXPECT_EQ(pg.Scalar("select count(*) from t"), "1");
}

// Each ADO statement runs under the connection's time-out: one second stops a statement of
// five with the server's cancel message, whichever routine runs it; 0 afterwards on the same
// connection lets a statement take its time. A loaded machine may be slow to start the
// statement, so the bound checked is only "well before the five seconds".
TEST_F(TXDSTest, AdoStatementsRunUnderTheConnectionsTimeOut) {
    gf.DoDebug().filename = dir.file("trace.txt");
    gf.DoDebug().SetActive(true);
    pg.Exec("create table slow (id int)");
    // The trigger sleeps once for each row, so update and delete need a row that matches.
    // Returning null from a before trigger also skips the row's change, so the table stays as
    // seeded even if a statement were to run to its end.
    pg.Exec("create function slow_down() returns trigger as $$ begin perform pg_sleep(5); return null; end $$ "
            "language plpgsql");
    // The seed row goes in before the trigger exists, otherwise this insert would itself wait five
    // seconds.
    pg.Exec("insert into slow values (1)");
    pg.Exec("create trigger slow_down before insert or update or delete on slow for each row execute function "
            "slow_down()");
    TConnection ado;
    OpenAdoRecord(ado);
    ado.dbtimeout = 1;
    TXDS x("xds1", &ado, &gf);
    const std::vector<std::pair<const char*, std::function<void()>>> statements = {
        {"open", [&] { x.SetSqlText("select pg_sleep(5)"); x.open(); }},
        {"execsql", [&] { x.SetSqlText("select pg_sleep(5)"); x.execsql(); }},
        {"insert", [&] { x.Submit("id", "2", "n"); x.insert("slow"); }},
        {"update", [&] { x.Submit("id", "3", "n"); x.update("slow", "id = 1"); }},
        {"delete", [&] { x.DeleteRecord("slow", "id = 1"); }},
        // Last: the buffered routines stay bound once they are.
        {"buffered open", [&] { x.Setbuffered(true); x.CDS->SetSql("select pg_sleep(5)"); x.open(); }},
    };
    for (const auto& [routine, run] : statements) {
        const auto start = std::chrono::steady_clock::now();
        const std::string message = test::FailureOf(run);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_NE(message.find("canceling statement due to"), std::string::npos)
            << routine << ": " << message;
        EXPECT_LT(took, std::chrono::milliseconds(4500)) << routine;
        // One dataset serves all the routines, so its open state and the fields submitted for the
        // insert must not reach the next statement.
        x.close();
        x.ClearEdit();
    }
    // Six statements, six trace lines: each routine sets the time-out for its own run and does not
    // lean on what an earlier one left.
    EXPECT_EQ(test::Occurrences(dir.read("trace.txt"), "SqlTimeout for Sqlserver : 1\r\n"),
              static_cast<int>(statements.size()));

    ado.dbtimeout = 0;
    // A new dataset is used because x is bound to the buffered routines by now. Its two second
    // sleep is longer than the earlier limit of one second, so a limit left on the connection
    // would cancel it.
    TXDS unlimited("xds2", &ado, &gf);
    unlimited.SetSqlText("select pg_sleep(2) as v");
    unlimited.open();
    EXPECT_EQ(unlimited.fieldbyname("v")->value, "");
    EXPECT_NE(dir.read("trace.txt").find("SqlTimeout for Sqlserver : 0\r\n"), std::string::npos);
    EXPECT_EQ(pg.Scalar("select string_agg(id::text, ',') from slow"), "1");
}

// A dataset made while the record has a time-out keeps it for the statements that do not
// set their own (the existence check), and says so in the trace.
TEST_F(TXDSTest, AdoDatasetKeepsTheTimeOutItWasMadeWith) {
    // The trace is switched on before the dataset is made, because two of the lines checked below
    // are written while it is being made.
    gf.DoDebug().filename = dir.file("trace.txt");
    gf.DoDebug().SetActive(true);
    TConnection ado;
    OpenAdoRecord(ado);
    ado.dbtimeout = 1;
    TXDS x("xds1", &ado, &gf);
    // The record is back to no limit before the statement runs, so a cancelled FindRecord proves
    // that the limit was taken when x was made.
    ado.dbtimeout = 0;
    const auto start = std::chrono::steady_clock::now();
    const std::string message = test::FailureOf([&] { x.FindRecord("t", "pg_sleep(5) is not null"); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4500));
    EXPECT_NE(message.find("canceling statement due to"), std::string::npos) << message;
    const std::string trace = dir.read("trace.txt");
    EXPECT_NE(trace.find("connection time out : 1"), std::string::npos) << trace;
    EXPECT_NE(trace.find("creating adoquery time set..."), std::string::npos) << trace;
}

TEST_F(TXDSTest, OpenAfterMidnightAsksForANewLogin) {
    std::vector<std::string> lines;
    auto previous = ui::SetMessageSink([&](const std::string& line) { lines.push_back(line); });
    ui::ClearTerminateRequest();
    // The clock says 06:00 on 2 January (0.25 of a day) and the session was loaded at 21:36 on 1
    // January (0.9). That is under nine hours apart, so the change of date decides and not the
    // time elapsed.
    record.ServerDateTime = [] { return EncodeDate(2030, 1, 2) + 0.25; };
    gf.AppVarsLoadDateTime = EncodeDate(2030, 1, 1) + 0.9;
    gf.SysCrossDate = true;
    TXDS x("xds1", &record, &gf);
    x.SetSqlText("select 1 as v");
    // The service session opens first with the same clocks and must stay silent; the message
    // expected later can then come from the second open alone.
    gf.IsService = true;
    x.open();
    EXPECT_TRUE(lines.empty());
    gf.IsService = false;
    x.open();
    // The sink refers to the local list, so the previous one is put back before the checks.
    ui::SetMessageSink(previous);
    EXPECT_EQ(lines, std::vector<std::string>{"Logged in Velmar on 01/01/2030. Needs to login again..."});
    EXPECT_TRUE(ui::TerminateRequested());
    EXPECT_TRUE(gf.SysCrossDate);
    ui::ClearTerminateRequest();
}

TEST(TXDSCreate, WithoutConnectionRecordItRaises) {
    TGeneralFunctions gf;
    try {
        TXDS x("x", nullptr, &gf);
        FAIL() << "created";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(),
                     "Database connection not established. Please varify connection parameters and DB connectivity");
    }
}

TEST(ConnectionWords, EightWordsMarkALostConnection) {
    for (const char* text : {"Shared memory", "broken PIPE", "Catastrophic failure", "ORA-03113 Oracle",
                             "could not connect", "Communication link failure", "dblink"})
        EXPECT_TRUE(IsConnectionError(text)) << text;
    // The counter-case: an ordinary statement error must not be taken for a lost connection.
    EXPECT_FALSE(IsConnectionError("syntax error at or near \"selec\""));
}

}  // namespace
}  // namespace kv
