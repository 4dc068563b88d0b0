/*
 * Runs SQL texts and small values through TGeneralFunctions and compares the returned strings
 * exactly, blanks included. The first two tests feed case tables to
 * CallChangeTableNametoLowercase; the rest cover quoting, search patterns and the list of used
 * variables. Settings live in the object itself, so each test builds its own and nothing carries
 * over. Order matters in the last test: username and AppVars are filled before names are looked
 * up, and the recorded list grows from call to call.
 */
#include <gtest/gtest.h>

#include "session/uGeneralFunctions.h"

namespace kv {
namespace {

// The name runs from the keyword to a blank, comma, bracket or the end of the text, so in "from
// TabA, TabB" only TabA changes. Line breaks outside literals turn into one blank per character:
// "\r\n" before from becomes two blanks. When nothing follows the keyword, the text comes back as
// it was.
TEST(TGeneralFunctionsSql, TableNamesAfterTheKeywordAreLowerCased) {
    TGeneralFunctions gf;
    struct Case {
        const char* sql;
        // Given with a blank on both sides, so the word matches only when it stands alone; a line
        // break beside it in the SQL counts as such a blank.
        const char* keyword;
        const char* expected;
    } cases[] = {
        {"select A, b from MyTable where X = 1", " from ", "select A, b from mytable where X = 1"},
        {"select * from (select * from Inner_T) Q", " from ", "select * from (select * from inner_t) Q"},
        {"select *\r\nfrom\nMyTable", " from ", "select *  from mytable"},
        {"select * from TabA, TabB", " from ", "select * from taba, TabB"},
        {"select * from TabA(1)", " from ", "select * from taba(1)"},
        {"select x from   ", " from ", "select x from   "},
        {" update Orders set a=1", " update ", " update orders set a=1"},
        {"insert into Orders(a) values (1)", " into ", "insert into orders(a) values (1)"},
        {"create table NewTab (a int)", " table ", "create table newtab (a int)"},
        // The first other place of the same name follows the change.
        {"select Orders.a from Orders", " from ", "select orders.a from orders"},
    };
    for (const Case& c : cases) EXPECT_EQ(gf.CallChangeTableNametoLowercase(c.sql, c.keyword), c.expected) << c.sql;
}

// A keyword inside single or double quotes starts no table name. Neither a doubled quote nor a
// backslash before a quote ends the literal, so in 'x\' from Y' the first from is passed over and
// Tab is the name found. The follow-up change of a second place with the same name skips literals
// too, which keeps ' Orders'.
TEST(TGeneralFunctionsSql, StringLiteralsKeepTheirCaseAndLineBreaks) {
    TGeneralFunctions gf;
    struct Case {
        const char* sql;
        const char* expected;
    } cases[] = {
        {"select * from Notes where t = 'Copied from Orders\r\nline two'",
         "select * from notes where t = 'Copied from Orders\r\nline two'"},
        {"select 'it''s from Here' from Tab", "select 'it''s from Here' from tab"},
        {"select \"a from B\" x from Tab", "select \"a from B\" x from tab"},
        {"select 'x\\' from Y' from Tab", "select 'x\\' from Y' from tab"},
        {"select * from Orders where n = ' Orders'", "select * from orders where n = ' Orders'"},
    };
    for (const Case& c : cases) EXPECT_EQ(gf.CallChangeTableNametoLowercase(c.sql, " from "), c.expected) << c.sql;
}

TEST(TGeneralFunctionsSql, KeywordsAndStandardFields) {
    TGeneralFunctions gf;
    EXPECT_TRUE(gf.IsKeyword("select"));
    EXPECT_TRUE(gf.IsKeyword("SeLeCt"));
    EXPECT_TRUE(gf.IsKeyword("getrcell"));
    EXPECT_TRUE(gf.IsKeyword("data"));
    EXPECT_TRUE(gf.IsKeyword("varchar2"));
    EXPECT_FALSE(gf.IsKeyword("customer"));
    EXPECT_FALSE(gf.IsKeyword("order by"));
    EXPECT_TRUE(gf.IsDefaultFldName("CreatedOn"));
    EXPECT_FALSE(gf.IsDefaultFldName("created"));
    // An empty separator stands for the comma.
    EXPECT_EQ(gf.GetQuotedStr("a,b,c", ""), "'a','b','c'");
    // The list ends at the first empty piece: "a,,c" yields only 'a', and ",a" yields nothing.
    EXPECT_EQ(gf.GetQuotedStr("a,,c", ","), "'a'");
    EXPECT_EQ(gf.GetQuotedStr("x|O'Brien", "|"), "'x','O''Brien'");
    EXPECT_EQ(gf.GetQuotedStr(",a", ""), "");
    EXPECT_EQ(gf.DoubleQuotedStr("say \"hi\""), "\"say \"\"hi\"\"\"");
}

TEST(TGeneralFunctionsSql, PickListModes) {
    TGeneralFunctions gf;
    EXPECT_EQ(gf.GetPickListModeItem("E"), "Ends with");
    // An unknown letter falls back to "Contains", just as plmNone maps to "c" below.
    EXPECT_EQ(gf.GetPickListModeItem("x"), "Contains");
    EXPECT_EQ(gf.GetPickListModeValue(TPickListMode::plmNone), "c");
    EXPECT_EQ(gf.GetPickListMode("S"), TPickListMode::plmStartwith);
    gf.FormLevelPickListMode = TPickListMode::plmNone;
    gf.PickListMode = TPickListMode::plmEndsWith;
    // With plmNone passed in and no form-level mode, PickListMode decides: plmEndsWith puts the
    // wildcard in front. Once that is none as well, the pattern becomes "%ab%".
    EXPECT_EQ(gf.GetSearchValue(TPickListMode::plmNone, "ab"), "%ab");
    gf.PickListMode = TPickListMode::plmNone;
    EXPECT_EQ(gf.GetSearchValue(TPickListMode::plmNone, "ab"), "%ab%");
    EXPECT_EQ(gf.GetSearchValue(TPickListMode::plmStartwith, "ab"), "ab%");
}

TEST(TGeneralFunctionsSql, UsedVariablesAreRecordedOnceAndListedAsJson) {
    TGeneralFunctions gf;
    gf.username = "admin";
    gf.AppVars = std::make_unique<TStringList>();
    gf.AppVars->Add("Branch=North \"A\"");
    gf.AppVars->Add("cur=INR");
    TStringList params;
    for (const char* name : {"UserName", "branch", "other", "USERNAME"}) params.Add(name);

    // A null list is accepted and does not create GlobalVarsInSqlParams.
    gf.GetUsedGlobalVarsInSqlParams(nullptr);
    EXPECT_FALSE(gf.GlobalVarsInSqlParams);
    gf.GetUsedGlobalVarsInSqlParams(&params);
    gf.GetUsedGlobalVarsInExpr("iif(CURRENCY = 'x', username, 0)");

    ASSERT_TRUE(gf.GlobalVarsInSqlParams);
    // Of the names looked up, UserName and USERNAME share one entry, branch adds the second, other
    // is unknown, and CURRENCY in the expression adds the third under the name cur.
    EXPECT_EQ(gf.GlobalVarsInSqlParams->Count(), 3);
    // Entries keep the order in which they were first found, and a double quote inside a value is
    // written as ^^dq, so it cannot end the JSON string.
    EXPECT_EQ(gf.GlobalVarsInExprAndSqls(),
              R"({"n":"username","v":"admin"},{"n":"branch","v":"North ^^dqA^^dq"},{"n":"cur","v":"INR"})");

    gf.MobileWSFlag = true;
    gf.GetUsedGlobalVarsInExpr("cur");
    EXPECT_EQ(gf.GlobalVarsInSqlParams->Count(), 3);
}

}  // namespace
}  // namespace kv
