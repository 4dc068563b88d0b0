#include <gtest/gtest.h>

#include <chrono>

#include "platform/rtl/Exception.h"
#include "platform/ui/Dialogs.h"
#include "session/uDBManager.h"
#include "support/ProjectSql.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "support/TestSettings.h"

namespace kv {
namespace {

// A session connected to a fresh PostgreSQL database, with its trace and error log
// captured and the ui layer's messages collected.
class Session : public ::testing::Test {
protected:
    void SetUp() override {
        test::InstallProjectSql(db);
        db.Exec("drop table kvconstraints");  // the tests that need it make their own
        dir.write("postgres.pwd", TGeneralFunctions().EncryptPwd(test::Servers().pgPassword));
        dir.write("kvapps.xml", "<connections><proj><dbuser>postgres\\" + db.name() +
                                    "</dbuser><db>postgresql</db><dbcon>" + test::Servers().pgHost + ":" +
                                    test::Servers().pgPort + "</dbcon><driver>dbx</driver></proj></connections>");
        dbm = std::make_unique<TDBManager>();
        dbm->gf->DoDebug().Kvp_logfname = dir.file("errors.log");
        dbm->gf->DoDebug().Msg = [this](const std::string& line) { trace += line + "\n"; };
        previousSink = ui::SetMessageSink([this](const std::string& text) { shown.push_back(text); });
        previousPolicy = ui::SetRetryPolicy({2, std::chrono::milliseconds(10)});
        ui::ClearTerminateRequest();
    }
    void TearDown() override {
        ui::SetMessageSink(previousSink);
        ui::SetRetryPolicy(previousPolicy);
        ui::ClearTerminateRequest();
    }

    void Connect() { ASSERT_NO_THROW(dbm->ConnectToDatabase("proj")); }

    std::string Value(const std::string& sql) {
        TXDS x("x", dbm->Connection, dbm->gf);
        x.SetSqlText(sql);
        x.open();
        return x.fieldbyname("v")->value;
    }

    std::string ErrorLog() const { return dir.exists("errors.log") ? dir.read("errors.log") : ""; }

    test::TempDir dir;
    test::ScopedCurrentDir cwd{dir.path()};
    test::PgTestDatabase db;
    std::string trace;
    std::vector<std::string> shown;
    std::unique_ptr<TDBManager> dbm;  // after what its logger writes into
    ui::MessageSink previousSink;
    ui::RetryPolicy previousPolicy;
};

// ---- Reconnect after the server ended the session's backend

class Reconnect : public Session {
protected:
    // Ends the session's backend from a second connection; returns the ended backend's id.
    std::string KillBackend() {
        const std::string pid = Value("select pg_backend_pid() as v");
        db.Exec("select pg_terminate_backend(" + pid + ")");
        return pid;
    }
    std::string FailureOf(const std::string& sql) {
        try {
            Value(sql);
        } catch (const Exception& e) {
            return e.Message();
        }
        return "<no error>";
    }
};

TEST_F(Reconnect, AnInteractiveSessionReconnectsAndGoesOn) {
    Connect();
    const std::string ended = KillBackend();
    EXPECT_EQ(Value("select 41 + 1 as v"), "42");
    EXPECT_NE(Value("select pg_backend_pid() as v"), ended);
    EXPECT_TRUE(shown.empty());  // the first attempt asks nobody
    EXPECT_FALSE(ui::TerminateRequested());
}

TEST_F(Reconnect, TheRunnersMainSessionTakesTheReconnectPath) {
    dbm->gf->IsService = true;
    dbm->gf->IsUtil = true;
    Connect();
    KillBackend();
    EXPECT_EQ(Value("select 7 as v"), "7");
}

TEST_F(Reconnect, AnImportWorkerNeverReconnects) {
    dbm->gf->IsService = true;
    dbm->gf->IsUtil = false;
    Connect();
    KillBackend();
    const std::string failure = FailureOf("select 1 as v");
    EXPECT_NE(failure, "<no error>");
    EXPECT_FALSE(dbm->Connection->dbx->Connected());  // left as it was for the caller to report
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(ErrorLog().find("ReConnectToDatabase"), std::string::npos);
}

TEST_F(Reconnect, AServerThatStaysDownEndsInTheOriginalErrorWithinBoundedTime) {
    Connect();
    // The next connects go to a port where nothing listens: the server stays down.
    dbm->Connection->DbName = "127.0.0.1:1";
    const std::string pid = Value("select pg_backend_pid() as v");
    db.Exec("select pg_terminate_backend(" + pid + ")");
    const auto start = std::chrono::steady_clock::now();
    const std::string failure = FailureOf("select 1 as v");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_NE(failure.find("terminat"), std::string::npos) << failure;  // the statement's own error

    const std::vector<std::string> expected = {"DataBase Connection lost due to Network problem.",
                                               "DataBase Connection lost due to Network problem.",
                                               "DataBase Connection lost due to Network problem.",
                                               "Please contact Network Administrator."};
    EXPECT_EQ(shown, expected);  // two retries, then abort
    EXPECT_TRUE(ui::TerminateRequested());
    std::size_t attempts = 0;
    for (std::size_t at = 0; (at = ErrorLog().find("\\uDBManager\\ReConnectToDatabase - ", at)) != std::string::npos;
         ++at)
        ++attempts;
    EXPECT_EQ(attempts, 3u);
}

// A statement of a transaction whose connection went is not run again on the new
// connection, where it would stand outside the transaction (a locked read without its
// lock, a claim without its transaction): it raises, and the caller rolls back.
TEST_F(Reconnect, AStatementInsideALostTransactionRaisesAfterTheReconnect) {
    struct Case {
        const char* session;
        bool service, util, buffered;
    };
    const Case cases[] = {{"interactive", false, false, false},
                          {"interactive, buffered", false, false, true},
                          {"runner's main session", true, true, false}};
    for (const Case& c : cases) {
        dbm = std::make_unique<TDBManager>();
        dbm->gf->DoDebug().Msg = [this](const std::string& line) { trace += line + "\n"; };
        dbm->gf->IsService = c.service;
        dbm->gf->IsUtil = c.util;
        Connect();
        Value("select 1 as v");
        db.Exec("create table if not exists claims (n integer)");
        db.Exec("delete from claims");
        dbm->StartTransaction("proj");
        TXDS ds("claims", dbm->Connection, dbm->gf);
        ds.SetSqlText("insert into claims values (1)");
        ds.execsql();
        KillBackend();
        std::string failure = "<no error>";
        try {
            if (c.buffered) {
                ds.Setbuffered(true);
                ds.CDS->SetSql("select count(*) as v from claims");
                ds.open();
            } else {
                ds.SetSqlText("insert into claims values (2)");
                ds.execsql();
            }
        } catch (const Exception& e) {
            failure = e.Message();
        }
        dbm->RollBack("proj");
        EXPECT_NE(failure, "<no error>") << c.session;
        EXPECT_EQ(db.Scalar("select count(*) from claims"), "0") << c.session;  // neither row stands
        EXPECT_EQ(Value("select 7 as v"), "7") << c.session;                   // reconnected for the next work
    }
}

TEST_F(Reconnect, AnOrdinaryErrorThatMentionsAConnectionIsRaisedWithoutReconnecting) {
    Connect();
    const std::string pid = Value("select pg_backend_pid() as v");
    const std::string failure = FailureOf("select * from connectinfo_missing");
    EXPECT_NE(failure.find("connectinfo_missing"), std::string::npos) << failure;
    EXPECT_EQ(Value("select pg_backend_pid() as v"), pid);
    EXPECT_TRUE(shown.empty());
}

// ---- Error messages

TEST_F(Session, ConstraintMessagesComeFromKvconstraintsByTheNameInTheErrorText) {
    Connect();
    db.Exec("create table kvconstraints (constraint_name varchar(30) unique, msg varchar(200))");
    db.Exec("insert into kvconstraints values ('UK_CUST_CODE', 'Customer code must be unique'),"
            "('pk_items', 'Item exists'), ('ix_code', 'Code taken'), ('it''s', 'quoted')");
    dbm->gf->KvConstraintExist = true;
    struct Case {
        std::string kind, error, want;
    } cases[] = {
        {"oracle", "ORA-00001: unique constraint (APP.UK_CUST_CODE) violated", "Customer code must be unique"},
        {"oracle", "ORA-00001: unique constraint (APP.UK_OTHER) violated",
         "ORA-00001: unique constraint (APP.UK_OTHER) violated"},
        {"ms sql", "Violation of PRIMARY KEY constraint 'PK_items'. Cannot insert duplicate key.", "Item exists"},
        {"mysql", "Duplicate entry '1' for key 'ix_code' CONSTRAINT `pk_items` FAILED", "Item exists"},
        {"ms sql", "Cannot insert duplicate key row with unique index 'ix_code'", "Code taken"},
        // A name with a quote is looked up as it stands, never run as SQL.
        {"ms sql", "Violation of UNIQUE KEY constraint 'it's'. Cannot insert.", "quoted"},
        {"ms sql", "Violation of UNIQUE KEY constraint 'x'' or ''1''=''1'. Cannot insert.",
         "Violation of UNIQUE KEY constraint 'x'' or ''1''=''1'. Cannot insert."},
    };
    for (const Case& c : cases) {
        dbm->Connection->DbType = c.kind;
        EXPECT_EQ(dbm->GetVelmarMsg(c.error), c.want) << c.kind << ": " << c.error;
    }
    dbm->Connection->DbType = "postgre";
    EXPECT_EQ(db.Scalar("select count(*) from kvconstraints"), "4");
}

TEST_F(Session, OwnOracleErrorsAndSwitchedOffConstraintsNeedNoQuery) {
    Connect();  // no kvconstraints table: any query would fail
    dbm->Connection->DbType = "oracle";
    dbm->gf->OraErrFrom = 20000;
    dbm->gf->OraErrTo = 20999;
    const std::string own = "ORA-20005: Quantity exceeds stock\nORA-06512: at line 5";
    EXPECT_EQ(dbm->GetVelmarMsg(own), " Quantity exceeds stock\n");

    dbm->gf->OraErrTo = 0;
    EXPECT_EQ(dbm->GetVelmarMsg(own), own);  // constraints off: no rule, no trace line
    dbm->gf->KvConstraintExist = true;
    trace.clear();
    EXPECT_EQ(dbm->GetVelmarMsg(own), own);  // neither "constraint" nor "index" in the text
    EXPECT_NE(trace.find("Constraint Name  = \n"), std::string::npos);

    dbm->Connection->DbType = "postgre";
    trace.clear();
    EXPECT_EQ(dbm->GetVelmarMsg("duplicate key value violates unique constraint \"pk\""),
              "duplicate key value violates unique constraint \"pk\"");
    EXPECT_NE(trace.find("Constraint Name  = \n"), std::string::npos);
}

TEST_F(Session, ErrorLogRowsAreBoundAndCutToTheirColumns) {
    Connect();
    db.Exec("create table kverrorlog (username varchar(15), eventdate timestamp, sname varchar(15), "
            "actname varchar(15), errormsg varchar(250), primary key (username, eventdate))");
    dbm->gf->username = "a_user_name_of_20_ch";
    dbm->gf->execActName = "an_action_name_longer_than_15";
    dbm->update_errorlog("sales_order_type_x", "Can't save: 'quoted' text " + std::string(300, 'x'));
    const auto rows = db.Rows("select username, sname, actname, errormsg, eventdate is not null from kverrorlog");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "a_user_name_of");
    EXPECT_EQ(rows[0][1], "sales_order_typ");
    EXPECT_EQ(rows[0][2], "an_action_name_");
    EXPECT_EQ(rows[0][3], ("Can't save: 'quoted' text " + std::string(300, 'x')).substr(0, 249));
    EXPECT_EQ(rows[0][4], "t");
}

// A server's message may quote a decrypted text (MariaDB's duplicate-key message in its
// client's escaped form): the row keeps the message but not the text, and a text that
// stands at the cut is masked before the cut, so none of it is left.
TEST_F(Session, ErrorLogRowsShowNoDecryptedText) {
    Connect();
    db.Exec("create table kverrorlog (username varchar(15), eventdate timestamp, sname varchar(15), "
            "actname varchar(15), errormsg varchar(250), primary key (username, eventdate))");
    dbm->gf->DoDebug().AddSecret("Zyx\\Qwv'u\nPsr");
    dbm->gf->username = "u1";
    dbm->update_errorlog("so", "Duplicate entry 'Zyx\\\\Qwv\\'u\\nPsr' for key 'PRIMARY'");
    dbm->gf->username = "u2";
    dbm->update_errorlog("so", std::string(240, '-') + "Zyx\\Qwv'u\nPsr");
    EXPECT_EQ(db.Rows("select errormsg from kverrorlog order by username"),
              (std::vector<std::vector<std::string>>{{"Duplicate entry '*****' for key 'PRIMARY'"},
                                                     {std::string(240, '-') + "*****"}}));
}

TEST_F(Session, ErrorLogFailuresAreLoggedAndNeverRaised) {
    Connect();
    EXPECT_NO_THROW(dbm->update_errorlog("so", "boom"));  // the table is missing
    EXPECT_NE(ErrorLog().find("\\uDBManager\\update_errorlog - "), std::string::npos);

    TDBManager unconnected;
    EXPECT_NO_THROW(unconnected.update_errorlog("so", "boom"));
}

}  // namespace
}  // namespace kv
