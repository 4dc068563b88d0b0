#include <gtest/gtest.h>

#include "expr/UParse.h"
#include "expr/UParseSession.h"
#include "platform/db/Connection.h"
#include "platform/rtl/Exception.h"
#include "session/uDBManager.h"
#include "session/uXDS.h"
#include "support/TestDatabase.h"
#include "support/TestSettings.h"

namespace kv {
namespace {

// An evaluator whose session is connected to a fresh PostgreSQL database.
class SqlLookupTest : public ::testing::Test {
protected:
    SqlLookupTest() {
        const auto& s = test::Servers();
        record.ConnectionName = "proj";
        record.DbType = "postgre";
        record.Driver = "dbx";
        record.dbx = db::CreateConnection(db::Backend::PostgreSQL);
        record.dbx->Open({s.pgHost, s.pgPort, s.pgUser, s.pgPassword, pg.name(), "", 10});
        manager.Connection = &record;
        pg.Exec("create table item (id int primary key, code varchar(20), price numeric(10,2))");
        pg.Exec("insert into item values (1, 'a''b', 10.5), (2, 'pen', 3), (3, 'Ink', 7)");
    }

    std::string Eval(const std::string& expression) {
        EXPECT_TRUE(ev.Evaluate(expression)) << expression << ": " << ev.ErrorMsg;
        return ev.Value;
    }
    std::string Fails(const std::string& expression) {
        EXPECT_FALSE(ev.Evaluate(expression)) << expression;
        return ev.ErrorMsg;
    }

    test::PgTestDatabase pg;
    TConnection record;
    TDBManager manager;
    test::EvalSession session;
    TEVAL ev{TEvalServices{session.gf, &manager}};
};

TEST_F(SqlLookupTest, SelectKeepsACursorThatSqlgetAndFindrecordRead) {
    ev.RegisterVar("low", 'n', "2");
    Eval("firesql({c}, {select id, code from item where id >= :low order by id})");
    ASSERT_EQ(ev.QueryList.size(), 1u);
    EXPECT_EQ(Eval("sqlget({c}, {code})"), "pen");
    EXPECT_EQ(Eval("findrecord({c}, {code}, {INK})"), "T");
    EXPECT_EQ(Eval("sqlget({c}, {id})"), "3");
    EXPECT_EQ(Eval("findrecord({c}, {id}, 2)"), "T");
    EXPECT_EQ(Eval("sqlget({c}, {code})"), "pen");
    EXPECT_EQ(Eval("findrecord({c}, {id}, 9)"), "F");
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
    EXPECT_EQ(Eval("getdelimitedstr({select code from item where id >= :low order by id}, {code}, {})"), "pen,Ink");
    EXPECT_EQ(Eval("getdelimitedstr({select code from item order by id}, {code}, {|})"), "a'b|pen|Ink");
    EXPECT_EQ(Eval("getdelimitedstr({select code from item}, {nosuch}, {})"), "");
    // Not a select: the database is not asked at all, so the broken text does no harm.
    EXPECT_EQ(Eval("getdelimitedstr({update nosuch set}, {code}, {})"), "");
}

TEST_F(SqlLookupTest, BracedValuesCannotEndAQuotedLiteralOrAddWords) {
    ev.RegisterVar("code", 'c', "a'b");
    ev.RegisterVar("col", 'c', "price");
    ev.RegisterVar("n", 'n', "2");
    ev.RegisterVar("evil", 'c', "1 or 1=1");
    EXPECT_EQ(Eval("getdelimitedstr({select id from item where code = '{code}'}, {id}, {})"), "1");
    EXPECT_EQ(Eval("getdelimitedstr({select {col} from item where id = {n}}, {price}, {})"), "3.00");
    EXPECT_EQ(Fails("getdelimitedstr({select id from item where id = {evil}}, {id}, {})"),
              "The value of {evil} is neither a number nor a name and cannot stand in sql");
    ev.RegisterVar("open", 'c', "select id from item where id = {n");
    EXPECT_EQ(Fails("getdelimitedstr(open, {id}, {})"),
              "Invalid sql select id from item where id = {n");
}

TEST_F(SqlLookupTest, ReplaceBracesMakesOneBoundedPass) {
    ev.RegisterVar("self", 'c', "{self}");
    ev.RegisterVar("v", 'c', "x");
    EXPECT_EQ(ev.ReplaceBraces("a } '{self}' {v}"), "a } '{self}' x");
    EXPECT_EQ(ev.ReplaceBraces("'{nosuch}'"), "''");
}

}  // namespace
}  // namespace kv
