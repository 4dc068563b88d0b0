/*
 * Checks the string helpers, which count positions from 1 and return 0 for "not found", and the
 * conversions between text and numbers. Most tests run a table of inputs through one function and
 * print the input when a row fails. The Try functions report bad text through their result and the
 * Def functions through a fallback value, while the plain ones raise EConvertError. Number texts
 * are read with a TFormatSettings passed in by the caller, so the expected results do not hang on
 * the machine's locale.
 */
#include "platform/rtl/Text.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"

namespace kv {
namespace {

TEST(Text, PositionsCountFromOneAndClipAtTheEnds) {
    struct Case {
        const char* s;
        int index, count;
        const char* expected;
    } cases[] = {
        {"abcdef", 1, 3, "abc"}, {"abcdef", 4, 10, "def"}, {"abcdef", 0, 2, "ab"}, {"abcdef", 7, 1, ""},
        {"abcdef", 2, 0, ""},    {"abcdef", 2, -1, ""},    {"", 1, 1, ""},
    };
    // An index below 1 counts as 1 without using up the count: index 0 with count 2 gives "ab",
    // not "a". A count past the end gives what is there, so index 4 with count 10 gives "def".
    for (const Case& c : cases) EXPECT_EQ(Copy(c.s, c.index, c.count), c.expected) << c.s << " " << c.index;

    EXPECT_EQ(Pos("cd", "abcdcd"), 3);
    EXPECT_EQ(Pos("x", "abc"), 0);
    EXPECT_EQ(Pos("", "abc"), 0);
    // The search starts at position 4, the first "d", so the "cd" at 3 is passed over and the one
    // at 5 found. The result still counts from the start of the string.
    EXPECT_EQ(PosEx("cd", "abcdcd", 4), 5);
    EXPECT_EQ(PosEx("cd", "abcdcd", 0), 0);
    // Position 7 lies just past the six characters; like 0, it gives "not found" and no error.
    EXPECT_EQ(PosEx("cd", "abcdcd", 7), 0);

    // The first argument is a set of characters, not a substring: the backslash is at 3 and the
    // slash at 7, and the later one wins.
    EXPECT_EQ(LastDelimiter("\\/", "C:\\dir/file"), 7);
    EXPECT_EQ(LastDelimiter(".", "abc"), 0);
    EXPECT_EQ(LastDelimiter("", "a.b"), 0);
    EXPECT_EQ(LastPos("ab", "abxab"), 4);
    EXPECT_EQ(LastPos("zz", "abxab"), 0);
    EXPECT_EQ(LastPos("", "abxab"), 0);
    EXPECT_EQ(AfterFirst("a.b.c", "."), "b.c");
    EXPECT_EQ(AfterFirst("order by x", "by"), " x");
    // Without the separator the whole text comes back, so a caller cannot tell this from a match
    // by an empty result.
    EXPECT_EQ(AfterFirst("abc", "."), "abc");
    EXPECT_TRUE(IsDigits("0042"));
    EXPECT_FALSE(IsDigits(""));
    EXPECT_FALSE(IsDigits("-1"));
    EXPECT_FALSE(IsDigits("1 "));
    // The characters on either side of the digits, and a byte of a multi-byte character.
    EXPECT_FALSE(IsDigits("1/"));
    EXPECT_FALSE(IsDigits(":9"));
    EXPECT_FALSE(IsDigits("1\xC2\xB2"));
    EXPECT_EQ(LeftChars("abc", 2), "ab");
    EXPECT_EQ(LeftChars("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");  // two characters, three bytes
    EXPECT_EQ(LeftChars("ab", 5), "ab");

    std::string s = "abcdef";
    // The steps from here on share one string, so each expected value builds on the step before.
    // This one removes "b" and "c".
    Delete(s, 2, 2);
    EXPECT_EQ(s, "adef");
    Delete(s, 9, 1);
    EXPECT_EQ(s, "adef");
    Insert("XY", s, 2);
    EXPECT_EQ(s, "aXYdef");
    // A position past the end appends, whereas Delete past the end changes nothing.
    Insert("!", s, 99);
    EXPECT_EQ(s, "aXYdef!");
}

TEST(Text, TrimRemovesBlanksAndControlCharactersOnly) {
    EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(TrimLeft("  a "), "a ");
    EXPECT_EQ(TrimRight("  a \x01"), "  a");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_TRUE(IsBlankText(" \t\r\n"));
    EXPECT_FALSE(IsBlankText(" a "));
    // Where char is signed, both bytes are negative, and a plain signed comparison with the blank
    // would trim them away.
    EXPECT_EQ(Trim("\xC3\xA9"), "\xC3\xA9");  // bytes of UTF-8 letters are not blanks
}

TEST(Text, StringReplaceHonoursItsFlagsAndNeverRescans) {
    struct Case {
        const char* s;
        const char* from;
        const char* to;
        TReplaceFlags flags;
        const char* expected;
    } cases[] = {
        {"aaa", "aa", "b", rfReplaceAll, "ba"},
        {"abab", "ab", "x", rfNone, "xab"},
        {"abAB", "ab", "x", rfReplaceAll, "xAB"},
        {"abAB", "ab", "x", rfReplaceAll | rfIgnoreCase, "xx"},
        {"aXa", "a", "aa", rfReplaceAll, "aaXaa"},
        {"abc", "", "x", rfReplaceAll, "abc"},
    };
    // Matches are taken from left to right without overlap: in "aaa" the first two letters become
    // "b" and the third stays, giving "ba". Inserted text is not searched again, or "a" to "aa"
    // would never end. An empty search text leaves the string as it is.
    for (const Case& c : cases) EXPECT_EQ(StringReplace(c.s, c.from, c.to, c.flags), c.expected) << c.s;
}

TEST(Text, Utf16LengthCountsCharactersBeyondTheBasicPlaneTwice) {
    EXPECT_EQ(Utf16Length(""), 0);
    EXPECT_EQ(Utf16Length("abc"), 3);
    EXPECT_EQ(Utf16Length("\xC3\xA9\xE2\x82\xAC"), 2);  // two characters of two and three bytes
    // One unit for the letter and two for the surrogate pair of the four-byte character make 3.
    EXPECT_EQ(Utf16Length("a\xF0\x9F\x98\x80"), 3);    // one beyond the basic plane

    // Cut in the same units, never inside a character.
    const std::string smile = "\xF0\x9F\x98\x80";
    const struct Case {
        std::string s;
        int units;
        std::string left;
    } cases[] = {
        {"\xC3\xA9t\xC3\xA9", 2, "\xC3\xA9t"},
        {"ab", 5, "ab"},
        {"ab", 0, ""},
        {"a" + smile + "b", 3, "a" + smile},
        {"a" + smile + "b", 2, "a"},  // the half of a pair that would fit is not taken
    };
    // With 3 units the letter and the whole pair fit. With 2 units one is left after the letter,
    // too few for the pair, so the result is "a".
    for (const Case& c : cases) EXPECT_EQ(LeftUtf16(c.s, c.units), c.left) << c.s << " " << c.units;
}

TEST(Text, CaseHelpersAreAsciiOnly) {
    EXPECT_EQ(UpperCase("abc\xC3\xA9z"), "ABC\xC3\xA9Z");
    EXPECT_EQ(LowerCase("ABC"), "abc");
    EXPECT_TRUE(SameText("KvUsers", "kvusers"));
    EXPECT_FALSE(SameText("KvUser", "kvusers"));
    // With case folded, "abc" and "ABD" differ at the last letter. A plain byte comparison would
    // put the capitals first and give the opposite sign.
    EXPECT_LT(CompareText("abc", "ABD"), 0);
    // When one text is the start of the other, the longer one is greater.
    EXPECT_GT(CompareText("abcd", "ABC"), 0);
    EXPECT_EQ(QuotedStr("it's"), "'it''s'");
    EXPECT_EQ(StringOfChar('0', 3), "000");
}

// Leading blanks and a sign are accepted and trailing blanks are not. Both "$" and "0x" introduce
// hexadecimal digits.
TEST(Text, IntegerTextsReadStrictly) {
    struct Case {
        const char* s;
        bool ok;
        long long value;
    } cases[] = {
        {"42", true, 42},           {"  -7", true, -7}, {"+5", true, 5},   {"$FF", true, 255},
        {"0x10", true, 16},         {"12 ", false, 0},  {"1.5", false, 0}, {"", false, 0},
        {"2147483648", false, 0},   {"-2147483648", true, -2147483648LL},  {"abc", false, 0},
        {"-", false, 0},
    };
    for (const Case& c : cases) {
        int value = 0;
        // 2147483648 is one above the largest 32-bit int and must be refused rather than wrapped,
        // while -2147483648 still fits.
        EXPECT_EQ(TryStrToInt(c.s, value), c.ok) << c.s;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.s;
        }
    }
    EXPECT_EQ(StrToInt64("9223372036854775807"), 9223372036854775807LL);
    EXPECT_EQ(StrToIntDef("x", -1), -1);
    EXPECT_EQ(IntToStr(-12), "-12");
    try {
        StrToInt("abc");
        FAIL();
    } catch (const EConvertError& e) {
        // The exact wording is checked, so changing the message breaks this test.
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
}

TEST(Text, FloatTextsUseTheGivenDecimalSeparator) {
    TFormatSettings dot;
    TFormatSettings comma;
    comma.DecimalSeparator = ',';
    comma.ThousandSeparator = '.';
    struct Case {
        const char* s;
        // The rows hold references, so both settings must be declared before the table and outlive
        // it.
        const TFormatSettings& fs;
        bool ok;
        double value;
    } cases[] = {
        {"1.5", dot, true, 1.5},       {" -2.25 ", dot, true, -2.25}, {"1,5", comma, true, 1.5},
        {"1.5", comma, false, 0},      {"1,234.5", dot, false, 0},    {".5", dot, true, 0.5},
        {"3.", dot, true, 3},          {"1e3", dot, true, 1000},      {"1E-2", dot, true, 0.01},
        {"1e", dot, false, 0},         {"", dot, false, 0},           {"  ", dot, false, 0},
        {"abc", dot, false, 0},        {".", dot, false, 0},          {"+4", dot, true, 4},
        {"+,5", comma, true, 0.5},     {" -1,5e+2 ", comma, true, -150}, {"-.5", dot, true, -0.5},
        {"1e+2", dot, true, 100},      {"1e999", dot, false, 0},      {"+", dot, false, 0},
    };
    for (const Case& c : cases) {
        double value = 0;
        // Blanks on both sides are allowed, and digits may be missing on one side of the separator
        // but not on both. Grouping is refused, so "1,234.5" fails even with a point as decimal
        // separator. An exponent without digits and a value too large for a double, such as 1e999,
        // fail too.
        EXPECT_EQ(TryStrToFloat(c.s, value, c.fs), c.ok) << c.s;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.s;
        }
    }
    EXPECT_THROW(StrToFloat("x", dot), EConvertError);
    EXPECT_EQ(StrToFloatDef("x", 7, dot), 7);
}

// 9007199254740993 is 2^53 + 1: through a double it would become its neighbour.
TEST(Text, WholeNumbersKeepEverySixteenthDigitAndOtherNumbersAreCut) {
    TFormatSettings comma;
    comma.DecimalSeparator = ',';
    comma.ThousandSeparator = '.';
    const struct Case {
        const char* s;
        std::int64_t value;
    } cases[] = {
        {"9007199254740993", 9007199254740993}, {" 9007199254740993 ", 9007199254740993},
        {"-9007199254740993", -9007199254740993}, {"12,9", 12}, {"-12,9", -12}, {"1e3", 1000},
    };
    // Fractions are cut toward zero, not rounded: "12,9" gives 12 and "-12,9" gives -12.
    for (const Case& c : cases) EXPECT_EQ(StrToWholeNumber(c.s, comma), c.value) << c.s;
    // The last text is 2^63, one more than a signed 64-bit integer can hold; it has to raise, not
    // wrap or saturate.
    for (const char* bad : {"", " ", "12abc", "1e19", "9223372036854775808"})
        EXPECT_THROW(StrToWholeNumber(bad, comma), EConvertError) << bad;
}


TEST(Text, APlainDecimalIsSplitAtItsPointAndNothingElseIsOne) {
    const struct Case {
        const char* text;
        char point;
        bool negative;
        const char *whole, *fraction;
    } plain[] = {{"0", '.', false, "0", ""}, {"-12.50", '.', true, "12", "50"}, {"007,5", ',', false, "007", "5"}};
    for (const Case& c : plain) {
        TDecimalParts parts;
        // The digits are kept as written, so "007,5" keeps its leading zeros and "-12.50" its
        // final zero; the sign goes into its own flag.
        ASSERT_TRUE(SplitPlainDecimal(c.text, c.point, parts)) << c.text;
        EXPECT_EQ(parts.negative, c.negative) << c.text;
        EXPECT_EQ(parts.whole, c.whole) << c.text;
        EXPECT_EQ(parts.fraction, c.fraction) << c.text;
    }
    TDecimalParts parts;
    // This is stricter than the float conversion: a plus sign, blanks, an exponent, or a point
    // without digits on both sides is refused here.
    for (const char* other : {"", "-", "+5", ".5", "5.", "1.2.3", " 5", "5 ", "1,234.5", "1e3", "--1", "-.5"})
        EXPECT_FALSE(SplitPlainDecimal(other, '.', parts)) << other;
    EXPECT_EQ(TDigits(-9007199254740993).View(), "-9007199254740993");
    EXPECT_EQ(TDigits(0).View(), "0");
}

}  // namespace
}  // namespace kv
