/*
 * Exercises the database layer from the parsing of named parameters up to transactions, procedures
 * and bulk copies, mostly against running servers. The table kServers gives each backend its
 * column type names and a function that builds its settings; LiveBackend makes a database for the
 * test, opens `conn` on it, and the parameterised tests do their work through that one connection.
 * LostTransaction adds a way to have the server end the open transaction, to see who hears of it.
 * Tests tied to one server stand apart and open their own connection.
 */
#include "platform/db/Connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>

#include "platform/db/Describe.h"
#include "platform/db/NamedParams.h"
#include "support/Deadlock.h"
#include "support/TestDatabase.h"
#include "support/TestSettings.h"

namespace kv::db {
namespace {

// ---- Named parameters

TEST(NamedParams, FindsParametersButNotWhatOnlyLooksLikeOne) {
    // Names come back as written, in order, and once for each use, so the update text gives v
    // twice. The colons in a time format, a cast, a quoted identifier, a comment, a dollar-quoted
    // body and an array slice must give no name.
    struct Case {
        const char* sql;
        std::vector<std::string> names;
    } cases[] = {
        {"select * from t where a = :a and b = :B1", {"a", "B1"}},
        {"select to_char(d, 'hh24:mi:ss') from t where x = :x", {"x"}},
        {"select x::int, y from t where z=:z", {"z"}},
        {"select \":notparam\" from t -- :comment\n where a=:a /* :b */", {"a"}},
        {"do $$ begin v := :inner; end $$; select :outer", {"outer"}},
        {"select 'it''s :no' , :yes", {"yes"}},
        {"update t set a = :v, b = :v", {"v", "v"}},
        {"select a[1:2], :_p9 from t", {"_p9"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseNamedParams(c.sql).names, c.names) << c.sql;
}

// In MySQL's dialect the backslash escapes the quote after it, so the literal runs on to the quote
// behind :x and only :y is a parameter. ParamNames, unlike the parser, lists a name once whatever
// its case and keeps the first spelling: b, a, B gives b, a.
TEST(NamedParams, MySqlBackslashInsideALiteralDoesNotEndIt) {
    EXPECT_EQ(ParseNamedParams(R"(select 'a\':x', :y)", SqlDialect::MySQL).names, std::vector<std::string>{"y"});
    EXPECT_EQ(ParamNames("select :b, :a, :B"), (std::vector<std::string>{"b", "a"}));
}

TEST(NamedParams, RenderPutsMarkersBetweenTheUntouchedPieces) {
    auto parsed = ParseNamedParams("a=:a and b = ':b' and c=:c");
    // The callback gets a position counted from zero and the name. The quoted ':b' takes no
    // position, so c is number 1 and not 2.
    EXPECT_EQ(parsed.Render([](std::size_t k, const std::string& n) { return "$" + std::to_string(k) + n; }),
              "a=$0a and b = ':b' and c=$1c");
}

TEST(Values, NumberTextIsCheckedAndDatesRoundTrip) {
    // A number is held as text, so the check happens when the value is made; text that passes
    // keeps its exact form, the trailing zero of -12.50 included.
    EXPECT_THROW(Value::Number("1; drop table t"), Error);
    EXPECT_THROW(Value::Number(""), Error);
    EXPECT_EQ(Value::Number("-12.50").text(), "-12.50");
    // A fraction is written only when there is one, and a date without a time reads as midnight.
    EXPECT_EQ(FormatIso(ParseIso("2024-02-29 23:59:58.120")), "2024-02-29 23:59:58.120");
    EXPECT_EQ(FormatIso(ParseIso("2024-02-29")), "2024-02-29 00:00:00");
    EXPECT_THROW(ParseIso("29/02/2024"), Error);
    // Inside the braces a semicolon is plain text, but a closing brace has to be doubled or it
    // would end the value early.
    EXPECT_EQ(OdbcBraced("p;w}d"), "{p;w}}d}");
}

// Holds on a machine where no Oracle client library can be loaded. The failed Open must also leave
// an object that can still be asked and that refuses a query with an Error.
TEST(OracleBackend, ConnectNamesTheMissingClient) {
    auto c = CreateConnection(Backend::Oracle);
    try {
        c->Open({});
        FAIL() << "connected without a client";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("Oracle client library (OCI) not found"), std::string::npos);
        EXPECT_EQ(e.Code(), 22);
    }
    EXPECT_FALSE(c->Connected());
    EXPECT_THROW(c->Query("select 1 from dual"), Error);
}

// ---- The same behaviour on every live backend

struct Server {
    std::string name;
    Backend backend;
    // Column types that the servers name differently; the tests paste them into their create table
    // statements.
    std::string blobType, dateType;
    // The password is passed in, not read from the test settings, so that a test can try a wrong
    // one.
    std::function<ConnectSettings(const std::string& db, const std::string& password)> settings;
};

// GoogleTest finds this by argument type and prints the name in failure messages; without it the
// parameter would be shown as raw bytes.
void PrintTo(const Server& s, std::ostream* os) { *os << s.name; }

ConnectSettings PgSettings(const std::string& db, const std::string& password) {
    const auto& s = test::Servers();
    return {s.pgHost, s.pgPort, s.pgUser, password, db, "", 10};
}

ConnectSettings MySettings(const std::string& db, const std::string& password) {
    const auto& s = test::Servers();
    return {s.myHost, s.myPort, s.myUser, password, db, "", 10};
}

ConnectSettings OdbcSettings(const std::string& db, const std::string& password) {
    ConnectSettings c;
    // The server, database and login all travel in the connection string here. It ends in a
    // semicolon so that a test can append a further keyword.
    c.connectionString = test::PgOdbcConnectionString(db, password) +
                         // errors leave the transaction to the caller, as the other servers do
                         "Protocol=7.4-0;";
    c.connectTimeoutSeconds = 10;
    return c;
}

// Runs each test once per server on a database made for it. Exactly one of `pg` and `my` is set,
// and a null `my` is how the code tells that the server is PostgreSQL, also when it is reached
// through ODBC.
class LiveBackend : public ::testing::TestWithParam<Server> {
protected:
    void SetUp() override {
        const Server& s = GetParam();
        if (s.backend == Backend::MySQL) my = std::make_unique<test::MyTestDatabase>();
        else pg = std::make_unique<test::PgTestDatabase>();
        conn = CreateConnection(s.backend);
        conn->Open(s.settings(DbName(), Password()));
    }

    std::string DbName() const { return my ? my->name() : pg->name(); }
    std::string Password() const {
        return GetParam().backend == Backend::MySQL ? test::Servers().myPassword : test::Servers().pgPassword;
    }
    // Raises if the query gives no row, and spells a null as <null> so that it cannot pass for an
    // empty text.
    std::string Scalar(const std::string& sql) {
        auto r = conn->Query(sql);
        return r->rows.at(0).at(0).value_or("<null>");
    }

    // Members are destroyed in reverse order, so `conn` closes its session before the database
    // object goes. PostgreSQL refuses a plain drop of a database that still has a session on it.
    std::unique_ptr<test::PgTestDatabase> pg;
    std::unique_ptr<test::MyTestDatabase> my;
    std::unique_ptr<Connection> conn;
};

TEST_P(LiveBackend, BoundValuesComeBackExactly) {
    conn->Execute("create table t (id int, s varchar(80), n decimal(10,2), d " + GetParam().dateType + ", b " +
                  GetParam().blobType + ")");
    const std::string tricky = "it's a \\ back'slash\nand \"quotes\" ; -- not a comment ü";
    // The length is given because the bytes begin with a zero, where a plain C string would end.
    // The six are 0, 1, 255, a quote, a backslash and an x.
    const std::string bytes("\0\x01\xff'\\x", 6);
    Params p;
    p.Set("id", Value::Number("1"));
    p.Set("s", Value::Text(tricky));
    p.Set("n", Value::Number("12.5"));
    p.Set("d", Value::Date({2024, 2, 29, 13, 14, 15, 0}));
    p.Set("b", Value::Blob(bytes));
    EXPECT_EQ(conn->Execute("insert into t (id, s, n, d, b) values (:id, :s, :n, :d, :b)", p), 1);
    // One null under a single name fills four columns of different types, so a null must bind
    // without a type of its own.
    Params nulls;
    nulls.Set("id", Value::Number("2"));
    nulls.Set("v", Value());
    conn->Execute("insert into t (id, s, n, d, b) values (:id, :v, :v, :v, :v)", nulls);

    // :ID finds the value set as id, and the values the text does not use are ignored. Row 2 has a
    // null s and another id, so one row is left.
    auto r = conn->Query("select id, s, n, d, b from t where s = :s or id = :ID order by id", p);
    ASSERT_EQ(r->RowCount(), 1);
    EXPECT_EQ(*r->rows[0][1], tricky);
    // Number and date are compared by value, since servers may write the same one differently,
    // such as 12.5 and 12.50.
    EXPECT_EQ(std::stod(*r->rows[0][2]), 12.5);
    EXPECT_EQ(FormatIso(ParseIso(*r->rows[0][3])), "2024-02-29 13:14:15");
    EXPECT_EQ(*r->rows[0][4], bytes);
    EXPECT_EQ(r->ColumnIndex("S"), 1);
    EXPECT_EQ(r->columns[0].type, ColumnType::Integer);
    EXPECT_EQ(r->columns[1].type, ColumnType::Text);
    // The size is the declared length in characters, not the bytes the column may take.
    EXPECT_EQ(r->columns[1].size, 80);
    EXPECT_EQ(r->columns[2].type, ColumnType::Decimal);
    EXPECT_EQ(r->columns[3].type, ColumnType::DateTime);
    EXPECT_EQ(r->columns[4].type, ColumnType::Binary);

    auto empty = conn->Query("select s, b from t where id = 2");
    EXPECT_FALSE(empty->rows[0][0].has_value());
    EXPECT_FALSE(empty->rows[0][1].has_value());
}

// The one row inserted is the witness: it must still be there after a delete was described. A
// statement that returns no rows gives an empty list, while a faulty one raises.
TEST_P(LiveBackend, DescribeLearnsTheColumnsWithoutRunningTheText) {
    conn->Execute("create table t (id int, s varchar(80), d date)");
    conn->Execute("insert into t values (1, 'a', '2024-01-02')");
    Params p;
    p.Set("s", Value::Text(""));
    const std::vector<DescribedColumn> columns = Describe(*conn, "select id, s as name, d from t where s = :s", p);
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[1].name, "name");
    EXPECT_EQ(columns[0].type, ColumnType::Integer);
    EXPECT_NE(columns[0].server.code, columns[2].server.code);
    EXPECT_TRUE(Describe(*conn, "delete from t", {}).empty());
    EXPECT_THROW(Describe(*conn, "select nothing from missing_table", {}), Error);
    // Two statements in one text must be refused as a whole; for ODBC nothing is claimed, so the
    // text is not tried there.
    if (GetParam().backend != Backend::ODBC) EXPECT_THROW(Describe(*conn, "select 1; delete from t", {}), Error);
    EXPECT_EQ(Scalar("select count(*) from t"), "1");
}

TEST_P(LiveBackend, FailuresRaiseTheServerMessageAndLeaveTheConnectionUsable) {
    EXPECT_THROW(conn->Query("selec 1"), Error);
    // The text names a parameter but no values are passed, which must raise and not bind a null.
    EXPECT_THROW(conn->Query("select :missing"), Error);
    EXPECT_EQ(Scalar("select 1"), "1");
}

TEST_P(LiveBackend, RollbackToSavepointKeepsTheTransactionUsable) {
    conn->Execute("create table t (id int primary key)");
    conn->StartTransaction();
    EXPECT_TRUE(conn->InTransaction());
    conn->Execute("insert into t values (1)");
    conn->Savepoint("a");
    // On PostgreSQL this failure blocks every further statement until the rollback to the
    // savepoint. Row 1 came before the savepoint and survives, so rows 1 and 2 are committed.
    EXPECT_THROW(conn->Execute("insert into t values (1)"), Error);
    conn->RollbackToSavepoint("a");
    conn->Execute("insert into t values (2)");
    conn->Commit();
    EXPECT_FALSE(conn->InTransaction());
    EXPECT_EQ(Scalar("select count(*) from t"), "2");

    conn->StartTransaction();
    conn->Execute("insert into t values (3)");
    conn->Rollback();
    EXPECT_EQ(Scalar("select count(*) from t"), "2");
    EXPECT_THROW(conn->Savepoint("a; drop table t"), Error);
}

// A savepoint lives only as long as its work, kept or taken back; the caller hears the
// work's own failure; work that ends the transaction leaves nothing to release.
TEST_P(LiveBackend, WorkBehindASavepointIsKeptOrTakenBackAndTheSavepointEndsWithIt) {
    conn->Execute("create table t (id int primary key)");
    conn->StartTransaction();
    // Gives back a closure that runs later, so the ids are captured by value; `keep` is what the
    // work answers, and false asks for its rows to be taken back.
    const auto insert = [this](std::vector<int> ids, bool keep) {
        return [this, ids, keep] {
            for (int id : ids) conn->Execute("insert into t values (" + std::to_string(id) + ")");
            return keep;
        };
    };
    EXPECT_TRUE(RunBehindSavepoint(*conn, "u", insert({1}, true)));
    EXPECT_FALSE(RunBehindSavepoint(*conn, "u", insert({2}, false)));
    try {
        // Row 3 goes in before the duplicate 1 fails, so the count of 1 below shows that the whole
        // work was undone, not just its last statement.
        RunBehindSavepoint(*conn, "u", insert({3, 1}, true));
        ADD_FAILURE() << "a duplicate key was stored";
    } catch (const Error& e) {
        // SQLSTATE class 23 is an integrity violation; the caller gets this error and not one from
        // the clean-up.
        EXPECT_NE(e.SqlState().rfind("23", 0), std::string::npos) << e.what();
    }
    EXPECT_EQ(Scalar("select count(*) from t"), "1");
    EXPECT_THROW(conn->RollbackToSavepoint("u"), Error);  // none is left to go back to
    conn->Rollback();

    conn->StartTransaction();
    // The commit inside the work also ends the savepoint, so releasing it afterwards would fail.
    // The rollback above removed row 1, so the one row counted is 4.
    EXPECT_TRUE(RunBehindSavepoint(*conn, "u", [this] {
        conn->Execute("insert into t values (4)");
        conn->Commit();
        return true;
    }));
    EXPECT_FALSE(conn->InTransaction());
    EXPECT_EQ(Scalar("select count(*) from t"), "1");
}

// ---- A transaction the server ends under a unit

class LostTransaction : public LiveBackend {
protected:
    void SetUp() override {
        // The base must run first, as it opens the connection used here. The table is made outside
        // any transaction and so outlives the ones that are lost.
        LiveBackend::SetUp();
        conn->Execute("create table t (id int primary key)");
    }
    // Ends the open transaction of `conn` under its next statement, as each server does:
    // MariaDB rolls a deadlock's victim back whole; on PostgreSQL the session dies with it.
    void LoseTransaction() {
        if (!my) {
            conn->Query("select pg_terminate_backend(pg_backend_pid())");
            return;
        }
        // Needs row 1 already inserted in the open transaction, as both tests do: this session
        // holds 1 and asks for 9, the other holds 9 and asks for 1.
        const test::MyDeadlock deadlock(*my, "insert into t values (9)", "insert into t values (1)");
        conn->Execute("insert into t values (9)");
    }
    // A dead session is opened again, as the program's reconnection would.
    void Reopen() {
        // After a deadlock the MariaDB session is still connected, so this acts only where the
        // session died.
        if (!conn->Connected()) conn->Open(GetParam().settings(DbName(), Password()));
    }
};

// The unit raises the loss, whether its own work heard it or went on; nothing runs as a
// unit after it, the caller's Commit raises it, and the next transaction is a new one.
TEST_P(LostTransaction, AUnitRaisesItAndTheCallersCommitToo) {
    for (const bool workGoesOn : {false, true}) {
        SCOPED_TRACE(workGoesOn ? "the work went on" : "the work failed");
        conn->StartTransaction();
        conn->Execute("insert into t values (1)");  // the caller's own row
        try {
            RunAsOneUnit(*conn, "u", [&] {
                conn->Execute("insert into t values (2)");
                try {
                    LoseTransaction();
                } catch (const Error&) {
                    // Swallowing the error lets the work end normally; the unit must then find the
                    // loss by itself.
                    if (!workGoesOn) throw;
                }
            });
            ADD_FAILURE() << "the unit hid the loss";
        } catch (const Error& e) {
            // 40000 is the SQLSTATE for a transaction rollback. It tells the caller that its own
            // rows are gone as well, not only those of the unit.
            EXPECT_EQ(e.SqlState(), "40000") << e.what();
            EXPECT_EQ(std::string(e.what()).rfind("The caller's transaction was rolled back: ", 0), 0u) << e.what();
        }
        // On MariaDB the session is alive but no transaction is open, so row 3 would be stored for
        // good if this unit ran.
        EXPECT_THROW(RunAsOneUnit(*conn, "u", [this] { conn->Execute("insert into t values (3)"); }), Error);
        EXPECT_THROW(conn->Commit(), Error);
        // Raising the loss from Commit also clears it, which is what lets the next round start a
        // transaction.
        EXPECT_EQ(conn->LostTransaction(), "");
        Reopen();
        // The empty table also matters to the second round, which inserts row 1 again.
        EXPECT_EQ(Scalar("select count(*) from t"), "0");
    }
    conn->StartTransaction();
    conn->Execute("insert into t values (4)");
    conn->Commit();
    EXPECT_EQ(Scalar("select count(*) from t"), "1");
}

// Without a caller's transaction the unit's own is all that is lost: its failure is an
// ordinary one, and nothing is left to remember.
TEST_P(LostTransaction, AUnitOfItsOwnFailsWithTheServersError) {
    try {
        RunAsOneUnit(*conn, "u", [this] {
            conn->Execute("insert into t values (1)");
            LoseTransaction();
        });
        ADD_FAILURE() << "the loss was not raised";
    } catch (const Error& e) {
        // Any other state will do, as the servers differ: a deadlock and a killed session each
        // have their own.
        EXPECT_NE(e.SqlState(), "40000") << e.what();
    }
    EXPECT_EQ(conn->LostTransaction(), "");
    Reopen();
    RunAsOneUnit(*conn, "u", [this] { conn->Execute("insert into t values (2)"); });
    EXPECT_EQ(Scalar("select count(*) from t"), "1");
}

TEST_P(LiveBackend, ServerTimeIsTheServersClock) {
    // Only the year is compared, which leaves room for a server in another time zone.
    const DateTime t = conn->ServerTime();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    EXPECT_EQ(t.year, local.tm_year + 1900);
}

TEST_P(LiveBackend, WrongPasswordAndServerDownRaise) {
    auto other = CreateConnection(GetParam().backend);
    EXPECT_THROW(other->Open(GetParam().settings(DbName(), "wrong")), Error);
    EXPECT_FALSE(other->Connected());
    ConnectSettings down = GetParam().settings(DbName(), Password());
    down.port = "1";
    // A backend set up by connection string needs the dead port there too, as the field alone does
    // not change the string.
    if (!down.connectionString.empty()) down.connectionString += "Port=1;";
    EXPECT_THROW(other->Open(down), Error);
}

// The names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores. The order counts as well, since LostTransaction picks its servers by index.
const Server kServers[] = {
    {"PostgreSQL", Backend::PostgreSQL, "bytea", "timestamp", PgSettings},
    {"MariaDB", Backend::MySQL, "longblob", "datetime", MySettings},
    {"OdbcPostgreSQL", Backend::ODBC, "bytea", "timestamp", OdbcSettings},
};

INSTANTIATE_TEST_SUITE_P(Servers, LiveBackend, ::testing::ValuesIn(kServers),
                         [](const auto& info) { return info.param.name; });

// The ODBC entry is left out, so LoseTransaction only has to tell PostgreSQL from MariaDB.
INSTANTIATE_TEST_SUITE_P(Servers, LostTransaction, ::testing::Values(kServers[0], kServers[1]),
                         [](const auto& info) { return info.param.name; });

// ---- A PostgreSQL session reads a backslash in a literal as itself, whatever the
// database is set to: the quoting of every text written into SQL relies on it.

TEST(PostgreSqlSession, ALiteralsBackslashIsPlainOnADatabaseSetOtherwise) {
    test::PgTestDatabase db;
    // A database setting reaches only sessions opened after it, so it has to come before the Open
    // below. Under it a plain literal would lose its backslash and read CORPann.
    db.Exec("alter database " + db.name() + " set standard_conforming_strings = off");
    auto c = CreateConnection(Backend::PostgreSQL);
    c->Open(PgSettings(db.name(), test::Servers().pgPassword));
    const auto row = c->Query(R"(select 'CORP\ann', 'it''s')")->rows[0];
    EXPECT_EQ(row[0], R"(CORP\ann)");
    EXPECT_EQ(row[1], "it's");
}

// ---- A statement that fails outside any savepoint aborts PostgreSQL's whole transaction; the
// server answers the COMMIT after it with a rollback and no error, which the caller must hear.

TEST(PostgreSqlSession, ACommitOfATransactionAFailedStatementAbortedRaises) {
    test::PgTestDatabase db;
    auto c = CreateConnection(Backend::PostgreSQL);
    c->Open(PgSettings(db.name(), test::Servers().pgPassword));
    c->Execute("create table t (id int primary key)");
    c->StartTransaction();
    c->Execute("insert into t values (1)");
    EXPECT_THROW(c->Execute("insert into t values (1)"), Error);
    try {
        c->Commit();
        ADD_FAILURE() << "the commit of an aborted transaction ended silently";
    } catch (const Error& e) {
        EXPECT_EQ(e.SqlState(), "40000") << e.what();
    }
    // The commit raises, yet the transaction is over, so the caller can start another without a
    // rollback first. Row 2 alone in the table shows that row 1 was not kept.
    EXPECT_FALSE(c->InTransaction());
    c->StartTransaction();
    c->Execute("insert into t values (2)");
    c->Commit();
    EXPECT_EQ(c->Query("select string_agg(id::text, ',') from t")->rows.at(0).at(0), "2");
}

// ---- Procedures: inputs by position, outputs after them

TEST(Procedures, PostgreSqlProcedureAndFunctionAnswerTheirOutputs) {
    test::PgTestDatabase db;
    // The last argument of CallProcedure is the number of outputs, which come back as text in
    // declared order: 5 and 7 give 12 and 35. The inputs are sent as text and must still fit the
    // int parameters.
    db.Exec("create procedure kv_calc(a int, b int, inout s int, inout p int) language plpgsql as "
            "$$ begin s := a + b; p := a * b; end $$");
    db.Exec("create function kv_fcalc(a int, b int, out s int, out p int) language sql as "
            "$$ select a + b, a * b $$");
    auto c = CreateConnection(Backend::PostgreSQL);
    c->Open(PgSettings(db.name(), test::Servers().pgPassword));
    EXPECT_EQ(c->CallProcedure("kv_calc", {Value::Text("5"), Value::Text("7")}, 2),
              (std::vector<std::string>{"12", "35"}));
    // A function with out parameters is called in the same way, and the upper-case name finds the
    // one created in lower case.
    EXPECT_EQ(c->CallProcedure("KV_FCALC", {Value::Text("5"), Value::Text("7")}, 2),
              (std::vector<std::string>{"12", "35"}));
    // The name cannot be bound as a value, so anything beyond a plain name has to raise.
    EXPECT_THROW(c->CallProcedure("kv_calc(1,2); drop table x; --", {}, 0), Error);
}

TEST(Procedures, MariaDbProcedureAnswersItsOutputs) {
    test::MyTestDatabase db;
    db.Exec("create procedure kv_calc(in a int, in b int, out s int, out p int) "
            "begin set s = a + b; set p = a * b; select 1; end");
    auto c = CreateConnection(Backend::MySQL);
    c->Open(MySettings(db.name(), test::Servers().myPassword));
    EXPECT_EQ(c->CallProcedure("kv_calc", {Value::Number("5"), Value::Text("7")}, 2),
              (std::vector<std::string>{"12", "35"}));
    EXPECT_EQ(c->Query("select 2")->rows[0][0], "2");  // the CALL's own results were all read
}

TEST(Procedures, OdbcCallsWithInputsAndOutputs) {
    test::PgTestDatabase db;
    db.Exec("create table log (v text)");
    db.Exec("create function kv_log(v text) returns void language sql as $$ insert into log values (v) $$");
    auto c = CreateConnection(Backend::ODBC);
    c->Open(OdbcSettings(db.name(), test::Servers().pgPassword));
    c->CallProcedure("kv_log", {Value::Text("a'b")}, 0);
    // Read through the test database's own session, so the call's row must have been committed,
    // with its quote intact.
    EXPECT_EQ(db.Scalar("select v from log"), "a'b");
    db.Exec("create function kv_fcalc(a int, b int, out s int, out p int) language sql as $$ select a + b, a * b $$");
    EXPECT_EQ(c->CallProcedure("kv_fcalc", {Value::Text("5"), Value::Text("7")}, 2),
              (std::vector<std::string>{"12", "35"}));
}

// ---- COPY FROM STDIN streams the data

TEST(Copy, StreamsChunksWithoutHoldingTheWholeData) {
    test::PgTestDatabase db;
    db.Exec("create table s (a int, b text)");
    auto c = CreateConnection(Backend::PostgreSQL);
    c->Open(PgSettings(db.name(), test::Servers().pgPassword));
    const int rows = 200000;
    int next = 0;
    std::size_t largestChunk = 0;
    // Fills the buffer with at most `cap` bytes and returns how many it wrote; zero ends the data.
    // `next` lives outside, so each call goes on where the last one stopped.
    const long long copied = c->CopyFromStdin("COPY s (a, b) FROM STDIN", [&](char* buf, std::size_t cap) {
        std::size_t n = 0;
        while (next < rows) {
            const std::string line = std::to_string(next) + "\tvalue " + std::to_string(next) + "\n";
            // A line that does not fit is left whole for the next call, as `next` has not moved
            // yet.
            if (n + line.size() > cap) break;
            line.copy(buf + n, line.size());
            n += line.size();
            ++next;
        }
        largestChunk = std::max(largestChunk, n);
        return n;
    });
    EXPECT_EQ(copied, rows);
    EXPECT_EQ(db.Scalar("select count(*) from s"), std::to_string(rows));
    // The rows make 3,777,780 bytes, so with at most 262,144 in a piece the callback has to
    // deliver at least 15 pieces.
    EXPECT_LE(largestChunk, 256u * 1024u);

    // An exception from the callback must reach the caller as it is and abandon the copy; the same
    // count afterwards, asked on the same connection, shows that no row was added and the session
    // still works.
    EXPECT_THROW(c->CopyFromStdin("COPY s FROM STDIN",
                                  [](char*, std::size_t) -> std::size_t { throw Exception("file vanished"); }),
                 Exception);
    EXPECT_EQ(c->Query("select count(*) from s")->rows[0][0], std::to_string(rows));
    EXPECT_THROW(c->CopyFromStdin("select 1", [](char*, std::size_t) { return std::size_t{0}; }), Error);

    auto my = CreateConnection(Backend::MySQL);
    // The connection was never opened and there is no callback, so the refusal needs no server.
    EXPECT_THROW(my->CopyFromStdin("COPY s FROM STDIN", nullptr), Error);
}

}  // namespace
}  // namespace kv::db
