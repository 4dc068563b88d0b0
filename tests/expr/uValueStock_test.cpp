// Stock valuation over a small ledger on PostgreSQL: weighted average and FIFO, the
// incremental report mode, the ageing, and the stock check of a changed line.
#include <cmath>

#include <gtest/gtest.h>

#include "expr/StockLedger.h"
#include "expr/uValueStock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

namespace kv {
namespace {

TDateTime Day(int day, int month = 1) { return EncodeDate(2024, month, day); }

// Item 1: receipts of 10 at 10 and 10 at 20, issues of 5 and 8, a receipt of 4 worth 100.
// Item 2: an issue before its first receipt. A cancelled row never counts.
class ValueStockTest : public ::testing::Test {
protected:
    // The direction letters come in both cases: the later totals of 20 received and 13 issued hold
    // only when "P" counts as "p" and "M" as "m".
    ValueStockTest() {
        test::CreateStockLedger(s);
        test::LedgerRow(s, 1, 1, "2024-01-01", "p", 10, 100);
        test::LedgerRow(s, 2, 1, "2024-01-05", "P", 10, 200);
        test::LedgerRow(s, 3, 1, "2024-01-10", "m", 5, 0, 500);
        test::LedgerRow(s, 4, 1, "2024-01-15", "M", 8, 0, 600);
        test::LedgerRow(s, 5, 1, "2024-01-20", "p", 4, 100, 700);
        // If this cancelled row counted, its 1000 units worth 1 would drag the weighted rate from
        // 15 to about 0.3.
        test::LedgerRow(s, 6, 1, "2024-01-02", "p", 1000, 1, 0, 0, "T");
        test::LedgerRow(s, 7, 2, "2024-01-01", "m", 3, 0);
        test::LedgerRow(s, 8, 2, "2024-01-02", "p", 10, 50);
        vs.dbm = s.dbm.get();
    }

    // Declared before vs, which gets a raw pointer to the session's dbm: the session is built
    // first and destroyed last, so the pointer stays valid for as long as vs lives.
    test::StoreSession s{test::Server::PostgreSQL};
    TValueStock vs;
};

// Weighted rate on the 12th: 300 over 20 units is 15, and the issue of 5 takes out 75, which
// leaves 225 over 15, still 15. FIFO then has 5 units of the first layer left at 10, enough for an
// issue of 2. Method letters work in either case; an unknown one gives 0.
TEST_F(ValueStockTest, RatesAndClosingStockOfBothMethods) {
    struct Case {
        const char* what;
        double item;
        TDateTime date;
        double qty;
        const char* method;
        bool closing;
        double expected;
    } cases[] = {
        {"weighted rate from the two receipts", 1, Day(12), 2, "W", false, 15},
        {"weighted closing quantity", 1, Day(16), 0, "w", true, 7},
        {"FIFO rate from the first layer", 1, Day(12), 2, "F", false, 10},
        // 7 left in the second layer at 20, the other 3 short: valued at the last rate.
        {"FIFO issue larger than every layer", 1, Day(16), 10, "f", false, 20},
        {"FIFO closing: what the current layer holds", 1, Day(16), 0, "f", true, 7},
        {"another method", 1, Day(16), 2, "x", false, 0},
        {"an item without ledger rows", 9, Day(16), 2, "w", false, 0},
        {"an item without ledger rows (FIFO)", 9, Day(16), 2, "f", true, 0},
        {"issue quantity 0, weighted", 1, Day(12), 0, "w", false, 0},
        {"issue quantity 0, FIFO", 1, Day(12), 0, "f", false, 0},
        // The issue before the first receipt leaves the value at 0; the receipt's rate then
        // comes from absolute values (50 over 7).
        {"weighted: issue before any receipt", 2, Day(1), 0, "w", true, -3},
        {"weighted: rate after the late receipt", 2, Day(2), 1, "w", false, 50.0 / 7},
        {"FIFO: an issue before the first receipt is ignored", 2, Day(2), 1, "f", false, 5},
    };
    for (const Case& c : cases) {
        const long double got = c.closing ? vs.GetClosingStock(c.item, c.date, c.method, "", 0, 0, 0)
                                          : vs.GetCostRate(c.item, c.date, c.qty, c.method, "", 0, 0, 0);
        EXPECT_NEAR(static_cast<double>(got), c.expected, 1e-9) << c.what;
    }
}

// Weighted: 13 issued at 15 make 195, and the opening value is what stays of the 300 received,
// 105. FIFO ends with the same 7 units but values the issues at 160, because the older layer goes
// first.
TEST_F(ValueStockTest, ClosingWalksFillTheReceiptIssueAndOpeningTotals) {
    EXPECT_EQ(vs.GetClosingStock(1, Day(16), "w", "", 0, 0, 0), 7);
    EXPECT_EQ(vs.Rec_StockQty, 20);
    EXPECT_EQ(vs.Iss_StockQty, 13);
    EXPECT_EQ(vs.Iss_StockValue, 195);
    EXPECT_EQ(vs.Op_StockValue, 105);
    vs.GetClosingStock(1, Day(16), "f", "", 0, 0, 0);
    EXPECT_EQ(vs.Rec_StockQty - vs.Iss_StockQty, 7);
    EXPECT_EQ(vs.Iss_StockValue, 50 + 50 + 60);  // 5 and 5 at 10, 3 at 20
}

TEST_F(ValueStockTest, InQueryModeEachCallValuesTheNextLedgerRowUntilInitStock) {
    for (const char* method : {"w", "f"}) {
        // In this mode the calls must follow the ledger's order, since the walk goes on from where
        // the last call left it. The first pass ends with a walk standing at the 10th, and none of
        // it may leak into the second.
        vs.SetQueryMode(true);
        const bool fifo = method[0] == 'f';
        // Walk up to the day before, then the issue of 5 on the 10th, the 8 on the 15th, the receipt.
        EXPECT_EQ(vs.GetStockValue(1, Day(10), 5, method, "", 0, 0, 0), fifo ? 50 : 75) << method;
        EXPECT_EQ(vs.Op_StockQty, 20) << method;
        // 8 units at the average of 15 make 120. FIFO has 5 left at 10 and takes 3 more at 20: 50
        // + 60 = 110.
        EXPECT_EQ(vs.GetStockValue(1, Day(15), 8, method, "", 0, 0, 0), fifo ? 110 : 120) << method;
        EXPECT_EQ(vs.GetStockValue(1, Day(20), 4, method, "", 0, 0, 0), 100) << method;
        vs.InitStock();
        EXPECT_EQ(vs.GetStockValue(1, Day(10), 5, method, "", 0, 0, 0), fifo ? 50 : 75) << method;
    }
}

// By the 25th the walk holds 7 units worth 105 plus the receipt of 4 worth 100: 205 over 11. With
// that receipt's document 700 as ParentDocId the walk stops before it, and the rate stays at 105
// over 7, 15.
TEST_F(ValueStockTest, TheEditedDocumentsRowsEndTheWeightedRateWalk) {
    EXPECT_NEAR(static_cast<double>(vs.GetCostRate(1, Day(25), 2, "w", "", 0, 0, 0)), 205.0 / 11, 1e-9);
    vs.ParentDocId = 700;
    EXPECT_EQ(vs.GetCostRate(1, Day(25), 2, "w", "", 0, 0, 0), 15);
}

TEST_F(ValueStockTest, TheAggregateQueryGivesNoRateForAnItemWithoutReceipts) {
    // Switches the weighted rate from the row-by-row walk to one aggregate. On the 12th the walk
    // takes the issue of 5 out at 75 and gives 15; the aggregate subtracts only its quantity and
    // gives 20.
    vs.getcostrate_w_rebuild = false;
    EXPECT_EQ(vs.GetCostRate(2, Day(1), 1, "w", "", 0, 0, 0), 0);  // a division by zero without the guard
    // The issues of the fixture carry no value: 300 over the 15 left.
    EXPECT_EQ(vs.GetCostRate(1, Day(12), 1, "w", "", 0, 0, 0), 20);
    EXPECT_EQ(vs.GetStockValue(1, Day(13), 2, "w", "", 0, 0, 0), 40);
    EXPECT_EQ(vs.GetClosingStock(1, Day(16), "w", "", 0, 0, 0), 7);
}

// The closing 11 units (24 received, 13 issued) are dealt out from the newest receipt back: the 4
// of 20 January are 26 days old, the other 7 belong to the receipt of 5 January, 41 days old, and
// nothing is left for 1 January.
TEST_F(ValueStockTest, AgeingSpreadsTheClosingQuantityOverTheNewestReceipts) {
    EXPECT_EQ(vs.GetStockAge(1, Day(15, 2), "0-30, 31-60,61-9999", ""), "");
    EXPECT_EQ(vs.RValue.Text(), "4\r\n7\r\n0\r\n");
    EXPECT_THROW(vs.GetStockAge(1, Day(15, 2), "0-30,31-6x", ""), EConvertError);
}

TEST_F(ValueStockTest, StockCheckFindsTheFirstShortDate) {
    test::LedgerRow(s, 20, 3, "2024-01-01", "p", 8, 0);
    test::LedgerRow(s, 21, 3, "2024-01-10", "m", 4, 0);
    test::LedgerRow(s, 30, 4, "2024-01-01", "p", 3, 0);
    test::LedgerRow(s, 40, 5, "2024-01-01", "p", 1, 0);
    test::LedgerRow(s, 50, 6, "2024-01-01", "p", 5, 0, 0, 1);
    test::LedgerRow(s, 51, 6, "2024-01-02", "m", 5, 0, 0, 1);
    test::LedgerRow(s, 60, 7, "2024-01-01", "p", 10, 0);
    test::LedgerRow(s, 61, 7, "2024-01-05", "m", 2, 0);
    test::LedgerRow(s, 62, 7, "2024-01-20", "p", 1, 0);
    // Item 3: 8 less the new 5 leaves 3, and the later issue of 4 makes it -1 on the 10th, the
    // date reported. Issuing 4 instead ends at exactly 0, which passes. Item 6: without its
    // receipt, location 1 stands at -5 on the 2nd. Item 7 has 8 on the 10th, too few for 13, yet
    // the moved issue is reported at the next row, the 20th.
    struct Case {
        const char *what, *item, *oldItem, *date, *oldDate, *porm, *qty, *oldQty, *dec, *loc, *oldLoc, *expected;
    } cases[] = {
        {"new issue above the stock", "4", "0", "05/01/2024", "", "m", "5", "0", "", "", "",
         "Not enough stock on 05/01/2024"},
        {"a later issue goes short", "3", "0", "05/01/2024", "", "m", "5", "0", "", "", "",
         "Not enough stock on 10/01/2024"},
        {"rounded to two decimals", "5", "0", "05/01/2024", "", "m", "1.001", "0", "", "", "", "T"},
        {"rounded to three decimals", "5", "0", "05/01/2024", "", "m", "1.001", "0", "3", "", "",
         "Not enough stock on 05/01/2024"},
        {"a receipt moved to another location is first taken back from the old one", "6", "6", "01/01/2024",
         "01/01/2024", "p", "5", "5", "", "2", "1", "Not enough stock on 02/01/2024"},
        {"an issue moved later counts from the first row after its date", "7", "7", "10/01/2024", "03/01/2024",
         "m", "13", "3", "", "", "", "Not enough stock on 20/01/2024"},
        {"another direction counts only after the last row", "7", "7", "10/01/2024", "03/01/2024", "x", "13",
         "3", "", "", "", "Not enough stock on 10/01/2024"},
        {"enough stock", "3", "3", "05/01/2024", "", "m", "4", "0", "", "", "", "T"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vs.CheckStock(c.item, c.oldItem, c.date, c.oldDate, c.porm, c.qty, c.oldQty, c.dec, c.loc,
                                c.oldLoc),
                  c.expected)
            << c.what;
    // Unreadable input raises instead of answering "T" or a shortage: an item that is no number, a
    // fractional count of decimals, an impossible date.
    EXPECT_THROW(vs.CheckStock("x", "0", "05/01/2024", "", "m", "1", "0", "", "", ""), EConvertError);
    EXPECT_THROW(vs.CheckStock("3", "0", "05/01/2024", "", "m", "1", "0", "1.5", "", ""), EConvertError);
    EXPECT_THROW(vs.CheckStock("3", "0", "2024-99-01", "", "m", "1", "0", "", "", ""), EConvertError);
}

}  // namespace
}  // namespace kv
