/*
 * Checks dates held as a count of days, with the time of day as the fraction: encoding and
 * decoding, weekdays, formatting by pattern, and reading text back. The first tests pin EncodeDate
 * and the decoders to literal numbers, because the later ones build their expected values with
 * EncodeDate and EncodeTime. Separators and the order of day, month and year come from the
 * TFormatSettings passed to a call, so the cases vary the settings to show which output depends on
 * them.
 */
#include "platform/rtl/DateTime.h"

#include <cmath>

#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"

namespace kv {
namespace {

// 1 January 1900 is 2, and adding 31 and 28 days gives 61 for 1 March, since 1900 was not a leap
// year. Dates before 30 December 1899 are negative.
TEST(DateTime, SerialNumbersCountDaysFromTheEndOf1899) {
    struct Case {
        int y, m, d;
        double serial;
    } cases[] = {
        {1899, 12, 30, 0}, {1899, 12, 31, 1}, {1900, 1, 1, 2},     {1900, 3, 1, 61},
        {2000, 2, 29, 36585}, {2024, 3, 5, 45356}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
        int y, m, d;
        DecodeDate(c.serial, y, m, d);
        // Packs the three parts into one number, so 5 March 2024 compares as 20240305 and a
        // mismatch shows the whole date.
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
    }
    // Out-of-range parts are refused rather than carried over: 29 February 2023 does not become 1
    // March.
    EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
    EXPECT_THROW(EncodeDate(2024, 13, 1), EConvertError);
    EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
    try {
        EncodeTime(24, 0, 0, 0);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Invalid argument to time encode");
    }
}

TEST(DateTime, TimesRoundToTheMillisecondAndCarryIntoTheNextDay) {
    TDateTime t = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 250);
    int y, mo, d, h, n, s, z;
    DecodeDateTime(t, y, mo, d, h, n, s, z);
    EXPECT_EQ((std::array<int, 7>{y, mo, d, h, n, s, z}), (std::array<int, 7>{2024, 3, 5, 14, 7, 9, 250}));
    // This is about 9 microseconds before midnight. Rounding to the millisecond reaches 24:00,
    // which must carry into the date and give 6 March 00:00, not 5 March with hour 24.
    DecodeDateTime(EncodeDate(2024, 3, 5) + 0.9999999999, y, mo, d, h, n, s, z);
    EXPECT_EQ((std::array<int, 4>{d, h, n, s}), (std::array<int, 4>{6, 0, 0, 0}));
    // Before day 0 the fraction still counts forward from the day's midnight.
    DecodeDateTime(-1.25, y, mo, d, h, n, s, z);
    // Day -1 is 29 December 1899 and the fraction .25 is 06:00. So -1.25 is later in time than
    // -1.0 although it is the smaller number, and serials below zero do not sort by time within a
    // day.
    EXPECT_EQ((std::array<int, 4>{mo, d, h, n}), (std::array<int, 4>{12, 29, 6, 0}));
}

TEST(DateTime, DayOfWeekStartsOnSunday) {
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 3)), 1);  // a Sunday
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 9)), 7);
    // Day 0 was a Saturday and day -1 a Friday, so the weekday must stay within 1 to 7 when the
    // serial is zero or negative.
    EXPECT_EQ(DayOfWeek(0), 7);
    EXPECT_EQ(DayOfWeek(-1), 6);
}

TEST(DateTime, NowIsTodayOnTheLocalClock) {
    // Date is read before Now, so a midnight between the two calls cannot make now smaller. The
    // upper bound leaves about 86 seconds past the next midnight for the same reason.
    TDateTime before = Date();
    TDateTime now = Now();
    EXPECT_GE(now, before);
    EXPECT_LT(now, before + 1.001);
    EXPECT_EQ(Date(), std::trunc(Date()));
}

// In a pattern "/" and ":" stand for the separators of the settings, while "-" is written as it
// is. An am/pm mark anywhere in the pattern turns the hours to the 12-hour clock, so 00:05 is
// written 12:05 AM. "c" leaves out the time when it is exactly midnight.
TEST(DateTime, FormatDateTimeKnowsEveryPatternLetter) {
    TFormatSettings fs;
    TFormatSettings dashes = fs;
    dashes.DateSeparator = '-';
    dashes.TimeSeparator = '.';
    const TDateTime afternoon = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45);
    const TDateTime morning = EncodeDate(2009, 11, 22) + EncodeTime(0, 5, 0, 0);
    struct Case {
        const char* pattern;
        TDateTime value;
        // A reference, so the settings must outlive the table; they are declared before it.
        const TFormatSettings& fs;
        const char* expected;
    } cases[] = {
        {"dd/mm/yyyy hh:nn:ss", afternoon, fs, "05/03/2024 14:07:09"},
        {"dd/mm/yyyy hh:nn:ss", afternoon, dashes, "05-03-2024 14.07.09"},
        {"d/m/yy h:n:s", afternoon, fs, "5/3/24 14:7:9"},
        {"yyyy-mm-dd hh:mm:ss", afternoon, fs, "2024-03-05 14:07:09"},  // mm after hh is minutes
        {"yyyy/MM/dd hh:nn:ss", afternoon, dashes, "2024-03-05 14.07.09"},
        {"YYYY-MM-DD", afternoon, fs, "2024-03-05"},
        {"yyyymmddhhnnss", afternoon, fs, "20240305140709"},
        {"ddd dddd mmm mmmm", afternoon, fs, "Tue Tuesday Mar March"},
        {"dd-mmm-yyyy", afternoon, fs, "05-Mar-2024"},
        {"z zzz", afternoon, fs, "45 045"},
        {"h:nn am/pm", afternoon, fs, "2:07 pm"},
        {"hh:nn AM/PM", morning, fs, "12:05 AM"},
        {"h a/p", afternoon, fs, "2 p"},
        {"h ampm", morning, fs, "12 AM"},
        {"c", afternoon, fs, "05/03/2024 14:07:09"},
        {"c", EncodeDate(2024, 3, 5), fs, "05/03/2024"},
        {"ddddd", afternoon, dashes, "05-03-2024"},
        {"dddddd", afternoon, fs, "05 March 2024"},
        {"t|tt", afternoon, fs, "14:07|14:07:09"},
        {"'dd' \"mm\" dd", afternoon, fs, "dd mm 05"},
        {"yy", EncodeDate(2005, 1, 1), fs, "05"},
        {"yyyy", EncodeDate(987, 1, 1), fs, "0987"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.pattern, c.value, c.fs), c.expected) << c.pattern;
    EXPECT_EQ(DateTimeToStr(afternoon, fs), "05/03/2024 14:07:09");
    // The date and time functions each ignore the other half of the value.
    EXPECT_EQ(DateToStr(afternoon, fs), "05/03/2024");
    EXPECT_EQ(TimeToStr(afternoon, fs), "14:07:09");
}

TEST(DateTime, DatesAreReadInTheOrderOfTheShortDatePattern) {
    TFormatSettings dmy;
    TFormatSettings mdy;
    mdy.ShortDateFormat = "mm/dd/yyyy";
    TFormatSettings ymd;
    ymd.ShortDateFormat = "yyyy-mm-dd";
    ymd.DateSeparator = '-';
    int thisYear, m, d;
    // "5/3" has no year and takes the current one, so its expected value has to come from the
    // clock.
    DecodeDate(Now(), thisYear, m, d);
    struct Case {
        const char* s;
        const TFormatSettings& fs;
        bool ok;
        TDateTime value;
    } cases[] = {
        {"05/03/2024", dmy, true, EncodeDate(2024, 3, 5)},
        {" 5/3/2024 ", dmy, true, EncodeDate(2024, 3, 5)},
        {"5/3/24", dmy, true, EncodeDate(2024, 3, 5)},
        {"5/3/80", dmy, true, EncodeDate(1980, 3, 5)},
        {"5/3", dmy, true, EncodeDate(thisYear, 3, 5)},
        {"03/05/2024", mdy, true, EncodeDate(2024, 3, 5)},
        {"2024-03-05", ymd, true, EncodeDate(2024, 3, 5)},
        {"5-3-2024", dmy, false, 0},
        {"31/02/2024", dmy, false, 0},
        {"05/03/2024 10:00", dmy, false, 0},
        {"", dmy, false, 0},
        {"5/3/20245", dmy, false, 0},
    };
    // A two-digit year gets its century: 24 is read as 2024 and 80 as 1980. Surrounding blanks are
    // accepted, but a wrong separator, text after the date and a fifth year digit are refused.
    for (const Case& c : cases) {
        TDateTime value = -1;
        EXPECT_EQ(TryStrToDate(c.s, value, c.fs), c.ok) << c.s;
        // The value is compared only after success; nothing is asserted about what a failed call
        // leaves in it.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.s;
        }
    }
    try {
        StrToDate("x", dmy);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'x' is not a valid date");
    }
}

TEST(DateTime, DateTimesAreADateWithAnOptionalTime) {
    TFormatSettings fs;
    struct Case {
        const char* s;
        bool ok;
        TDateTime value;
    } cases[] = {
        {"05/03/2024 14:07:09", true, EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0)},
        {"05/03/2024 14:07", true, EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 0, 0)},
        {"05/03/2024 2:07 PM", true, EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 0, 0)},
        {"05/03/2024 12:30 am", true, EncodeDate(2024, 3, 5) + EncodeTime(0, 30, 0, 0)},
        {"05/03/2024 14:07:09.5", true, EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 5)},
        {"05/03/2024", true, EncodeDate(2024, 3, 5)},
        {"14:07", true, EncodeTime(14, 7, 0, 0)},
        {"05/03/2024 25:00", false, 0},
        {"05/03/2024 13:00 PM", false, 0},
        {"05/03/2024 x", false, 0},
    };
    // The digits after the last dot are milliseconds, not a decimal fraction: "09.5" means 9
    // seconds and 5 ms. With am/pm the hour must fit a 12-hour clock, so 12:30 am is 00:30 and
    // 13:00 PM is refused.
    for (const Case& c : cases) {
        TDateTime value = -1;
        EXPECT_EQ(TryStrToDateTime(c.s, value, fs), c.ok) << c.s;
        if (c.ok) {
            // The tolerance is under 0.1 ms, enough for rounding in the sum but still fine enough
            // to tell 5 ms from 0.
            EXPECT_NEAR(value, c.value, 1e-9) << c.s;
        }
    }
    EXPECT_THROW(StrToDateTime("nope", fs), EConvertError);
    EXPECT_NEAR(StrToTime("1:02:03", fs), EncodeTime(1, 2, 3, 0), 1e-9);
}

}  // namespace
}  // namespace kv
