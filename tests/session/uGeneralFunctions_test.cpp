/*
 * Pins the state of a freshly built TGeneralFunctions: its limits, separators, filter keys and
 * unset lists. One test passes in a TFormatSettings to show which defaults follow it, and the last
 * destroys an object whose lists were never created.
 */
#include "session/uGeneralFunctions.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(TGeneralFunctions, NewObjectHasTheDocumentedDefaults) {
    TGeneralFunctions gf;
    EXPECT_EQ(gf.MaxSiteNo, 999);
    EXPECT_EQ(gf.MaxConnectNo, 9999);
    EXPECT_EQ(gf.MaxLastNo, 999999999);
    EXPECT_EQ(gf.defaultdbtimeout, 30);
    EXPECT_EQ(gf.datemode, "8909mode");
    EXPECT_EQ(gf.LocDecimalSeparator, ".");
    EXPECT_EQ(gf.LocThousandSeparator, ",");
    EXPECT_EQ(gf.DummyDate, "01/01/1900");
    EXPECT_TRUE(gf.ReConnectDB);
    EXPECT_TRUE(gf.DisplayTotRows);
    EXPECT_FALSE(gf.DoDebug().Active());
    EXPECT_EQ(gf.defstrtrns, "kvrol,kvusr,kvroles,kvusers,PageIvkvusers");
}

TEST(TGeneralFunctions, DummyDateUsesTheMachinesDateSeparator) {
    // Only the date separator and the short format differ from the defaults, so a changed
    // DummyDate can come from nothing else.
    TFormatSettings hyphen;
    hyphen.DateSeparator = '-';
    hyphen.ShortDateFormat = "dd-mm-yyyy";
    TGeneralFunctions gf(hyphen);
    EXPECT_EQ(gf.DummyDate, "01-01-1900");
    EXPECT_EQ(gf.ShortDateFormat.DateSeparator, '-');
    // A blank text converts to the dummy date, 1 January 1900, also when the separator is a
    // hyphen.
    EXPECT_EQ(gf.strtodtz(" "), EncodeDate(1900, 1, 1));
    // The defaults that do not follow the machine stay as they are.
    EXPECT_EQ(gf.LocDecimalSeparator, ".");
    EXPECT_EQ(TGeneralFunctions().DummyDate, "01/01/1900");
}

TEST(TGeneralFunctions, FilterKeysAreTheTenPrefixesInMatchingOrder) {
    TGeneralFunctions gf;
    ASSERT_EQ(gf.LDSKeys.Count(), 10);
    // Each entry holds the prefix before the first '=' and the comparison after it, with its
    // blanks: "ldsfrom_" goes with " >= ".
    EXPECT_EQ(gf.LDSKeys[0], "ldsfrom_= >= ");
    EXPECT_EQ(gf.LDSKeys[1], "ldsto_= <= ");
    EXPECT_EQ(gf.LDSKeys[9], "ldsin_= in ");
}

TEST(TGeneralFunctions, DestroyingAnObjectWithoutVariableListsSucceeds) {
    auto gf = std::make_unique<TGeneralFunctions>();
    EXPECT_FALSE(gf->AppVars);
    EXPECT_FALSE(gf->AutoGenData);
    gf.reset();
}

}  // namespace
}  // namespace kv
