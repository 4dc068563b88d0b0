/*
 * Checks how a pivot report spreads records over generated columns. Each new pivot value appends a
 * column after the defined ones, records with equal keys are merged into one row, and the value
 * column sums them. RunPivot builds such a report from SQL values and returns the grid's lines,
 * heading rows included; the tests then compare columns, cells and totals.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReportGridFixture.h"

namespace kv {
namespace {

using test::GridColumn;
using test::Raised;
using test::Sql;
using ::testing::HasSubstr;

using Lines = std::vector<std::string>;

class PivotColumns : public test::ReportGrid {
protected:
    // Key, pivot and one numeric value column over the records given as SQL values.
    Lines RunPivot(const std::string& values) {
        // Records are ordered by key, which puts those that share a row next to each other.
        return Run("<a8>0</a8>", GridColumn("k", "c", "Key", 50) + GridColumn("pivot", "c", "Pivot", 50) +
                                     GridColumn("amount", "n", "Amount", 60, "<a8>true</a8>") +
                                     Sql("q1", "reportsql",
                                         "select * from (values " + values + ") v(k, pivot, amount) order by 1"));
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& column : q->Cols) names.push_back(column->columnname);
        return names;
    }
};

TEST_F(PivotColumns, RecordsWithTheSameKeysFillOneRowAndTheValueColumnSumsThem) {
    const Lines rows = RunPivot("('K1', 'P1', 10), ('K1', 'P2', 5), ('K2', 'P1', 7)");
    EXPECT_EQ(q->pivot, 1);
    EXPECT_FALSE(q->bPerfData);
    EXPECT_FALSE(gf().IViewSQLPagination);
    // The number in a generated name is the column's index; pvcolno points back to the value
    // column at index 2.
    EXPECT_EQ(Names(), (std::vector<std::string>{"k", "pivot", "amount", "p_v_3_amount", "p_v_4_amount"}));
    EXPECT_EQ(q->Cols[3]->ColumnHeading, "P1");
    EXPECT_EQ(q->Cols[4]->ColumnHeading, "P2");
    EXPECT_EQ(q->Cols[3]->pvcolno, 2);
    EXPECT_EQ(q->Cols[4]->columnno, 5);
    EXPECT_EQ(grid.fixedRows, 2);
    EXPECT_EQ(grid.ColWidth(6), -1);
    // K1 holds 10 under P1 and 5 under P2, so amount is 15, and the pivot cell shows the last
    // value merged. K2 has no P2 record and gets 0.
    EXPECT_EQ(Lines(rows.begin() + grid.fixedRows, rows.end()),
              (Lines{"K1|P2|15|10|5|0o[v][RC1RC][v][RC2RC]", "K2|P1|7|7|0|0o[v][RC3RC]", "|||||"}));
    // Totals are indexed like the columns: amount is 15 + 7 = 22 and P1 is 10 + 7 = 17.
    EXPECT_EQ(q->Grandtotals[2], "22");
    EXPECT_EQ(q->Grandtotals[3], "17");
}

// The first value seen again reuses its columns; the generated column at index 10 has a
// "0" before its index.
TEST_F(PivotColumns, APivotValueSeenAgainReusesItsColumns) {
    RunPivot("('K1', 'A', 1), ('K1', 'B', 1), ('K1', 'C', 1), ('K1', 'D', 1), ('K1', 'E', 1), ('K1', 'F', 1), "
             "('K1', 'G', 1), ('K2', 'H', 1), ('K3', 'A', 4)");
    const std::vector<std::string> names = Names();
    // Three defined columns and eight different values, A to H, make eleven; the second A adds
    // none, and its total is 1 + 4 = 5.
    ASSERT_EQ(names.size(), 11u);
    EXPECT_EQ(names[9], "p_v_9_amount");
    EXPECT_EQ(names[10], "p_v_010_amount");
    EXPECT_EQ(q->Grandtotals[3], "5");
}

TEST_F(PivotColumns, OneValueColumnTakesYearAndMonthAsGroupAndColumnHeading) {
    RunPivot("('K1', '2024^January', 1), ('K1', '2024^February', 2), ('K1', '2025^January', 3)");
    ASSERT_EQ(q->Cols.size(), 6u);
    const std::vector<std::string> headings{"January", "February", "January"}, groups{"2024", "2024", "2025"};
    // The text before ^ becomes the group heading and the text after it the column heading.
    // Neighbours with the same year share a group number.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(q->Cols[3 + i]->ColumnHeading, headings[i]) << i;
        EXPECT_EQ(q->Cols[3 + i]->groupheading, groups[i]) << i;
    }
    EXPECT_EQ(q->Cols[4]->groupno, q->Cols[3]->groupno);
    EXPECT_EQ(q->Cols[5]->groupno, q->Cols[3]->groupno + 1);
}

TEST_F(PivotColumns, AnEmptyPivotValueAddsNothingAndRemovingRestoresTheDefinition) {
    const Lines rows = RunPivot("('K1', 'P1', 10), ('K1', '', 5)");
    EXPECT_EQ(Names().size(), 4u);
    // Index 2 is the first row after the two heading rows. Amount stays 10, so the record without
    // a pivot value is not summed either.
    EXPECT_EQ(rows[2].substr(0, 11), "K1|P1|10|10");
    // Removal also shrinks the grid to the three defined columns plus two and puts the active row
    // back to 1.
    q->RemovePivotColumns();
    EXPECT_EQ(Names(), (std::vector<std::string>{"k", "pivot", "amount"}));
    EXPECT_EQ(grid.ColCount(), 5);
    EXPECT_EQ(grid.ColWidth(4), -1);
    EXPECT_EQ(grid.Cell(4, 0), "[b][l]");
    EXPECT_EQ(grid.Cell(4, 1), "[b][l]");
    EXPECT_EQ(q->ActiveRow, 1);
}

TEST_F(PivotColumns, TextInANumericValueColumnEndsTheRun) {
    EXPECT_THAT(Raised([&] { RunPivot("('K1', 'P1', 'ten')"); }), HasSubstr("ten"));
}

}  // namespace
}  // namespace kv
