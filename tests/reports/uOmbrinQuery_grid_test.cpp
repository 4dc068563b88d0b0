/*
 * Runs small reports against the test database and compares the filled grid as text, one line per
 * grid row with the cells and the closing marker column separated by bars. Run takes a definition
 * through loading, querying and output and returns those lines, and Dump reads them again later.
 * Tests that use Open instead stop before the rows are fetched and call single output methods
 * themselves, after preparing the values these read. Word wrap changes the markers and the number
 * of grid rows, so many tests switch it off before running.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReportGridFixture.h"

namespace kv {
namespace {

using test::GridColumn;
using test::Level;
using test::Sql;
using ::testing::HasSubstr;

using Lines = std::vector<std::string>;

class GridOutput : public test::ReportGrid {};

// Region and city levels over four records, a grand total; the region header asks for a
// line space and a page break before it, the city header has a colour.
const std::string kPlaces =
    GridColumn("region", "c", "Region", 100) + GridColumn("city", "c", "City", 100) +
    GridColumn("amount", "n", "Amount", 100, "<a5>2</a5><a8>true</a8>") +
    Level("region", 0, "<a4>Region{region}</a4><a5>Total{region}</a5><a12>true</a12><a7>true</a7>") +
    Level("city", 1, "<a4 fcolor=\" clRed \">{city}</a4><a5>City total</a5><a12>city</a12>") +
    Sql("q1", "reportsql",
        "select * from (values ('N', 'A', 1), ('N', 'A', 2), ('N', 'B', 3), ('S', 'C', 4)) v(region, city, amount)");

TEST_F(GridOutput, ATwoLevelReportWithAGrandTotalCarriesItsMarkers) {
    // The letters o and e alternate over all rows below the headings, and RC numbers the data rows
    // alone. The city totals 3.00 and 3.00 add up to 6.00 for N, and with 4.00 for S to 10.00. The
    // line space and page break asked for before a region land on the row in front of it, Total N,
    // so the first region causes none. The last line is the empty row the grid keeps at its end.
    EXPECT_EQ(Run("<a11>true</a11><a8>0</a8>", kPlaces),
              (Lines{"Region|City|Amount|[b][l]",
                     "Region N |||[b][u][TP][ST]o",
                     "|A||[b][u][TP][ST][TC clRed TC]e",
                     "N|A|1.00|0o[v][RC1RC]",
                     "N|A|2.00|0e[v][RC2RC]",
                     "|City total|3.00|[b][T][ST]o",
                     "|B||[b][u][TP][ST][TC clRed TC]e",
                     "N|B|3.00|0o[v][RC3RC]",
                     "|City total|3.00|[b][T][ST]e",
                     "Total N ||6.00|[b][T][ST]o[lS][skip]",
                     "Region S |||[b][u][TP][ST]e",
                     "|C||[b][u][TP][ST][TC clRed TC]o",
                     "S|C|4.00|0e[v][RC4RC]",
                     "|City total|4.00|[b][T][ST]o",
                     "Total S ||4.00|[b][T][ST]e",
                     "Grand Total||10.00|[b][GT]o",
                     "|||"}));
    // Fifteen rows were written, starting with o and ending with o, so the letter for the next row
    // is e.
    EXPECT_EQ(q->colchar, "e");
    EXPECT_EQ(ErrorLog(), "");
}

TEST_F(GridOutput, TotalsOnTopGoIntoTheirHeaderRow) {
    Run("<a11>true</a11><a8>0</a8>",
        GridColumn("region", "c", "Region", 100) + GridColumn("amount", "n", "Amount", 100, "<a8>true</a8>") +
            Level("region", 0, "<a4>{region}</a4><a5>Total</a5>", " totalontop=\"True\"") +
            Sql("q1", "reportsql", "select * from (values ('N', 1), ('N', 2), ('S', 4)) v(region, amount)"));
    // The header of N carries 3, the sum of the rows 1 and 2 below it. No footer row follows, so
    // the caption Total does not appear anywhere.
    EXPECT_EQ(Dump(), (Lines{"Region|Amount|[b][l]", "N|3|[b][u][TP][ST]o", "N|1|0e[v][RC1RC]", "N|2|0o[v][RC2RC]",
                             "S|4|[b][u][TP][ST]o", "S|4|0e[v][RC3RC]", "Grand Total|7|[b][GT]e", "||"}));
}

// Lines per page count every grid row below the headings; the grand total ends the count.
TEST_F(GridOutput, PageBreaksFollowEveryThirdRowUpToTheGrandTotal) {
    // Without word wrap each record takes one grid row, so the row index in the loop equals the
    // record number.
    q->WordWrap = false;
    Run("<a11>true</a11><a8>3</a8>",
        GridColumn("n", "n", "N", 50, "<a8>true</a8>") +
            Sql("q1", "reportsql", "select generate_series(1, 10) as n"));
    const Lines rows = Dump();
    // The marker falls on rows 3, 6 and 9.
    for (int row = 1; row <= 10; ++row)
        EXPECT_EQ(rows[row], std::to_string(row) + "|[v][RC" + std::to_string(row) + "RC]" +
                                 (row % 3 == 0 ? "[skip]" : ""))
            << row;
    EXPECT_EQ(rows[11], "Grand Total|[b][GT]o");
}

TEST_F(GridOutput, LinesPerPageThatAreNoNumberMarkNothingAndLogEachRow) {
    q->WordWrap = false;
    Run("<a11>true</a11><a8>three</a8>",
        GridColumn("n", "n", "N", 50, "<a8>true</a8>") + Sql("q1", "reportsql", "select generate_series(1, 3) as n"));
    EXPECT_EQ(Dump(), (Lines{"N|[b][l]", "1|[v][RC1RC]", "2|[v][RC2RC]", "3|[v][RC3RC]", "Grand Total|[b][GT]e", "|"}));
    // Three data rows and a grand total leave two log entries, so the count of entries is not the
    // count of rows.
    EXPECT_EQ(ErrorLines("\\uOmbrinQuery\\UpdatePageSkip - "), 2);
}

// The second record repeats x in a column that suppresses repeats and has a zero that is switched
// off, so only N is left. The change to S starts a new group and x is printed again. The last
// record has no text at all and gets no row.
TEST_F(GridOutput, DataRowsRepeatAfterABreakDropRowsWithoutContentAndKeepTheWidestText) {
    q->WordWrap = false;
    Run("<a8>0</a8>",
        GridColumn("region", "c", "Region", 100) + GridColumn("kind", "c", "Kind", 100, "<a13>true</a13>") +
                GridColumn("amount", "n", "Amount", 100, "<a5>2</a5><a16>true</a16>") + Level("region", 0) +
                Sql("q1", "reportsql",
                    "select * from (values ('N', 'x', 1), ('N', 'x', 0), ('S', 'x', 3), (null, null, 0)) "
                    "v(region, kind, amount)"));
    EXPECT_EQ(Dump(), (Lines{"Region|Kind|Amount|[b][l]", "N|x|1.00|[v][RC1RC]", "N|||[v][RC2RC]",
                             "S|x|3.00|[v][RC3RC]", "|||"}));
    // The heading, three data rows and the closing empty row.
    EXPECT_EQ(grid.RowCount(), 5);
    // S is as wide as N and does not replace it, just as 3.00 does not replace 1.00.
    EXPECT_EQ(q->HiColData[0], "N");
    EXPECT_EQ(q->HiColData[1], "x");
    EXPECT_EQ(q->HiColData[2], "1.00");
}

TEST_F(GridOutput, WordWrapSpreadsADataRowAndRegisterRowJoinsItAgain) {
    Run("", GridColumn("note", "c", "Note", 80) + GridColumn("amount", "n", "Amount", 100) +
                Sql("q1", "reportsql", "select * from (values ('one two three', 5), ('x', 6)) v(note, amount)"));
    // The lines of one record share its letter. The digit before it is 0 on the first line and 1
    // on a continuation, and the blank at the end of one and two is kept so that joining gives the
    // original text.
    EXPECT_EQ(Dump(), (Lines{"Note|Amount|[b][l]", "one |5|0o[v][RC1RC]", "two ||1o", "three||1o",
                             "x|6|0e[v][RC2RC]", "||"}));
    EXPECT_EQ(q->HiColData[0], "one two three");
    EXPECT_EQ(q->HiColData[1], "5WWWWWWWWW");  // padded to the column's width
    q->parser->RegisterVar("note", 'c', "");
    // Row 3 is the last line of the first record. The whole record is put together again from rows
    // 1 to 3, and the variable was emptied before so that the value cannot be a leftover.
    q->RegisterRow(3);
    EXPECT_EQ(q->parser->GetVarValue("note"), "one two three");
    EXPECT_EQ(q->parser->GetVarValue("amount"), "5");
    grid.row = 4;
    // With -1 the current row of the grid is used, here row 4.
    q->RegisterRow(-1);
    EXPECT_EQ(q->parser->GetVarValue("note"), "x");
    q->RegisterRow(0);  // a heading row is no data row
    EXPECT_EQ(q->parser->GetVarValue("note"), "x");
}

TEST_F(GridOutput, NumbersThatDoNotReadCountAsZeroAndAreLogged) {
    Open("", GridColumn("k", "c", "K", 100) +
                 GridColumn("amount", "n", "Amount", 100, "<a5>2</a5><a8>true</a8><a11>true</a11>") +
                 Level("k", 0, "<a5>Sum</a5>"));
    // The value lists are filled by hand, one entry per column, because no query runs here.
    // AddRows makes room before the values are copied.
    q->NewValues.Clear();
    for (const char* value : {"k", "12abc"}) q->NewValues.Add(value);
    for (int i = 0; i < 2; ++i) q->OldValues.Add("");
    q->AddRows(1);
    q->CopyNewValuesToGrid();
    EXPECT_EQ(grid.Cell(2, 1), "0.00");
    // DisplayFooter takes the level's node from XTotal and its sums from the list of that level in
    // TotalsList, again with one entry per column.
    q->XTotal = q->XTotals[0]->TNode;
    q->TotalsList.push_back(std::make_unique<TStringList>());
    for (const char* total : {"", "n/a"}) q->TotalsList[0]->Add(total);
    q->DisplayFooter(0);
    EXPECT_EQ(grid.Cell(1, 2), "Sum");
    EXPECT_EQ(grid.Cell(2, 2), "0.00");
    EXPECT_EQ(ErrorLines("\\uOmbrinQuery\\CopyNewValuesToGrid - "), 1);
    EXPECT_EQ(ErrorLines("\\uOmbrinQuery\\DisplayFooter - "), 1);
}

// ZeroOff empties a zero cell or subtotal; in the grand-total row only a text that reads
// as the integer 0 goes, a zero with decimals stays and is logged.
TEST_F(GridOutput, ZeroOffEmptiesZerosButOnlyAnIntegerZeroGrandTotal) {
    q->WordWrap = false;
    Run("<a11>true</a11><a8>0</a8>",
        GridColumn("k", "c", "K", 50) + GridColumn("whole", "n", "W", 50, "<a8>true</a8><a16>true</a16>") +
            GridColumn("cents", "n", "C", 50, "<a5>2</a5><a8>true</a8><a16>true</a16>") +
            Level("k", 0, "<a5>Sub</a5>") +
            Sql("q1", "reportsql", "select * from (values ('a', 0, 0), ('b', 1, 1), ('b', -1, -1)) v(k, whole, cents)"));
    // For b the values 1 and -1 add up to 0, so the subtotal is as empty as that of a. In the last
    // row the total of whole reads as 0 and goes, while 0.00 stays.
    EXPECT_EQ(Dump(), (Lines{"K|W|C|[b][l]", "a|||[v][RC1RC]", "Sub|||[b][T][ST]e", "b|1|1.00|[v][RC2RC]",
                             "b|-1|-1.00|[v][RC3RC]", "Sub|||[b][T][ST]o", "Grand Total||0.00|[b][GT]e", "|||"}));
    EXPECT_EQ(ErrorLines("\\uOmbrinQuery\\DisplayGrandTotal - "), 1);
}

TEST_F(GridOutput, TheGrandTotalCaptionTakesTheFirstVisibleColumnWhenItIsFree) {
    q->WordWrap = false;
    Run("<a11>true</a11><a8>0</a8>",
        GridColumn("code", "c", "Code", 50, "<a21>true</a21>") +
            GridColumn("amount", "n", "Amount", 50, "<a8>true</a8>") +
            Sql("q1", "reportsql", "select 'x' as code, 5 as amount"));
    // The hidden code column moves the first visible one to 2. That cell already holds the total
    // 5, so the caption stays in column 1.
    EXPECT_EQ(q->FirstVisibleColNo, 2);
    EXPECT_EQ(Dump()[2], "Grand Total|5|[b][GT]e");
}

TEST_F(GridOutput, WorkflowStatusShowsOnlyForAWorkItem) {
    q->WordWrap = false;
    Run("", GridColumn("wkid", "c", "W", 50) + GridColumn("app_desc", "n", "S", 50) +
                Sql("q1", "reportsql", "select * from (values ('k1', 1), ('', 5)) v(wkid, app_desc)"));
    // The status 1 is shown as a word when wkid has a value. In the second record wkid is empty,
    // so the 5 is not shown, yet the record keeps its row.
    EXPECT_EQ(Dump()[1], "k1|Approved|[v][RC1RC]");
    EXPECT_EQ(Dump()[2], "||[v][RC2RC]");
}

// RefreshQuery(true) works on the cells that are in the grid, while RefreshQuery(false) queries
// again and overwrites them.
TEST_F(GridOutput, RefreshRecomputesDataRowsOrRunsTheReportAgain) {
    q->WordWrap = false;
    const Lines first =
        Run("<a11>true</a11><a8>0</a8>",
            GridColumn("amount", "n", "Amount", 50, "<a8>true</a8>") +
                test::Column("twice", "n", "<a3>Twice</a3><a17>50</a17><a6>amount * 2</a6><a8>true</a8>", "column") +
                Sql("q1", "reportsql", "select * from (values (1), (2)) v(amount)"));
    EXPECT_EQ(first, (Lines{"Amount|Twice|[b][l]", "1|2|[v][RC1RC]", "2|4|[v][RC2RC]", "Grand Total|6|[b][GT]o", "||"}));
    grid.SetCell(1, 1, "10");
    grid.row = 2;
    q->RefreshQuery(true);
    // The edited 10 gives 20 in the computed column. The grand total remains 6, since this kind of
    // refresh recomputes data rows and leaves the total row alone.
    EXPECT_EQ(grid.Cell(2, 1), "20");
    EXPECT_EQ(grid.Cell(1, 3), "Grand Total");
    EXPECT_EQ(grid.Cell(2, 3), "6");
    // After the pass the parser holds the values of the current row 2 again, not those of another
    // row it went through.
    EXPECT_EQ(q->parser->GetVarValue("amount"), "2");
    EXPECT_TRUE(q->RefQuery);

    q->RefreshQuery(false);
    EXPECT_EQ(Dump(), first);
    // The current row survives the new run, although the grid has been filled again.
    EXPECT_EQ(grid.row, 2);
    EXPECT_FALSE(q->RefQuery);
}

// The parser's hook leads to the report's own column hiding. An empty or unknown name changes
// nothing.
TEST_F(GridOutput, HidingAColumnHidesItInTheGridTheLastOneToo) {
    Open("", GridColumn("a", "c", "A", 50) + GridColumn("b", "n", "B", 50));
    q->parser->OnHidecolumn("b");
    q->DoHidecolumn("");
    q->DoHidecolumn("nothing");
    EXPECT_TRUE(q->Cols[1]->hidden);
    // A width of -1 marks a hidden grid column. Grid columns count from 1 here, so Cols[1] is
    // column 2.
    EXPECT_EQ(grid.ColWidth(2), -1);
    EXPECT_EQ(grid.ColWidth(1), 50);
}

TEST_F(GridOutput, ClearingEmptiesTheRowsBelowTheHeadingsAndTakesTheHeadingColour) {
    Open("", GridColumn("a", "c", "A", 50));
    gf().GridHead = "clRed";
    grid.SetRowCount(4);
    grid.SetCell(1, 3, "x");
    q->colchar = "e";
    q->ClearStringGrid();
    EXPECT_EQ(grid.Cell(1, 3), "");
    EXPECT_EQ(grid.Cell(1, 0), "A");
    EXPECT_EQ(grid.fixedColor, ui::clRed);
    // The row letter starts again at o, so the next output begins as on a fresh grid.
    EXPECT_EQ(q->colchar, "o");
    q->DirectPrint = true;
    q->ClearStringGrid();
    // For direct printing the grid is also cut from four rows to two.
    EXPECT_EQ(grid.RowCount(), 2);
}

}  // namespace
}  // namespace kv
