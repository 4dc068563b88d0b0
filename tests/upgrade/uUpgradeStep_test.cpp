/*
 * Follows an upgrade step from choosing a text for the server's kind, through translating and
 * sending it, to the record and trace it leaves. Most tests use a recorder session, which plays
 * back scripted refusals and lists what was sent; the last ones repeat the key behaviour on
 * PostgreSQL and MariaDB. A test either builds a step and reads its record directly, or passes a
 * body to Execute, which returns the record even when an error ends that body early. Throughout, a
 * refusal recognised as a re-run does not make the step fail, while another refusal does.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/rtl/Exception.h"
#include "structstore/KvProviderSession.h"
#include "support/RecorderSession.h"
#include "upgrade/uUpgradeStep.h"

namespace kv {
namespace {

using test::RecorderSession;
using test::Server;
using test::StoreSession;

// An empty list gives an empty string, which is how the tests below express that nothing was
// chosen or sent.
std::string Join(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& s : list) out += (out.empty() ? "" : "|") + s;
    return out;
}

// ---- The choice by kind

TEST(UpgradeStep, EachShapeGivesEachKindItsBranch) {
    // Each branch is a single letter, so a row of expected letters reads directly as the branch
    // taken.
    const std::vector<std::string> o{"O"}, m{"M"}, y{"Y"}, x{"X"};
    const TStatementChoice shapes[] = {
        TStatementChoice::Every(o),
        TStatementChoice::OracleOrOther(o, x),
        TStatementChoice::MsSqlMySqlOrOther(m, o),
        TStatementChoice::ByKind(m, y, o),
        TStatementChoice::OracleMsSqlMySqlOnly(o, m, y),
    };
    struct Row {
        const char* kind;
        // Entries follow the order of the shapes array, so the two must be changed together. An
        // empty entry means the shape has no statement for that kind: mariadb gets "O" from the
        // fourth shape but nothing from the fifth.
        const char* perShape[5];
    };
    // PostgreSQL takes the Oracle branch of every shape; "mysql" never matches "mariadb".
    const Row rows[] = {
        {"oracle", {"O", "O", "O", "O", "O"}},  {"postgre", {"O", "O", "O", "O", "O"}},
        {"ms sql", {"O", "X", "M", "M", "M"}},  {"mysql", {"O", "X", "M", "Y", "Y"}},
        {"mariadb", {"O", "X", "O", "O", ""}},  {"access", {"O", "X", "O", "O", ""}},
        {"sybase", {"O", "X", "O", "O", ""}},
    };
    for (const Row& r : rows)
        for (int shape = 0; shape < 5; ++shape)
            EXPECT_EQ(Join(ChooseStatements(shapes[shape], r.kind)), r.perShape[shape])
                << r.kind << ", shape " << shape + 1;
}

TEST(UpgradeStep, KindIsTheRemoteKindUnderARemoteLoginElseTheConnectionsDbType) {
    RecorderSession s("MS SQL");
    // This value disagrees with the connection on purpose: the kind must come from the
    // connection's "MS SQL". Kind() gives it in lower case, while StoredDbType() keeps the
    // spelling.
    s.dbm->gf->dbase = "oracle";
    EXPECT_EQ(TUpgradeStep(*s.store, "k").Kind(), "ms sql");
    EXPECT_EQ(TUpgradeStep(*s.store, "k").StoredDbType(), "MS SQL");
    s.dbm->gf->RemoteLogin = true;
    s.dbm->gf->remotedbType = "MariaDB";
    TUpgradeStep step(*s.store, "k");
    EXPECT_EQ(step.Kind(), "mariadb");
    // A remote MariaDB is not "mysql": a shape-5 step sends it nothing and says so.
    EXPECT_TRUE(step.Statements(TStatementChoice::OracleMsSqlMySqlOnly({"O"}, {"M"}, {"Y"})).empty());
    EXPECT_EQ(Join(step.record.notes), "not for this kind");
    EXPECT_EQ(step.EveryKind("alter table t modify (a varchar2(5))"), "alter table t modify (a varchar2(5))");
}

TEST(UpgradeStep, OnlyFiveStepsKeepNoPostgresForm) {
    RecorderSession pg("postgre"), my("mysql");
    // Keys are matched against a PostgreSQL and a MySQL session in turn, so the refusal is shown
    // to depend on the kind and not on the key alone.
    for (const char* key : {"createsequence", "CreateMySqlSequence", "createtablesforzuvinmssql",
                            "createtablesforzuvinmysql", "AddStructureForPerfIViewChanges"}) {
        TUpgradeStep step(*pg.store, key);
        EXPECT_TRUE(step.NotForThisKind()) << key;
        EXPECT_EQ(Join(step.record.notes), "not for this kind");
        // A step skipped for its kind leaves a note but does not count as failed.
        EXPECT_FALSE(step.record.Failed());
        EXPECT_FALSE(TUpgradeStep(*my.store, key).NotForThisKind()) << key;
    }
    EXPECT_FALSE(TUpgradeStep(*pg.store, "createtablesforzuvinoracle").NotForThisKind());
}

// ---- Running, tracing and recording, through the recorder

TEST(UpgradeStep, EachLoggingFormTracesItsLinesAndEveryOutcomeIsRecorded) {
    struct Form {
        TLogForm form;
        const char* trace;
    };
    // The same two statements, one refused and one accepted, are traced four ways: Full writes
    // both outcomes, Error the bare message, Failure the whole line of the refused one, and Silent
    // nothing.
    const Form forms[] = {
        {TLogForm::Full, "Firing SQL create table a (x number) <error> name is already used\n"
                         "Firing SQL create table b (x number) <OK>\n"},
        {TLogForm::Error, "name is already used\n"},
        {TLogForm::Failure, "Firing SQL create table a (x number) <error> name is already used\n"},
        {TLogForm::Silent, ""},
    };
    for (const Form& f : forms) {
        RecorderSession s("oracle");
        // Oracle's 955 says the name is taken. For a create table that is a known re-run, so the
        // record below holds a refusal and still reports no failure.
        s.recorder->FailWhen("create table a", "name is already used", "", 955);
        // The step's own lines, apart from what the dataset and the store trace.
        std::string lines;
        s.dbm->gf->DoDebug().Msg = [&lines](const std::string& line) {
            if (line.rfind("Firing SQL ", 0) == 0 || line == "name is already used") lines += line + "\n";
        };
        const TStepRecord record = TUpgradeStep::Execute(*s.store, "createkvscheduler", [&](TUpgradeStep& step) {
            step.RunEach({"create table a (x number)", "create table b (x number)"}, f.form);
        });
        EXPECT_EQ(lines, f.trace);
        // Oracle texts reach Oracle untranslated; the refusal did not stop the second statement.
        EXPECT_EQ(Join(s.recorder->Executed()), "create table a (x number)|create table b (x number)");
        // An assertion that stops the test is needed here, since the lines below index both
        // entries.
        ASSERT_EQ(record.statements.size(), 2u);
        EXPECT_FALSE(record.statements[0].ok);
        EXPECT_EQ(record.statements[0].message, "name is already used");
        EXPECT_EQ(record.statements[0].code, 955);
        EXPECT_TRUE(record.statements[0].knownRerun);
        EXPECT_TRUE(record.statements[1].ok);
        EXPECT_FALSE(record.ended);
        EXPECT_FALSE(record.Failed());
    }
}

TEST(UpgradeStep, OnlyPostgreSQLGetsTranslatedTexts) {
    const std::string oracle = "alter table prints modify (name varchar2(25),caption varchar2(25))";
    // A new session for each kind keeps the list of executed texts down to the one statement under
    // test.
    for (const char* kind : {"oracle", "ms sql", "access", "mariadb", "mysql", "sybase"}) {
        RecorderSession s(kind);
        TUpgradeStep(*s.store, "alterprintstable").Run(oracle, TLogForm::Silent);
        EXPECT_EQ(Join(s.recorder->Executed()), oracle) << kind;
    }
    RecorderSession pg("postgre");
    TUpgradeStep(*pg.store, "alterprintstable").Run(oracle, TLogForm::Silent);
    // The two columns of the one modify become two clauses of a single statement, not two
    // statements.
    EXPECT_EQ(Join(pg.recorder->Executed()),
              "alter table prints alter column name type varchar(25), alter column caption type varchar(25)");
}

TEST(UpgradeStep, AStatementOutsideABlockEndsTheStepAndTheRecordSaysSo) {
    RecorderSession s("ms sql");
    // Counting starts at 1, so the create succeeds and the update is refused. State 42S02 with
    // code 208 on an update is no known re-run.
    s.recorder->FailAt(2, "Invalid object name 'kvusers'", "42S02", 208);
    const TStepRecord record = TUpgradeStep::Execute(*s.store, "workflowrelated", [](TUpgradeStep& step) {
        step.RunUnprotected("create table formsize (username varchar(30))", TLogForm::Full);
        step.RunUnprotected("update kvusers set usergroup = 'default'", TLogForm::Full);
        // Run would go on after a refusal, but the refused RunUnprotected before it has already
        // ended the body, so this text must not appear among those executed.
        step.Run("never sent", TLogForm::Full);
    });
    EXPECT_EQ(Join(s.recorder->Executed()), "create table formsize (username varchar(30))|"
                                            "update kvusers set usergroup = 'default'");
    EXPECT_TRUE(record.ended);
    EXPECT_EQ(record.endError, "Invalid object name 'kvusers'");
    EXPECT_TRUE(record.Failed());
    // The refused statement is recorded before the step ends, so the record holds both.
    ASSERT_EQ(record.statements.size(), 2u);
    EXPECT_FALSE(record.statements[1].knownRerun);
    EXPECT_NE(s.Trace().find("Firing SQL create table formsize (username varchar(30)) <OK>"), std::string::npos);
    // The accepted statement has its trace line, but the one that ended the step gets none with an
    // outcome; its message is found in endError instead.
    EXPECT_EQ(s.Trace().find("update kvusers set usergroup = 'default' <"), std::string::npos);
}

TEST(UpgradeStep, ABlockEndsAtItsFirstRefusal) {
    RecorderSession s("access");
    // Without a state or code there is nothing to recognise as a re-run, so this refusal makes the
    // step fail.
    s.recorder->FailAt(1, "no such table");
    TUpgradeStep step(*s.store, "alterprintstable");
    int progress = 0;
    step.OnProgress = [&progress] { ++progress; };
    EXPECT_FALSE(step.RunBlock({"alter table prints modify (name varchar2(25))", "alter table printprops x"},
                               TLogForm::Silent));
    EXPECT_EQ(Join(s.recorder->Executed()), "alter table prints modify (name varchar2(25))");
    // Progress moved once although no statement succeeded: a refused statement counts, one that
    // was never sent does not.
    EXPECT_EQ(progress, 1);
    EXPECT_TRUE(step.record.Failed());
}

TEST(UpgradeStep, QualifierIsTheSchemaTheConnectionUses) {
    RecorderSession oracle("oracle", "VELMAR"), mssql("ms sql", "proj1"), mariadb("mariadb"),
        unsafe("oracle", "x; drop table kvusers");
    EXPECT_EQ(TUpgradeStep(*oracle.store, "k").Qualifier(), "VELMAR");
    EXPECT_EQ(TUpgradeStep(*mssql.store, "k").Qualifier(), "proj1");
    // For MariaDB the qualifier is the answer to a query, so the recorder needs its reply before
    // Qualifier() is called; the Oracle and MS SQL sessions carry the schema from their
    // construction.
    mariadb.recorder->Answer("select database() as answer", {"answer"}, {{"velmardb"}});
    EXPECT_EQ(TUpgradeStep(*mariadb.store, "k").Qualifier(), "velmardb");
    // A schema that is more than a plain name raises an error instead of being returned, so a
    // caller has no such text to put before a table name.
    EXPECT_THROW(TUpgradeStep(*unsafe.store, "k").Qualifier(), Exception);
}

TEST(UpgradeStep, AddMissingColumnsSendsNothingWhenAllArePresentOrTheTableIsMissing) {
    RecorderSession s("oracle");
    // The names are declared in capitals and asked for in lower case, so the comparison must
    // ignore case; otherwise both columns would be added a second time.
    s.recorder->DeclareTable("kvtasks", {"FROMWHOM", "DUEACT"});
    TUpgradeStep step(*s.store, "addleftfields");
    // Each entry is name, type, width and decimals. In the last call below, dueact is present and
    // skipped, while "active,c,1,0" becomes "active  VARCHAR2(1)".
    EXPECT_FALSE(step.AddMissingColumns("kvtasks", {"dueact,n,1,0", "fromwhom,c,30,0"}));
    EXPECT_FALSE(step.AddMissingColumns("kvdelegatedtasks", {"uroles,c,50,0"}));
    EXPECT_TRUE(s.recorder->Executed().empty());
    EXPECT_TRUE(step.AddMissingColumns("kvtasks", {"dueact,n,1,0", "active,c,1,0"}));
    EXPECT_EQ(Join(s.recorder->Executed()), "Alter table KVTASKS add active  VARCHAR2(1)");
}

TEST(UpgradeStep, TempFolderMustExistBeforeAnyChange) {
    RecorderSession s("oracle");
    const TStepRecord record = TUpgradeStep::Execute(*s.store, "updpagetype", [](TUpgradeStep& step) {
        // The missing folder raises an error here, before the update can run. Asking for the
        // folder after the update would leave the data changed and the step unfinished.
        step.TempFolder();
        step.Run("update kvpages set pagetype = 'stem'", TLogForm::Full);
    });
    EXPECT_TRUE(record.ended);
    EXPECT_NE(record.endError.find("\"temp/\""), std::string::npos) << record.endError;
    EXPECT_TRUE(s.recorder->Executed().empty());
    std::filesystem::create_directory(s.dir.file("temp"));
    // The result is the full path with a closing slash, so a file name can be appended directly.
    EXPECT_EQ(TUpgradeStep(*s.store, "updpagetype").TempFolder(), s.dir.path() + "/temp/");
}

// ---- The real servers

class RealServer : public ::testing::TestWithParam<Server> {
protected:
    // The parameter is set before the fixture is built, so the constructor may read it. Each test
    // gets its own fixture and session.
    RealServer() : s(GetParam()) {}
    StoreSession s;
    bool pg() const { return s.kind == Server::PostgreSQL; }
};

TEST_P(RealServer, RefusalsKeepTheServersCodeAndTellKnownReRunCases) {
    TUpgradeStep step(*s.store, "createkvmessagetable");
    const std::string create = step.EveryKind("create table kvmsg (msgid number(15), towhom varchar2(30))");
    // The four texts are a create that works, the same create again, a column that already exists,
    // and a table that does not exist. Only the last is a real failure, and it alone makes the
    // step fail.
    step.RunEach({create, create, step.EveryKind("alter table kvmsg add (towhom varchar2(30))"),
                  step.EveryKind("alter table nosuch add (x varchar2(1))")},
                 TLogForm::Full);
    const auto& r = step.record.statements;
    ASSERT_EQ(r.size(), 4u);
    EXPECT_TRUE(r[0].ok) << r[0].message;
    EXPECT_FALSE(r[1].ok);
    // PostgreSQL identifies the error by its state, MariaDB by its number, so the comparison picks
    // the field that the server fills.
    EXPECT_EQ(pg() ? r[1].sqlState : std::to_string(r[1].code), pg() ? "42P07" : "1050");
    EXPECT_TRUE(r[1].knownRerun);
    EXPECT_TRUE(r[2].knownRerun) << r[2].message;
    EXPECT_FALSE(r[3].knownRerun);
    EXPECT_TRUE(step.record.Failed());
    // The step's line names the text the server refused.
    EXPECT_NE(s.Trace().find("Firing SQL " + r[1].sql + " <error> " + r[1].message), std::string::npos);
}

TEST_P(RealServer, AddMissingColumnsAddsOnlyWhatIsMissingAndRecordsWhatTheStoreCouldNotAdd) {
    s.Exec("create table kvtasks (fromwhom varchar(30), DUEACT numeric(1))");
    const TStepRecord record = TUpgradeStep::Execute(*s.store, "addleftfields", [](TUpgradeStep& step) {
        // Spaces around the parts of an entry are ignored. The call returns true because active
        // was added, even though "bad name" was refused and recorded.
        EXPECT_TRUE(step.AddMissingColumns("kvtasks", {"dueact,n,1,0", " active , c , 1 , 0", "bad name,c,5,0"}));
        EXPECT_FALSE(step.AddMissingColumns("kvtasks", {"ACTIVE,c,1,0"}));
        // The width "wide" is not a number, so the error ends the step after uroles was added and
        // before later is reached.
        step.AddMissingColumns("kvtasks", {"uroles,c,50,0", "width,c,wide,0", "later,c,1,0"});
    });
    EXPECT_TRUE(s.store->FieldFound("active,uroles", "kvtasks"));
    EXPECT_FALSE(s.store->FieldFound("later", "kvtasks"));
    // The three are active, "bad name" and uroles. Columns already present leave no entry, and the
    // unreadable width appears only as the end error.
    ASSERT_EQ(record.statements.size(), 3u);
    EXPECT_TRUE(record.statements[0].ok);
    EXPECT_FALSE(record.statements[1].ok);
    EXPECT_NE(record.statements[1].message.find("Invalid name"), std::string::npos);
    EXPECT_TRUE(record.ended);
    EXPECT_EQ(record.endError, "'wide' is not a valid integer value");
}

TEST_P(RealServer, QualifierNamesTheTestDatabase) {
    const std::string database = pg() ? s.pg->name() : s.my->name();
    if (pg()) {
        // A project whose schema carries its name, as a login's search path sets it.
        s.Exec("create schema " + database);
        // On PostgreSQL the qualifier is a schema, not the database, so one with the database's
        // name is put first in the search path. MariaDB needs no such setup.
        s.store->ExecSQL("set search_path to " + database + ", public", "", "", false);
    }
    EXPECT_EQ(TUpgradeStep(*s.store, "alterpublishpropstable").Qualifier(), database);
}

TEST(UpgradeStepOnPostgreSQL, OracleTextsRunTranslatedAndAPrimaryKeyIsDroppedByItsName) {
    StoreSession s(Server::PostgreSQL);
    TUpgradeStep step(*s.store, "alterconstraintsinkvattachworkflowtable");
    EXPECT_TRUE(step.Run("create table kvattachworkflow (wkid varchar2(15), transid varchar2(5), condition Nclob, "
                         "updatedon date, primary key (wkid))",
                         TLogForm::Full));
    step.CreateTable("structlock", "sname varchar2(20), cno varchar2(4), lockedon date");
    // PostgreSQL has no DROP PRIMARY KEY and drops constraints by name. The create gave the key no
    // name, so the server called it kvattachworkflow_pkey, and the step has to supply that name.
    EXPECT_TRUE(step.Run("ALTER TABLE kvattachworkflow DROP PRIMARY KEY", TLogForm::Full));
    EXPECT_EQ(step.record.statements.back().sql,
              "alter table kvattachworkflow drop constraint \"kvattachworkflow_pkey\"");
    EXPECT_EQ(s.Scalar("select count(*) from pg_constraint "
                       "where conrelid = 'kvattachworkflow'::regclass and contype = 'p'"),
              "0");
    // With the key gone the same text is refused, yet it is recorded as a known re-run, so the
    // whole step still has not failed.
    EXPECT_FALSE(step.Run("ALTER TABLE kvattachworkflow DROP PRIMARY KEY", TLogForm::Full));
    EXPECT_TRUE(step.record.statements.back().knownRerun);
    for (const TStatementOutcome& o : step.record.statements)
        EXPECT_TRUE(o.ok || o.knownRerun) << o.sql << ": " << o.message;
    EXPECT_FALSE(step.record.Failed());
    EXPECT_EQ(s.Scalar("select data_type from information_schema.columns where table_name = 'kvattachworkflow' and "
                       "column_name = 'updatedon'"),
              "timestamp without time zone");
    EXPECT_EQ(s.Scalar("select data_type from information_schema.columns where table_name = 'structlock' and "
                       "column_name = 'lockedon'"),
              "timestamp without time zone");
}

// Runs each of the three parameterised tests once per server, six in all, and the server's name in
// the test name shows which one failed.
INSTANTIATE_TEST_SUITE_P(Servers, RealServer, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

}  // namespace
}  // namespace kv
