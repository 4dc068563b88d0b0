/*
 * Runs TXDS edits against real PostgreSQL and MariaDB databases and reads the rows back through a
 * separate path, so that what is compared is the stored value and not the SQL text. Session holds
 * what the two servers have in common, and BothServers gives a test one of each, with an empty
 * table t. A test submits columns and then writes them with Post, AddOrEdit or insert, or runs the
 * generated text through SetSqlText and execsql.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/db/Connection.h"
#include "platform/rtl/Exception.h"
#include "session/uXDS.h"
#include "SessionRecord.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

namespace kv {
namespace {

// Texts that end a literal, mean something to an escape rule or break a line.
const char* const kAwkwardText = "o'k \\' \\\\n back\\slash\nline\r\nend\ttab;--";

// One server's session: a connection record as the manager leaves it, and a way to read rows back.
struct Session {
    // Virtual because BothServers hands out sessions as pointers to this base, and the derived
    // part owns the test database.
    virtual ~Session() = default;
    virtual std::vector<std::vector<std::string>> Rows(const std::string& sql) const = 0;
    virtual std::string Label() const = 0;
    // Stays before gf, whose log file lies in this folder, so the folder is removed only after gf
    // is gone.
    test::TempDir dir;
    TGeneralFunctions gf;
    TConnection record;

    // The date template differs per server, so each derived constructor passes its own.
    void Init(const std::string& dateString) {
        gf.DbDateString = dateString;
        gf.DoDebug().Kvp_logfname = dir.file("errors.txt");
    }
};

struct PgSession : Session {
    test::PgTestDatabase db;
    // The base members and db exist by the time this body runs, so the record can be opened on the
    // new database's name. The table is created through db, not through the connection under test.
    PgSession() {
        test::OpenPgRecord(record, db.name());
        Init("to_timestamp(':value','dd/mm/yyyy hh24:mi:ss')");
        db.Exec("create table t (id int primary key, name varchar(80), amount numeric(10,2), born timestamp)");
    }
    std::vector<std::vector<std::string>> Rows(const std::string& sql) const override { return db.Rows(sql); }
    std::string Label() const override { return "PostgreSQL"; }
};

struct MySession : Session {
    test::MyTestDatabase db;
    MySession() {
        test::OpenMyRecord(record, db.name());
        // The template is in MariaDB's own terms, with the date text again in place of :value; the
        // tests submit the same day/month/year texts to both servers.
        Init("date_format(':value', '%Y-%m-%d %T')");
        db.Exec("create table t (id int primary key, name varchar(80), amount decimal(10,2), born datetime)");
    }
    std::vector<std::vector<std::string>> Rows(const std::string& sql) const override { return db.Rows(sql); }
    std::string Label() const override { return "MariaDB"; }
};

// Each call makes new databases, so no test sees another's rows and the same ids can be used
// again.
std::vector<std::unique_ptr<Session>> BothServers() {
    std::vector<std::unique_ptr<Session>> sessions;
    sessions.push_back(std::make_unique<PgSession>());
    sessions.push_back(std::make_unique<MySession>());
    return sessions;
}

// Takes the fourth column, so the query must select id, name, amount and born in that order. The
// first 19 characters are the date and time to the second, as in "2024-03-05 14:07:09".
std::string Born(const std::vector<std::string>& row) { return row[3].substr(0, 19); }

TEST(TXDSEditing, BuildersWriteExactlyWhatWasSubmittedOnBothServers) {
    for (const auto& session : BothServers()) {
        SCOPED_TRACE(session->Label());
        TXDS x("xds1", &session->record, &session->gf);
        x.Append("t");
        x.Submit("ID", "1", "n");
        x.Submit("name", kAwkwardText, "c");
        x.Submit("amount", "12.5", "n");
        x.Submit("born", "05/03/2024 14:07:09", "d");
        x.Post();
        EXPECT_TRUE(x.Inserting()) << "an insert leaves the mode on";
        x.Post();  // nothing submitted: no statement

        // Submitting an empty number and an empty date overwrites the stored ones: amount becomes
        // 0.00, and born becomes null, which reads back as an empty text. The name was not
        // submitted and must stay as it was.
        x.Edit("t", "id=1");
        x.Submit("amount", "", "n");
        x.Submit("born", "", "d");
        x.Post();
        auto rows = session->Rows("select id, name, amount, born from t order by id");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][1], kAwkwardText);
        EXPECT_EQ(rows[0][2], "0.00");
        EXPECT_EQ(rows[0][3], "");

        x.Submit("id", "2", "n");
        x.Submit("name", "", "c");
        x.Submit("born", "06/03/2024", "d");
        // No row has id 2 yet, so this inserts the columns submitted just before. The second call
        // finds the row and updates only the name, which is why the date from the first call is
        // still there below.
        x.AddOrEdit("t", "id=2");
        x.Submit("name", "b'\\", "c");
        x.AddOrEdit("t", "id=2");
        rows = session->Rows("select id, name, amount, born from t where id = 2");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][1], "b'\\");
        // A date submitted without a time is stored as midnight.
        EXPECT_EQ(Born(rows[0]), "2024-03-06 00:00:00");

        EXPECT_TRUE(x.FindRecord("t", "id=2"));
        x.DeleteRecord("t", "id=2");
        EXPECT_FALSE(x.FindRecord("t", "id=2"));
    }
}

TEST(TXDSEditing, GeneratedStatementsRunAndStoreTheValueExactly) {
    for (const auto& session : BothServers()) {
        SCOPED_TRACE(session->Label());
        TXDS x("xds1", &session->record, &session->gf);
        x.Append("t");
        x.Submit("id", "3", "n");
        x.Submit("name", kAwkwardText, "c");
        x.Submit("born", "05/03/2024 14:07:09", "d");
        const std::string sql = x.GenerateInsertQuery("t");
        // The name holds line breaks, yet the statement must not; they have to be written in a
        // form that the server turns back into breaks.
        EXPECT_EQ(sql.find('\n'), std::string::npos) << "one statement, one line: " << sql;
        x.SetSqlText(sql);
        x.execsql();
        x.Edit("t", "id=3");
        x.Submit("name", "x\ny", "c");
        // Here the update text is generated and run like any other SQL. Reading back a real line
        // break afterwards shows that the written form was undone by the server.
        x.SetSqlText(x.GenerateInsertQuery("t"));
        x.execsql();
        const auto rows = session->Rows("select id, name, amount, born from t");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][1], "x\ny");
        EXPECT_EQ(Born(rows[0]), "2024-03-05 14:07:09");
    }
}

TEST(TXDSEditing, BadValuesAreRefusedNamingTheFieldAndNothingIsWritten) {
    for (const auto& session : BothServers()) {
        SCOPED_TRACE(session->Label());
        TXDS x("xds1", &session->record, &session->gf);
        x.Append("t");
        x.Submit("id", "4", "n");
        struct Case {
            const char* field;
            const char* value;
            const char* type;
        } cases[] = {{"amount", "1); delete from t; --", "n"}, {"amount", "12abc", "n"}, {"born", "yesterday", "d"}};
        // Each bad value must throw with the field's name in the message. The statement stays open
        // throughout, with id as its only column.
        for (const Case& c : cases) {
            try {
                x.Submit(c.field, c.value, c.type);
                ADD_FAILURE() << c.value;
            } catch (const EConvertError& e) {
                EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << e.what();
            }
        }
        // The insert still goes through with id alone, so amount and born are null and read back
        // as empty texts.
        x.Post();
        const auto rows = session->Rows("select id, name, amount, born from t");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][2], "") << "the refused values were never recorded";
        EXPECT_EQ(rows[0][3], "");
    }
}

// insert takes the table name and writes the columns submitted so far. With no hook the failure
// reaches the caller; with BeforePost set, the hook runs before each attempt and can supply the
// columns again.
TEST(TXDSEditing, LiteralStatementsRetryOnlyWithABeforePostHook) {
    PgSession session;
    TXDS x("xds1", &session.record, &session.gf);
    int calls = 0;
    x.Submit("id", "1", "n");
    EXPECT_THROW(x.insert("missing"), Exception);
    x.BeforePost = [&calls](TXDS& ds) {
        ++calls;
        ds.Submit("id", "1", "n");
    };
    EXPECT_THROW(x.insert("missing"), Exception);
    // The table never exists, so all attempts fail: the hook has run nine times before the error
    // is passed on.
    EXPECT_EQ(calls, 9);
    calls = 0;
    // Nothing is submitted directly before this call; the hook supplies id. The first attempt
    // succeeds, so the hook runs once and a single row is written.
    x.insert("t");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(session.db.Scalar("select count(*) from t"), "1");
}

}  // namespace
}  // namespace kv
