/*
 * Compares the quick ways of writing and reading doubles as decimal text with slower references:
 * the product mask, FloatToStr and std::from_chars. A quick function may refuse an input, and must
 * then return false and leave its output alone; when it accepts, the result has to equal the
 * reference. The comparing helpers pass on a refusal, so fixed tables pin down which inputs must
 * be accepted, and seeded random loops widen the range of values.
 */
#include "expr/UParse_decimal.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "platform/rtl/Numbers.h"

namespace kv {
namespace {

// Function-local static, so the mask is built on the first call and shared by the many comparisons
// in the random loops.
const TFloatMask& ProductMask() {
    static const TFloatMask mask("0.######################");
    return mask;
}

TFormatSettings Settings(char separator) {
    TFormatSettings fs;
    fs.DecimalSeparator = separator;
    fs.ThousandSeparator = separator == ',' ? '.' : ',';
    return fs;
}

// Whenever the short form is taken, it is the text the mask and (from 0.0001 on) the
// general format give, with either decimal separator.
void ExpectSameTextAsTheGeneralPath(double value) {
    for (const char separator : {'.', ','}) {
        // The marker shows up a function that writes part of its output before it decides to
        // refuse.
        std::string text = "untouched";
        if (!WriteShortDecimal(value, separator, text)) {
            EXPECT_EQ(text, "untouched");
            continue;
        }
        const TFormatSettings fs = Settings(separator);
        ASSERT_EQ(text, ProductMask().Format(value, fs)) << std::hexfloat << value;
        // The zero test is needed because fabs(0) fails the 1e-4 bound. A value such as 1e-8 is
        // compared with the mask alone.
        if (std::fabs(value) >= 1e-4 || value == 0) ASSERT_EQ(text, FloatToStr(value, fs)) << std::hexfloat << value;
    }
}

// Accepted rows reach eight decimals (99.99999999) and fifteen digits (123456789012345);
// 0.999999995 and 999999999999999.9 go one digit further and are refused. A computed value must
// land exactly on the double of its short text: 2.5 * 0.9 gives 2.25, but 0.1 + 0.2 is a neighbour
// of 0.3 and is left to the mask.
TEST(ShortDecimalTest, AwkwardValuesAreWrittenAsTheMaskWritesThemOrLeftToIt) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* shortText;  // nullptr: left to the mask
    } cases[] = {
        {2.5 * 0.9, "2.25"},
        {12 * 2.5, "30"},
        {-2.25, "-2.25"},
        {0.0, "0"},
        {-0.0, "0"},
        {0.1 + 0.2, nullptr},  // 0.30000000000000004
        {0.1 * 3, nullptr},
        {0.3, "0.3"},
        {0.29, "0.29"},
        {2.675, "2.675"},
        {1.005, "1.005"},
        {-0.5, "-0.5"},
        {0.05, "0.05"},
        {1.1 * 1.1, nullptr},  // 1.2100000000000002
        {7.0 / 3, nullptr},
        {1.0 / 3, nullptr},
        {100, "100"},
        {1e8 + 0.5, "100000000.5"},
        {99.99999999, "99.99999999"},
        {0.999999995, nullptr},  // nine places
        {1e-8, "0.00000001"},
        {-1.5e-8, nullptr},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {0.000012, "0.000012"},
        {123456789012345.0, "123456789012345"},
        {-12345678901234.5, "-12345678901234.5"},
        {999999999999999.9, nullptr},
        {1e15, nullptr},
        {1e20, nullptr},
        {-1e300, nullptr},
        {1e-300, nullptr},
        {5e-324, nullptr},
        {inf, nullptr},
        {-inf, nullptr},
        {std::numeric_limits<double>::quiet_NaN(), nullptr},
    };
    for (const auto& c : cases) {
        // Hexfloat shows the exact value, so neighbouring doubles stay apart in a failure message.
        SCOPED_TRACE(testing::Message() << std::hexfloat << c.value);
        std::string text;
        EXPECT_EQ(WriteShortDecimal(c.value, '.', text), c.shortText != nullptr);
        if (c.shortText) EXPECT_EQ(text, c.shortText);
        ExpectSameTextAsTheGeneralPath(c.value);
    }
}

// Products and quotients of short decimals, as rules make them, and doubles of any bits.
TEST(ShortDecimalTest, ProductsQuotientsAndRandomDoublesAgreeWithTheGeneralPath) {
    // The fixed seed repeats the same values on each run with the same standard library; how the
    // distributions map the random bits is left to the library.
    std::mt19937_64 random(20261216);
    std::uniform_int_distribution<int> amount(-2000000, 2000000), places(0, 6);
    for (int i = 0; i < 20000; ++i) {
        const double left = amount(random) / std::pow(10.0, places(random));
        const double right = amount(random) / std::pow(10.0, places(random));
        ExpectSameTextAsTheGeneralPath(left);
        ExpectSameTextAsTheGeneralPath(left * right);
        if (right != 0) ExpectSameTextAsTheGeneralPath(left / right);
        ExpectSameTextAsTheGeneralPath(left + right);
        // Arbitrary bits spread the exponent over its whole range and can also give NaN,
        // infinities and subnormals, which the arithmetic above doesn't produce.
        ExpectSameTextAsTheGeneralPath(std::bit_cast<double>(random()));
    }
}

// Whenever the 15 digits are written, they are the mask's text, with either separator.
void ExpectSameTextAsTheMask(double value) {
    for (const char separator : {'.', ','}) {
        std::string text = "untouched";
        if (!WriteFifteenDigits(value, separator, text)) {
            ASSERT_EQ(text, "untouched");
            continue;
        }
        ASSERT_EQ(text, ProductMask().Format(value, Settings(separator))) << std::hexfloat << value;
    }
}

// Values are rounded to fifteen significant digits, so 0.1 + 0.2 comes out as 0.3, which the short
// form refuses to write. The range starts at the double 1e-4: its upper neighbour is written, its
// lower one refused. The upper bound applies before rounding: 999999999999999.9 is accepted and
// carries to 1000000000000000, yet 1e15 itself is refused. So is zero, unlike in the short form.
TEST(FifteenDigitsTest, AwkwardValuesAreWrittenAsTheMaskWritesThemOrLeftToIt) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* text;  // nullptr: left to the mask
    } cases[] = {
        {0.1 + 0.2, "0.3"},
        {1.1 * 1.1, "1.21"},
        {7.0 / 3, "2.33333333333333"},
        {-1.0 / 3, "-0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {1e-4, "0.0001"},
        {1e-4 / 3, nullptr},
        {1e-4 * 1.5, "0.00015"},
        {std::nextafter(1e-4, 1.0), "0.0001"},
        {std::nextafter(1e-4, 0.0), nullptr},
        {0.000123456789012345678, "0.000123456789012346"},
        {12, "12"},
        {1e14, "100000000000000"},
        {123456789012345.6, "123456789012346"},
        {999999999999999.9, "1000000000000000"},
        {-999999999999999.4, "-999999999999999"},
        {1e15, nullptr},
        {-1e20, nullptr},
        {0.0, nullptr},
        {-0.0, nullptr},
        {5e-324, nullptr},
        {inf, nullptr},
        {std::numeric_limits<double>::quiet_NaN(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hexfloat << c.value);
        std::string text;
        EXPECT_EQ(WriteFifteenDigits(c.value, '.', text), c.text != nullptr);
        if (c.text) EXPECT_EQ(text, c.text);
        ExpectSameTextAsTheMask(c.value);
    }
}

TEST(FifteenDigitsTest, ProductsQuotientsAndRandomDoublesAgreeWithTheMask) {
    std::mt19937_64 random(20261217);
    std::uniform_int_distribution<int> amount(-2000000, 2000000), places(0, 6), scale(-6, 16);
    for (int i = 0; i < 20000; ++i) {
        const double left = amount(random) / std::pow(10.0, places(random));
        const double right = amount(random) / std::pow(10.0, places(random));
        ExpectSameTextAsTheMask(left * right);
        if (right != 0) ExpectSameTextAsTheMask(left / right);
        // The scales push values past both bounds: a left of 0.000001 can drop to 1e-12, and one
        // of 2000000 can rise to 2e22.
        ExpectSameTextAsTheMask(left * std::pow(10.0, scale(random)));
        ExpectSameTextAsTheMask(std::bit_cast<double>(random()));
    }
}

// Whenever the short reading is taken, it is the double a full reading gives.
void ExpectSameReadingAsFromChars(const std::string& text, char separator) {
    double value = 42;
    if (!ReadShortDecimal(text, separator, value)) {
        EXPECT_EQ(value, 42) << text;
        return;
    }
    // std::from_chars knows only '.' as decimal point, so the separator is swapped in a copy. This
    // also settles the row "-5" with '-' as separator: it becomes ".5", so the expected reading is
    // 0.5, not minus five.
    std::string plain = text;
    for (char& c : plain)
        if (c == separator) c = '.';
    double full = 0;
    const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), full);
    // Checking the end as well rules out a reference that stopped at a prefix of the text.
    ASSERT_TRUE(ec == std::errc() && end == plain.data() + plain.size()) << text;
    // Comparing bits tells -0 from 0, which == treats as equal; "-0" has to keep its sign.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(full)) << text;
}

TEST(ShortDecimalTest, AShortDecimalReadsAsTheFullReadingReadsIt) {
    struct Case {
        const char* text;
        char separator;
        bool taken;
    } cases[] = {
        {"0", '.', true},      {"-0", '.', true},     {"5.", '.', true},          {".5", '.', true},
        {"-.5", '.', true},    {"1,25", ',', true},   {"0.1", '.', true},         {"999999999999999", '.', true},
        {"0.00000000000001", '.', true},              {"0.000000000000001", '.', false},  // zeros count
        {"9999999999999999", '.', false},
        {"1.2.3", '.', false}, {"", '.', false},      {"-", '.', false},          {".", '.', false},
        {"1e5", '.', false},   {"+5", '.', false},    {"5-", '.', false},         {" 5", '.', false},
        {"1.25", ',', false},  {"-5", '-', true},
    };
    for (const Case& c : cases) {
        double value = 0;
        EXPECT_EQ(ReadShortDecimal(c.text, c.separator, value), c.taken) << c.text;
        ExpectSameReadingAsFromChars(c.text, c.separator);
    }
    std::mt19937_64 random(20261216);
    std::uniform_int_distribution<std::int64_t> digits(-999999999999999, 999999999999999);
    std::uniform_int_distribution<int> places(0, 15);
    for (int i = 0; i < 50000; ++i) {
        std::string text = std::to_string(digits(random));
        const bool negative = text[0] == '-';
        std::string body = negative ? text.substr(1) : text;
        // Clamped so that the point can't fall before the first digit. For "-1234", three places
        // give "-1.234", nine are cut to four and give "-.1234", and none give "-1234.".
        const int at = std::min<int>(places(random), static_cast<int>(body.size()));
        body.insert(body.size() - static_cast<std::size_t>(at), 1, '.');
        ExpectSameReadingAsFromChars((negative ? "-" : "") + body, '.');
    }
}

}  // namespace
}  // namespace kv
