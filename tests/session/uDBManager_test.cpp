/*
 * Checks how ConnectToDatabase turns a project's entry in kvapps.xml into an open session: it
 * registers a connection record, sets the SQL dialect in gf, picks the password and opens the
 * server. Tests that use it write kvapps.xml and the password files into a temporary current
 * directory before they make the manager, then look at the session's fields or the error text.
 * Several connects are meant to fail, because what was set before the failure is what they check.
 * One test builds its record by hand instead, to see which datasets CloseAllDS closes.
 */
#include "session/uDBManager.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "SessionRecord.h"
#include "support/ProjectSql.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "support/TestSettings.h"

namespace kv {
namespace {

// Gives a password the form that the .pwd files and the pwd element hold. It uses the program's
// own routine, so the tests need no fixed scrambled text.
std::string Scrambled(const std::string& password) { return TGeneralFunctions().EncryptPwd(password); }

std::string Entry(const std::string& name, const std::string& user, const std::string& kind, const std::string& host,
                  const std::string& driver = "dbx", const std::string& pwd = "", const std::string& extra = "") {
    // name becomes an element name and the other texts go in as they are, so they must not hold
    // characters that XML treats specially. extra lands inside the entry, after pwd.
    return "<" + name + "><dbuser>" + user + "</dbuser><db>" + kind + "</db><dbcon>" + host + "</dbcon><driver>" +
           driver + "</driver><pwd>" + pwd + "</pwd>" + extra + "</" + name + ">";
}

std::string PgHost() { return test::Servers().pgHost + ":" + test::Servers().pgPort; }
std::string MyHost() { return test::Servers().myHost + ":" + test::Servers().myPort; }

class TDBManagerTest : public ::testing::Test {
protected:
    void Connections(const std::string& entries) {
        dir.write("kvapps.xml", "<connections>" + entries + "</connections>");
    }

    // The first column of the first row of `sql`, whose column is named v.
    static std::string Value(TDBManager& dbm, const std::string& sql) {
        TXDS x("x", dbm.Connection, dbm.gf);
        x.SetSqlText(sql);
        x.open();
        return x.fieldbyname("v")->value;
    }

    static std::string ConnectError(TDBManager& dbm, const std::string& project) {
        try {
            dbm.ConnectToDatabase(project);
        } catch (const Exception& e) {
            return e.Message();
        }
        return "<connected>";
    }

    test::TempDir dir;
    test::ScopedCurrentDir cwd{dir.path()};
};

TEST_F(TDBManagerTest, PostgreSqlUserTextNamesUserDatabaseAndSchema) {
    test::PgTestDatabase db;
    test::InstallProjectSql(db);
    // The file is named after the user, the part before the first backslash. The line end after
    // the password must not be taken as part of it.
    dir.write("postgres.pwd", Scrambled(test::Servers().pgPassword) + "\r\n");
    // In the user text the database and schema parts are optional: without them the session lands
    // in the database postgres. The kind is matched whatever its letter case and kept as
    // "postgre".
    Connections(Entry("proj", "postgres\\" + db.name(), "PostgreSQL", PgHost()) +
                Entry("plain", "postgres", "postgresql", PgHost()) +
                Entry("withschema", "postgres\\" + db.name() + "\\sales", "postgresql", PgHost()));
    TDBManager dbm;
    // An empty project name is answered with false rather than an exception, and blanks around a
    // name are ignored.
    EXPECT_FALSE(dbm.ConnectToDatabase(""));
    EXPECT_TRUE(dbm.ConnectToDatabase(" proj "));
    EXPECT_EQ(dbm.Connection->DbType, "postgre");
    EXPECT_EQ(dbm.gf->dbase, "postgre");
    // schemaname holds the whole user text of the entry here, not just a schema part.
    EXPECT_EQ(dbm.gf->schemaname, "postgres\\" + db.name());
    EXPECT_EQ(dbm.gf->exepath, dir.path());
    EXPECT_GT(dbm.ServerDateTime, EncodeDate(2020, 1, 1));
    EXPECT_EQ(Value(dbm, "select current_database() as v"), db.name());

    dbm.remoteOpen = false;  // the server's own database has no slot table
    dbm.ConnectToDatabase("plain");
    dbm.remoteOpen = true;
    EXPECT_EQ(Value(dbm, "select current_database() as v"), "postgres");
    dbm.ConnectToDatabase("withschema");
    EXPECT_EQ(Value(dbm, "select current_database() as v"), db.name());
    EXPECT_EQ(dbm.Connect->Connections.size(), 3u);
}

// CloseAllDS closes every dataset open on a dbExpress connection (a freed one is no longer
// among them), and none on an ADO connection.
TEST_F(TDBManagerTest, CloseAllDSClosesTheDatasetsOfADbExpressConnectionOnly) {
    test::PgTestDatabase db;
    for (const std::string driver : {"dbx", "ado"}) {
        TDBManager dbm;
        auto record = std::make_unique<TConnection>();
        if (driver == "dbx") {
            test::OpenPgRecord(*record, db.name());
        } else {
            // The ADO case is the same PostgreSQL database reached through ODBC under the DbType
            // "ms sql", so no SQL Server is needed to show that its datasets stay open.
            record->DbType = "ms sql";
            record->Driver = "ado";
            record->ado = db::CreateConnection(db::Backend::ODBC);
            db::ConnectSettings settings;
            settings.connectionString = test::PgOdbcConnectionString(db.name(), test::Servers().pgPassword);
            record->ado->Open(settings);
        }
        // The raw pointer has to be taken before the record is moved into Connections, since
        // record is empty after the move.
        dbm.Connection = dbm.Connect->Connection = record.get();
        dbm.Connect->Connections.push_back(std::move(record));
        TXDS first("first", dbm.Connection, dbm.gf);
        { TXDS freed("freed", dbm.Connection, dbm.gf); }
        TXDS second("second", dbm.Connection, dbm.gf);
        for (TXDS* x : {&first, &second}) {
            x->SetSqlText("select 1 as v");
            x->open();
        }
        dbm.CloseAllDS();
        EXPECT_EQ(first.Active(), driver == "ado") << driver;
        EXPECT_EQ(second.Active(), driver == "ado") << driver;
    }
}

TEST_F(TDBManagerTest, MariaDbIsRecordedAsMySqlWhileTheSessionKeepsMariaDb) {
    test::MyTestDatabase db;
    test::InstallProjectSql(db);
    dir.write("root.pwd", Scrambled(test::Servers().myPassword));
    Connections(Entry("proj", "root\\" + db.name(), "MariaDB", MyHost()));
    TDBManager dbm;
    dbm.ConnectToDatabase("proj");
    // DbType folds MariaDB into "mysql", while dbase still tells it apart; a check for MariaDB
    // therefore has to look at dbase.
    EXPECT_EQ(dbm.Connection->DbType, "mysql");
    EXPECT_EQ(dbm.gf->dbase, "mariadb");
    EXPECT_EQ(dbm.gf->SqlNull, "ifnull");
    EXPECT_TRUE(dbm.gf->lowercase_tablenames);  // the local server runs with lower_case_table_names=1
    EXPECT_EQ(Value(dbm, "select database() as v"), db.name());
}

TEST_F(TDBManagerTest, DialectIsWrittenBeforeTheKindsConnectRoutineRuns) {
    struct Case {
        std::string kind, driver, SQLLower, forupdate, SqlNull, dbdateformat, DbDateString, currencytable, nullcds;
    } cases[] = {
        {"oracle", "dbx", "lower", " for update ", "nvl", "dd-mmm-yyyy", "to_date(':value','dd-mm-yyyy hh24:mi')",
         "currency", "select lpad(' ', 250, ' ') LVAL from dual"},
        {"ms sql", "ado", "lower", " with(holdlock,rowlock) ", "isnull", "mm/dd/yyyy",
         "CONVERT(VARCHAR(23), ':value', 101)", "\"currency\"", "select lval from dual with(nolock)"},
        {"access", "ado", "lcase", " for update ", "nvl", "dd/mm/yyyy", "format(':value', 'dd/mm/yyyy hh:nn:ss')",
         "\"currency\"", ""},
    };
    for (const auto& c : cases) {
        Connections(Entry("proj", "owner", c.kind, "127.0.0.1:1", c.driver));
        TDBManager dbm;
        // The oradatestring setting replaces the date format inside Oracle's to_date text; without
        // it the format is dd/mm/yyyy hh24:mi:ss, as the next test shows. The ms sql and access
        // texts do not use it. LocalProps is set after the load, as it refers to the root of the
        // loaded document.
        dbm.gf->KvProps->load_string("<root><oradatestring>dd-mm-yyyy hh24:mi</oradatestring></root>");
        dbm.gf->LocalProps = dbm.gf->KvProps->document_element();
        // No server is expected at the host given, so the connect must fail. The fields checked
        // below are filled before that point, and this order is what the loop is about.
        EXPECT_NE(ConnectError(dbm, "proj"), "<connected>") << c.kind;
        EXPECT_EQ(dbm.gf->SQLLower, c.SQLLower) << c.kind;
        EXPECT_EQ(dbm.gf->forupdate, c.forupdate) << c.kind;
        EXPECT_EQ(dbm.gf->SqlNull, c.SqlNull) << c.kind;
        EXPECT_EQ(dbm.gf->dbdateformat, c.dbdateformat) << c.kind;
        EXPECT_EQ(dbm.gf->DbDateString, c.DbDateString) << c.kind;
        EXPECT_EQ(dbm.gf->currencytable, c.currencytable) << c.kind;
        EXPECT_EQ(dbm.gf->nullcds, c.nullcds) << c.kind;
        EXPECT_EQ(dbm.Connect->Connections.size(), 1u) << "the record stays registered";
    }
}

TEST_F(TDBManagerTest, OracleReportsTheMissingClientLibrary) {
    Connections(Entry("proj", "scott", "oracle", "orcl"));
    TDBManager dbm;
    // Holds on a machine without the Oracle client, since loading the library has to fail to give
    // this message. ErrorStr and ErrorCode keep the error after the exception is caught.
    EXPECT_EQ(ConnectError(dbm, "proj"), "OCI.dll library may be missing from the system path");
    EXPECT_EQ(dbm.ErrorStr, "OCI.dll library may be missing from the system path");
    EXPECT_EQ(dbm.ErrorCode, "22");
    EXPECT_EQ(dbm.gf->DbDateString, "to_date(':value','dd/mm/yyyy hh24:mi:ss')");
}

TEST_F(TDBManagerTest, MsSqlConnectionStringQuotesUserAndPassword) {
    struct Case {
        std::string version, flag, expected;
    } cases[] = {
        {"2012", "kvpman", "Driver=FreeTDS;Server={127.0.0.1};UID={us}}er;x};PWD={p;w}}d=1};Database={master};"},
        {"Above 2012", "kvpman", "DSN={127.0.0.1};UID={us}}er;x};PWD={p;w}}d=1};Database={master};"},
        // Outside the manager tools the password is the default-password setting ("jqz" when unset).
        {"", "", "Driver=FreeTDS;Server={127.0.0.1};UID={us}}er;x};PWD={jqz};Database={us}}er;x};"},
    };
    // Values are put in braces so that a semicolon in them does not end the part, and a closing
    // brace is doubled: us}er;x becomes {us}}er;x}. The version "Above 2012" switches from driver
    // and server to a DSN. With the flag kvpman the password comes from the entry and the database
    // is master; without it the user text names the database.
    for (const auto& c : cases) {
        Connections(Entry("proj", "us}er;x", "ms sql", "127.0.0.1", "ado", "p;w}d=1", "<version>" + c.version +
                                                                                      "</version>"));
        TDBManager dbm;
        dbm.gf->dbmflag = c.flag;
        EXPECT_NE(ConnectError(dbm, "proj"), "<connected>");
        EXPECT_EQ(dbm.MsSqlConnectionString(), c.expected) << c.version;
        EXPECT_EQ(dbm.Connection->dbtimeout, 30);
    }
}

TEST_F(TDBManagerTest, BadInputsGiveClearErrorsAndRegisterNothing) {
    test::PgTestDatabase db;
    dir.write("postgres.pwd", Scrambled(test::Servers().pgPassword));
    dir.write("other.pwd", Scrambled("not the password"));
    const std::string user = "postgres\\" + db.name();
    struct Case {
        std::string entry, expected;
        // Whether a record stays depends on how far the connect got. An undefined project or an
        // unknown kind or driver is found before a record is registered and leaves 0; a missing
        // user or host, a refused login or a server that cannot be reached leaves 1.
        std::size_t recordsLeft;
    } cases[] = {
        {Entry("p", "", "postgresql", PgHost()), "Improper Project Name", 1},
        {Entry("p", user, "postgresql", ""), "Improper Database Name", 1},
        {Entry("q", user, "postgresql", PgHost()), "The project \"p\" is not defined in kvapps.xml", 0},
        {Entry("p", user, "sybase", PgHost()),
         "The database kind \"sybase\" of the project \"p\" is not known (oracle, ms sql, mysql, mariadb, postgresql "
         "or access)",
         0},
        {Entry("p", user, "postgresql", PgHost(), "odbc"),
         "Improper Driver: the project \"p\" in kvapps.xml has <driver>odbc</driver>; the values allowed are dbx and "
         "ado",
         0},
        {Entry("p", "other\\" + db.name(), "postgresql", PgHost()), "password authentication failed", 1},
        {Entry("p", user, "postgresql", test::Servers().pgHost + ":1"), "failed", 1},
        {Entry("p", "root\\nosuchdb", "mariadb", MyHost()),
         "Not able to connect specified MariaDB. Please check the connection properties and try again...", 1},
    };
    for (const auto& c : cases) {
        Connections(c.entry);
        TDBManager dbm;
        // The expected text is searched for inside the message, because server errors can carry
        // more wording around it.
        EXPECT_NE(ConnectError(dbm, "p").find(c.expected), std::string::npos) << c.entry << " gave "
                                                                              << ConnectError(dbm, "p");
        EXPECT_EQ(dbm.Connect->Connections.size(), c.recordsLeft) << c.entry;
    }
    // The unclosed elements make the file unreadable as XML, and the error has to name the file.
    dir.write("kvapps.xml", "<connections><p>");
    TDBManager broken;
    EXPECT_NE(ConnectError(broken, "p").find("kvapps.xml"), std::string::npos);
}

TEST_F(TDBManagerTest, PasswordsNeverReachTheTraceOrTheErrorLog) {
    test::PgTestDatabase db;
    test::InstallProjectSql(db);
    const std::string wrong = "Wr0ngSecret";
    Connections(Entry("bad", "postgres\\" + db.name(), "postgresql", PgHost(), "dbx", Scrambled(wrong)) +
                Entry("good", "postgres\\" + db.name(), "postgresql", PgHost(), "dbx",
                      Scrambled(test::Servers().pgPassword)));
    TDBManager dbm;
    dbm.gf->DoDebug().Kvp_logfname = dir.file("errors.txt");
    dbm.gf->DoDebug().filename = dir.file("trace.txt");
    // Tracing is switched on before the first connect, so both the refused and the accepted login
    // happen while it is active.
    dbm.gf->DoDebug().SetActive(true);
    EXPECT_NE(ConnectError(dbm, "bad"), "<connected>");
    dbm.ConnectToDatabase("good");
    TXDS x("x", dbm.Connection, dbm.gf);
    x.SetSqlText("selec 1");
    EXPECT_THROW(x.open(), Exception);
    const std::string logs = dir.read("trace.txt") + (dir.exists("errors.txt") ? dir.read("errors.txt") : "");
    // Shows that the logs did record something: without this check, the searches for the passwords
    // below would also pass on logs that stayed empty.
    EXPECT_NE(logs.find("selec 1"), std::string::npos);
    for (const std::string& secret : {wrong, test::Servers().pgPassword, Scrambled(wrong)})
        EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
}

TEST_F(TDBManagerTest, StoredPasswordRules) {
    test::PgTestDatabase pg;
    test::MyTestDatabase my;
    test::InstallProjectSql(pg);
    const std::string pgUser = "postgres\\" + pg.name();
    struct Case {
        std::string name, entry, props;
        bool service;
    } cases[] = {
        // No ".pwd" file: a pwd element of digits is a scrambled password.
        {"digits", Entry("p", pgUser, "postgresql", PgHost(), "dbx", Scrambled(test::Servers().pgPassword)), "", false},
        // Letters in the pwd element: the default password, taken from the setting.
        {"setting", Entry("p", pgUser, "postgresql", PgHost(), "dbx", "letters"),
         "<dbpassword>" + test::Servers().pgPassword + "</dbpassword>", false},
        // A service reads the pwd element as the stored password.
        {"service", Entry("p", "root\\" + my.name(), "mysql", MyHost(), "dbx", Scrambled(test::Servers().myPassword)),
         "", true},
    };
    for (const auto& c : cases) {
        Connections(c.entry);
        TDBManager dbm;
        dbm.gf->IsService = c.service;
        dbm.remoteOpen = !c.service;  // the "mysql" kind draws slots by a function only MySQL projects have
        dbm.gf->KvProps->load_string(("<root>" + c.props + "</root>").c_str());
        dbm.gf->LocalProps = dbm.gf->KvProps->document_element();
        EXPECT_EQ(ConnectError(dbm, "p"), "<connected>") << c.name;
        // dbpwd gets the stored, still scrambled text when running as a service and stays empty
        // otherwise.
        EXPECT_EQ(dbm.dbpwd, c.service ? Scrambled(test::Servers().myPassword) : "") << c.name;
    }
    Connections(Entry("p", pgUser, "postgresql", PgHost(), "dbx", "letters"));
    TDBManager withoutSetting;
    // With no .pwd file, no digits in the pwd element and no setting, the default password is
    // tried and the server refuses it.
    EXPECT_NE(ConnectError(withoutSetting, "p").find("password authentication failed"), std::string::npos);
}

}  // namespace
}  // namespace kv
