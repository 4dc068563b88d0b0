/*
 * Checks the locale side of a session: record id limits, separators, time zone conversion, and the
 * completion and formatting of dates. Settings are put on the session's fields first, then
 * SetConnectVariables or KvpGetLocaleInfo derives further fields from them. The test of partly
 * typed dates replaces Clock, whereas the time zone test changes the TZ variable of the whole
 * process and has to put it back.
 */
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>

#include "session/uGeneralFunctions.h"

namespace kv {
namespace {

TEST(TGeneralFunctionsLocale, RecordIdBoundsFollowTheSiteNumberWidth) {
    TGeneralFunctions gf;
    gf.SetConnectVariables();
    EXPECT_EQ(gf.LenMaxSiteNo, 3);
    EXPECT_EQ(gf.MaxLastNo, 99999999);
    EXPECT_EQ(gf.MaxConnectNo, 9999);
    // The id keeps 15 digits: 3 for the site, 8 for the last number and 4 for the connection. A
    // one-digit site leaves 10 for the last number.
    EXPECT_EQ(gf.MaxRecid, 15);
    gf.MaxSiteNo = 9;
    gf.SetConnectVariables();
    EXPECT_EQ(gf.MaxLastNo, 9999999999.0);
    EXPECT_EQ(gf.MaxRecid, 15);
}

TEST(TGeneralFunctionsLocale, ProjectSeparatorReplacesOnlyThisSessionsSettings) {
    TGeneralFunctions gf, other;
    gf.FormatSettings.ShortDateFormat = "yyyy-mm-dd";
    gf.CurrencySeparator = ",";
    gf.KvpGetLocaleInfo();
    EXPECT_EQ(gf.LocThousandSeparator, ",");
    EXPECT_EQ(gf.LocDecimalSeparator, ".");
    EXPECT_EQ(gf.FormatSettings.ShortDateFormat, "yyyy-mm-dd");  // nothing changed

    gf.CurrencySeparator = ".";
    gf.KvpGetLocaleInfo();
    EXPECT_EQ(gf.LocThousandSeparator, ".");
    EXPECT_EQ(gf.LocDecimalSeparator, ",");
    EXPECT_EQ(gf.FormatSettings.ThousandSeparator, '.');
    EXPECT_EQ(gf.FormatSettings.DecimalSeparator, ',');
    EXPECT_EQ(gf.FormatSettings.ShortDateFormat, "dd/mm/yyyy");  // back at the machine's
    EXPECT_EQ(other.FormatSettings.DecimalSeparator, '.');
}

TEST(TGeneralFunctionsLocale, TimeZoneBiasComesFromTheCLibrary) {
    const char* previous = std::getenv("TZ");
    // Copied, because setenv may invalidate the pointer from getenv.
    std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    // POSIX counts west as positive, so -5:30 lies 330 minutes ahead of GMT.
    setenv("TZ", "IST-5:30", 1);
    TGeneralFunctions gf;
    const TDateTime noon = EncodeDate(2024, 3, 5) + 0.5;
    EXPECT_NEAR(gf.LocaleToGMT(noon), noon - 330.0 / 1440, 1e-9);
    EXPECT_NEAR(gf.GMTToLocale(noon), noon + 330.0 / 1440, 1e-9);
    setenv("TZ", "UTC0", 1);
    EXPECT_DOUBLE_EQ(gf.LocaleToGMT(noon), noon);
    saved ? setenv("TZ", saved->c_str(), 1) : unsetenv("TZ");
    tzset();
}

TEST(TGeneralFunctionsLocale, PartlyTypedDatesAreCompletedFromToday) {
    TGeneralFunctions gf;
    // Missing or impossible parts come from 20 March 2024: month 13 becomes 3, and 31 February
    // becomes the 20th.
    gf.Clock = [] { return EncodeDate(2024, 3, 20) + 0.25; };
    struct Case {
        const char* typed;
        int year, month, day;
    } cases[] = {
        {"5/3/24", 2024, 3, 5},    {"5", 2024, 3, 5},        {"5//", 2024, 3, 5},       {"5.3", 2024, 3, 5},
        {"31/2/2023", 2023, 2, 20}, {"5/13/2023", 2023, 3, 5}, {"", 2024, 3, 20},        {"5/3/241", 241, 3, 5},
        {"7 - 4", 2024, 4, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gf.GetAutoFilledDate(c.typed), EncodeDate(c.year, c.month, c.day)) << c.typed;
    EXPECT_EQ(gf.DayLen, 2);
    EXPECT_EQ(gf.MonLen, 2);
    EXPECT_EQ(gf.YearLen, 4);

    gf.Clock = [] { return EncodeDate(2024, 3, 30); };
    // Today's day does not help here, since 30 February does not exist either.
    EXPECT_THROW(gf.GetAutoFilledDate("31/2/2023"), EConvertError);
}

TEST(TGeneralFunctionsLocale, FormattedDatesAndDayNames) {
    TGeneralFunctions gf;
    EXPECT_EQ(gf.GetFormatedDate("20240305"), "05/03/2024");
    EXPECT_THROW(gf.GetFormatedDate("2024x305"), EConvertError);
    EXPECT_THROW(gf.GetFormatedDate("20241305"), EConvertError);
    EXPECT_EQ(gf.GetDayOf(EncodeDate(2024, 3, 3)), "Sun");
    EXPECT_EQ(gf.GetDayOf(EncodeDate(2024, 3, 9) + 0.9), "Sat");
}

}  // namespace
}  // namespace kv
