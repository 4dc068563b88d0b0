/*
 * Exercises TValidate together with the TOmbrinEVAL parser it holds: SQL quoting of variables, SQL
 * functions called from expressions, lookup of stored expressions, and parser ownership. Tests
 * that need a database create and fill their tables through the session first. In the SQL test,
 * control passes from an evaluated expression through the parser's callbacks into TValidate's
 * handlers, and the answer comes back in the parser's Value.
 */
#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "validation/ValidateSession.h"

namespace kv {
namespace {

using test::ValidateSession;

TEST(TValidate, AValueForSqlTextIsQuotedOnlyWhenAskedForAndOfTypeCharacter) {
    ValidateSession s;
    s.v->Parser->RegisterVar("party", 'c', "O'Brien");
    s.v->Parser->RegisterVar("count", 'n', "5");
    std::string value;
    // With -1, a type 'c' value is wrapped in quotes and its inner quote doubled, so O'Brien
    // becomes 'O''Brien'; passing 1 returns the raw text.
    s.v->GetValue("party", -1, value);
    EXPECT_EQ(value, "'O''Brien'");
    s.v->GetValue("party", 1, value);
    EXPECT_EQ(value, "O'Brien");
    s.v->GetValue("count", -1, value);
    EXPECT_EQ(value, "5");
    s.v->GetValue("nosuchname", -1, value);
    EXPECT_EQ(value, "");
}

// The evaluator's SQL functions reach the database through the validation's handlers.
TEST(TValidate, FireSqlSqlGetAndFindRecordAnswerFromTheNamedQuery) {
    ValidateSession s;
    s.Exec("create table people (name varchar(30), age int)");
    s.Exec("insert into people values ('ann', 30), ('bob', 40)");
    TValidate& v = *s.v;
    TOmbrinEVAL& ev = *v.Parser;
    ev.OnFireSQL = [&](std::string name, std::string sql) { v.OnFireSql(name, sql); };
    ev.OnSQLGet = [&](std::string name, std::string field, std::string& result) { v.SQLGETValue(name, field, result); };
    ev.OnFindRecord = [&](std::string name, std::string field, std::string value, std::string& found) {
        v.OnFindRecord(name, field, value, found);
    };
    // Must be registered before the first step, whose query refers to :minage. At 20 both rows
    // qualify, and ordering by name makes ann current first.
    ev.RegisterVar("minage", 'n', "20");
    // Each step answers from the row the steps before it left current.
    const struct {
        const char* expression;
        const char* value;
    } steps[] = {
        {"firesql({p}, {select name, age from people where age > :minage order by name})", ""},
        {"sqlget({p}, {name})", "ann"},
        {"findrecord({p}, {name}, {BOB})", "T"},
        {"sqlget({p}, {age})", "40"},
        {"findrecord({p}, {age}, {30})", "T"},
        {"findrecord({p}, {age}, {31})", "F"},
    };
    // Order matters: finding BOB matches bob regardless of case and moves to that row, so the next
    // sqlget yields 40. Searching for 30 then succeeds although ann's row lies behind bob's.
    for (const auto& step : steps) {
        ASSERT_TRUE(ev.Evaluate(step.expression)) << step.expression;
        EXPECT_EQ(ev.Value, step.value) << step.expression;
    }

    // Prefilled so that a query name never opened can be seen to leave the result untouched.
    std::string result = "unchanged";
    v.SQLGETValue("neveropened", "name", result);
    EXPECT_EQ(result, "unchanged");
    try {
        v.SQLGETValue("p", "nosuchcolumn", result);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Unable to Evaluate an expression : SQLGet");
    }
    std::string found;
    EXPECT_THROW(v.OnFindRecord("p", "nosuchcolumn", "x", found), Exception);
}

TEST(TValidate, AStoredExpressionIsReadByItsId) {
    ValidateSession s;
    s.Exec("create table repexpr (exprid int, expression varchar(200))");
    s.Exec("insert into repexpr values (3, 'qty * rate')");
    // Id 0 yields an empty string even though no such row exists, whereas the absent id 4 throws.
    EXPECT_EQ(s.v->GetRelevantExpression(0), "");
    EXPECT_EQ(s.v->GetRelevantExpression(3), "qty * rate");
    try {
        s.v->GetRelevantExpression(4);
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Unable find expression");
    }
}

TEST(TValidate, ASharedEvaluatorStaysTheCallers) {
    ValidateSession s;
    // Declared outside the inner block so it outlives the validator, whose destruction must not
    // free a shared parser.
    TOmbrinEVAL shared(TEvalServices{s.gf(), s.store.dbm.get()});
    {
        TValidate v(s.store.store.get());
        v.ShareParser(&shared);
        EXPECT_FALSE(v.FreeParser);
        EXPECT_EQ(v.Parser, &shared);
    }
    shared.RegisterVar("x", 'n', "1");  // still alive
    EXPECT_EQ(shared.GetVarValue("x"), "1");
}

}  // namespace
}  // namespace kv
