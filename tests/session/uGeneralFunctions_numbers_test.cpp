/*
 * Checks how TGeneralFunctions rounds, groups, formats and parses numbers and dates, and how it
 * builds session and version numbers. Separators, the grouping style and the serial counter are
 * state of the object, so several tests change a field between calls or keep two objects side by
 * side. Results are compared exactly, doubles included, so a small drift in the arithmetic counts
 * as a failure.
 */
#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "session/uGeneralFunctions.h"

namespace kv {
namespace {

// A half goes away from zero for both signs, judged by the decimal text of the number and not its
// binary value. 1.005 is stored slightly below 1.005, so plain scaling and rounding could give
// 1.00; 1.01 is expected. RealRound and PRound have to agree in each case.
TEST(TGeneralFunctionsNumbers, RoundingIsSymmetricForBothSigns) {
    TGeneralFunctions gf;
    struct Case {
        double num;
        int d;
        double real, p;  // RealRound, PRound
    } cases[] = {
        {1.25, 1, 1.3, 1.3},      {-1.25, 1, -1.3, -1.3},   {1.29, 1, 1.3, 1.3},   {-1.29, 1, -1.3, -1.3},
        {3.75, 0, 4, 4},          {-3.75, 0, -4, -4},       {1.24, 1, 1.2, 1.2},   {-1.24, 1, -1.2, -1.2},
        {0, 2, 0, 0},             {1234, 2, 1234, 1234},    {1.5, 2, 1.5, 1.5},    {-1.5, 2, -1.5, -1.5},
        {1.005, 2, 1.01, 1.01},   {2.675, 2, 2.68, 2.68},   {0.125, 2, 0.13, 0.13}, {-0.125, 2, -0.13, -0.13},
        {123.456, 2, 123.46, 123.46},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gf.RealRound(c.num, c.d), c.real) << c.num << " to " << c.d;
        EXPECT_EQ(gf.PRound(c.num, c.d), c.p) << c.num << " to " << c.d;
    }
}

// The Indian style takes three digits from the right and then pairs, the international one threes
// throughout: 12345678.25 becomes 1,23,45,678.25 or 12,345,678.25. Commas already in the text are
// dropped first, so "1,234,567" can be regrouped as "12,34,567". In "1234-" the minus fills a
// place of the last three, which leaves "12" and "34-" in both styles.
TEST(TGeneralFunctionsNumbers, InsertCommasGroupsInBothStyles) {
    TGeneralFunctions gf;
    struct Case {
        const char* value;
        const char* indian;
        const char* international;
    } cases[] = {
        {"123", "123", "123"},
        {"123.45", "123.45", "123.45"},
        {"1234567.5", "12,34,567.5", "1,234,567.5"},
        {"-1234", "-1,234", "-1,234"},
        {"1,234,567", "12,34,567", "1,234,567"},
        {" 12345678.25 ", "1,23,45,678.25", "12,345,678.25"},
        {"123456", "1,23,456", "123,456"},
        {"-123", "-123", "-123"},
        {"1234-", "12,34-", "12,34-"},  // a trailing minus is no sign
    };
    for (const Case& c : cases) {
        gf.Millions = false;
        EXPECT_EQ(gf.InsertCommas(c.value), c.indian) << c.value;
        gf.Millions = true;
        EXPECT_EQ(gf.InsertCommas(c.value), c.international) << c.value;
    }
    // Millions is still true from the loop, hence the groups of three. The dot is now the mark to
    // remove and put back, and the comma stays as the decimal mark.
    gf.LocThousandSeparator = ".";
    gf.LocDecimalSeparator = ",";
    EXPECT_EQ(gf.InsertCommas("1.234.567,5"), "1.234.567,5");
    EXPECT_EQ(gf.RemoveCommas("1.234.567,5"), "1234567,5");
}

// Surplus decimals are cut, not rounded: "12.345" gives "12.34". Missing ones are filled with
// zeros, though a wish for 8 fills "1.5" to just six. A length of zero or less leaves the text
// alone, and an empty text stays empty.
TEST(TGeneralFunctionsNumbers, FormatValueCutsOrFillsDecimals) {
    TGeneralFunctions gf;
    struct Case {
        const char* value;
        int declen;
        const char* expected;
    } cases[] = {
        {"12", 2, "12.00"},       {"12.345", 2, "12.34"}, {"1.5", 8, "1.500000"}, {"", 2, ""},
        {"12.3", 0, "12.3"},      {"-7.1", 3, "-7.100"},  {"5", -1, "5"},
    };
    for (const Case& c : cases) EXPECT_EQ(gf.FormatValue(c.value, c.declen), c.expected) << c.value;
}

TEST(TGeneralFunctionsNumbers, MakeFormatStringBuildsTheMask) {
    TGeneralFunctions gf;
    // The width counts the whole mask, separator included: 10 is seven places, the separator and
    // two decimals. With decimals, the place before the separator is a 0 even if the width is too
    // small for it, as with 3 and 2. Without decimals there is no closing 0.
    EXPECT_EQ(gf.MakeFormatString(10, 2), "######0.00");
    EXPECT_EQ(gf.MakeFormatString(3, 2), "0.00");
    EXPECT_EQ(gf.MakeFormatString(5, 0), "#####");
    gf.LocDecimalSeparator = ",";
    EXPECT_EQ(gf.MakeFormatString(6, 1), "###0,0");
}

TEST(TGeneralFunctionsNumbers, ForgivingConversionsForgiveOnlyTheEmptyText) {
    TGeneralFunctions gf;
    EXPECT_EQ(gf.strtointz("   "), 0);
    EXPECT_EQ(gf.strtointz("1,234"), 1234);
    EXPECT_EQ(gf.strtofloatz(" "), 0);
    EXPECT_EQ(gf.strtofloatz("1,234.5"), 1234.5);
    EXPECT_THROW(gf.strtointz("12a"), EConvertError);
    EXPECT_THROW(gf.strtofloatz("x"), EConvertError);
    // A record id keeps its 16th digit; other numbers are cut to their whole part.
    EXPECT_EQ(gf.strtoidz(" 9007199254740993 "), 9007199254740993);
    EXPECT_EQ(gf.strtoidz("12.0"), 12);
    EXPECT_EQ(gf.strtoidz("1,234"), 1234);
    EXPECT_EQ(gf.strtoidz(""), 0);
    EXPECT_THROW(gf.strtoidz("x"), EConvertError);
    // An empty date becomes 1 January 1900. Other texts are read day first, so 05/03 is the 5th of
    // March, and a different separator raises an error.
    EXPECT_EQ(gf.strtodtz(""), EncodeDate(1900, 1, 1));
    EXPECT_EQ(gf.strtodtz("05/03/2024 14:07"), EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 0, 0));
    EXPECT_THROW(gf.strtodtz("2024-03-05"), EConvertError);
}

TEST(TGeneralFunctionsNumbers, ConversionsFollowTheSessionsOwnSettings) {
    TFormatSettings continental;
    continental.DecimalSeparator = ',';
    continental.DateSeparator = '.';
    TGeneralFunctions gf(continental);
    gf.LocThousandSeparator = ".";
    gf.LocDecimalSeparator = ",";
    // Lives beside the continental object to show that settings belong to one object. If they were
    // global, one of the two conversions below would fail.
    TGeneralFunctions plain;
    EXPECT_EQ(gf.strtofloatz("1.234,5"), 1234.5);
    EXPECT_EQ(plain.strtofloatz("1,234.5"), 1234.5);
    EXPECT_EQ(gf.strtodtz(""), EncodeDate(1900, 1, 1));
    EXPECT_EQ(gf.strtodtz("05.03.2024"), EncodeDate(2024, 3, 5));
}

TEST(TGeneralFunctionsNumbers, SessionNumbersJoinConnectionAndCounter) {
    TGeneralFunctions gf;
    gf.SesCount = 12;
    // The number is SesCount padded to three digits followed by the counter padded to five: "012"
    // and "00001". GetNumber, GenerateNumber and Gen_id draw on the same counter. The integer
    // forms lose the leading zero, and Gen_id moves on by one whatever its arguments say.
    EXPECT_EQ(gf.GetNumber(), "01200001");
    EXPECT_EQ(gf.GetNumber(), "01200002");
    EXPECT_EQ(gf.GenerateNumber(), 1200003);
    EXPECT_EQ(gf.Gen_id("ignored", 5), 1200004);

    TGeneralFunctions other;
    other.SesCount = 7;
    // GlobalSerialNo holds the last number given out, so the next one is 42.
    other.GlobalSerialNo = 41;
    EXPECT_EQ(other.GenerateNumber(), 700042);
    other.SesCount = 1234;
    other.GlobalSerialNo = 123456;
    EXPECT_EQ(other.GetNumber(), "1234123457");  // neither part is cut
}

TEST(TGeneralFunctionsNumbers, VersionNumbersCompareByTheirDigitPairs) {
    TGeneralFunctions gf;
    // The first four parts become two digits each and are joined: 10 09 06 01. Missing parts count
    // as 00 and a fifth is dropped.
    EXPECT_EQ(gf.GetNumericVerNo("10.9.6.1"), 10090601);
    EXPECT_EQ(gf.GetNumericVerNo("9.2"), 9020000);
    EXPECT_EQ(gf.GetNumericVerNo("1.2.3.4.5"), 1020304);
    // Parts are joined as text and not added by weight, so 100 keeps its three digits: 01 100 00
    // 00.
    EXPECT_EQ(gf.GetNumericVerNo("1.100.0.0"), 11000000);
    EXPECT_LT(gf.GetNumericVerNo("9.12"), gf.GetNumericVerNo("10.1"));
    EXPECT_THROW(gf.GetNumericVerNo("1.x"), EConvertError);
}

}  // namespace
}  // namespace kv
