/*
 * Checks how a report run breaks its rows into subtotal levels and how a group query folds records
 * into one row per group. A test builds a definition from small pieces, runs it against a database
 * and compares the recorded lines ("first", "row", "header n", "footer n = totals") with the
 * expected sequence. Where something must change between loading and running, the test calls Open,
 * alters q and then starts CopyToGrid itself; otherwise Run does both. A test with several reports
 * replaces q by a new probe, since a query keeps the state of its run.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ReportRowsFixture.h"

namespace kv {
namespace {

using test::Column;
using test::ColumnOf;
using test::Level;
using test::Raised;
using test::Sql;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using Lines = std::vector<std::string>;

// Region and city levels over four records; the footers show the level's totals.
const std::string kPlaces =
    Column("region", "c") + Column("city", "c") + Column("amount", "n") +
    Sql("q1", "reportsql",
        "select * from (values ('N', 'A', 1), ('N', 'A', 2), ('N', 'B', 3), ('S', 'C', 4)) v(region, city, amount)");

class ReportGroups : public test::ReportRows {};

TEST_F(ReportGroups, ABreakClosesTheInnerLevelsAndOpensThemAgain) {
    // From A to B only the city changes, so level 1 alone closes, with 1 + 2 = 3. From N to S the
    // region changes: level 1 closes before level 0 (3, then 1 + 2 + 3 = 6), and the headers open
    // in the opposite order, outer first. The first groups open without header lines.
    EXPECT_EQ(Run("", kPlaces + Level("region", 0) + Level("city", 1)),
              (Lines{"first", "row N|A|1", "row N|A|2",  //
                     "footer 1 = ||3", "header 1", "row N|B|3",
                     "footer 1 = ||3", "footer 0 = ||6", "header 0", "header 1", "row S|C|4",
                     "footer 1 = ||4", "footer 0 = ||4"}));
    // The end of the run leaves LastTotal off. The grand total is 1 + 2 + 3 + 4 = 10, and the
    // region level still holds its last group's 4.
    EXPECT_EQ(q->parser->GetVarValue("LastTotal"), "f");
    EXPECT_EQ(q->parser->GetVarValue("Totamount"), "10");
    EXPECT_EQ(q->parser->GetVarValue("Tot1amount"), "4");
}

TEST_F(ReportGroups, ALevelSwitchedOffShowsNothingAndStillAddsUp) {
    Open("", kPlaces + Level("region", 0) + Level("city", 1));
    // Levels exist only after Open has read them, so switching one off belongs between Open and
    // CopyToGrid.
    ASSERT_TRUE(q->parser->Evaluate("activatetotal({1}, {F})")) << q->parser->ErrorMsg;
    q->DoActivateTotal("7", "F");  // no such level
    q->CopyToGrid();
    EXPECT_EQ(lines, (Lines{"first", "row N|A|1", "row N|A|2", "row N|B|3", "footer 0 = ||6", "header 0",
                            "row S|C|4", "footer 0 = ||4"}));
    // The city sum is not started afresh at its breaks, so it reaches 1 + 2 + 3 + 4 = 10, while
    // the region footers above still show 6 and 4.
    EXPECT_EQ(q->parser->GetVarValue("Tot2amount"), "10");
}

TEST_F(ReportGroups, TotalsOnTopLoseTheirHeaderEntryAtTheFooter) {
    Open("", kPlaces + Level("region", 0) + Level("city", 1, "", " totalontop=\"True\""));
    // Entries read level=row. A first group opens without a header line, so this one stands in for
    // the city level's first header.
    q->headrows.Add("1=0");
    q->CopyToGrid();
    // Every city header but the last was closed by a footer of its own.
    ASSERT_EQ(q->headrows.Count(), 1);
    EXPECT_EQ(q->headrows[0], "1=3");
}

// The last group is closed whatever its key, the reset value's (empty) included; a run
// that wrote no row closes nothing.
TEST_F(ReportGroups, EndOfDataClosesTheLevelsOnceARowWasWritten) {
    for (const auto& [sql, footers] : std::vector<std::pair<std::string, bool>>{
             {"select 'N' as region", true},
             {"select '' as region", true},
             {"select null::text as region", true},
             {"select 'N' as region where false", false}}) {
        // The recorded lines belong to the fixture and outlive the probe, so they are emptied for
        // each case.
        lines.clear();
        q = std::make_unique<test::RowProbe>(store.get());
        q->dbm = dbm.get();
        Run("", Column("region", "c") + Level("region", 0) + Sql("q1", "reportsql", sql));
        // The region is not totalled, so the footer's values are empty and the line ends after the
        // equals sign.
        EXPECT_EQ(!lines.empty() && lines.back() == "footer 0 = ", footers) << sql;
        EXPECT_EQ(q->parser->GetVarValue("LastTotal"), "f");
    }
}

// A thousand rows in groups whose keys are NULL, empty or 0, sorted as the database sorts
// them (NULLs last, so the report ends inside a NULL group whose last inner group is 0):
// each footer's total is the database's own sum of that group.
TEST_F(ReportGroups, EverySubtotalOfGroupsWithNullEmptyAndZeroKeysIsTheDatabasesSum) {
    Exec("create table sales (region varchar(5), code numeric(5), amount numeric(10))");
    // The moduli 4, 3 and 7 share no factor, so each of the four regions meets each of the codes
    // NULL, 0, 1 and 2: 16 inner groups.
    Exec("insert into sales select case i % 4 when 0 then null when 1 then '' when 2 then 'N' else 'S' end,"
         " case when i % 7 = 0 then null else i % 3 end, i from generate_series(1, 1000) i");
    const std::string order = " order by region nulls last, code desc nulls first";
    Run("", Column("region", "c") + Column("code", "n") + Column("amount", "n") + Level("region", 0) +
                Level("code", 1) + Sql("q1", "reportsql", "select region, code, amount from sales" + order));
    std::string regions, codes;
    for (const std::string& line : lines) {
        if (!line.starts_with("footer ")) continue;
        (line.starts_with("footer 0") ? regions : codes) += line.substr(line.rfind('|') + 1) + ";";
    }
    // Sums each group in the database and joins the sums in the order given by row_number, so the
    // text compares directly with the totals collected from the footers.
    const auto sums = [&](const std::string& keys, const std::string& by) {
        return Scalar("select string_agg(total::text || ';', '' order by n) from (select sum(amount) as total,"
                      " row_number() over (" + by + ") as n from sales group by " + keys + ") g");
    };
    EXPECT_EQ(regions, sums("region", "order by region nulls last"));
    EXPECT_EQ(codes, sums("region, code", order));
    EXPECT_EQ(std::count(codes.begin(), codes.end(), ';'), 16);
}

TEST_F(ReportGroups, AnEmptyLineFollowsTheFooterInTheXmlOfAService) {
    for (const auto& [displayTotRows, row] : std::vector<std::pair<bool, std::string>>{
             {false, "<row><rowno>1</rowno><kvrowtype>emptyrow</kvrowtype><region/><amount/></row>"},
             {true, "<row><rowno>1</rowno><region/><amount/></row>"}}) {
        q = std::make_unique<test::RowProbe>(store.get());
        q->dbm = dbm.get();
        // Two regions give two footers but a single empty row, so xmlrow moves only from 1 to 2.
        Open("", Column("region", "c") + Column("amount", "n") + Level("region", 0, "<a18>true</a18>") +
                     Sql("q1", "reportsql", "select * from (values ('N', 1), ('S', 2)) v(region, amount)"));
        gf().IsService = true;
        gf().DisplayTotRows = displayTotRows;
        q->xmlrow = 1;
        q->CopyToGrid();
        EXPECT_EQ(test::Text(q->Data), "<data>" + row + "</data>");
        EXPECT_EQ(q->xmlrow, 2);
    }
}

TEST_F(ReportGroups, ALevelKeyThatIsNoColumnOrAnOrderThatIsNoNumberEndsTheRun) {
    // An unknown key fails in the break check as soon as rows arrive. With all rows filtered out,
    // as below, the lookup of the subtotal column reports it instead, with another message.
    EXPECT_EQ(Raised([&] { Run("", kPlaces + Level("region", 0) + Level("x", 1)); }), "Invalid Column Name :  x");

    q = std::make_unique<test::RowProbe>(store.get());
    q->dbm = dbm.get();
    Open("", kPlaces + Level("x", 0));
    q->FilterExprn = q->parser->Prepare("{f}");  // no row reaches the break check
    EXPECT_EQ(Raised([&] { q->CopyToGrid(); }), "Subtotal column x not Found");

    q = std::make_unique<test::RowProbe>(store.get());
    q->dbm = dbm.get();
    Open("", kPlaces + "<st cat=\"subtotals\"><a1>region</a1><a13>one</a13></st>");
    EXPECT_THAT(Raised([&] { q->CopyToGrid(); }), HasSubstr("a13 holds \"one\", which is not an integer"));
}

TEST_F(ReportGroups, LevelsAddedAndRemovedAtRunTimeRebuildTheKeyColumns) {
    Open("", kPlaces + Level("region", 0));
    EXPECT_THAT(q->TotCols.Items(), ElementsAre("1"));
    pugi::xml_document extra;
    pugi::xml_node city = extra.append_child("st1");
    city.append_child("a1").text() = "city";
    q->AddtoXTotals(city);
    EXPECT_THAT(q->TotCols.Items(), ElementsAre("1", "2"));
    // Levels are matched by their node, so a node that belongs to none of them removes nothing.
    q->DeleteFromXTotals(extra.append_child("other"));
    EXPECT_EQ(q->XTotals.size(), 2u);
    q->DeleteFromXTotals(q->XTotals.front()->TNode);
    EXPECT_THAT(q->TotCols.Items(), ElementsAre("2"));
}

// ---- The group query

const std::string kGroupSql =
    "select g, amt, 0 as kvp_sno, 0 as sn2 from (values ('A', 10), ('A', 5), ('B', 7)) v(g, amt)";

TEST_F(ReportGroups, AGroupQueryGivesOneRowPerGroupWithOneSerialNumber) {
    // Group A adds 10 + 5 = 15. Both serial columns show the same number, because the second takes
    // its value from kvp_sno instead of counting by itself.
    EXPECT_EQ(Run("<a7>g</a7>", Column("g", "c") + Column("amt", "n") + Column("kvp_sno", "n") +
                                    Column("sn2", "n", "<a3>kvp_sno</a3>") + Sql("q1", "reportsql", kGroupSql)),
              (Lines{"first", "row A|15|1|1", "row B|7|2|2"}));
    EXPECT_EQ(q->parser->GetVarValue("groupg"), "B");
}

TEST_F(ReportGroups, AGroupFieldThatIsNoColumnIsReadFromTheGroupSource) {
    EXPECT_EQ(Run("<a7>g</a7>", Column("amt", "n") + Sql("q1", "reportsql", kGroupSql)),
              (Lines{"first", "row 15", "row 7"}));
}

TEST_F(ReportGroups, AGroupKeepsATextWithACommaWhole) {
    // The group column comes after the text, so the next group's text is computed and put back.
    Open("<a7>g</a7>", Column("name", "c") + Column("g", "c") + Column("amt", "n") +
                           Sql("q1", "reportsql",
                               "select * from (values ('A', 'Smith, J', 1), ('A', 'Smith, J', 2), ('B', 'Brown', 3)) "
                               "v(g, name, amt)"));
    q->DirectPrint = true;
    q->CopyToGrid();
    q->FillGroupData();
    // NewValues holds the group's sum 1 + 2 = 3, while the parser keeps amt of the group's last
    // record, 2. Looking ahead to B must not leave "Brown" in name.
    EXPECT_EQ(test::Joined(q->NewValues), "Smith, J|A|3");
    EXPECT_EQ(q->parser->GetVarValue("name"), "Smith, J");
    EXPECT_EQ(q->parser->GetVarValue("amt"), "2");
}

TEST_F(ReportGroups, AGroupQueryWithoutARecordOrWithANonNumberEndsTheRun) {
    Open("<a7>g</a7>", Column("g", "c") + Column("amt", "n") + Sql("q1", "reportsql", kGroupSql));
    q->DirectPrint = true;
    q->CopyToGrid();
    q->validquerystr = "F";
    // Caught by hand and not through Raised, so that the exception's type is checked along with
    // its message.
    try {
        q->FillGroupData();
        FAIL() << "a group without a record was filled";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Query Not Found : q1");
    }

    q = std::make_unique<test::RowProbe>(store.get());
    q->dbm = dbm.get();
    EXPECT_EQ(Raised([&] {
                  Run("<a7>g</a7>", Column("g", "c") + Column("amt", "n") +
                                        Sql("q1", "reportsql", "select 'A' as g, 'ten' as amt"));
              }),
              "'ten' is not a valid floating point value");
}

}  // namespace
}  // namespace kv
