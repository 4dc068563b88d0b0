/*
 * Checks how conditions given in words turn into expression text. Two methods take field, type,
 * operator and values separately: one wraps the comparison in an iif with {T} and {F} branches,
 * the other returns the bare condition in parentheses. A third takes a whole sentence and has no
 * type to go by. Tables pair inputs with exact output, blanks included, and a last test covers
 * braces inside literals.
 */
#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "session/uGeneralFunctions.h"

namespace kv {
namespace {

TEST(TGeneralFunctionsConditions, WordsBecomeExpressionText) {
    TGeneralFunctions gf;
    // The type shapes the value: n leaves 5 bare, c gives {5}, and d wraps a date in ctod. A
    // leading colon marks a name, so :qty1 becomes qty1, but containing keeps it as {:x}. Between
    // includes both ends and leaves even c values bare. An operator that is not recognised yields
    // an empty text, as underscores do in GetCondStr though ConvertToExpr accepts them.
    struct Case {
        bool asIif;  // ConvertToExpr, else GetCondStr
        const char* field;
        const char* dtype;
        const char* op;
        const char* value;
        const char* value1;
        const char* expected;
    } cases[] = {
        {true, "qty", "n", "Equal To", "5", "", "iif (qty = 5 , {T} , {F})"},
        {true, "qty", "n", "EQUAL_TO", "5", "", "iif (qty = 5 , {T} , {F})"},
        {true, "qty", "c", "equal to", "5", "", "iif (qty = {5} , {T} , {F})"},
        {true, "qty", "d", "equal to", "01/04/2024", "", "iif (qty = ctod({01/04/2024}) , {T} , {F})"},
        {true, "qty", "n", "equal to", ":qty1", "", "iif (qty = qty1 , {T} , {F})"},
        {true, "qty", "D", "equal to", "x", "", "iif (qty = {x} , {T} , {F})"},
        {true, "qty", "n", "less than or equal to", "5", "", "iif ((qty < 5) | (qty = 5), {T} , {F})"},
        {true, "qty", "n", "greater_than_or_equal_to", "5", "", "iif ((qty > 5) | (qty = 5), {T} , {F})"},
        {true, "qty", "n", "not equal to", "5", "", "iif (qty # 5 , {T} , {F})"},
        {true, "qty", "n", "less_than", "5", "", "iif (qty < 5 , {T} , {F})"},
        {true, "qty", "n", "Greater Than", "5", "", "iif (qty > 5 , {T} , {F})"},
        {true, "qty", "n", "between", "1", ":hi", "iif (((qty > 1) | (qty = 1)) & ((qty < hi) | (qty = hi)), {T} , {F})"},
        {true, "name", "c", "between", "a", "b", "iif (((name > a) | (name = a)) & ((name < b) | (name = b)), {T} , {F})"},
        {true, "dt", "d", "between", "01/01/2024", ":to",
         "iif (((dt > ctod({01/01/2024})) | (dt = ctod({01/01/2024}))) & ((dt < to) | (dt = to)), {T} , {F})"},
        {true, "qty", "n", "isempty", "", "", "isemptyvalue (qty , {n})"},
        {true, "city", "c", "containing", ":x", "", "iif ({:x} $ city , {T} , {F})"},
        {true, "qty", "n", "contains", "5", "", ""},
        {false, "qty", "n", "less than or equal to", "5", "", "((qty < 5) | (qty = 5))"},
        {false, "qty", "n", "less_than_or_equal_to", "5", "", ""},
        {false, "qty", "c", "not equal to", "5", "", "(qty # {5})"},
        {false, "qty", "n", "between", ":lo", "9", "(((qty > lo) | (qty = lo)) & ((qty < 9) | (qty = 9)))"},
        {false, "qty", "n", "isempty", "", "", "isemptyvalue (qty , {n})"},
        {false, "city", "c", "containing", "ab", "", "({ab} $ city)"},
    };
    for (const Case& c : cases) {
        const std::string got = c.asIif ? gf.ConvertToExpr(c.field, c.dtype, c.op, c.value, c.value1)
                                        : gf.GetCondStr(c.field, c.dtype, c.op, c.value, c.value1);
        EXPECT_EQ(got, c.expected) << c.op << " " << c.dtype << " " << c.value;
    }
}

TEST(TGeneralFunctionsConditions, SentenceBecomesExpressionSetLine) {
    TGeneralFunctions gf;
    // The field keeps the blank that followed it, hence two blanks before the operator. Values
    // become brace literals unless a colon marks a name, and Between splits its bounds at the
    // comma. "Less Than or Equal to 5" must not be taken as "Less Than" with the value "or Equal
    // to 5". Operator words are case-sensitive here: "equal to" gives an empty text.
    struct Case {
        const char* sentence;
        const char* expected;
    } cases[] = {
        {"amount Less Than 100", "amount -iif (amount  < {100} , {T} , {F})"},
        {"qty Not Equal to :x", "qty -iif (qty  # x , {T} , {F})"},
        {"qty Less Than or Equal to 5", "qty -iif ((qty  < {5}) | (qty  = {5}), {T} , {F})"},
        {"qty Greater Than or Equal to 5", "qty -iif ((qty  > {5}) | (qty  = {5}), {T} , {F})"},
        {"qty Equal to 5 ", "qty -iif (qty  = {5} , {T} , {F})"},
        {"qty Greater Than 5", "qty -iif (qty  > {5} , {T} , {F})"},
        {"city Contains :ab", "-iif ({:ab} $ city  , {T} , {F})"},
        {"city Is Empty", "city -isemptyvalue (city  , {})"},
        {"qty Between 1,10", "qty -iif (((qty  > {1}) | (qty  = {1})) & ((qty  < {10}) | (qty  = {10})), {T} , {F})"},
        {"qty Between :lo,:hi", "qty -iif (((qty  > lo) | (qty  = lo)) & ((qty  < hi) | (qty  = hi)), {T} , {F})"},
        {"qty equal to 5", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(gf.ConvertToExprSet(c.sentence), c.expected) << c.sentence;
}

TEST(TGeneralFunctionsConditions, UnbalancedBracesInALiteralAreRefused) {
    TGeneralFunctions gf;
    // Equal numbers of braces are not enough: this value has three of each, but its first one
    // closes. Put between braces, the literal would end after a, and the rest would be read as
    // expression. Order therefore counts, and a balanced {a} passes, nested as {{a}}.
    EXPECT_THROW(gf.ConvertToExpr("city", "c", "equal to", "a} , {T} , {F}) + eval({x", ""), Exception);
    EXPECT_THROW(gf.ConvertToExprSet("city Equal to a}"), Exception);
    EXPECT_THROW(gf.GetCondStr("city", "c", "containing", "{a", ""), Exception);
    EXPECT_EQ(gf.ConvertToExpr("city", "c", "equal to", "{a}", ""), "iif (city = {{a}} , {T} , {F})");
}

}  // namespace
}  // namespace kv
