#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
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

// A value of the transaction written into SQL text is data: inside the author's quotes
// it stays one literal, standing bare it must be a number or a name, and a numeric
// macro a number; otherwise the statement is refused and nothing runs.
TEST(TValidateQueries, AValueCannotChangeTheStatementItIsWrittenInto) {
    ValidateSession s;
    s.Exec("create table people (name varchar(30), age int)");
    s.Exec("insert into people values ('ann', 30), ('bob', 40)");
    TOmbrinEVAL& ev = *s.v->Parser;
    ev.RegisterVar("who", 'c', "x' or '1'='1");
    ev.RegisterVar("bare", 'c', "1 or 1=1");
    ev.RegisterVar("totamount", 'c', "1 or 1=1");  // a numeric field
    ev.RegisterVar("day", 'd', "1) or (1=1");

    using Open = void (*)(ValidateSession&, TXDS&);
    const Open forms[] = {
        [](ValidateSession& v, TXDS& q) { v.v->QueryOpen(&q, 1); },
        [](ValidateSession& v, TXDS& q) { v.v->KestoQueryOpen(&q, 1, ""); },
    };
    for (Open open : forms) {
        auto quoted = s.Query("select count(*) as n from people");
        s.v->DynamicSQL = "select count(*) as n from people where name = '{who}'";
        open(s, *quoted);
        EXPECT_EQ(quoted->fieldbyname("n")->value, "0");

        for (const char* text : {"select count(*) as n from people where age = {bare}",
                                 "select count(*) as n from people where age = {totamount}",
                                 "select count(*) as n from people where age = {who*}"}) {
            auto q = s.Query("select 0 as n");
            s.v->DynamicSQL = text;
            EXPECT_THROW(open(s, *q), Exception) << text;
            EXPECT_FALSE(q->Active()) << text;
        }
    }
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
    EXPECT_ANY_THROW(s.v->QueryOpen(q.get(), 1, "~", "0"));  // escaped, the quotes make no list
    EXPECT_EQ(CommandText(*q), "select c from t where c in (''A'',''B'')");

    s.gf().UsedQuotedStr = true;
    s.v->TakeUsedQuotedStr(s.sd->GetField("customer"));
    EXPECT_FALSE(s.gf().UsedQuotedStr);
    s.v->DynamicSQL = "select c from t where c in ({customer})";
    s.v->QueryOpen(q.get(), 1, "~", "0");
    EXPECT_EQ(q->Q().RecordCount(), 2);
}

}  // namespace
}  // namespace kv
