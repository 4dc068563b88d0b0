/*
 * Checks the helpers that take apart name=value texts, count and cut pieces, and handle numbers as
 * text or as doubles. The expected values fix the less obvious rules, such as matches that do not
 * overlap and halves that round to the even neighbour.
 */
#include <gtest/gtest.h>

#include "session/uGeneralFunctions.h"

namespace kv {
namespace {

TEST(TGeneralFunctionsTextNum, NameValueEntriesAndFontDescriptions) {
    TGeneralFunctions gf;
    // "r" asks for the part after the equals sign and "l" for the part before, both without outer
    // blanks. Without an equals sign the whole text counts as the right part. The letter's case
    // matters, so "R" gives nothing.
    EXPECT_EQ(gf.GetValueFromStringList("size = 10", "r"), "10");
    EXPECT_EQ(gf.GetValueFromStringList("size = 10", "l"), "size");
    EXPECT_EQ(gf.GetValueFromStringList(" abc ", "r"), "abc");
    EXPECT_EQ(gf.GetValueFromStringList("abc", "l"), "");
    EXPECT_EQ(gf.GetValueFromStringList("a=b", "R"), "");
    EXPECT_EQ(gf.GetFontProps("name=Arial,size=10", "size"), "10");
    EXPECT_EQ(gf.GetFontProps("name=Arial,size=10,style=b", "size"), "10");
    EXPECT_EQ(gf.GetFontProps("name=Arial,size=10", "colour"), "Arial");
}

TEST(TGeneralFunctionsTextNum, CountingAndCuttingPieces) {
    TGeneralFunctions gf;
    // Matches do not overlap: "aaaa" holds "aa" twice, not three times. The last argument makes
    // case count.
    EXPECT_EQ(gf.SubStringOccurences("aa", "aaaa", true), 2);
    EXPECT_EQ(gf.SubStringOccurences("AB", "abAB", true), 1);
    EXPECT_EQ(gf.SubStringOccurences("AB", "abAB", false), 2);
    EXPECT_EQ(gf.SubStringOccurences("", "abc", false), 0);

    // The contents are joined with commas; empty braces add no piece, and a closing brace before
    // any opening one is passed over.
    EXPECT_EQ(gf.getValueBetweenCurlyBraces("{a} and {b}"), "a,b");
    EXPECT_EQ(gf.getValueBetweenCurlyBraces("{}{x}"), "x");
    EXPECT_EQ(gf.getValueBetweenCurlyBraces("}x{y}"), "y");
    EXPECT_EQ(gf.getValueBetweenCurlyBraces("no braces"), "");

    // The braces go together with all they hold, but the blanks on both sides stay, hence two in a
    // row. A brace that is not closed is left alone.
    EXPECT_EQ(gf.RemoveDynamicFilterCBraces("a {DynamicFilter x=1} b {dynamicfilter} c"), "a  b  c");
    EXPECT_EQ(gf.RemoveDynamicFilterCBraces("a {dynamicfilter open"), "a {dynamicfilter open");
    EXPECT_EQ(gf.ReplaceSpecialChars("a-b c_1\t!"), "abc_1\t");
    EXPECT_TRUE(gf.Isnumeral("0123"));
    // An empty text passes, since it holds no character other than a digit; a caller that needs a
    // number must check for it separately.
    EXPECT_TRUE(gf.Isnumeral(""));
    EXPECT_FALSE(gf.Isnumeral("12a"));
    EXPECT_FALSE(gf.Isnumeral("-1"));
    EXPECT_EQ(gf.InsertSeparator("1234567.5"), gf.InsertCommas("1234567.5"));
    EXPECT_EQ(gf.RemoveSeparator("1,234,567.5"), "1234567.5");
}

TEST(TGeneralFunctionsTextNum, RoundExGoesToTheEvenNeighbour) {
    TGeneralFunctions gf;
    struct Case {
        double input;
        int places;
        double expected;
    } cases[] = {{2.5, 0, 2}, {3.5, 0, 4}, {-2.5, 0, -2}, {1.25, 1, 1.2}, {1250, -2, 1200}, {1351, -2, 1400},
                 {2.345, 2, 2.35}, {0, 3, 0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(gf.RoundEx(c.input, c.places), c.expected) << c.input;
    // A value too large once scaled raises an error instead of giving a wrong number: 1e10 with
    // ten places would be 1e20, more than a 64-bit integer holds.
    EXPECT_THROW(gf.RoundEx(1e30, 0), EInvalidOp);
    EXPECT_THROW(gf.RoundEx(1e10, 10), EInvalidOp);
}

}  // namespace
}  // namespace kv
