/*
 * Checks the schema changes of the store: probing for tables and columns, creating, altering and
 * dropping them, and adding and dropping constraints. The first suite runs the changes on both
 * servers and reads their outcome from probes, ErrorStr and the error log, since these methods
 * record a failure instead of raising it. The second suite sets DbType to other database kinds
 * while staying connected to PostgreSQL, and compares the SQL text the store builds for them. That
 * text is taken from the trace or directly from GetJoinStr.
 */
#include <gtest/gtest.h>

#include "KvProviderSession.h"
#include "platform/rtl/Exception.h"

namespace kv {
namespace {

using test::Server;
using test::StoreSession;

// The session is declared before the reference to its store because members are initialised in
// declaration order; swapped, the reference would be bound through a session that does not exist
// yet.
class SchemaChanges : public ::testing::TestWithParam<Server> {
protected:
    SchemaChanges() : s(GetParam()) {}
    StoreSession s;
    TKvProvider& p = *s.store;
};

// A probe answers false for whatever cannot be queried, whether the name is unknown or is not a
// name at all. One missing column makes the answer for the whole list false. The last line shows
// that the texts carrying a drop statement left the table in place.
TEST_P(SchemaChanges, ProbesAnswerFalseForMissingOrUnusableNames) {
    s.Exec("create table orders (id integer, qty integer, note varchar(10))");
    EXPECT_TRUE(p.TableFound("orders"));
    EXPECT_FALSE(p.TableFound("nosuch"));
    EXPECT_FALSE(p.TableFound("orders; drop table orders"));
    EXPECT_TRUE(p.FieldFound("id,qty,note", "orders"));
    EXPECT_FALSE(p.FieldFound("id,nosuch,note", "orders"));
    EXPECT_FALSE(p.FieldFound("id", "nosuch"));
    EXPECT_FALSE(p.FieldFound("id from orders; drop table orders --", "orders"));
    EXPECT_TRUE(p.TableFound("orders"));
}

// An empty column list gives the table a single key column, named after the table with "id" added,
// so "abc" gets "abcid". The log must still be empty after two successful creations, which ties
// the later entries to the two failures.
TEST_P(SchemaChanges, CreateTableWithKeyColumnOrListAndLogsWhenItExists) {
    p.CreateTable("abc", "");
    EXPECT_TRUE(p.TableFound("abc")) << s.ErrorLog();
    EXPECT_TRUE(p.FieldFound("abcid", "abc"));
    p.CreateTable("jobs", "jobid integer, status varchar(20)");
    EXPECT_TRUE(p.FieldFound("jobid,status", "jobs")) << s.ErrorLog();
    EXPECT_EQ(s.ErrorLog(), "");
    p.CreateTable("abc", "");  // exists: logged, not raised
    EXPECT_NE(s.ErrorLog().find("TablesCreated ~ abc  "), std::string::npos) << s.ErrorLog();
    p.CreateTable("x y", "");
    EXPECT_NE(s.ErrorLog().find("TablesCreated ~ x y  Invalid name"), std::string::npos) << s.ErrorLog();
    EXPECT_FALSE(p.TableFound("x"));
}

TEST_P(SchemaChanges, CreateFieldKeepsTheLastErrorAndEditFieldReportsItsMessage) {
    s.Exec("create table items (id integer, c varchar(10))");
    s.Exec("insert into items values (1, 'abc')");
    p.CreateField("items", "qty", "n", 10, 2);
    EXPECT_EQ(p.ErrorStr, "");
    EXPECT_TRUE(p.FieldFound("qty", "items"));
    // Adding the same column again fails on the server. ErrorStr describes the last change only:
    // it is filled here, also goes to the log, and is emptied by the next successful CreateField.
    p.CreateField("items", "qty", "n", 10, 2);
    EXPECT_NE(p.ErrorStr, "");
    EXPECT_NE(s.ErrorLog().find(p.ErrorStr), std::string::npos);
    p.CreateField("items", "remark", "c", 40, 0);
    EXPECT_EQ(p.ErrorStr, "");
    p.CreateField("items", "bad,col", "c", 40, 0);
    EXPECT_NE(p.ErrorStr.find("Invalid name"), std::string::npos);

    // Widening from 10 to 30 works with data in the column. Turning it into a number does not,
    // since 'abc' cannot be converted; the caller then gets a fixed message, ErrorStr is filled as
    // well, and the stored value is unchanged.
    EXPECT_EQ(p.EditField("items", "c", "c", 30, 0), "") << p.ErrorStr;
    EXPECT_EQ(p.EditField("items", "c", "n", 10, 0),
              "Column[c] to be modified must be empty to change datatype or to decrease width or decimal.");
    EXPECT_NE(p.ErrorStr, "");
    EXPECT_EQ(s.Scalar("select c from items"), "abc");
    // The transaction of the failed change is over: the next change commits on its own.
    p.CreateField("items", "later", "d", 0, 0);
    EXPECT_EQ(p.ErrorStr, "");
    EXPECT_TRUE(p.FieldFound("later", "items"));
}

// The order of steps matters. The foreign key needs the primary key of head to exist first, and it
// has to be dropped before that primary key can go. Failures are provoked at the end, on names
// that do not exist.
TEST_P(SchemaChanges, DropsAndConstraintsLogAndReportTheirErrors) {
    s.Exec("create table head (id integer not null, code varchar(10) not null)");
    s.Exec("create table line (id integer not null, headid integer)");
    p.AddConstraint("head", "pk_head primary key (id)");
    EXPECT_EQ(p.ErrorStr, "");
    // A foreign key whose name begins with "P" is still a foreign key.
    p.AddConstraint("line", "pline_head foreign key (headid) references head (id)");
    EXPECT_EQ(p.ErrorStr, "") << s.ErrorLog();
    p.DropConstraint("line", "pline_head");
    EXPECT_EQ(p.ErrorStr, "") << s.ErrorLog();
    // Adding the same constraint again works only if the drop really removed it, and only if head
    // still has the primary key it refers to. A drop that judged the kind by the leading "p" would
    // fail here.
    p.AddConstraint("line", "pline_head foreign key (headid) references head (id)");
    EXPECT_EQ(p.ErrorStr, "") << "the foreign key was dropped, the primary key of head kept";
    p.DropConstraint("line", "pline_head");
    p.DropConstraint("head", "pk_head");
    EXPECT_EQ(p.ErrorStr, "") << s.ErrorLog();
    // Two rows with id 1 are accepted only when the primary key is gone, so the insert itself is
    // the check.
    s.Exec("insert into head values (1, 'a'), (1, 'b')");  // no primary key any more

    p.DropConstraint("head", "nosuch_fk");
    EXPECT_NE(p.ErrorStr, "");
    EXPECT_NE(s.ErrorLog().find("Cannot drop constraint ~ head  "), std::string::npos);
    p.AddConstraint("nosuch", "pk_x primary key (id)");
    EXPECT_NE(p.ErrorStr, "");
    p.Deletefields("head", "nosuch");
    EXPECT_NE(p.ErrorStr, "");
    EXPECT_NE(s.ErrorLog().find("Cannot drop column ~ head.nosuch  "), std::string::npos);
    p.Deletefields("head", "code");
    EXPECT_EQ(p.ErrorStr, "");
    EXPECT_FALSE(p.FieldFound("code", "head"));

    p.DropTable("line");
    EXPECT_FALSE(p.TableFound("line"));
    // The second drop finds no table and must end in the log without an exception.
    p.DropTable("line");
    EXPECT_NE(s.ErrorLog().find("Cannot Drop Table  ~ line  "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Servers, SchemaChanges, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return test::ServerName(info.param); });

// The texts of every kind, as the store builds them (read from the trace, where the
// dataset writes each statement; the PostgreSQL server then runs or refuses them).
class KindTexts : public ::testing::Test {
protected:
    // Returns what one action added to the trace, by cutting off the text that was there before.
    // DbType is set for the duration of the action and then put back to "postgre". Many of these
    // statements are refused by the server, which does no harm because the methods do not raise
    // the error and the text has been traced by then.
    std::string As(const std::string& kind, const std::function<void(TKvProvider&)>& action) {
        const std::string before = s.Trace();
        s.dbm->Connection->DbType = kind;
        action(p);
        s.dbm->Connection->DbType = "postgre";
        return s.Trace().substr(before.size());
    }
    StoreSession s{Server::PostgreSQL};
    TKvProvider& p = *s.store;
};

// In the expected texts table names are in upper case and column names stay as given; "ms sql" and
// "access" put both in brackets, while constraint names stay bare. The search is for a part of the
// trace, but blanks inside the text count, including the double ones that come with the column
// definition.
TEST_F(KindTexts, StatementsPerKind) {
    struct Case {
        std::string kind;
        std::function<void(TKvProvider&)> action;
        std::string text;
    };
    const Case cases[] = {
        {"oracle", [](TKvProvider& p) { p.CreateTable("abc", ""); }, "Create Table ABC(abcid integer)"},
        {"ms sql", [](TKvProvider& p) { p.CreateTable("abc", ""); }, "Create Table [ABC] (abcid integer)"},
        {"mysql", [](TKvProvider& p) { p.CreateTable("abd", ""); }, "Create Table ABD(abdid decimal(16)) ENGINE=InnoDB"},
        {"access", [](TKvProvider& p) { p.CreateTable("abe", ""); }, "Create Table [ABE] (abeid double)"},
        {"postgres", [](TKvProvider& p) { p.CreateTable("abf", ""); }, "Create Table ABF(abfid numeric(16))"},
        {"ms sql", [](TKvProvider& p) { p.TableFound("kvimportjobs"); }, "Select * from [KVIMPORTJOBS] where 1=2"},
        {"oracle", [](TKvProvider& p) { p.TableFound("kvimportjobs"); }, "Select * from KVIMPORTJOBS where 1=2"},
        {"ms sql", [](TKvProvider& p) { p.CreateField("t", "qty", "n", 5, 0); },
         "Alter table [T] add [qty]  NUMERIC(5,0)"},
        {"oracle", [](TKvProvider& p) { p.EditField("t", "c", "c", 9, 0); }, "Alter table T modify c  VARCHAR2(9)"},
        {"ms sql", [](TKvProvider& p) { p.EditField("t", "c", "t", 0, 0); },
         "Alter table [T] alter column [c]  VARCHAR(MAX)"},
        {"postgre", [](TKvProvider& p) { p.EditField("t", "c", "c", 9, 0); },
         "Alter table T alter column c type   VARCHAR(9) USING c::  VARCHAR(9)"},
        {"ms sql", [](TKvProvider& p) { p.AddConstraint("t", "pk_t primary key (a)"); },
         "Alter table [T] add Constraint pk_t primary key (a)"},
        {"oracle", [](TKvProvider& p) { p.DropConstraint("t", "pk_t"); }, "Alter table T drop Constraint pk_t"},
        {"access", [](TKvProvider& p) { p.DropConstraint("t", "pk_t"); }, "Alter table [T] drop constraint pk_t"},
        {"ms sql", [](TKvProvider& p) { p.Deletefields("t", "c"); }, "Alter table [T] Drop Column [c]"},
        {"oracle", [](TKvProvider& p) { p.DropTable("t"); }, "Drop Table T"},
    };
    for (const Case& c : cases) EXPECT_NE(As(c.kind, c.action).find(c.text), std::string::npos) << c.text;
}

// Covers the limits at which a type changes. For "access", a number of width 5 without decimals is
// INTEGER, while width 6 or one decimal makes it DOUBLE, and text changes from Text(254) to Memo
// at 255. Type letters count in either case, and an unknown one such as "X" or "nc" leaves the
// bare column name. The modify flag matters for "postgre", where the type is written twice, the
// second time as the cast after USING.
TEST_F(KindTexts, ColumnDefinitions) {
    struct Case {
        std::string kind, letter;
        int width, dec;
        bool modify;
        std::string text;
    };
    const Case cases[] = {
        {"access", "n", 5, 0, false, "[qty]  INTEGER"},
        {"access", "n", 6, 0, false, "[qty]  DOUBLE"},
        {"access", "n", 5, 1, false, "[qty]  DOUBLE"},
        {"oracle", "n", 5, 0, false, "qty  NUMERIC(5,0)"},
        {"access", "c", 255, 0, false, "[qty] Memo"},
        {"access", "c", 254, 0, false, "[qty]  Text(254)"},
        {"ms sql", "c", 20, 0, false, "[qty]  VARCHAR(20)"},
        {"oracle", "c", 20, 0, false, "qty  VARCHAR2(20)"},
        {"mysql", "c", 20, 0, false, "qty  VARCHAR(20)"},
        {"mariadb", "d", 0, 0, false, "qty  DATE"},
        {"ms sql", "D", 0, 0, false, "[qty]  DATETIME"},
        {"oracle", "t", 0, 0, false, "qty  NCLOB"},
        {"mysql", "t", 0, 0, false, "qty Text "},
        {"postgre", "t", 0, 0, false, "qty  Text"},
        {"oracle", "i", 0, 0, false, "qty  BLOB"},
        {"mysql", "i", 0, 0, false, "qty LONGBLOB "},
        {"postgre", "i", 0, 0, false, "qty BYTEA "},
        {"mariadb", "i", 0, 0, false, "qty LONGBLOB "},
        {"mariadb", "t", 0, 0, false, "qty Text "},
        {"ms sql", "i", 0, 0, false, "[qty]  IMAGE"},
        {"postgre", "N", 10, 2, true, "qty type   NUMERIC(10,2) USING qty::  NUMERIC(10,2)"},
        {"postgre", "N", 10, 2, false, "qty  NUMERIC(10,2)"},
        {"oracle", "N", 10, 2, true, "qty  NUMERIC(10,2)"},
        {"oracle", "X", 10, 2, false, "qty"},
        {"oracle", "nc", 10, 2, false, "qty"},
    };
    for (const Case& c : cases) {
        // No statement is run here, so the kind can stay switched from one case to the next.
        s.dbm->Connection->DbType = c.kind;
        EXPECT_EQ(p.GetJoinStr("qty", c.letter, c.width, c.dec, c.modify), c.text) << c.kind << " " << c.letter;
    }
    s.dbm->Connection->DbType = "ms sql";
    // The setting is put in front of VARCHAR, giving NVARCHAR for both the sized and the MAX
    // column. It is set after the table of cases because those expect plain VARCHAR for "ms sql".
    s.dbm->gf->MsSql_Unicode_Char = "N";
    EXPECT_EQ(p.GetJoinStr("qty", "c", 20, 0, false), "[qty] NVARCHAR(20)");
    EXPECT_EQ(p.GetJoinStr("qty", "t", 0, 0, false), "[qty] NVARCHAR(MAX)");
}

}  // namespace
}  // namespace kv
