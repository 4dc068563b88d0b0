/*
 * Checks the XML document that a report writes when it has no grid: rows, head row, fonts,
 * advanced lines, pivots and the state kept between pages. A test parses a definition, opens and
 * executes it, and reads the rows back as short text lines made of row number, row kind and cell
 * values. Those lines are read with the report's own columns, so they must be taken while that
 * report is still held. The page tests also save running totals to a file per session and load
 * them into another report, as separate page requests would.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ReportGridFixture.h"

namespace kv {
namespace {

using test::Column;
using test::Definition;
using test::GridColumn;
using test::Level;
using test::Parse;
using test::Raised;
using test::Server;
using test::Sql;
using ::testing::HasSubstr;
using ::testing::Not;

using Lines = std::vector<std::string>;

// Overrides nothing, so the report's real XML steps run; it only opens the totals and row counters
// that the tests read or fill.
class XmlProbe : public TOmbrinQuery {
public:
    using TOmbrinQuery::Grandtotals;
    using TOmbrinQuery::OldValues;
    using TOmbrinQuery::RunningGrpValue;
    using TOmbrinQuery::RunningTotals;
    using TOmbrinQuery::TOmbrinQuery;
    using TOmbrinQuery::TotalsList;
    using TOmbrinQuery::XTotal;
    using TOmbrinQuery::xmlrc;
    using TOmbrinQuery::xmlrow;
};

// A report without grid writes the XML document; the rows read back as XmlRowLines shows.
class XmlOutput : public ::testing::Test, public test::StoreSession {
protected:
    // The application name later becomes a folder in the path of the state file, and page 1 is the
    // starting point that the paging tests change.
    XmlOutput() : StoreSession(Server::PostgreSQL) {
        gf().AppName = "shop";
        gf().pagination_pageno = 1;
        q = NewReport();
    }
    // A second run in one test needs a new report, since totals, columns and the document of the
    // first run stay in the old one.
    std::unique_ptr<XmlProbe> NewReport() {
        auto report = std::make_unique<XmlProbe>(store.get());
        report->dbm = dbm.get();
        return report;
    }
    TGeneralFunctions& gf() { return *dbm->gf; }

    // The definition has to be in place before Open, which reads it; ExecuteQuery then fills the
    // document.
    Lines Run(const std::string& codes, const std::string& parts) {
        q->xml = Parse(Definition(codes, parts));
        q->Open("sales", "Sales");
        q->ExecuteQuery();
        return Rows();
    }
    pugi::xml_node Head() const { return q->Data.document_element().child("headrow"); }
    Lines Rows() const { return test::XmlRowLines(q->Data, q->Cols); }

    std::unique_ptr<XmlProbe> q;
};

// The second record has amount 0 and repeats its region and city, to show blank cells for a zero
// and for a repeated region. The region level names no column for its captions, unlike the city
// level, so its heading and total rows carry no text.
const std::string kPlaces =
    GridColumn("region", "c", "Region", 100, "<a13>true</a13>") + GridColumn("city", "c", "City", 100) +
    GridColumn("amount", "n", "Amount", 100, "<a5>2</a5><a8>true</a8><a16>true</a16>") +
    Level("region", 0, "<a4>Region {region}</a4><a5>Total {region}</a5><a12>true</a12>") +
    Level("city", 1, "<a4>{city}</a4><a5>City total</a5><a12>city</a12>") +
    Sql("q1", "reportsql",
        "select * from (values ('N', 'A', 1), ('N', 'A', 0), ('N', 'B', 3), ('S', 'C', 4)) v(region, city, amount)");

TEST_F(XmlOutput, ATwoLevelReportWritesNumberedRowsWithHeadersFootersAndTheGrandTotal) {
    // City A sums 1 + 0 = 1, city B 3, region N 4, region S 4, and the grand total is 8. Record
    // two becomes "4 :|A|", with both the repeated region and the zero left blank. Blank row 10
    // separates the two regions.
    EXPECT_EQ(Run("<a11>true</a11>", kPlaces),
              (Lines{"1 subhead:||", "2 subhead:|A|", "3 :N|A|1.00", "4 :|A|", "5 stot:|City total|1.00",
                     "6 subhead:|B|", "7 :N|B|3.00", "8 stot:|City total|3.00", "9 stot:||4.00", "10 (empty)",
                     "11 subhead:||", "12 subhead:|C|", "13 :S|C|4.00", "14 stot:|City total|4.00", "15 stot:||4.00",
                     "16 gtot:Grand Total||8.00"}));
    EXPECT_EQ(std::string(Head().child_value("rowno")), "");
    // Both counters stand one past the last value used: 16 rows were written, headings and totals
    // included, from 4 records. The attributes "reccount" and "totalrows" give these two numbers.
    EXPECT_EQ(q->xmlrow, 17);
    EXPECT_EQ(q->xmlrc, 5);
    EXPECT_EQ(std::string(Head().attribute("reccount").value()), "16");
    EXPECT_EQ(std::string(Head().attribute("totalrows").value()), "4");
    EXPECT_FALSE(Head().child("pivotghead"));
    EXPECT_THAT(ErrorLog(), Not(HasSubstr("CopyNewValuesToXML")));
}

TEST_F(XmlOutput, TheHeadRowDescribesEveryColumnWithItsActionAndHyperlinks) {
    Run("",
        Column("party", "c", "<a3>Party</a3><a17>120</a17><a14>Left</a14><a55>showparty</a55>") +
            Column("amount", "n", "<a3>Amt {unit}</a3><a17>80</a17><a5>2</a5><a21>true</a21>") +
            Column("app_desc", "n") + Sql("q1", "reportsql", "select 'P' as party, 1 as amount, 0 as app_desc") +
            "<actions><showparty desc=\"Show\" apply=\"t\"/></actions>"
            "<hyperlinks><h1 source=\"party\" sname=\"first\"/>"
            "<h2 source=\"party\" sname=\"parties\" pop=\"t\" load=\"False\" refresh=\"TRUE\"><p n=\"id\" v=\":pid\"/>"
            "<p n=\"x\" v=\"1\"/></h2><h3 source=\"amount\" sname=\"amounts\" load=\"false\"/></hyperlinks>");
    // A handle into the report's document, valid only as long as the report keeps that document.
    const pugi::xml_node head = Head();
    Lines names;
    for (const pugi::xml_node child : head.children()) names.push_back(child.name());
    // Without column groups the finished document has no "pivotghead".
    EXPECT_EQ(names, (Lines{"rowno", "kvrowtype", "kvp__font", "party", "amount", "app_desc"}));
    EXPECT_EQ(std::string(head.child("rowno").attribute("hide").value()), "false");
    EXPECT_EQ(std::string(head.child_value("kvp__font")), "kvp__fontdetails");
    EXPECT_EQ(std::string(head.child("kvrowtype").attribute("width").value()), "80");
    const pugi::xml_node party = head.child("party");
    EXPECT_EQ(std::string(party.child_value()), "Party");
    // Two hyperlinks name "party" as their source, and the later one decides: "parties", not
    // "first". Its parameters are joined by commas into "map".
    for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{
             {"hide", "false"}, {"width", "120"}, {"dec", "0"}, {"align", "Left"}, {"type", "c"},
             {"hlaction", "showparty"}, {"desc", "Show"}, {"apply", "t"}, {"hlink", "parties"}, {"pop", "t"},
             {"hltype", "open"}, {"parentrefresh", "true"}, {"map", "id=:pid,x=1"}})
        EXPECT_EQ(std::string(party.attribute(name).value()), value) << name;
    const pugi::xml_node amount = head.child("amount");
    EXPECT_EQ(std::string(amount.attribute("hide").value()), "true");
    EXPECT_EQ(std::string(amount.attribute("hltype").value()), "load");
    // The hyperlink has no parameters of its own, so the column is passed under its own name.
    EXPECT_EQ(std::string(amount.attribute("map").value()), "amount=:amount");
    // The definition gives this column type "n", but the head row describes it as text.
    EXPECT_EQ(std::string(head.child("app_desc").attribute("type").value()), "c");
}

TEST_F(XmlOutput, AColumnNameThatIsNoXmlNameIsRefusedByName) {
    // The blank in "x y" cannot stand in an element name, while the underscore in "a_b" can. The
    // message quotes the name, so that the column can be found in the definition.
    EXPECT_THAT(Raised([&] {
                    Run("", Column("a_b", "c") + "<c2 cat=\"querycol\"><a1>q1</a1><a2>x y</a2><a4>c</a4></c2>" +
                            Sql("q1", "reportsql", "select 1 as a_b, 2 as \"x y\""));
                }),
                HasSubstr("\"x y\", which is no XML element name"));
}

TEST_F(XmlOutput, TotalsOnTopGoIntoTheSubheadRowAndACaptionZeroHidesTheFooter) {
    const std::string columns = GridColumn("region", "c", "Region", 100) +
                                GridColumn("amount", "n", "Amount", 100, "<a8>true</a8>") +
                                Sql("q1", "reportsql", "select * from (values ('N', 1), ('N', 2), ('S', 4)) v(region, amount)");
    // The total of N, 1 + 2 = 3, stands in the heading row, and no footer row follows the group.
    EXPECT_EQ(Run("<a11>true</a11>", columns + Level("region", 0, "<a4>{region}</a4><a5>Total</a5><a12>region</a12>",
                                                     " totalontop=\"True\"")),
              (Lines{"1 subhead:N|3", "2 :N|1", "3 :N|2", "4 subhead:S|4", "5 :S|4", "6 gtot:Grand Total|7"}));
    q = NewReport();
    // The caption "0" suppresses the whole footer, including the advanced line with "never". The
    // grand total is missing as well, because this definition does not ask for one.
    EXPECT_EQ(Run("", columns + Level("region", 0,
                                      "<a4>{region}</a4><a5>0</a5><a12>region</a12>"
                                      "<adv><footer><l1><region>never</region></l1></footer></adv>")),
              (Lines{"1 subhead:N|", "2 :N|1", "3 :N|2", "4 subhead:S|", "5 :S|4"}));
}

TEST_F(XmlOutput, NoRecordsGiveNoGrandTotal) {
    // The definition asks for a grand total, yet without a record no row is written, not even one
    // with a zero sum.
    EXPECT_EQ(Run("<a11>true</a11>", GridColumn("amount", "n", "Amount", 100, "<a8>true</a8>") +
                                          Sql("q1", "reportsql", "select 1 as amount where false")),
              Lines{});
    // The attribute is left out altogether and not written as 0.
    EXPECT_FALSE(Head().attribute("totalrows"));
}

// Fixed fonts, conditional fonts that hold (two of one column, "~" between them) and the
// desktop reset of a condition that does not.
TEST_F(XmlOutput, RowsCarryTheFontsOfTheirColumns) {
    // For 9 both conditions hold, for 3 only the second, so there the first is written as a reset
    // to size 8 and clBlack. The parts change places on the way: "Tahoma,t,f,t,clBlue,f,12"
    // becomes name, size, four flags, colour. The empty size of the second font also becomes 8.
    EXPECT_EQ(Run("", Column("amount", "n", "<a9>~[Arial,10,clRed,,True,False,False,False]</a9>") +
                          Column("party", "c",
                                 "<a22><f1 textstyle=\"Tahoma,t,f,t,clBlue,f,12\">iif(amount > 5, {T}, {F})</f1>"
                                 "<f2 textstyle=\"Verdana,f,t,f,clGreen,t,\">iif(amount > 1, {t}, {F})</f2></a22>") +
                          Sql("q1", "reportsql", "select * from (values (9, 'x'), (3, 'y')) v(amount, party)")),
              (Lines{"1 :9|x font amount,Arial,10,t,f,f,f,clRed~party,Tahoma,12,t,f,t,f,clBlue~"
                     "party,Verdana,8,f,t,f,t,clGreen",
                     "2 :3|y font amount,Arial,10,t,f,f,f,clRed~party,,8,f,f,f,f,clBlack~"
                     "party,Verdana,8,f,t,f,t,clGreen"}));
}

// The level's script runs its common line and the header part before the header, the
// common line and the footer part before the footer; the lines show variables by ":".
TEST_F(XmlOutput, AdvancedLinesRunTheirScriptPartsAndShowVariables) {
    const std::string adv =
        "<adv><expr>seen := seen + {A}\n&lt;header&gt;\nseen := seen + {B}\n&lt;/header&gt;\n"
        "&lt;footer&gt;\nseen := seen + {C}\n&lt;/footer&gt;</expr>"
        "<header><l1><region>:seen</region></l1></header>"
        "<footer><l1><region>:seen</region><amount>12.5</amount></l1><l2><amount>oops</amount></l2></footer></adv>";
    // Registered as an empty text before the run, because the script's first line already reads
    // it.
    q->parser->RegisterVar("seen", 'c', "");
    // The common line adds A and the header part B, giving "AB" above the record; before the
    // footer A and C are added, giving "ABAC". The text "oops" is no number: its cell shows 0.00,
    // the error is logged, and the run continues.
    EXPECT_EQ(Run("", GridColumn("region", "c", "Region", 100) +
                          GridColumn("amount", "n", "Amount", 100, "<a5>2</a5><a8>true</a8>") +
                          Level("region", 0, "<a5>Total</a5><a12>region</a12>" + adv) +
                          Sql("q1", "reportsql", "select 'N' as region, 1 as amount")),
              (Lines{"1 stot:AB|", "2 :N|1.00", "3 stot:Total|1.00", "4 stot:ABAC|12.50", "5 stot:|0.00"}));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uOmbrinQuery\\DispAdvLineXML - "));
    EXPECT_THAT(Trace(), Not(HasSubstr("DispAdvLineXML2")));  // only the JSON outputs trace each cell
}

TEST_F(XmlOutput, PivotRowsGrowSidewaysAndTheHeadRowGetsGroupHeadings) {
    Run("", Column("k", "c") + Column("pivot", "c") + Column("qty", "n", "<a3>Qty</a3>") +
                Column("price", "n", "<a3>Price</a3>") +
                Sql("q1", "reportsql",
                    "select * from (values ('K1', 'P1', 10, 1), ('K1', 'P2', 5, 2), ('K1', 'P1', null, 3), "
                    "('K2', 'P1', 7, 4)) v(k, pivot, qty, price) order by k"));
    // The columns behind the pivot value hold the row's totals, then one pair for each pivot
    // value. For K1 the quantity is 10 + 5 = 15 with null counted as nothing, and the price is 1 +
    // 2 + 3 = 6; P1 gets 10 and 1 + 3 = 4, P2 gets 5 and 2. K2 has no record for P2, so its last
    // pair is 0 and 0.
    EXPECT_EQ(Rows(), (Lines{"1 :K1|P1|15|6|10|4|5|2", "2 :K2|P1|7|4|7|4|0|0"}));
    const pugi::xml_node head = Head();
    // The number in the name is the column's index from 0: the four defined columns take 0 to 3,
    // P1 gets 4 and 5, P2 gets 6 and 7.
    EXPECT_EQ(std::string(head.child("p_v_4_qty").attribute("type").value()), "n");
    EXPECT_EQ(std::string(head.child_value("p_v_6_qty")), "Qty");
    Lines heads;
    for (const pugi::xml_node h : head.child("pivotghead").children("head"))
        heads.push_back(std::string(h.child_value("sn")) + "-" + h.child_value("en") + " " + h.attribute("snno").value() +
                        "-" + h.attribute("enno").value() + " " + h.child_value("ghead"));
    // Here columns count from 1. The element "en" is one past the group's last column, while
    // "enno" is that column itself: P1 covers columns 5 and 6 and is written as 5-7 and 5-6.
    EXPECT_EQ(heads, (Lines{"1-2 1-1 ", "2-3 2-2 ", "3-4 3-3 ", "4-5 4-4 ", "5-7 5-6 P1", "7-9 7-8 P2"}));
}

TEST_F(XmlOutput, APivotWithoutKeyColumnsWritesItsRecordsIntoOneRow) {
    Run("", Column("pivot", "c") + Column("qty", "n") +
                Sql("q1", "reportsql", "select * from (values ('P1', 1), ('P2', 2)) v(pivot, qty)"));
    // With no key to tell rows apart, the second record overwrites the shown pivot value with P2
    // and adds to the total, 1 + 2 = 3.
    EXPECT_EQ(Rows(), (Lines{"1 :P2|3|1|2"}));
    EXPECT_EQ(std::string(Head().child_value("qty")), "");
}

TEST_F(XmlOutput, FinishingADocumentWithoutGroupsDropsThePivotGroupHeading) {
    q->xml = Parse(Definition("", Column("a", "c") + Column("b", "c")));
    q->Open("sales", "Sales");
    q->CreateColumnsXML();
    // Hidden only after the head row has been written; the "hide" attribute checked below shows
    // that finishing the document brings it up to date.
    q->Cols[1]->hidden = true;
    gf().IViewSQLPagination = true;
    gf().pagination_pagesize = 20;
    gf().pagination_totalrows = 0;
    // Set by hand to what a run with two records would leave, as no query is executed here.
    q->xmlrow = 4;
    q->xmlrc = 3;
    q->FinishXMLData();
    EXPECT_FALSE(Head().child("pivotghead"));
    // In this paged setup the count comes from the records, 3 - 1 = 2, and not from the rows
    // written, which would give 3.
    EXPECT_EQ(std::string(Head().attribute("reccount").value()), "2");
    EXPECT_EQ(std::string(Head().child("b").attribute("hide").value()), "true");
    // The total number of rows is 0 in the settings, and then no attribute is written for it.
    EXPECT_FALSE(Head().attribute("datarows"));
    EXPECT_EQ(std::string(Head().attribute("pagesize").value()), "20");
}

// ---- The page state

class PageState : public XmlOutput {
protected:
    // Makes a report with the given number of levels but runs no query. The totals lists are
    // therefore created here, one empty list per level, and any existing ones are cleared first so
    // that the count is exact.
    void Define(int levels) {
        std::string parts = Column("name", "c") + Column("amount", "n");
        for (int k = 0; k < levels; ++k) parts += Level("name", k);
        q->xml = Parse(Definition("", parts));
        q->Open("sales", "Sales");
        q->TotalsList.clear();
        for (int k = 0; k < levels; ++k) q->TotalsList.push_back(std::make_unique<TStringList>());
    }
    static void Fill(TStringList& list, const Lines& items) {
        list.Clear();
        for (const std::string& item : items) list.Add(item);
    }
    static Lines Items(const TStringList& list) { return list.Items(); }
};

TEST_F(PageState, ThreeLevelsAndTheRunningStateAreReadBackWhole) {
    gf().d_sessionid = "c7";
    Define(3);
    // The values are chosen for what a delimited line could lose: an empty item, a blank, a comma,
    // quotes and a line break.
    Fill(*q->TotalsList[0], {"", "10"});
    Fill(*q->TotalsList[1], {"a b", "2.5"});
    Fill(*q->TotalsList[2], {"x,\"y\"", "0"});
    Fill(q->OldValues, {"two\r\nlines", "7"});
    Fill(q->RunningTotals, {"2"});
    Fill(q->Grandtotals, {"", "12.5"});
    q->RunningGrpValue = "g 1";
    q->DbRow = 41;
    q->StoreSubTotals();
    const std::string file = dir.file("Params/shop/sales_c7.lst");
    ASSERT_TRUE(std::filesystem::exists(file));
    // The number counts levels from 0, so s1 is the second level; the item with a blank is quoted,
    // the plain number is not.
    EXPECT_THAT(dir.read("Params/shop/sales_c7.lst"), HasSubstr("s1=\"a b\",2.5\r\n"));

    // A new report holds none of these values, so whatever is compared below must have come from
    // the file.
    q = std::make_unique<XmlProbe>(store.get());
    q->dbm = dbm.get();
    // The lists must exist before loading, one for each level that was saved.
    Define(3);
    q->LoadSubTotals();
    EXPECT_EQ(Items(*q->TotalsList[0]), (Lines{"", "10"}));
    EXPECT_EQ(Items(*q->TotalsList[1]), (Lines{"a b", "2.5"}));
    EXPECT_EQ(Items(*q->TotalsList[2]), (Lines{"x,\"y\"", "0"}));
    EXPECT_EQ(Items(q->OldValues), (Lines{"two\r\nlines", "7"}));
    EXPECT_EQ(Items(q->RunningTotals), (Lines{"2"}));
    EXPECT_EQ(Items(q->Grandtotals), (Lines{"", "12.5"}));
    EXPECT_EQ(q->RunningGrpValue, "g 1");
    EXPECT_EQ(q->DbRow, 41);
}

// The sessions of one process share the start path; each client pages with its own totals.
TEST_F(PageState, EachSessionKeepsItsOwnFileAndAMissingFileChangesNothing) {
    // As a service, the report takes the session from SessionId and puts its file directly into
    // the start path, not below Params.
    gf().IsService = true;
    gf().SessionId = "s1";
    Define(1);
    Fill(q->Grandtotals, {"", "5"});
    q->StoreSubTotals();
    gf().SessionId = "s2";
    Fill(q->Grandtotals, {"", "9"});
    q->StoreSubTotals();
    EXPECT_TRUE(dir.exists("sales_s1.lst"));
    EXPECT_TRUE(dir.exists("sales_s2.lst"));
    gf().SessionId = "s1";
    // The report still holds the 9 of session s2; loading s1 has to replace it with 5.
    q->LoadSubTotals();
    EXPECT_EQ(Items(q->Grandtotals), (Lines{"", "5"}));
    // Nothing was saved for s3, so the totals loaded just before stay as they are.
    gf().SessionId = "s3";
    q->LoadSubTotals();
    EXPECT_EQ(Items(q->Grandtotals), (Lines{"", "5"}));
}

// Rows 1..5 of one region split 3 + 2 by the page size: page 1 ends with a footer of its
// part, page 2 heads again and its footer holds only its own part; the grand total on the
// last page is the whole report's.
TEST_F(PageState, APagedRunCarriesTheGrandTotalAndSplitsTheGroupFooter) {
    const std::string parts =
        GridColumn("region", "c", "Region", 100) + GridColumn("amount", "n", "Amount", 100, "<a8>true</a8>") +
        Level("region", 0, "<a4>{region}</a4><a5>Total</a5><a12>region</a12>") +
        Sql("q1", "reportsql",
            "select * from (values ('N', 1), ('N', 2), ('N', 3), ('N', 4), ('S', 5)) v(region, amount) order by 2");
    // Both runs use the same session, which lets the second one find the totals saved by the
    // first.
    gf().d_sessionid = "d1";
    gf().pagination_pageno = 1;
    gf().IViewSQLPagination = true;
    // Page 1 sums 1 + 2 + 3 = 6. It has no grand total row, because the data goes on.
    EXPECT_EQ(Run("<a11>true</a11><a51>3</a51>", parts),
              (Lines{"1 subhead:N|", "2 :N|1", "3 :N|2", "4 :N|3", "5 stot:Total|6"}));
    q = NewReport();
    // The page number is needed in two places, in the report and in the general functions.
    q->pageno = 2;
    gf().pagination_pageno = 2;
    // This page reads only 4 and 5, so a grand total of 15 needs the 6 carried over from page 1.
    // The footer of N shows 4 and not 10, because group totals start again on each page.
    EXPECT_EQ(Run("<a11>true</a11><a51>3</a51>", parts),
              (Lines{"1 subhead:N|", "2 :N|4", "3 stot:Total|4", "4 subhead:S|", "5 :S|5", "6 stot:Total|5",
                     "7 gtot:Grand Total|15"}));
}

}  // namespace
}  // namespace kv
