/*
 * Runs the report's row loop on small literal results and checks each line it writes: the first
 * heading, rows, subtotal footers and headers, and the grand total. A test opens a definition,
 * changes the state of the query or the session where needed, and calls CopyToGrid, whose output
 * collects in lines as text with the columns parted by bars. Tests with several cases make a new
 * query for each and clear lines, because counters, totals and kept values live in the query
 * between calls. The last tests cover the reset before a run, the copy tables and the serial
 * numbers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "ReportRowsFixture.h"
#include "support/RecorderSession.h"

namespace kv {
namespace {

using test::Column;
using test::Joined;
using test::ColumnOf;
using test::Level;
using test::Raised;
using test::Sql;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

using Lines = std::vector<std::string>;

// The base report of many tests below: amount is shown with two decimals, and 1 + 2.5 + 3 gives
// the grand total of 6.5, which is written without that format.
const std::string kItems = Column("item", "c") + Column("amount", "n", "<a5>2</a5>") +
                           Sql("q1", "reportsql", "select * from (values ('a', 1), ('b', 2.5), ('c', 3)) v(item, amount) "
                                                  "order by item");

class ReportRowLoop : public test::ReportRows {};

// With no dataset the loop returns before it sets anything up. DBRow keeps the 7 given here
// instead of being reset, and not even the first heading is written.
TEST_F(ReportRowLoop, AReportWithoutDatasetsProducesNothingAndChangesNothing) {
    Open("<a11>true</a11>", Column("item", "c"));
    q->parser->RegisterVar("DBRow", 'n', "7");
    q->CopyToGrid();
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(q->NewValues.Count(), 0);
    EXPECT_EQ(q->parser->GetVarValue("DBRow"), "7");
}

TEST_F(ReportRowLoop, RowsTotalsAndVariablesOfAPlainRun) {
    q->parser->RegisterVar("noappend", 'c', "tf");
    EXPECT_EQ(Run("<a11>true</a11>", kItems),
              (Lines{"first", "row a|1.00", "row b|2.50", "row c|3.00", "total |6.5"}));
    EXPECT_EQ(q->NoAppend, "TF");
    EXPECT_EQ(q->parser->GetVarValue("Totamount"), "6.5");
    // DBRow starts at 1 and goes up with each of the three rows, so after the run it stands at 4,
    // one past the last row.
    EXPECT_EQ(q->parser->GetVarValue("DBRow"), "4");
    EXPECT_EQ(q->parser->GetVarValue("Op_StockQty"), "0");
    EXPECT_EQ(q->parser->GetVarValue("Op_StockValue"), "0");
    EXPECT_EQ(q->parser->GetVarValue("factor"), "1");
    EXPECT_EQ(q->parser->GetVarValue("LastTotal"), "f");
    EXPECT_TRUE(q->Endoffile);
    EXPECT_EQ(q->NewValues.Count(), 2);
    EXPECT_EQ(Joined(q->NewValues), "|0");
}

TEST_F(ReportRowLoop, KeptGrandTotalsKeepOneEntryPerColumn) {
    Open("<a11>true</a11>", kItems);
    // With this flag the totals already in the list are used as they are. The result is 9, neither
    // the 6.5 of the rows nor 15.5, so the amounts are not added to kept totals.
    q->chkgrandtotal = true;
    q->Grandtotals.Add("");
    q->Grandtotals.Add("9");
    q->CopyToGrid();
    EXPECT_EQ(lines.back(), "total |9");
}

TEST_F(ReportRowLoop, DirectPrintPreparesTheRunAndStops) {
    Open("<a11>true</a11>", kItems);
    // DirectPrint makes CopyToGrid do the preparation only: counters, one new value per column and
    // the valid flag of each SQL. The rows are then fetched one at a time through CopytoReport.
    q->DirectPrint = true;
    q->CopyToGrid();
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(q->parser->GetVarValue("DBRow"), "1");
    EXPECT_EQ(Joined(q->NewValues), "|0");
    EXPECT_EQ(q->validquerystr, "T");
}

TEST_F(ReportRowLoop, AnEmptyResultGivesNoRow) {
    EXPECT_EQ(Run("<a11>true</a11>", Column("item", "c") + Sql("q1", "reportsql", "select 'a' as item where 1 = 0")),
              Lines{});
    EXPECT_EQ(q->RecordNo, 0);
}

// Two SQLs ordered by their relation fields k1 and k2 give one row per key.
TEST_F(ReportRowLoop, SqlsAreMergedOnTheirRelationFields) {
    struct Case {
        std::string first, second, absCheck;
        Lines expected;
    };
    const auto values = [](const std::string& rows, const std::string& key) {
        return "select * from (values " + rows + ") v(" + key + ") order by 1";
    };
    // At each step the smallest key in data makes the row, and an SQL that is not at that key
    // leaves its column empty. For a, c and b, c this gives a, b, and then c from both. Keys that
    // differ only in letter case are merged, unless a41 is true.
    for (const Case& c : std::vector<Case>{
             {"('a'), ('c')", "('b'), ('c')", "", {"row a|", "row |b", "row c|c"}},
             // The first SQL ends first: the next one in data holds the key.
             {"('a')", "('b'), ('d')", "", {"row a|", "row |b", "row |d"}},
             {"('ABC')", "('abc')", "", {"row ABC|abc"}},
             {"('ABC')", "('abc')", "<a41>true</a41>", {"row ABC|", "row |abc"}}}) {
        lines.clear();
        q = std::make_unique<test::RowProbe>(store.get());
        q->dbm = dbm.get();
        Lines rows = Run(c.absCheck, ColumnOf("q1", "k1", "c") + ColumnOf("q2", "k2", "c") +
                                         Sql("q1", "reportsql", values(c.first, "k1"), "<a3>k1</a3>") +
                                         Sql("q2", "reportsql", values(c.second, "k2"), "<a3>k2</a3>"));
        rows.erase(rows.begin());  // the first heading
        EXPECT_EQ(rows, c.expected) << c.first << " / " << c.second << " " << c.absCheck;
    }
}

TEST_F(ReportRowLoop, ColumnValuesAreFormattedComputedAndSeeTheColumnsBeforeThem) {
    const std::string sql =
        "select * from (values (2.5, 'x', 1, 'abc', '05-03-2024'), (4, 'y', 2, '7', '')) v(amount, note, run, bad, day)";
    // The condition in a6 decides whether a value is shown: at amount 2.5 note is blank and bad is
    // 0, at 4 they are y and 7.0. run adds up to 1 and then 1 + 2 = 3. double uses the amount of
    // the same row, 2.5 * 2 = 5.0, because amount stands before it. post stays blank in the rows.
    Run("", Column("amount", "n", "<a5>2</a5>") + Column("note", "c", "<a6>iif(amount > 3, {t}, {F})</a6>") +
                Column("run", "n", "<a7>true</a7>") + Column("bad", "n", "<a5>1</a5><a6>iif(amount > 3, {t}, {F})</a6>") +
                Column("day", "d") + Column("double", "n", "<a5>1</a5><a6>amount * 2</a6>", "column") +
                Column("post", "c", "<a6>{p}</a6><a19>true</a19>", "column") + Sql("q1", "reportsql", sql));
    // The expected date is made with the session's own function, so the test does not depend on
    // one date format.
    const std::string day = gf().ToShortDateFormat("postgre", "05-03-2024");
    EXPECT_EQ(lines, (Lines{"first", "row 2.50||1|0|" + day + "|5.0|", "row 4.00|y|3|7.0||8.0|"}));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uOmbrinQuery\\ColumnValue - "));
    EXPECT_EQ(q->parser->GetVarValue("double"), "8.0");
}

TEST_F(ReportRowLoop, CopytoReportProducesOneRowPerCallWithoutWritingIt) {
    Open("<a11>true</a11>", kItems);
    EXPECT_THAT(Raised([&] { q->CopytoReport(); }), HasSubstr("no grid"));
    TStringGrid grid;
    grid.SetRowCount(1);
    q->SetStringGrid(&grid);
    Record();
    q->DirectPrint = true;
    q->CopyToGrid();
    // Three calls take the three records and the fourth meets the end of the data, where the total
    // is written. The total is 0 because rows produced this way are not added to it.
    for (int call = 0; call < 4; ++call) q->CopytoReport();
    EXPECT_EQ(lines, (Lines{"first", "total |0"}));
    EXPECT_EQ(Joined(q->OldValues), "c|3.00");
    EXPECT_EQ(q->ActiveRow, 1);
    EXPECT_EQ(grid.RowCount(), 5);
}

TEST_F(ReportRowLoop, TheFiltersApplyInTheirOrderAndEveryRecordCounts) {
    const std::string parts = Column("item", "c") +
                              Sql("q1", "reportsql", "select chr(96 + n) as item from generate_series(1, 5) n");
    struct Case {
        std::vector<std::string> hidden;
        std::string dynamic, filter;
        Lines expected;
    };
    // Only one filter decides: hidden rows first, then the dynamic filter, then the plain one. In
    // the first case the dynamic filter alone would leave just a, but the hidden rows 2 and 4 take
    // out b and d. In the second, the plain filter would reject everything, but it is not asked.
    for (const Case& c : std::vector<Case>{
             {{"2", "4"}, "iif(item = {a}, {t}, {f})", "", {"row a", "row c", "row e"}},  // the hidden rows decide
             {{}, "iif(item = {c}, {T}, {f})", "{f}", {"row c"}},
             {{}, "", "iif(item = {b}, {f}, {t})", {"row a", "row c", "row d", "row e"}}}) {
        lines.clear();
        q = std::make_unique<test::RowProbe>(store.get());
        q->dbm = dbm.get();
        Open("", parts);
        q->HiddenRows = std::make_unique<TStringList>();
        for (const std::string& row : c.hidden) q->HiddenRows->Add(row);
        q->DynamicFilterExprn = c.dynamic;
        // FilterExprn is held in the parser's prepared form, while DynamicFilterExprn takes the
        // plain text.
        if (!c.filter.empty()) q->FilterExprn = q->parser->Prepare(c.filter);
        q->CopyToGrid();
        ASSERT_FALSE(lines.empty()) << c.dynamic << c.filter;
        lines.erase(lines.begin());
        EXPECT_EQ(lines, c.expected) << c.dynamic << c.filter;
        // RecordNo counts the records read and filterreccount the rows that passed, so the first
        // case ends with 5 and 3.
        EXPECT_EQ(q->RecordNo, 5);
        EXPECT_EQ(q->filterreccount, static_cast<int>(c.expected.size()));
    }
}

TEST_F(ReportRowLoop, TheQuickViewStopsAtAHundredRowsWithoutTheEndOfData) {
    Open("<a11>true</a11>", Column("n", "n") + Sql("q1", "reportsql", "select n from generate_series(1, 150) n") +
                                Level("n", 0));
    gf().PerfIview = true;
    q->pagesize = 0;
    q->CopyToGrid();
    // The SQL gives 150 rows and the loop stops at 100. As the end of the data was not reached,
    // Endoffile stays false, and neither the grand total nor LastTotal is set; totals at this
    // point would cover only part of the data.
    EXPECT_EQ(q->filterreccount, 100);
    EXPECT_FALSE(q->Endoffile);
    EXPECT_EQ(lines.back(), "row 100");
    EXPECT_THAT(lines, Not(::testing::Contains(HasSubstr("total"))));
    EXPECT_EQ(q->parser->GetVarValue("LastTotal"), "");
}

TEST_F(ReportRowLoop, InAPagedRunTheGrandTotalComesOnTheLastPageOnly) {
    // The last page follows from the session's values: 5 rows at 2 per page make 3 pages. Page 2
    // therefore ends without the grand total and page 3 has it.
    for (const auto& [page, shown] : std::vector<std::pair<int, bool>>{{2, false}, {3, true}}) {
        lines.clear();
        q = std::make_unique<test::RowProbe>(store.get());
        q->dbm = dbm.get();
        q->purpose = "print";
        Open("<a11>true</a11>", kItems);
        gf().IViewSQLPagination = true;
        gf().pagination_pagesize = 2;
        gf().pagination_totalrows = 5;
        gf().pagination_pageno = page;
        q->CopyToGrid();
        EXPECT_EQ(lines.back().starts_with("total"), shown) << page;
    }
}

// The grid's current cell at the end of the data: the cell kept for the current level,
// or, when the run pages by SQL, the first data row of the next page.
TEST_F(ReportRowLoop, AtTheEndOfTheDataTheGridSelectsTheCellOfTheLevelOrOfTheNextPage) {
    const struct {
        std::vector<std::string> levelCells;
        bool paged;
        int row, col;
        std::string logged;
    } cases[] = {
        {{}, false, 1, 1, ""},
        {{"3,2"}, false, 3, 2, ""},
        {{"3"}, false, 1, 1, "\\uOmbrinQuery\\CopyToGrid - the level's cell \"3\" is no row and column"},
        {{"x,2"}, false, 1, 1, "\\uOmbrinQuery\\CopyToGrid - 'x' is not a valid integer value"},
        {{"40,2"}, false, 1, 1, "\\uOmbrinQuery\\CopyToGrid - the level's cell 40,2 lies outside the grid"},
        {{"3,2"}, true, 2, 4, ""},
    };
    for (const auto& c : cases) {
        lines.clear();
        q = std::make_unique<test::RowProbe>(store.get());
        q->dbm = dbm.get();
        TStringGrid grid;
        // The grid starts with two rows, so cell 3,2 exists only because the loop adds rows; 40,2
        // is outside even then. A cell that cannot be used is logged and the selection stays at
        // 1,1. In the paged case the kept cell is ignored, and rfixedrow and FirstVisibleColNo
        // give 2,4.
        grid.SetColCount(5);
        grid.SetRowCount(2);
        q->SetStringGrid(&grid);
        Open("", kItems);
        for (const std::string& cell : c.levelCells) q->LevelList.Add(cell);
        q->rfixedrow = 2;
        q->FirstVisibleColNo = 4;
        gf().IViewSQLPagination = c.paged;
        gf().pagination_pageno = 1;
        q->CopyToGrid();
        EXPECT_EQ(grid.row, c.row) << c.row;
        EXPECT_EQ(grid.col, c.col) << c.col;
        if (!c.logged.empty()) EXPECT_THAT(ErrorLog(), HasSubstr(c.logged));
    }
}

TEST_F(ReportRowLoop, ARunningTotalRestartsAfterASubtotalBreakUnlessItIsTheSerialNumber) {
    Open("", Column("region", "c") + Column("amount", "n", "<a7>true</a7>") +
                 Column("sno", "n", "<a3>kvp_sno</a3><a7>true</a7>") + Level("region", 0) +
                 Sql("q1", "reportsql", "select * from (values ('N', 1, 1), ('N', 2, 1), ('S', 4, 1)) v(region, amount, sno)"));
    // The entries are column numbers counted from 1: amount and sno. Amount runs 1, then 1 + 2 =
    // 3, and starts again at 4 for region S, while the serial number goes on from 2 to 3. The
    // footer adds the values shown, 1 + 3 = 4 and 1 + 2 = 3.
    q->RunningTotals.Add("2");
    q->RunningTotals.Add("3");
    q->CopyToGrid();
    EXPECT_EQ(lines, (Lines{"first", "row N|1|1", "row N|3|2", "footer 0 = |4|3", "header 0", "row S|4|3",
                            "footer 0 = |4|3"}));
}

TEST_F(ReportRowLoop, NonNumbersInTotalsAreLoggedAndTheRunGoesOn) {
    Run("", Column("region", "c") + Column("amount", "n") + Column("run", "n", "<a7>true</a7>") + Level("region", 0) +
                Sql("q1", "reportsql", "select * from (values ('N', 'x', 'y')) v(region, amount, run)"));
    // The row shows the texts as they are, but they count as 0 in the footer. Each method that
    // needs the number logs the problem itself, and the loop goes on.
    EXPECT_EQ(lines, (Lines{"first", "row N|x|y", "footer 0 = |0|0"}));
    const std::string log = ErrorLog();
    for (const char* method : {"ColumnValue", "UpdateGrandTotal", "UpdateTotals"})
        EXPECT_THAT(log, HasSubstr(std::string("\\uOmbrinQuery\\") + method + " - ")) << method;
}

TEST_F(ReportRowLoop, InitReportResetsTheRunState) {
    Open("<a32>3</a32>", Column("item", "c") + Column("PageSkip", "c") + Column("fontcolumn", "c") +
                             Sql("q1", "reportsql", "select 1"));
    // The state is spoiled first, so that the checks after InitReport show a reset and not just
    // the initial values.
    q->KvpSNo = 4;
    q->FirstFlag = false;
    q->RunningTotals.Add("1");
    q->InitReport();
    EXPECT_EQ(q->Factor, 3);
    EXPECT_EQ(q->parser->GetVarValue("factor"), "3");
    // Special columns are found by name and numbered from 1; -1 means that the report has no such
    // column.
    EXPECT_EQ(q->FontColNo, 3);
    EXPECT_EQ(q->PageSkipColNo, 2);
    EXPECT_EQ(q->NextQueryColNo, -1);
    EXPECT_EQ(q->TransidColNo, -1);
    EXPECT_EQ(q->KvpSNo, 0);
    EXPECT_TRUE(q->FirstFlag);
    EXPECT_EQ(q->RunningTotals.Count(), 0);
    EXPECT_TRUE(q->QueryList.empty());
    EXPECT_THAT(Trace(), HasSubstr("Initializing Report"));

    // A factor of 0 or a missing one becomes 1. A fraction such as 1.5 is not rounded but refused,
    // with the tag and its text in the message.
    for (const auto& [a32, factor] : std::vector<std::pair<std::string, int>>{{"0", 1}, {"", 1}}) {
        q->XMaster.child("a32").text() = a32.c_str();
        q->InitReport();
        EXPECT_EQ(q->Factor, factor) << a32;
    }
    q->XMaster.child("a32").text() = "1.5";
    EXPECT_THAT(Raised([&] { q->InitReport(); }), HasSubstr("a32 holds \"1.5\", which is not an integer"));

    // With paging on, the variant for more records also puts the report's own page size into the
    // session.
    gf().IViewSQLPagination = true;
    q->pagesize = 25;
    q->InitReportForMore();
    EXPECT_EQ(gf().pagination_pagesize, 25);
    EXPECT_THAT(Trace(), HasSubstr("Initializing Report to show more records"));
}

TEST_F(ReportRowLoop, CopyTablesSelectTheRowsKeyedOnReportColumns) {
    // Names are trimmed, and the empty name ends the list, so "ignored" gets no table. Each table
    // reads its key columns from the variable with its name and _ID: two columns give two
    // parameters, and no column gives the condition LINESID = 0.
    q->parser->RegisterVar("CopyTableName", 'c', "orders, lines,,ignored");
    q->parser->RegisterVar("ORDERS_ID", 'c', "item,amount");
    q->parser->RegisterVar("lines_id", 'c', "");
    Run("", kItems);
    ASSERT_EQ(q->CopyTables.size(), 2u);
    EXPECT_EQ(q->CopyTables[0]->CDS->Sql(), "SELECT * FROM ORDERS WHERE ITEM = :v1 AND AMOUNT = :v2");
    EXPECT_EQ(q->CopyTables[1]->CDS->Sql(), "SELECT * FROM LINES WHERE LINESID = 0");
    EXPECT_FALSE(q->CopyTables[0]->Active());
    EXPECT_THAT(q->CopyRecordIds.Items(), ElementsAre("item,amount", ""));
    EXPECT_EQ(q->GetCopyTable("lines"), q->CopyTables[1].get());

    // A key must be a column of the report, and a table name must be a valid name because it
    // becomes part of the SQL. Either fault raises before a dataset can be used.
    for (const auto& [table, ids, message] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"orders2", "item,nosuch", "nosuch defined in CopyRecordId is improper"},
             {"orders;drop", "", "Invalid copy table name \"ORDERS;DROP\""}}) {
        q->parser->RegisterVar("CopyTableName", 'c', table);
        q->parser->RegisterVar(table + "_ID", 'c', ids);
        try {
            q->PrepareCopyTables(UpperCase(table));
            FAIL() << table;
        } catch (const EDatabaseError& e) {
            EXPECT_THAT(e.Message(), HasSubstr(message));
        }
    }
}

TEST(ReportSerialNumbers, OneNumberPerGroupWhateverTheColumnsAsking) {
    test::RecorderSession s("postgre");
    test::RowProbe q(s.store.get());
    bool first = true;
    std::string a, b;
    // The first call of a group raises the number and clears the flag; the next column finds the
    // flag cleared and gets the same number. Setting the flag again starts the next group, which
    // gets 2.
    q.NextSerialNo(first, a);
    q.NextSerialNo(first, b);
    EXPECT_EQ(a, "1");
    EXPECT_EQ(b, "1");
    first = true;
    q.NextSerialNo(first, a);
    EXPECT_EQ(a, "2");
    EXPECT_FALSE(first);
}

}  // namespace
}  // namespace kv
