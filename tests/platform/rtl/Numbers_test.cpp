/*
 * Checks how doubles become text and how they are rounded. The expected values follow the decimal
 * digits a reader sees, not the binary value: a number is first taken to 15 significant digits,
 * and halves are then rounded away from zero. Separators come from the TFormatSettings argument,
 * and Continental() swaps them to show that no output has a fixed point or comma. RoundToStep is
 * the exception to the symmetry between signs.
 */
#include "platform/rtl/Numbers.h"

#include "platform/rtl/Exception.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace kv {
namespace {

TFormatSettings Continental() {
    TFormatSettings fs;
    fs.DecimalSeparator = ',';
    fs.ThousandSeparator = '.';
    return fs;
}

// Plain notation ends at 15 digits before the point, so 1e15 is already written 1E15; on the small
// side 0.0001 stays plain and 0.00001 becomes 1E-5. Negative zero loses its sign.
TEST(Numbers, FloatToStrWritesFifteenSignificantDigitsInGeneralForm) {
    const TFormatSettings fs;
    struct Case {
        double value;
        const char* expected;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-1.5, "-1.5"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {123456789012345, "123456789012345"},
        {999999999999999, "999999999999999"},
        {1e15, "1E15"},
        {1.5e20, "1.5E20"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {-1.25e-7, "-1.25E-7"},
        {1234.5678, "1234.5678"},
        {700042, "700042"},
        {9999999999999999.0, "1E16"},
        {5e-324, "4.94065645841247E-324"},  // a subnormal is counted to its 15 digits, not its shortest text
        {std::numeric_limits<double>::infinity(), "INF"},
    };
    for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.value, fs), c.expected) << c.expected;
    EXPECT_EQ(FloatToStr(-1.5, Continental()), "-1,5");
}

// 1.005 is stored slightly below its written value, and rounding the binary value would give 1.00.
// In 15 digits it is 1.00500000000000, a true half, so the result is 1.01. A negative number that
// rounds to zero drops its sign, and 1e20 is too large for fixed form and falls back to the
// exponent.
TEST(Numbers, FixedAndNumberFormatsRoundHalvesOnTheDecimalDigits) {
    const TFormatSettings fs;
    struct Case {
        double value;
        TFloatFormat format;
        int digits;
        const char* expected;
    } cases[] = {
        {1234.5678, TFloatFormat::ffFixed, 2, "1234.57"},
        {2.675, TFloatFormat::ffFixed, 2, "2.68"},    // 2.675 counted in 15 digits
        {1.005, TFloatFormat::ffFixed, 2, "1.01"},
        {-2.5, TFloatFormat::ffFixed, 0, "-3"},
        {0.5, TFloatFormat::ffFixed, 0, "1"},
        {0.004, TFloatFormat::ffFixed, 2, "0.00"},
        {-0.004, TFloatFormat::ffFixed, 2, "0.00"},
        {12, TFloatFormat::ffFixed, 3, "12.000"},
        {9.999, TFloatFormat::ffFixed, 2, "10.00"},
        {1234567.891, TFloatFormat::ffNumber, 2, "1,234,567.89"},
        {-1234, TFloatFormat::ffNumber, 0, "-1,234"},
        {123, TFloatFormat::ffNumber, 1, "123.0"},
        {1e20, TFloatFormat::ffFixed, 2, "1E20"},
        {0.25, TFloatFormat::ffGeneral, 0, "0.25"},
    };
    for (const Case& c : cases) EXPECT_EQ(FloatToStrF(c.value, c.format, 15, c.digits, fs), c.expected) << c.expected;
    EXPECT_EQ(FloatToStrF(1234567.891, TFloatFormat::ffNumber, 15, 2, Continental()), "1.234.567,89");
}

// Up to three sections serve positive, negative and zero values. A negative section replaces the
// minus sign, so -3 gives "(3.00)"; when it is empty the first section is used with a minus.
// Digits before the point are never cut, however short the mask.
TEST(Numbers, FormatFloatFollowsTheMask) {
    const TFormatSettings fs;
    struct Case {
        const char* mask;
        double value;
        const char* expected;
    } cases[] = {
        {"0.00", 12, "12.00"},
        {"0.00", 12.345, "12.35"},
        {"0.00", -0.001, "0.00"},
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"#,##0.00", -1234.5, "-1,234.50"},
        {"#,##0.00", 5, "5.00"},
        {"#,##0.00", 0.5, "0.50"},
        {"#,##0", 0, "0"},
        {"#,##0", 999.5, "1,000"},
        {"#,##0", 123456789, "123,456,789"},
        {"0.###", 2.5, "2.5"},
        {"0.###", 2, "2"},
        {"0.###", 2.00049, "2"},
        {"0.######################", 7.0 / 3, "2.33333333333333"},
        {"0.######################", 1e-7, "0.0000001"},
        {"00000000", 42, "00000042"},
        {"#000000", 42, "000042"},
        {"#", 0, ""},
        {"#.##", 0.5, ".5"},
        {".00", 12.5, "12.50"},
        {"0", 1234567, "1234567"},
        {"0.0 kg", 3.25, "3.3 kg"},
        {"\"EUR \"0.00", 3, "EUR 3.00"},
        {"0.00;(0.00)", -3, "(3.00)"},
        {"0.00;(0.00);nil", 0, "nil"},
        {"0.00;;nil", -2, "-2.00"},
        {"", 1.5, "1.5"},
    };
    // Rounding comes before grouping: 999.5 under "#,##0" becomes 1000 and then needs its comma.
    for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.mask, c.value, fs), c.expected) << c.mask << " " << c.value;
    EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, Continental()), "1.234,50");
    // A mask read once formats like FormatFloat, also through a copy (whose sections are its own).
    const TFloatMask negatives("0.00;(0.00)");
    // The original is used again after the copy, which shows that neither disturbs the other.
    const TFloatMask copy = negatives;
    EXPECT_EQ(copy.Format(-3, fs), "(3.00)");
    EXPECT_EQ(negatives.Format(2.5, fs), "2.50");
}

// Negative decimals round to the left of the point: 1234 with -2 gives 1200.
TEST(Numbers, RoundHalfAwayTreatsBothSignsAlike) {
    struct Case {
        double value;
        int decimals;
        double expected;
    } cases[] = {
        {1.25, 1, 1.3},   {-1.25, 1, -1.3}, {-1.29, 1, -1.3}, {1.15, 1, 1.2},  {-1.15, 1, -1.2},
        {2.675, 2, 2.68}, {3.75, 0, 4},     {-3.5, 0, -4},    {1234, 2, 1234}, {1234, -2, 1200},
        {0.004, 2, 0},    {-0.004, 2, 0},   {0, 3, 0},        {1e20, 2, 1e20}, {0.5, 0, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(RoundHalfAway(c.value, c.decimals), c.expected) << c.value << " " << c.decimals;
}

TEST(Numbers, RoundToStepTakesHundredthsToMultiplesOfTheStep) {
    struct Case {
        double value;
        int step;
        double expected;
    } cases[] = {
        {2.5, 100, 3}, {2.25, 100, 2}, {12.75, 50, 13}, {0.125, 5, 0.15}, {0.115, 5, 0.1}, {-2.75, 100, -2},
    };
    for (const Case& c : cases) EXPECT_EQ(RoundToStep(c.value, c.step), c.expected) << c.value << " " << c.step;
    // A step of zero has no multiples to round to and is refused.
    EXPECT_THROW(RoundToStep(1, 0), Exception);
}

}  // namespace
}  // namespace kv
