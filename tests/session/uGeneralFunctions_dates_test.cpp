/*
 * Pins the texts that TGeneralFunctions writes and reads for dates, where the database kind passed
 * as a string picks the field order. Most tests feed a small table of kinds and values through one
 * object and compare whole strings, so a changed separator or padding shows up at once. Output
 * depends on settings held in the object, which is why some tests alter those settings between
 * calls. The name-building tests also rely on state kept from one call to the next: a counter and
 * the last second seen, so the order of their calls matters.
 */
#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "session/uGeneralFunctions.h"

namespace kv {
namespace {

// The same day with and without a time of day, because some kinds leave the time out when it is
// exactly midnight.
const TDateTime kMidnight = EncodeDate(2024, 3, 5);
const TDateTime kAfternoon = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0);

// For "ms sql" and "mysql" a midnight value is written as a bare date, while the day-first kinds
// still write 00:00:00. The kind "mariadb" is not treated as "mysql": it falls into the day-first
// group.
TEST(TGeneralFunctionsDates, ConvertToDBDateTimeWritesEachKindsPattern) {
    TGeneralFunctions gf;
    struct Case {
        const char* kind;
        TDateTime value;
        const char* expected;
    } cases[] = {
        {"ms sql", kMidnight, "03/05/2024"},
        {"ms sql", kAfternoon, "03/05/2024 14:07:09"},
        {"mysql", kMidnight, "2024-03-05"},
        {"mysql", kAfternoon, "2024-03-05 14:07:09"},
        {"postgre", kMidnight, "05/03/2024 00:00:00"},
        {"mariadb", kMidnight, "05/03/2024 00:00:00"},
        {"oracle", kAfternoon, "05/03/2024 14:07:09"},
        {"access", kAfternoon, "05/03/2024 14:07:09"},
    };
    for (const Case& c : cases) EXPECT_EQ(gf.ConvertToDBDateTime(c.kind, c.value), c.expected) << c.kind;

    TFormatSettings dashes;
    // Only the separator changes, so 03-05-2024 proves that the month-first pattern takes its
    // separator from the settings given to the constructor.
    dashes.DateSeparator = '-';
    TGeneralFunctions other(dashes);
    EXPECT_EQ(other.ConvertToDBDateTime("ms sql", kMidnight), "03-05-2024");
}

// The kinds that take the day first are written without the pattern formatter; they
// must agree with it wherever a value can land, odd separators and years included.
TEST(TGeneralFunctionsDates, DayFirstTextAgreesWithTheFormatter) {
    TFormatSettings odd;
    odd.DateSeparator = '.';
    odd.TimeSeparator = 'h';
    // Picked for the edges: day zero, negative values, one digit and three digit years, the last
    // second of a day and a value past year 9999. Hand-written formatting tends to go wrong on
    // padding and rounding there.
    const TDateTime values[] = {
        kMidnight, kAfternoon, 0, -1.25, -700000.5, EncodeDate(1, 1, 1), EncodeDate(9999, 12, 31) + 0.99999,
        EncodeDate(2024, 12, 31) + 0.999999999,  // rounds up to the next day (and year)
        EncodeDate(999, 6, 7) + EncodeTime(23, 59, 59, 999), EncodeDate(9999, 12, 31) + 1.5,
        -693594.0 - 400,  // before year 1
    };
    for (const TFormatSettings& fs : {TFormatSettings{}, odd}) {
        const TGeneralFunctions gf(fs);
        for (TDateTime v : values)
            for (const char* kind : {"postgre", "oracle", ""})
                EXPECT_EQ(gf.ConvertToDBDateTime(kind, v), FormatDateTime("dd/mm/yyyy hh:nn:ss", v, fs)) << v;
    }
}

TEST(TGeneralFunctionsDates, ConvertDateTimeWritesCompleteLiterals) {
    TGeneralFunctions gf;
    EXPECT_EQ(gf.ConvertDateTime("mysql", kAfternoon), "'2024/03/05 14:07:09'");
    EXPECT_EQ(gf.ConvertDateTime("oracle", kAfternoon), "to_date('05/03/2024 14:07:09','dd-mm-yyyy hh24:mi:ss')");
    // Here the date is day first, unlike the month-first text of ConvertToDBDateTime for the same
    // kind. At midnight the inner text has no time, so both CONVERT calls receive just 05/03/2024.
    EXPECT_EQ(gf.ConvertDateTime("ms sql", kMidnight),
              "(CONVERT(VARCHAR(23), '05/03/2024', 103) + ' ' + CONVERT(VARCHAR(23),'05/03/2024', 108))");
    EXPECT_EQ(gf.ConvertDateTime("postgre", kAfternoon), "'05/03/2024 14:07:09'");
}

// The kind decides which part is the day: oracle and postgre read it first, mysql last and ms sql
// second. Kinds without a reading order give an empty string and do not look at the text, so
// "anything" raises nothing.
TEST(TGeneralFunctionsDates, ToShortDateFormatReadsEachKindsOrder) {
    TGeneralFunctions gf;
    struct Case {
        const char* kind;
        const char* text;
        const char* expected;
    } cases[] = {
        {"oracle", "05-Mar-2024", "05/03/2024"}, {"postgre", "05.03.2024", "05/03/2024"},
        {"mysql", "2024-03-05", "05/03/2024"},   {"ms sql", "03/05/2024", "05/03/2024"},
        {"access", "2024-03-05", ""},            {"mariadb", "anything", ""},
        {"oracle", "5/3/2024/x", "05/03/2024"},  // the third separator ends the reading
    };
    for (const Case& c : cases) EXPECT_EQ(gf.ToShortDateFormat(c.kind, c.text), c.expected) << c.kind << " " << c.text;

    // Month names are matched with their case, so MAR fails where Mar works. The others lack a
    // year, name a day that does not exist, carry a time after the year, or have a day that is no
    // number.
    for (const char* bad : {"05-MAR-2024", "05-03", "31-02-2024", "05-03-2024 10:00", "x-03-2024"})
        EXPECT_THROW(gf.ToShortDateFormat("oracle", bad), EConvertError) << bad;

    // The session's pattern and month names, the conversion settings' separator.
    gf.ShortDateFormat.ShortDateFormat = "yyyy/mm/dd";
    // The month array counts from zero, so index 2 is March.
    gf.ShortDateFormat.ShortMonthNames[2] = "Mrz";
    gf.FormatSettings.DateSeparator = '-';
    EXPECT_EQ(gf.ToShortDateFormat("oracle", "05-Mrz-2024"), "2024-03-05");
}

TEST(TGeneralFunctionsDates, NowStringCountsWithinTheSecond) {
    TGeneralFunctions gf;
    TDateTime clock = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 100);
    // The lambda captures by reference, so moving the local variable moves the time that the
    // object sees.
    gf.Clock = [&] { return clock; };
    gf.SesCount = 12;
    gf.SiteNo = 1;
    gf.LenMaxSiteNo = 3;
    EXPECT_EQ(gf.NowString(), "20240305140709" "0001" "0012" "001");
    // 9.1 s plus 0.5 s is 9.6 s, still second 9, so the count goes on to 0002 instead of starting
    // again.
    clock += EncodeTime(0, 0, 0, 500);
    EXPECT_EQ(gf.NowString(), "20240305140709" "0002" "0012" "001");
    // The priority is padded to 005 and put before the site number, and the call draws from the
    // same counter.
    EXPECT_EQ(gf.NowStringWithPriority("5"), "20240305140709" "0003" "0012" "005" "001");
    // 14 digits of time, 4 of count, 4 of session and 3 of site make 25. This call also uses up a
    // count.
    EXPECT_EQ(gf.NowString().size(), 25u);
    clock += EncodeTime(0, 0, 1, 0);
    EXPECT_EQ(gf.NowString(), "20240305140710" "0001" "0012" "001");
    // Sets up the 9999th name of the current second. The stored second must equal the clock's, or
    // the count would restart at 1.
    gf.nownum = 9999;
    gf.lastnowstring = "20240305140710";
    EXPECT_EQ(gf.NowString(), "20240305140710" "10000" "0012" "001");  // never cut
}

TEST(TGeneralFunctionsDates, NowStringReadsTheLocalClockByDefault) {
    TGeneralFunctions gf;
    // Year-first digits of fixed width sort as text in time order, so the name's first 14
    // characters can be checked between two clock readings.
    const std::string before = FormatDateTime("yyyymmddhhnnss", Now(), gf.FormatSettings);
    const std::string name = gf.NowString();
    const std::string after = FormatDateTime("yyyymmddhhnnss", Now(), gf.FormatSettings);
    EXPECT_GE(name.substr(0, 14), before);
    EXPECT_LE(name.substr(0, 14), after);
}

TEST(TGeneralFunctionsDates, SQLTrimLowerComparesTheKindExactly) {
    TGeneralFunctions gf;
    EXPECT_EQ(gf.SQLTrimLower("access"), "LCase(Trim(");
    EXPECT_EQ(gf.SQLTrimLower("ACCESS"), "Lower(Trim(");
    EXPECT_EQ(gf.SQLTrimLower("postgre"), "Lower(Trim(");
}

TEST(TGeneralFunctionsDates, EncryptStringDisguisesWithoutColonsOrBangs) {
    TGeneralFunctions gf;
    const std::string plain = DateTimeToStr(kAfternoon, gf.FormatSettings);
    const std::string disguised = gf.EncryptString(kAfternoon);
    EXPECT_EQ(disguised.size(), plain.size());
    EXPECT_NE(disguised, plain);
    EXPECT_EQ(disguised.find_first_of(":;!"), std::string::npos);
    // The same moment must give the same text, and a moment one second later a different one.
    EXPECT_EQ(gf.EncryptString(kAfternoon), disguised);
    EXPECT_NE(gf.EncryptString(kAfternoon + EncodeTime(0, 0, 1, 0)), disguised);
}

}  // namespace
}  // namespace kv
