/*
 * Exercises the SQL side of expressions: statements run by firesql, cursors kept under a name,
 * columns joined into one text, and values put into SQL in place of names in braces. The lookup
 * tests go from the evaluator through a TDBManager to a fresh PostgreSQL database, while the
 * rebuild and quoting tests need no open connection. Cursors live in QueryList under the name
 * given to firesql, and sqlget and findrecord work on the current row of that cursor.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "expr/UParse.h"
#include "expr/UParseSession.h"
#include "platform/db/Connection.h"
#include "platform/rtl/Exception.h"
#include "session/uDBManager.h"
#include "session/uXDS.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "support/TestSettings.h"

namespace kv {
namespace {

// An evaluator whose session is connected to a fresh PostgreSQL database.
class SqlLookupTest : public ::testing::Test {
protected:
    // Opens the connection before handing the record to the manager, then fills three rows that
    // the tests rely on by value. The code of row 1 holds a quote, and that of row 3 a capital
    // letter.
    SqlLookupTest() {
        const auto& s = test::Servers();
        record.ConnectionName = "proj";
        record.DbType = "postgre";
        record.Driver = "dbx";
        record.dbx = db::CreateConnection(db::Backend::PostgreSQL);
        record.dbx->Open({s.pgHost, s.pgPort, s.pgUser, s.pgPassword, pg.name(), "", 10});
        // The manager points at the record and does not own a copy, so record is declared before
        // manager and outlives it.
        manager.Connection = &record;
        pg.Exec("create table item (id int primary key, code varchar(20), price numeric(10,2))");
        pg.Exec("insert into item values (1, 'a''b', 10.5), (2, 'pen', 3), (3, 'Ink', 7)");
    }

    // Reports the expression with its error when it fails, and returns the value otherwise.
    std::string Eval(const std::string& expression) {
        EXPECT_TRUE(ev.Evaluate(expression)) << expression << ": " << ev.ErrorMsg;
        return ev.Value;
    }
    // The counterpart of Eval: expects a false return and gives the error text.
    std::string Fails(const std::string& expression) {
        EXPECT_FALSE(ev.Evaluate(expression)) << expression;
        return ev.ErrorMsg;
    }

    test::TempDir dir;
    // Has to stand before manager, so that the directory is already changed when the manager is
    // built.
    test::ScopedCurrentDir cwd{dir.path()};  // the manager's kvapps.xml lands here
    test::PgTestDatabase pg;
    TConnection record;
    TDBManager manager;
    test::EvalSession session;
    TEVAL ev{TEvalServices{session.gf, &manager}};
};

TEST_F(SqlLookupTest, SelectKeepsACursorThatSqlgetAndFindrecordRead) {
    ev.RegisterVar("low", 'n', "2");
    // The variable low replaces :low, so the cursor holds rows 2 and 3 and starts on row 2.
    Eval("firesql({c}, {select id, code from item where id >= :low order by id})");
    ASSERT_EQ(ev.QueryList.size(), 1u);
    EXPECT_EQ(Eval("sqlget({c}, {code})"), "pen");
    // The match ignores case, and a hit moves the cursor, so the next sqlget reads row 3.
    EXPECT_EQ(Eval("findrecord({c}, {code}, {INK})"), "T");
    EXPECT_EQ(Eval("sqlget({c}, {id})"), "3");
    // Finds row 2 although the cursor stands on row 3, so the search is not limited to the rows
    // that follow.
    EXPECT_EQ(Eval("findrecord({c}, {id}, 2)"), "T");
    EXPECT_EQ(Eval("sqlget({c}, {code})"), "pen");
    EXPECT_EQ(Eval("findrecord({c}, {id}, 9)"), "F");
    // A cursor name that was not used before gives an empty value, whereas an unknown field of an
    // existing cursor is an error.
    EXPECT_EQ(Eval("sqlget({never}, {code})"), "");
    EXPECT_EQ(Eval("findrecord({never}, {code}, {x})"), "");
    EXPECT_EQ(Fails("sqlget({c}, {nosuch})"), "Unable to Evaluate an expression : SQLGet");
    EXPECT_EQ(Fails("findrecord({c}, {nosuch}, 1)"), "Unable to Evaluate an expression : SQLGetnosuch");
}

TEST_F(SqlLookupTest, StatementsThatAreNotSelectsKeepNoCursor) {
    Eval("firesql({u}, {update item set price = 4 where id = 2})");
    EXPECT_TRUE(ev.QueryList.empty());
    EXPECT_EQ(pg.Scalar("select price from item where id = 2"), "4.00");
    // The same name first kept as a select, then given an update: the cursor leaves the list.
    Eval("firesql({c}, {select id from item})");
    Eval("firesql({c}, {update item set price = 5 where id = 2})");
    EXPECT_TRUE(ev.QueryList.empty());
    EXPECT_EQ(pg.Scalar("select price from item where id = 2"), "5.00");
    EXPECT_EQ(Eval("sqlget({c}, {id})"), "");
}

TEST_F(SqlLookupTest, GetdelimitedstrJoinsAColumn) {
    ev.RegisterVar("low", 'c', "2");
    // An empty separator means a comma.
    EXPECT_EQ(Eval("getdelimitedstr({select code from item where id >= :low order by id}, {code}, {})"), "pen,Ink");
    EXPECT_EQ(Eval("getdelimitedstr({select code from item order by id}, {code}, {|})"), "a'b|pen|Ink");
    // Unlike sqlget, an unknown column gives an empty value and no error.
    EXPECT_EQ(Eval("getdelimitedstr({select code from item}, {nosuch}, {})"), "");
    // Not a select: the database is not asked at all, so the broken text does no harm.
    EXPECT_EQ(Eval("getdelimitedstr({update nosuch set}, {code}, {})"), "");
}

TEST_F(SqlLookupTest, BracedValuesCannotEndAQuotedLiteralOrAddWords) {
    ev.RegisterVar("code", 'c', "a'b");
    ev.RegisterVar("col", 'c', "price");
    ev.RegisterVar("n", 'n', "2");
    ev.RegisterVar("evil", 'c', "1 or 1=1");
    // Inside quotes the value a'b is written as a quoted literal, so its own quote does not end
    // the text and row 1 is found.
    EXPECT_EQ(Eval("getdelimitedstr({select id from item where code = '{code}'}, {id}, {})"), "1");
    // Outside quotes a value may be a name, as price is here, or a number, as 2 is.
    EXPECT_EQ(Eval("getdelimitedstr({select {col} from item where id = {n}}, {price}, {})"), "3.00");
    // Seven characters more than a number would join the condition as words, so the value is
    // refused before the statement runs.
    EXPECT_EQ(Fails("getdelimitedstr({select id from item where id = {evil}}, {id}, {})"),
              "The value of {evil} is neither a number nor a name and cannot stand in sql");
    ev.RegisterVar("open", 'c', "select id from item where id = {n");
    // An opening brace without its closing one makes the whole text invalid.
    EXPECT_EQ(Fails("getdelimitedstr(open, {id}, {})"),
              "Invalid sql select id from item where id = {n");
}

TEST_F(SqlLookupTest, ReplaceBracesMakesOneBoundedPass) {
    ev.RegisterVar("self", 'c', "{self}");
    ev.RegisterVar("v", 'c', "x");
    // The value of self is itself {self}. It is put in once and not looked up again, which keeps
    // the pass from running for ever; a closing brace on its own is ordinary text.
    EXPECT_EQ(ev.ReplaceBraces("a } '{self}' {v}"), "a } '{self}' x");
    // An unknown name counts as an empty value.
    EXPECT_EQ(ev.ReplaceBraces("'{nosuch}'"), "''");
}

// Uses writers that leave visible marks: angle brackets for a bare macro, square brackets for a
// rebuilt literal. The quoted writer returns a quote and another macro, which shows that text put
// in is neither read again nor taken as the end of the literal. A literal without macros is copied
// as it stands.
TEST(SqlMacroRebuild, ALiteralHoldingAMacroIsRebuiltWholeAndNothingPutInIsReadAgain) {
    TSqlMacroWriters writers;
    writers.bare = [](const std::string& name) -> std::optional<std::string> {
        // No value means stop: this macro and those after it stay as written. If that happens
        // inside a literal, the literal is still rebuilt to its end, with '' read as one quote.
        if (name == "stop") return std::nullopt;
        return "<" + name + ">";
    };
    writers.quoted = [](const std::string& name) -> std::optional<std::string> {
        if (name == "stop") return std::nullopt;
        return name + "'{x}";
    };
    writers.literal = [](const std::string& text) { return "[" + text + "]"; };
    struct Case {
        std::string text, expected;
        bool closed;
    };
    for (const Case& c : std::vector<Case>{
             {"a {x} b", "a <x> b", true},
             {"'it''s {x}' and 'plain ''q'''", "[it's x'{x}] and 'plain ''q'''", true},
             {"{stop} {x} '{x}'", "{stop} {x} '{x}'", true},
             {"'p{x}q{stop}r''{x}' {x}", "[px'{x}q{stop}r'{x}] {x}", true},
             {"'open", "'open", true},
             {"{x", "", false},
             {"'{x}", "", false},
         }) {
        std::string out;
        // The return value tells whether each brace was closed, and out is compared just when it
        // is true. A quote left open is not a failure.
        EXPECT_EQ(RebuildSqlMacros(c.text, writers, out), c.closed) << c.text;
        if (c.closed) {
            EXPECT_EQ(out, c.expected) << c.text;
        }
    }
}

TEST(ReplaceBracesKinds, AQuotedValueIsWrittenByTheQuotingHelperOfTheDatabaseKind) {
    const test::TempDir dir;
    const test::ScopedCurrentDir cwd{dir.path()};  // the managers' kvapps.xml lands here
    struct Case {
        std::string kind, expected;
    };
    for (const Case& c : std::vector<Case>{
             {"mariadb", "select 1 where a = concat('x',char(92 using utf8mb4),''');DROP TABLE t;--')"},
             {"postgre", "select 1 where a = 'x'||chr(92)||''');DROP TABLE t;--'"}}) {
        // DbType alone picks the quoting here, as no connection is opened.
        TConnection record;
        record.DbType = c.kind;
        TDBManager manager;
        manager.Connection = &record;
        test::EvalSession session;
        TEVAL ev{TEvalServices{session.gf, &manager}};
        // The value holds a backslash followed by a quote. Both kinds write the backslash as
        // character 92, joined to the rest, and double the quote, so the value stays one text
        // whichever way the server reads backslashes.
        ev.RegisterVar("v", 'c', "x\\');DROP TABLE t;--");
        EXPECT_EQ(ev.ReplaceBraces("select 1 where a = '{v}'"), c.expected) << c.kind;
    }
}

}  // namespace
}  // namespace kv
