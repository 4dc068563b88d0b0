#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/Exception.h"
#include "support/HostileValues.h"
#include "validation/ValidateSession.h"

namespace kv {
namespace {

using test::Server;
using test::ValidateSession;

std::string CommandText(TXDS& q) { return q.CDS->Sql(); }

class QueryOpenOn : public ::testing::TestWithParam<Server> {};

// PostgreSQL runs a "call" as a select of the function, without a result set; the
// other kinds run the text as it is, a statement too, since it is no select.
TEST_P(QueryOpenOn, ACallIsExecutedAndOnPostgreSQLRewrittenToASelect) {
    ValidateSession s(GetParam());
    s.Exec("create table calls (x int)");
    if (GetParam() == Server::PostgreSQL)
        s.Exec("create function p(x int) returns void as $$ insert into calls values (x) $$ language sql");
    else
        s.Exec("create procedure p(x int) insert into calls values (x)");
    auto q = s.Query("  CALL p(1)");
    s.v->QueryOpen(q.get(), 1);
    EXPECT_EQ(s.Scalar("select count(*) from calls"), "1");
    EXPECT_EQ(CommandText(*q), GetParam() == Server::PostgreSQL ? "select  p(1)" : "  CALL p(1)");
    EXPECT_EQ(s.v->XQuery, q.get());
}

TEST_P(QueryOpenOn, ParametersTakeTheTypeOfTheirFieldOrOfAnIdAsANumber) {
    ValidateSession s(GetParam());
    s.v->Parser->RegisterVar("totamount", 'c', "12.5");  // the field's type counts, not the variable's
    s.v->Parser->RegisterVar("customer", 'c', "21");
    auto q = s.Query("select :totamount + 1.0 as a, :id__customer * 2 as b");
    s.v->QueryOpen(q.get(), 1, "", "0");
    EXPECT_EQ(std::stod(q->fieldbyname("a")->value), 13.5);
    EXPECT_EQ(std::stod(q->fieldbyname("b")->value), 42);
}

INSTANTIATE_TEST_SUITE_P(Servers, QueryOpenOn, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

TEST(TValidateQueries, AnEmptyParameterGroupAndAnUnclosedMacro) {
    ValidateSession s;
    s.v->Parser->RegisterVar("who", 'c', "");
    std::string text;
    s.v->ReplaceParamGroups("select 1 from t where a in (:who) and b in (:who)", text);
    EXPECT_EQ(text, "select 1 from t where a in (' ') and b in (' ')");

    auto q = s.Query("select :who as a");
    s.v->DynamicSQL = "select {who as a";
    try {
        s.v->QueryOpen(q.get(), 1);
        FAIL() << "opened";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Invalid SQL");
    }
    EXPECT_FALSE(q->CDS->ParamBound(0));
    EXPECT_TRUE(s.v->DynamicSQL.empty());
}

TEST(TValidateQueries, PagingFollowsTheSessionUnlessTheValueIsTilde) {
    ValidateSession s;
    s.Exec("create table nums (x int)");
    s.Exec("insert into nums values (1), (2), (3)");
    TGeneralFunctions& gf = s.gf();
    gf.pagination_pageno = 1;
    gf.pagination_pagesize = 2;
    auto q = s.Query("select x from nums order by x");
    s.v->QueryOpen(q.get(), 1, "", "0");
    EXPECT_EQ(q->Q().RecordCount(), 2);
    EXPECT_EQ(gf.pagination_totalrows, 3);

    auto all = s.Query("select x from nums");  // no order: paging would refuse it
    s.v->QueryOpen(all.get(), 1, "~", "0");
    EXPECT_EQ(all->Q().RecordCount(), 3);
}

TEST(TValidateQueries, ATextThatDiffersOnlyInCaseAndBlanksKeepsTheStatement) {
    ValidateSession s;
    auto q = s.Query("select 1 as a");
    s.v->DynamicSQL = "  SELECT 1 AS A ";
    s.v->QueryOpen(q.get(), 1, "", "0");
    EXPECT_EQ(CommandText(*q), "select 1 as a");
    EXPECT_EQ(s.Trace().find("Query component recreating again"), std::string::npos);

    s.v->DynamicSQL = "select 2 as a";
    s.v->QueryOpen(q.get(), 1, "~", "0");
    EXPECT_EQ(CommandText(*q), "select 2 as a");
    EXPECT_EQ(q->fieldbyname("a")->value, "2");
    EXPECT_NE(s.Trace().find("Query component recreating again"), std::string::npos);
}

// A value of the transaction written into SQL text is data, on every form that opens a
// query: inside the author's quotes the literal is rebuilt by the connection's quoting
// helper, so quotes, comments, statements and (on MariaDB) backslashes are compared as
// they are; standing bare it must be a number or a name, and a numeric macro a number;
// otherwise the statement is refused and nothing runs.
class MacroValuesOn : public ::testing::TestWithParam<Server> {};

TEST_P(MacroValuesOn, AValueCannotChangeTheStatementItIsWrittenInto) {
    ValidateSession s(GetParam());
    const std::string kind = GetParam() == Server::PostgreSQL ? "postgre" : "mysql";
    s.Exec("create table people (name varchar(40), age int)");
    const std::vector<std::string> names = {"O'Neil", "x' or '1'='1", "x'; delete from people; --", "a\\",
                                            "a\\' or 1=1 -- x", "/* c */ 'q\"", "plain"};
    for (const std::string& name : names)
        s.Exec("insert into people values (" + s.gf().SqlTextLiteral(kind, name) + ", 30)");
    TOmbrinEVAL& ev = *s.v->Parser;
    ev.RegisterVar("totamount", 'c', "1 or 1=1");  // a numeric field

    using Open = void (*)(ValidateSession&, TXDS&);
    const struct Form {
        const char* name;
        Open open;
    } forms[] = {
        {"QueryOpen", [](ValidateSession& v, TXDS& q) { v.v->QueryOpen(&q, 1); }},
        {"QueryOpen of a field", [](ValidateSession& v, TXDS& q) { v.v->QueryOpen(&q, 1, "~", "0"); }},
        {"AutoQueryOpen", [](ValidateSession& v, TXDS& q) { v.v->AutoQueryOpen(&q, 1, "~", "0"); }},
        {"KestoQueryOpen", [](ValidateSession& v, TXDS& q) { v.v->KestoQueryOpen(&q, 1, "~"); }},
    };
    const auto count = [&](const Form& form, const std::string& sql) {
        auto q = s.Query("select 0 as n");
        s.v->DynamicSQL = sql;
        form.open(s, *q);
        return s.v->XQuery->fieldbyname("n")->value;
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        for (const std::string& name : names) {
            ev.RegisterVar("who", 'c', name);
            EXPECT_EQ(count(form, "select count(*) as n from people where name = '{who}'"), "1") << name;
            EXPECT_EQ(count(form, "select count(*) as n from people where name = 'it''s {who}'"), "0") << name;
        }
        for (const char* bare : {"1 or 1=1", "30; delete from people", "30 -- x", "'x'", "a\\"}) {
            ev.RegisterVar("bare", 'c', bare);
            for (const char* text : {"select count(*) as n from people where age = {bare}",
                                     "select count(*) as n from people where age = {totamount}"}) {
                auto q = s.Query("select 0 as n");
                s.v->DynamicSQL = text;
                EXPECT_THROW(form.open(s, *q), Exception) << text << " " << bare;
                EXPECT_FALSE(q->Active()) << text << " " << bare;
            }
        }
        for (const char* bare : {"30", "age"}) {
            ev.RegisterVar("bare", 'c', bare);
            EXPECT_EQ(count(form, "select count(*) as n from people where age = {bare}"), "7") << bare;
        }
    }
    EXPECT_EQ(s.Scalar("select count(*) from people"), "7");
}

INSTANTIATE_TEST_SUITE_P(Servers, MacroValuesOn, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

// Whatever a record holds, the statement it is written into selects that value's row and
// no other, in every position that writes its own literals: a "(:x)" group, a starred
// grid macro on every opening form, a starred field, an item list, and a field marked as
// holding a quoted list, with any text typed into it and with a list as the session
// writes one.
class HostileValuesOn : public ::testing::TestWithParam<Server> {};

TEST_P(HostileValuesOn, EachValueSelectsOnlyItsOwnRow) {
    ValidateSession s(GetParam());
    test::FillHostileTable(*s.store.dbm->Connection->Link(), "hostile");
    const std::string kind = GetParam() == Server::PostgreSQL ? "postgre" : "mysql";
    TOmbrinEVAL& ev = *s.v->Parser;
    pFld customer = s.sd->GetField("customer");
    using Open = std::function<void(TXDS&)>;
    const Open fieldOpen = [&](TXDS& q) { s.v->QueryOpen(&q, 1, "~", "0"); };
    const Open plainOpen = [&](TXDS& q) { s.v->QueryOpen(&q, 1); };
    const Open importOpen = [&](TXDS& q) { s.v->KestoQueryOpen(&q, 1, "~"); };
    const auto rows = [&](const std::string& where, const Open& open) {
        auto q = s.Query("select v from hostile where 1 = 0");
        s.v->DynamicSQL = "select v from hostile where " + where;
        open(*q);
        return test::SortedColumn0(s.v->XQuery->Q());
    };
    const auto gridRows = [&](const std::vector<std::string>& values) {
        s.ClearValues();
        for (std::size_t r = 0; r < values.size(); ++r) {
            s.st->SubmitValue("item", static_cast<int>(r + 1), values[r], "", 0, 0, 0);
            s.sd->SetFieldValue("item", static_cast<int>(r + 1), values[r], "", 0, 0, 0);
        }
    };
    for (const std::string& value : test::HostileValues()) {
        SCOPED_TRACE(value.substr(0, 40));
        const std::vector<std::string> own = {value};
        ev.RegisterVar("who", 'c', value);
        EXPECT_EQ(rows("v in (:who)", plainOpen), own);
        std::string ready;  // the value as SQL-ready text
        s.v->GetValue("who", -1, ready);
        EXPECT_EQ(rows("v = " + ready, plainOpen), own);
        EXPECT_EQ(rows("v in (:who)", importOpen), own);
        gridRows({value});
        for (const Open& open : {fieldOpen, plainOpen, importOpen}) EXPECT_EQ(rows("v in ({item*})", open), own);

        ev.RegisterVar("customer", 'c', value);
        EXPECT_EQ(rows("v in ({customer*})", fieldOpen), own);
        customer->ComponentType = "cl";
        EXPECT_EQ(rows("v in ({customer*})", fieldOpen), own);
        customer->ComponentType.clear();
        customer->UsedQuotedStr = true;
        EXPECT_EQ(rows("v in ({customer*})", fieldOpen), own);
        EXPECT_EQ(rows("v = '{customer}'", fieldOpen), own);
        EXPECT_THROW(rows("v in ({customer})", fieldOpen), Exception);  // bare, a text is no name
        ev.RegisterVar("customer", 'c', s.gf().SqlTextLiteral(kind, value) + "," + s.gf().SqlTextLiteral(kind, "-"));
        EXPECT_EQ(rows("v in ({customer})", fieldOpen), own);
        customer->UsedQuotedStr = false;
    }
    // A backslash that ended the first literal would make the second row's text words.
    gridRows({"x\\", " or 1=1 -- "});
    EXPECT_EQ(rows("v in ({item*})", fieldOpen), (std::vector<std::string>{" or 1=1 -- ", "x\\"}));
    EXPECT_EQ(s.Scalar("select count(*) from hostile"), std::to_string(test::HostileValues().size()));
}

INSTANTIATE_TEST_SUITE_P(Servers, HostileValuesOn, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

TEST(TValidateQueries, ParameterGroupsAndStarredMacrosWriteTheirOwnQuotes) {
    ValidateSession s;
    TOmbrinEVAL& ev = *s.v->Parser;
    ev.RegisterVar("who", 'c', "x' or '1'='1");
    ev.RegisterVar("day", 'd', "1) or (1=1");
    auto q = s.Query("select 0 as n");
    s.v->DynamicSQL = "select count(*) as n from people where age = {who*}";
    EXPECT_THROW(s.v->QueryOpen(q.get(), 1), Exception);
    std::string group;
    EXPECT_THROW(s.v->ReplaceParamGroups("select 1 from people where age in (:day)", group), Exception);
    s.v->ReplaceParamGroups("select 1 from people where name in (:who)", group);
    EXPECT_EQ(group, "select 1 from people where name in ('x'' or ''1''=''1')");
}

// On the fast path a starred macro of a grid field lists the values the definition holds.
TEST(TValidateQueries, AStarredGridMacroListsTheRowsHeldByTheDefinition) {
    ValidateSession s;
    auto expanded = [&](const std::string& sql) {
        auto q = s.Query("select 0");
        s.v->DynamicSQL = sql;
        s.v->ApplyDynamicSQL(q.get(), 1);
        return CommandText(*q);
    };
    EXPECT_EQ(expanded("select 1 from t where a in ({qty*})"), "select 1 from t where a in (0)");
    EXPECT_EQ(expanded("select 1 from t where a in ({item*})"), "select 1 from t where a in ('')");
    s.sd->SetFieldValue("qty", 1, "5", "", 0, 0, 0);
    s.sd->SetFieldValue("qty", 2, "7", "", 0, 0, 0);
    s.sd->SetFieldValue("item", 1, "a", "", 0, 0, 0);
    s.sd->SetFieldValue("item", 2, "O'b", "", 0, 0, 0);
    EXPECT_EQ(expanded("select 1 from t where a in ({qty*})"), "select 1 from t where a in (5,7)");
    EXPECT_EQ(expanded("select 1 from t where a in ({item*})"), "select 1 from t where a in ('a','O''b')");
}

// A field whose expression answered with a list of quoted values puts it in as it is.
TEST(TValidateQueries, AFieldMarkedAsAQuotedListIsWrittenUnescaped) {
    ValidateSession s;
    s.Exec("create table t (c varchar(5))");
    s.Exec("insert into t values ('A'), ('B'), ('C')");
    s.v->Parser->RegisterVar("customer", 'c', "'A','B'");
    auto q = s.Query("select 0");
    s.v->DynamicSQL = "select c from t where c in ({customer})";
    EXPECT_THROW(s.v->QueryOpen(q.get(), 1, "~", "0"), Exception);  // unmarked, a bare text is refused
    EXPECT_EQ(CommandText(*q), "select 0");

    s.gf().UsedQuotedStr = true;
    s.v->TakeUsedQuotedStr(s.sd->GetField("customer"));
    EXPECT_FALSE(s.gf().UsedQuotedStr);
    s.v->DynamicSQL = "select c from t where c in ({customer})";
    s.v->QueryOpen(q.get(), 1, "~", "0");
    EXPECT_EQ(q->Q().RecordCount(), 2);
}

}  // namespace
}  // namespace kv
