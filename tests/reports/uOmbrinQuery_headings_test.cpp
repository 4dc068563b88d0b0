/*
 * Checks how a grid report lays out its headings: the rows they take, the widths and visibility of
 * columns, and the places where a text is broken into lines. Open leaves the grid with its columns
 * created, whereas Define only loads the definition, so tests using Define set pivot or visibility
 * first and call CreateColumns afterwards. The results are read back from the shared grid and from
 * the query's own fields. The line-breaking rule is also tested alone, without a grid.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReportGridFixture.h"

namespace kv {
namespace {

using test::GridColumn;

using Lines = std::vector<std::string>;

class GridHeadings : public test::ReportGrid {};

const std::string kTwoLineHeading = GridColumn("item", "c", "Item", 100) + GridColumn("net", "n", "Net~Amount", 100);

TEST_F(GridHeadings, ATildeHeadingTakesTwoRowsWithWordWrapAndOneWithout) {
    Open("", kTwoLineHeading);
    // The shorter heading stands on the lower row beside "Amount", so the cell above "Item" stays
    // empty.
    EXPECT_EQ(Dump(), (Lines{"|Net|[b][l]", "Item|Amount|1o", "||"}));
    EXPECT_EQ(grid.fixedRows, 2);
    EXPECT_EQ(q->ActiveRow, 1);
    EXPECT_EQ(std::string(q->XMaster.child("a60").child_value()), "2");

    q->WordWrap = false;
    grid.SetRowCount(0);  // a fresh grid
    q->CreateColumns();
    EXPECT_EQ(Dump(), (Lines{"||[b][l]", "Item|Net~Amount|", "||"}));
}

// Group numbers, or else a pivot, take a heading row of their own.
TEST_F(GridHeadings, GroupNumbersAndPivotsAddAHeadingRow) {
    struct Case {
        std::string columns;
        int pivot;
        int fixedRows;
    };
    const std::string plain = GridColumn("a", "c", "A", 50) + GridColumn("b", "c", "B", 50);
    // A pivot of -1 means none. Group numbers together with a pivot still add one row only, and
    // the columns' own headings stay on the last fixed row.
    for (const Case& c : {Case{plain, -1, 1}, Case{plain, 0, 2},
                          Case{GridColumn("a", "c", "A", 50, "<a61>1</a61>") + GridColumn("b", "c", "B", 50), -1, 2},
                          Case{GridColumn("a", "c", "A", 50, "<a61>1</a61>") + GridColumn("b", "c", "B", 50), 0, 2}}) {
        Define("", c.columns);
        q->pivot = c.pivot;
        q->CreateColumns();
        EXPECT_EQ(grid.fixedRows, c.fixedRows) << c.columns << " pivot " << c.pivot;
        EXPECT_EQ(grid.Cell(1, c.fixedRows - 1), "A") << c.columns << " pivot " << c.pivot;
        EXPECT_EQ(std::string(q->XMaster.child("a60").child_value()), std::to_string(c.fixedRows));
    }
}

TEST_F(GridHeadings, HiddenAndUnviewedColumnsGetNoWidthAndAreNeverTheFirstVisible) {
    Define("", GridColumn("a", "c", "A", 50, "<a21>true</a21>") + GridColumn("b", "c", "B", 60) +
                   GridColumn("c", "c", "C", 70));
    q->NotInView.Add("b");
    q->hideFirstCol = true;
    q->CreateColumns();
    // Three columns lie between one extra column on each side, so "c", the only one shown, is grid
    // column 3.
    EXPECT_EQ(grid.ColCount(), 5);
    EXPECT_EQ(grid.ColWidth(0), 1);
    EXPECT_EQ(grid.ColWidth(1), -1);
    EXPECT_EQ(grid.ColWidth(2), -1);
    EXPECT_EQ(grid.ColWidth(3), 70);
    EXPECT_EQ(grid.ColWidth(4), -1);
    EXPECT_EQ(q->FirstVisibleColNo, 3);
}

TEST_F(GridHeadings, ColumnCreationKeepsActiveColPreparesTheFilterAndResolvesHeadings) {
    q->parser->RegisterVar("ActiveCol", 'n', "3");
    Open("<a31>amount > 1</a31><a32>1000</a32>", GridColumn("amount", "n", "Amount{factor}", 100, "<a7>true</a7>"));
    EXPECT_EQ(q->parser->GetVarValue("ActiveCol"), "3");
    EXPECT_GE(q->FilterExprn, 0);
    EXPECT_EQ(grid.Cell(1, 0), "Amount  in 1000's");
    EXPECT_EQ(q->HiColData.Count(), 1);
    EXPECT_EQ(q->AlignmentList.Count(), 1);
    // A second definition without a filter must take back the first one's prepared expression.
    Open("", GridColumn("amount", "n", "Amount", 100));
    EXPECT_EQ(q->FilterExprn, -1);
}

TEST_F(GridHeadings, WrappedCellsBreakWhereTheTextFits) {
    struct Case {
        std::string text;
        int width;
        Lines lines;
    };
    Open("", GridColumn("a", "c", "A", 100));
    // Lines are measured in characters, not bytes: ten umlauts fill a line as ten letters do. A
    // blank stays at the end of the line it breaks, while "~" and a carriage return are dropped.
    // Even an empty text takes one line.
    for (const Case& c : {Case{"abcdefghijklmnopqrstuvwxyz", 0, {"abcdefghijkl", "mnopqrstuvwx", "yz"}},
                          Case{"abcdefghij", 100, {"abcdefg", "hij"}},
                          Case{"abcdefghijkl", 5, {"abcdefghij", "kl"}},
                          Case{"äöüäöüäöüäöü", 5, {"äöüäöüäöüä", "öü"}},
                          Case{"äöü äöü", 70, {"äöü ", "äöü"}},
                          Case{"one two three", 80, {"one ", "two ", "three"}},
                          Case{"Net~Amount", 200, {"Net", "Amount"}},
                          Case{"Net\rAmount", 200, {"Net", "Amount"}},
                          Case{"", 100, {""}}}) {
        grid.SetRowCount(2);
        q->ClearStringGrid();
        const int rows = q->SetWrappedCells(c.text, 1, 1, c.width, false);
        Lines written;
        for (int row = 1; row < 1 + rows; ++row) written.push_back(grid.Cell(1, row));
        EXPECT_EQ(written, c.lines) << c.text;
        // The column to the right numbers the lines of one text from 0, so a continuation can be
        // told from a first line.
        EXPECT_EQ(grid.Cell(2, 1), "0o") << c.text;
        if (rows > 1) EXPECT_EQ(grid.Cell(2, 2), "1o") << c.text;
        // Row 0 stays above the text and one row below it.
        EXPECT_EQ(grid.RowCount(), rows + 2) << c.text;
    }
}

TEST(FindWrapBreak, EndsALineAtATildeOrTheLastBlankCommaOrFullStop) {
    struct Case {
        std::string text;
        int count;
        std::string line, textAfter;
    };
    // In "one two three" the first 9 characters are "one two t", so the line ends after the second
    // blank. A blank in the very first place is no break: " bcdef" is cut after 4 characters.
    for (const Case& c : {Case{"abc", 5, "abc", "abc"}, Case{"one two three", 9, "one two ", "one two three"},
                          Case{"1,234.5", 4, "1,", "1,234.5"}, Case{"ab cd.ef", 7, "ab cd.", "ab cd.ef"},
                          Case{" bcdef", 4, " bcd", " bcdef"}, Case{"ab~cd ef", 4, "ab", "abcd ef"},
                          Case{"abcdefgh", 3, "abc", "abcdefgh"}}) {
        // The text is changed in place when a "~" ends the line: the sign is removed, so the rest
        // starts right after the returned line.
        std::string text = c.text;
        EXPECT_EQ(TOmbrinQuery::FindWrapBreak(text, c.count), c.line) << c.text;
        EXPECT_EQ(text, c.textAfter) << c.text;
    }
}

}  // namespace
}  // namespace kv
