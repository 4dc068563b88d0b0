/*
 * Checks the HTML form of a report, from single styles and headings to the finished page in a
 * file, in a database table and in a browser. Most tests follow one path: NewReport prepares a
 * query bound to page.htm, Open loads a definition, ExecuteQuery runs it, and the page is read
 * back and cut into rows. Tests of a single piece skip the run and look at the parts the query
 * collects before assembly, such as ReportHeaderHtml, ReportColHtml and rowdataHtml. The table
 * tests reuse the same fixture but turn the page towards a table, once for each database server.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ReportGridFixture.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/TextFile.h"
#include "support/Browser.h"

namespace kv {
namespace {

using test::Definition;
using test::GridColumn;
using test::Level;
using test::Parse;
using test::Raised;
using test::Server;
using test::Sql;
using ::testing::HasSubstr;
using ::testing::Not;

// Makes members public that the tests set or read directly. The last line inherits the
// constructors, so a probe is created just like the query itself.
class HtmlProbe : public TOmbrinQuery {
public:
    using TOmbrinQuery::ColData;
    using TOmbrinQuery::CopyToGridCont;
    using TOmbrinQuery::Endoffile;
    using TOmbrinQuery::fQueryName;
    using TOmbrinQuery::OldValues;
    using TOmbrinQuery::TOmbrinQuery;
};

// The sales report of the page's golden file: a text column, a norepeat one, a hidden one
// and a numeric one with 2 decimals and commas; one level, grand total, every heading and
// footer, and data that needs escaping and characters beyond Windows-1252.
const std::string kSalesCodes =
    "<a11>True</a11><a50>18</a50><b9>Sales by region</b9><b10>Second line</b10><b11>Third line</b11>"
    "<b15>Footer one</b15><b16>Footer two</b16><b35>True</b35>";
const std::string kSalesColumns =
    GridColumn("region", "c", "Region", 100) + GridColumn("item", "c", "Item", 120, "<a13>True</a13>") +
    GridColumn("code", "c", "Code", 50, "<a21>True</a21>") +
    GridColumn("amount", "n", "Amount", 90, "<a5>2</a5><a8>True</a8><a10>True</a10>");
// The definition is XML, so "&lt;b&gt;" reaches the database as a real tag and has to be escaped
// again on the page. The letters é and € exist in Windows-1252, Ω does not.
const std::string kSalesParts =
    kSalesColumns + Level("region", 0, "<a4>Group {region}</a4><a5>Total</a5><a12>item</a12>") +
    Sql("q1", "reportsql",
        "select * from (values ('North','Apple','A1',1234.5), ('North','Apple','A2',10), ('North','Pear','A3',0.25),"
        " ('South','Café €','B1',-5), ('South','&lt;b&gt;&amp;&quot;Ω','B2',1000)) v(region, item, code, amount)"
        " order by region, code");

// A pivot report: key columns, the pivot column and two value columns, so each pivot value
// makes a column group; its footer row (two cells) is shorter than its group row.
const std::string kPivotParts =
    GridColumn("region", "c", "Region", 80) + GridColumn("units", "n", "Units", 60, "<a8>True</a8>") +
    GridColumn("pivot", "c", "Month", 60) + GridColumn("amount", "n", "Amount", 70) +
    GridColumn("qty", "n", "Qty", 50) + Level("region", 0, "<a5>Total</a5><a12>region</a12>") +
    Sql("q1", "reportsql",
        "select * from (values ('North', 1, 'Jan', 10, 1), ('North', 2, 'Feb', 20, 2), ('South', 3, 'Jan', 30, 3))"
        " v(region, units, pivot, amount, qty) order by region, pivot");

// A report written as HTML into page.htm of the session's folder, as the document output
// runs it: the flag, the sink bound with no grid, the definition, the file, the run.
class HtmlPage : public ::testing::Test, public test::StoreSession {
protected:
    explicit HtmlPage(Server server = Server::PostgreSQL) : StoreSession(server) {
        gf().AppName = "shop";
        gf().pagination_pageno = 1;
        NewReport();
    }
    // Starts a fresh query on the same store and database session, so one test can write several
    // reports in turn. They share one file name, so a page must be read before the next report is
    // run.
    void NewReport() {
        q = std::make_unique<HtmlProbe>(store.get());
        q->dbm = dbm.get();
        q->ShowAsHtml = true;
        q->SetStringGrid(nullptr);
        q->htmlFilePath = dir.file("page.htm");
    }
    TGeneralFunctions& gf() { return *dbm->gf; }

    // The definition has to be in place before the query's own Open reads it. The first name
    // identifies the report, for example in the table's IviewName, and the second becomes the page
    // title.
    void Open(const std::string& codes, const std::string& parts) {
        q->xml = Parse(Definition(codes, parts));
        q->Open("sales", "Sales");
    }
    // The page as text (Windows-1252 read back).
    std::string Run(const std::string& codes, const std::string& parts) {
        Open(codes, parts);
        q->ExecuteQuery();
        return AnsiToUtf8(dir.read("page.htm"));
    }
    // The page's body rows, one "<tr …>…</tr>" text each, the pending-row line ends dropped.
    std::vector<std::string> BodyRows(const std::string& page) const {
        std::vector<std::string> rows;
        // A dot in this regular expression does not match a line end, so the line ends go first.
        // The lazy match stops at the nearest closing tag, and heading rows stay out because their
        // tag starts with the align attribute.
        const std::string flat = std::regex_replace(page, std::regex("\r\n"), "");
        const std::regex row("<tr bgcolor = [^>]*>.*?</tr>");
        for (auto it = std::sregex_iterator(flat.begin(), flat.end(), row); it != std::sregex_iterator(); ++it)
            rows.push_back(it->str());
        return rows;
    }

    std::unique_ptr<HtmlProbe> q;
};

std::string Fixture(const std::string& name) { return ReadWholeFile(KV_SOURCE_DIR "/tests/fixtures/reports/html/" + name); }

// Expects text with bare LF line ends; a CR LF already there would become CR CR LF.
std::string WithCrLf(const std::string& text) { return std::regex_replace(text, std::regex("\n"), "\r\n"); }

// The server's time in the footer line differs from run to run.
std::string ServerTimeMasked(const std::string& page) {
    // The time is found by the user name in front of it, so this works only for pages made with
    // the username "ann & bob", which the page holds in escaped form.
    return std::regex_replace(page, std::regex("(ann &amp; bob )[^<]*(</font>)"), "$1{server time}$2");
}

// Moves on by one character after each hit, so overlapping hits count too: "aa" is found twice in
// "aaa".
int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// ---- The page

TEST_F(HtmlPage, AReportIsWrittenAsThePageItsPiecesMakeInWindows1252WithCrLf) {
    gf().username = "ann & bob";
    Run(kSalesCodes, kSalesParts);
    // The raw bytes are compared here, because reading the page through Run's conversion would
    // hide a wrong encoding.
    const std::string bytes = dir.read("page.htm");
    // The golden file is UTF-8 with LF line ends; the page is its Windows-1252 form with CR LF.
    EXPECT_EQ(ServerTimeMasked(bytes), Utf8ToAnsi(WithCrLf(Fixture("sales_page.htm"))));
    EXPECT_FALSE(bytes.starts_with("\xEF\xBB\xBF"));
    // In Windows-1252 é is the byte E9 and € the byte 80. The blank between them also ends the
    // first hex escape.
    EXPECT_THAT(bytes, HasSubstr("Caf\xE9 \x80"));
    EXPECT_THAT(ErrorLog(), Not(HasSubstr("uOmbrinQuery")));
}

TEST_F(HtmlPage, NumberFormatIdsFollowTheSessionsSeparators) {
    // The id is put together from "x", then "c" for a thousand separator, "b" for parentheses, and
    // the number of decimals: "(1,000.25)" has all three and gives xcb2dec. A text without digits
    // counts as 0 decimals and a blank one gets no id. With the separators swapped, the point in
    // "0.5" is a thousand separator, so the id is xc0dec.
    struct Case {
        std::string decimal, thousand, text, id;
    } cases[] = {
        {".", ",", "0.5", " id=x1dec "},       {".", ",", "1,000", " id=xc0dec "},
        {".", ",", "(1,000.25)", " id=xcb2dec "}, {".", ",", "(12.5)", " id=xb1dec "},
        {".", ",", "1,234.50", " id=xc2dec "},  {".", ",", "Total", " id=x0dec "},
        {".", ",", "  ", ""},                   {",", ".", "1.000,5", " id=xc1dec "},
        {",", ".", "(0,25)", " id=xb2dec "},    {",", ".", "0.5", " id=xc0dec "},
    };
    for (const Case& c : cases) {
        gf().LocDecimalSeparator = c.decimal;
        gf().LocThousandSeparator = c.thousand;
        EXPECT_EQ(q->GetNumFormatId(c.text), c.id) << c.text << " with decimal " << c.decimal;
    }
}

TEST_F(HtmlPage, TheStyleSheetWritesTheSessionsSeparatorsEscaped) {
    gf().LocDecimalSeparator = ",";
    gf().LocThousandSeparator = ".";
    q->AddHtmlStyle();
    const std::string head = q->ReportHeaderHtml[0];
    // With these separators the usual #,##0.00 turns into #.##0,00, and its signs are escaped for
    // the style sheet. The parentheses form follows after an escaped semicolon.
    EXPECT_THAT(head, HasSubstr(" #xc2dec {mso-number-format:\"\\#\\.\\#\\#0\\,00\";}"));
    EXPECT_THAT(head, HasSubstr(" #xb0dec {mso-number-format:\"0\\;\\(0\\)\";}"));
}

TEST_F(HtmlPage, AColumnsStyleTakesItsColourSizeAndNestedTags) {
    TColData col;
    col.datatype = "n";
    col.fontsize = 9;
    // The query is pointed at the test's own record, so the changes to col below take effect at
    // the next SetHtmlFont, and what SetHtmlFont writes back can be read from col.
    q->ColData = &col;
    struct Case {
        // A colour name loses its "cl" prefix, a hex colour is taken as it stands, and an empty
        // one becomes black.
        std::string colour, written;
    } cases[] = {{"clNavy", "Navy"}, {"#1A2B3C", "#1A2B3C"}, {"", "Black"}};
    for (const Case& c : cases) {
        col.fontcolor = c.colour;
        q->SetHtmlFont();
        EXPECT_EQ(q->htmlfontstyle,
                  "style = \"font-family :Tahoma;color:" + c.written + ";font-size:9pt;text-align:right\" ");
    }
    EXPECT_EQ(col.fontcolor, "ClBlack");  // a column without colour gets black in its record
    col.fontbold = col.fontstrike = col.fontunderline = col.fontitalic = true;
    q->SetHtmlFont();
    // The closing tags must mirror the opening ones, or the nesting of the cell's markup breaks.
    EXPECT_EQ(q->htmlSStyle1, "<b><s><u><i>");
    EXPECT_EQ(q->htmlSStyle2, "</i></u></s></b>");
    EXPECT_TRUE(q->HtmlFont.style.bold && q->HtmlFont.style.italic && q->HtmlFont.style.underline &&
                q->HtmlFont.style.strikeout);
    EXPECT_EQ(q->HtmlFont.size, 9);
    EXPECT_EQ(q->HtmlDATAAlignMent, "right");
}

TEST_F(HtmlPage, HeadingsWrapIntoLinesAndWidthsAndBracesStayAsDefined) {
    // The brace in the title is never closed, so it names no column and is kept as plain text.
    Open("<b9>Sales {region</b9>",
         GridColumn("item", "c", "Quantity~Ordered", 0) + GridColumn("amount", "n", "Amount~Net", 90) +
             Sql("q1", "reportsql", "select 'a' as item, 1 as amount"));
    // Headings are built from the loaded definition alone; the report's SQL is not run by this
    // test.
    q->CreateColumnsHtml();
    EXPECT_EQ(q->rfixedrow, 2);
    // The table width is the sum of the columns, 150 + 90 = 240, although the first cell itself
    // says 0.
    const std::string heads = q->ReportColHtml.Text();
    // A width of 0 counts as 150 in the table but is written as it stands.
    EXPECT_THAT(heads, HasSubstr(" <table id=\"viewtable\" border=\"1\" width =240 align=center class=myborder>"));
    EXPECT_THAT(heads, HasSubstr(" <td width=\"0\" height=\"\"  style = \"font-family :Tahoma;color:#FFFFFF;"
                                 "font-size:11px;text-align:center\"  ><b>Quantity<br>Ordered<br></b></td>"));
    EXPECT_THAT(heads, HasSubstr("<b>Amount<br>Net<br></b>"));
    EXPECT_THAT(q->ReportHeaderHtml.Text(), HasSubstr("<font color=\"Orange\">Sales {region</font>"));

    // Without word wrap the "~" stays in the one heading cell.
    q->WordWrap = false;
    q->CreateColumnsHtml();
    EXPECT_THAT(q->ReportColHtml.Text(), HasSubstr("><b>Quantity~Ordered</b></td>"));
}

TEST_F(HtmlPage, AWrappedHeadingBreaksWhereTheMeasuredTextNoLongerFits) {
    TColData col;
    col.width = 60;
    col.fontsize = 8;
    q->ColData = &col;
    // Each line, the last one included, ends with a break tag, so the returned count equals the
    // number of tags. How many lines there are depends on measuring the font, hence only a lower
    // limit is checked below.
    const int lines = q->WrapHtmlHeading("Quantity ordered by region", 60, false);
    ASSERT_EQ(q->rowdataHtml.Count(), 1);
    const std::string cell = q->rowdataHtml[0];
    EXPECT_EQ(lines, Count(cell, "<br>"));
    EXPECT_GE(lines, 3);
    EXPECT_THAT(cell, HasSubstr("><b>Quantity <br>"));
    EXPECT_THAT(cell, HasSubstr(" <td width=\"60\" height=\"\" style = \"font-family :Tahoma;color:Black;"));
}

// ---- Pivot reports

TEST_F(HtmlPage, APivotPageGetsTheScriptTheGroupRowAndItsHeadingRowClosedAtAssembly) {
    // The rows are sorted by region and pivot, so Feb is met before Jan and the cell of Jan is the
    // one that closes the group row.
    const std::string page = Run("<a50>18</a50>", kPivotParts);
    EXPECT_THAT(page, HasSubstr("<body onload=\"InsertTableCellsForPivot()\">"));
    EXPECT_THAT(page, HasSubstr("<script> function InsertTableCellsForPivot() {"));
    EXPECT_THAT(page, HasSubstr("row.insertCell(Celltobeinsert)"));
    // The group table starts the page's table; the columns' heading row ends with "</tr>".
    EXPECT_EQ(Count(page, "<table id=\"viewtable\""), 1);
    EXPECT_THAT(page, HasSubstr(" <table id=\"viewtable\" border=\"1\" width = auto align=center class=myborder>\r\n"
                                "<tr align=center bgcolor = \"#55519A\" >\r\n <td colspan=\"5\" height=\"18\" "));
    EXPECT_THAT(page, HasSubstr("><b>Feb</b></td>\r\n"));
    EXPECT_THAT(page, HasSubstr("><b>Jan</b></td>\r\n</tr>\r\n\r\n"));
    EXPECT_THAT(page, HasSubstr("><b>Qty</b></td>\r\n</tr>\r\n\r\n<tr bgcolor"));

    // With the first column grouped the leading cell spans nothing.
    NewReport();
    // Region is the only column 80 wide, so the replacement gives a group number to that column
    // alone.
    const std::string grouped =
        Run("<a50>18</a50>", std::regex_replace(kPivotParts, std::regex("<a17>80</a17>"), "<a17>80</a17><a61>1</a61>"));
    EXPECT_THAT(grouped, HasSubstr("<tr align=center bgcolor = \"#55519A\" >\r\n <td colspan=\"0\" height=\"18\" "));
}

TEST_F(HtmlPage, AContinuedCopyAssemblesThePageWithoutTheGroupHeading) {
    gf().PerfIview = true;
    Open("<a50>18</a50>",
         GridColumn("region", "c", "Region", 80) + GridColumn("pivot", "c", "Month", 60) +
             GridColumn("amount", "n", "Amount", 70) + GridColumn("qty", "n", "Qty", 50) +
             Sql("q1", "reportsql",
                 "select 'R' || n as region, 'Jan' as pivot, n as amount, 1 as qty from generate_series(1, 150) n"
                 " order by n"));
    // Set after Open and before the run. Together with PerfIview it makes the run stop before the
    // 150 rows are through, so no page is written until CopyToGridCont has copied the rest.
    q->pagesize = 0;
    q->ExecuteQuery();
    ASSERT_FALSE(q->Endoffile);
    EXPECT_FALSE(dir.exists("page.htm"));
    q->CopyToGridCont();
    const std::string page = AnsiToUtf8(dir.read("page.htm"));
    // The table's opening tag comes with the group heading, so it is absent here too, while the
    // columns' heading row is still closed properly before the first body row.
    EXPECT_THAT(page, Not(HasSubstr("<table id=\"viewtable\"")));
    EXPECT_THAT(page, HasSubstr(">R150</td>"));
    EXPECT_THAT(page, HasSubstr("><b>Qty</b></td>\r\n</tr>\r\n\r\n<tr bgcolor"));
}

// ---- Rows and totals

TEST_F(HtmlPage, ZeroOffAndNorepeatCellsAreBlankAndFactorColumnsAreDivided) {
    // Amounts are passed as text so that they arrive exactly as written: "0.00" must count as zero
    // just as "0" does, and "abc" must survive until the report converts it.
    const std::string page =
        Run("<a32>1000</a32>",
            GridColumn("item", "c", "Item", 60, "<a13>True</a13>") +
                GridColumn("amount", "n", "Amount", 60, "<a5>2</a5><a16>True</a16>") +
                GridColumn("big", "n", "Big", 60, "<a5>3</a5><a11>True</a11>") +
                Sql("q1", "reportsql",
                    "select * from (values (1, 'a', '0', '12345'), (2, 'a', '0.00', '12345'), (3, 'b', '5', 'abc'))"
                    " v(n, item, amount, big) order by n"));
    const auto rows = BodyRows(page);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_THAT(rows[0], HasSubstr(">a</td>"));
    EXPECT_THAT(rows[0], HasSubstr(">&nbsp;</td>"));  // "0" with zero-off
    EXPECT_THAT(rows[0], HasSubstr(">12.345</td>"));   // 12345 / 1000 with 3 decimals
    EXPECT_EQ(Count(rows[1], ">&nbsp;</td>"), 2);      // "a" again, and "0.00" with zero-off
    // A numeric text that is no number counts as 0 and is logged.
    EXPECT_THAT(rows[2], HasSubstr(">0.000</td>"));
    // The entry carries the name CopyNewValuesToGrid even though the report is written as HTML.
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uOmbrinQuery\\CopyNewValuesToGrid - "));
}

TEST_F(HtmlPage, LevelsSwitchedOffOrWithoutFooterCaptionWriteNoRowsNorAdvancedLines) {
    const std::string columns = GridColumn("region", "c", "Region", 60) +
                                GridColumn("amount", "n", "Amount", 60, "<a8>True</a8>") +
                                Sql("q1", "reportsql",
                                    "select * from (values ('N', 1), ('S', 2)) v(region, amount) order by region");
    // Were the level's footer written, this line would add a row of its own, so the count of two
    // rows below also shows that advanced lines go with their footer.
    const std::string footerLine = "<adv><footer><l1><amount>99</amount></l1></footer></adv>";
    struct Case {
        std::string name, level;
    } cases[] = {
        {"active F", Level("region", 0, "<a4>Head {region}</a4><a5>Foot</a5>" + footerLine, " active=\"F\"")},
        {"footer caption 0", Level("region", 0, "<a5>0</a5>" + footerLine)},
        {"footer caption empty", Level("region", 0, "<a5></a5>" + footerLine)},
    };
    for (const Case& c : cases) {
        NewReport();
        const auto rows = BodyRows(Run("", columns + c.level));
        EXPECT_EQ(rows.size(), 2u) << c.name;  // the two data rows only
    }
}

TEST_F(HtmlPage, ValuesPutIntoCaptionsAreEscapedWhileTheCaptionsOwnMarkupStays) {
    // After the XML is parsed, the header caption holds a real italic tag and the region is
    // "A&B<". The tag has to reach the page as markup, while the value put in for {region} has to
    // be escaped, in the header and the footer as well as in the data cell.
    const auto rows = BodyRows(
        Run("", GridColumn("region", "c", "Region", 60) + GridColumn("amount", "n", "Amount", 60, "<a8>True</a8>") +
                    Level("region", 0,
                          "<a4>&lt;i&gt;Group&lt;/i&gt; {region}</a4><a5>&lt;b&gt;Total {region}&lt;/b&gt;</a5>"
                          "<a12>region</a12>") +
                    Sql("q1", "reportsql", "select 'A&amp;B&lt;' as region, 1 as amount")));
    // One header, one data row and one footer.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_THAT(rows[0], HasSubstr("> <b><u> <i>Group</i>  A&amp;B&lt;  </b></u> </td>"));
    EXPECT_THAT(rows[1], HasSubstr(" >A&amp;B&lt;</td>"));  // the data row's cell
    EXPECT_THAT(rows[2], HasSubstr("><b><b>Total  A&amp;B&lt; </b></b> </td>"));
}

TEST_F(HtmlPage, AdvancedLinesShowVariablesAndTotalsOnTopWithoutHeaderGiveAnEmptyRow) {
    const std::string page =
        Run("",
            GridColumn("region", "c", "Region", 60) + GridColumn("amount", "n", "Amount", 60, "<a5>1</a5><a8>True</a8>") +
                Level("region", 0,
                      "<a5>Total</a5><adv><footer><l1><region>:nothing</region><amount>:amount</amount></l1>"
                      "<l2><region>&lt;i&gt;</region><amount>2.5</amount></l2></footer></adv>",
                      " totalontop=\"True\"") +
                Sql("q1", "reportsql", "select 'N' as region, 1 as amount"));
    (void)page;
    const auto rows = BodyRows(AnsiToUtf8(dir.read("page.htm")));
    // The data row, the footer row and the two advanced lines.
    ASSERT_EQ(rows.size(), 4u);
    // Totals on top with no header row recorded: the footer row stays empty.
    EXPECT_EQ(rows[1], "<tr bgcolor = \"#F1F1FF\"></tr>");
    // ":" names a variable, an unknown one gives nothing; data is escaped.
    EXPECT_THAT(rows[2], HasSubstr(" <td  height=\"\"  ></td> <td  id=x1dec  height=\"\"  >1.0</td>"));
    EXPECT_THAT(rows[3], HasSubstr(">&lt;i&gt;</td>"));
    // A literal number in an advanced line gets a format id like any other: one decimal gives
    // x1dec.
    EXPECT_THAT(rows[3], HasSubstr(" <td  id=x1dec  height=\"\"  >2.5</td>"));
}

TEST_F(HtmlPage, TheGrandTotalLabelStandsBeforeTheFirstTotalThatLeavesRoomForIt) {
    // The label takes the cell in front of the first total. If that total is in the first column,
    // there is no such cell, so the label is left out and the row starts with the sum 1 + 2 = 3.
    struct Case {
        std::string name, columns, row;
    } cases[] = {
        {"text first",
         GridColumn("region", "c", "Region", 60) + GridColumn("amount", "n", "Amount", 60, "<a8>True</a8>"),
         "<b>Grand Total</b></td> <td  id=x0dec  height=\"\"   style = \"font-family :Tahoma;color:Green;"
         "font-size:8pt;text-align:right;\" ><b>3</b></td></tr>"},
        // The first column totalled with a value and no text column before a later total.
        {"numeric first",
         GridColumn("amount", "n", "Amount", 60, "<a8>True</a8>") + GridColumn("region", "c", "Region", 60),
         "<tr bgcolor = \"#D9E3FC\"> <td  id=x0dec  height=\"\"   style = \"font-family :Tahoma;color:Green;"
         "font-size:8pt;text-align:right;\" ><b>3</b></td></tr>"},
    };
    for (const Case& c : cases) {
        NewReport();
        const auto rows = BodyRows(Run("<a11>true</a11>", c.columns + Sql("q1", "reportsql",
                                                                          "select 'N' as region, 1 as amount union all "
                                                                          "select 'S', 2")));
        ASSERT_EQ(rows.size(), 3u) << c.name;
        EXPECT_THAT(rows[2], HasSubstr(c.row)) << c.name;
        EXPECT_EQ(Count(rows[2], "Grand Total"), c.name == "text first" ? 1 : 0) << c.name;
    }
}

TEST_F(HtmlPage, AFactorColumnsGrandTotalKeepsTheStyleTheCellBeforeItLeft) {
    const auto rows = BodyRows(
        Run("<a11>true</a11><a32>10</a32>",
            GridColumn("region", "c", "Region", 60) +
                GridColumn("amount", "n", "Amount", 60, "<a5>1</a5><a8>True</a8><a11>True</a11>") +
                Sql("q1", "reportsql", "select 'N' as region, 25 as amount")));
    // The data row and the grand total, where 25 / 10 = 2.5. An ordinary total, as in the test
    // before, is aligned to the right; this one has no alignment in its style.
    ASSERT_EQ(rows.size(), 2u);
    // The label's green style without alignment, then the factor total in that same style.
    EXPECT_THAT(rows[1], HasSubstr("<b>Grand Total</b></td> <td  id=x1dec  height=\"\"   style = \"font-family "
                                   ":Tahoma;color:Green;font-size:8pt\" ><b>2.5</b></td>"));
}

TEST_F(HtmlPage, ARowThatFailsIsCutShortAndLogged) {
    Open("", GridColumn("item", "c", "Item", 60, "<a13>True</a13>") + Sql("q1", "reportsql", "select 'a' as item"));
    // The steps of a run are called one by one here, so that the values can be spoilt between the
    // headings and the row.
    q->CreateColumnsHtml();
    q->NewValues.Clear();
    q->NewValues.Add("a");
    q->OldValues.Clear();  // the previous values are missing: the norepeat test cannot read them
    q->CopyNewValuesToHtml();
    // The failure is caught within the row's own method: nothing is thrown to the caller, and the
    // cells not yet written are simply absent.
    EXPECT_EQ(q->rowdataHtml.Count(), 1);  // the row start only
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uOmbrinQuery\\CopyNewValuesToHtml - "));
}

// ---- Storing the page

TEST_F(HtmlPage, AFailedWriteReachesTheCallerAndKeepsThePageThatWasThere) {
    dir.write("page.htm", "old page");
    // The page is written beside its file first; a folder in that place makes the write fail.
    const std::string temp = dir.file("page.htm") + ".tmp" + std::to_string(getpid()) + "_" +
                             std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    // The name has to match the one the writer uses: the file name, ".tmp", the process id, "_"
    // and a hash of the thread id. If the writer names its file differently, the folder blocks
    // nothing and the test fails for want of an error.
    std::filesystem::create_directory(temp);
    Open("", kSalesColumns + Sql("q1", "reportsql", "select 'N' as region, 'a' as item, 'c' as code, 1 as amount"));
    // Nothing swallows the error on its way out of ExecuteQuery. Since the new page never takes
    // the place of the old one, the old text must still be there afterwards.
    EXPECT_THAT(Raised([&] { q->ExecuteQuery(); }), Not(::testing::IsEmpty()));
    EXPECT_EQ(dir.read("page.htm"), "old page");
}

TEST(HtmlTableColumns, EachDatabaseKindHasItsColumnList) {
    EXPECT_EQ(TOmbrinQuery::HtmlTableColumns("MS SQL"),
              "JobId Numeric(10), IviewName Varchar(8) , HtmlCode Varchar(MAX) , Blobno Numeric(2)");
    EXPECT_EQ(TOmbrinQuery::HtmlTableColumns("oracle"),
              "JobId Numeric(10), IviewName Varchar2(8) , HtmlCode NClob , Blobno Numeric(2)");
    for (const char* kind : {"mysql", "postgre"})
        EXPECT_EQ(TOmbrinQuery::HtmlTableColumns(kind),
                  "JobId Numeric(10), IviewName Varchar(8) , HtmlCode Text , Blobno Numeric(2)");
    // The kind is compared with regard to case, so "Oracle" is unknown although "oracle" has a
    // list. An unknown kind gives an empty text and no error.
    for (const char* kind : {"mariadb", "access", "Oracle"}) EXPECT_EQ(TOmbrinQuery::HtmlTableColumns(kind), "");
}

// Runs the page tests with a table as the target, once for each server in the list below. The page
// then goes into htmlpages under job id 42, unless a test changes these fields before saving.
class HtmlTableStore : public HtmlPage, public ::testing::WithParamInterface<Server> {
protected:
    // GetParam is static in GoogleTest, so it can be used here although the base class that offers
    // it is constructed after HtmlPage.
    HtmlTableStore() : HtmlPage(GetParam()) {
        q->ToSaveHtmlInTable = true;
        q->HtmlTableName = "htmlpages";
        q->HtmlJobId = "42";
    }
};

// The server's name becomes the suffix of the test name, so it must differ for each value and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Servers, HtmlTableStore, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

TEST_P(HtmlTableStore, ThePageIsStoredAsOneRowOfTheTableItCreates) {
    Open("", kSalesColumns + Sql("q1", "reportsql", "select 'N' as region, 'Ω' as item, 'c' as code, 1 as amount"));
    q->ExecuteQuery();
    // The table replaces the file as the target: no page.htm is left beside the stored row.
    EXPECT_FALSE(dir.exists("page.htm"));
    EXPECT_EQ(Scalar("select count(*) from htmlpages"), "1");
    EXPECT_EQ(Scalar("select concat(jobid, '|', iviewname, '|', blobno) from htmlpages"), "42|sales|1");
    const std::string stored = Scalar("select htmlcode from htmlpages");
    EXPECT_TRUE(stored.starts_with("<html><head> <title>Sales</title>"));
    // Ω is outside Windows-1252, so it is stored as its character number, 937, and survives
    // whatever character set the table has.
    EXPECT_THAT(stored, HasSubstr(">&#937;</td>"));
    EXPECT_THAT(stored, HasSubstr("</html>\r\n"));
}

TEST_P(HtmlTableStore, AnEmptyPageLeavesTheCodeEmpty) {
    // No HTML was added, so the row is inserted but its code is never filled in. The query reads a
    // missing blobno as 0, which makes the result the same for NULL and 0.
    q->SaveHtmlCodeInTable();
    EXPECT_EQ(Scalar("select concat(jobid, '|', coalesce(htmlcode, 'null'), '|', coalesce(blobno, 0)) from htmlpages"),
              "42|null|0");
}

TEST_P(HtmlTableStore, AFailedCodeWriteTakesBackTheRowItsInsertMade) {
    // The table exists already but has no htmlcode column. The insert of the row therefore
    // succeeds and the writing of the code fails after it, which would leave a row without a page
    // if the insert were not taken back.
    Exec("create table htmlpages (jobid numeric(10), iviewname varchar(8), blobno numeric(2))");
    q->AddHtml("<html></html>");
    // The error is both logged and passed on, so the caller learns that nothing was stored.
    EXPECT_THAT(Raised([&] { q->SaveHtmlCodeInTable(); }), Not(::testing::IsEmpty()));
    EXPECT_EQ(Scalar("select count(*) from htmlpages"), "0");
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uOmbrinQuery\\SaveHtmlCodeInTable - "));
}

TEST_P(HtmlTableStore, AJobIdThatIsNoNumberOrANameTooLongIsRefusedAndNothingStored) {
    q->AddHtml("<html></html>");
    // The id is kept as text, so anything that is not a number has to be refused before it can
    // become part of a statement.
    q->HtmlJobId = "1; drop table kvx";
    EXPECT_THAT(Raised([&] { q->SaveHtmlCodeInTable(); }), HasSubstr("its job id \"1; drop table kvx\" is no number"));
    q->HtmlJobId = "7";
    // This name has 11 characters, while the IviewName column takes 8.
    q->fQueryName = "salesreport";
    EXPECT_THAT(Raised([&] { q->SaveHtmlCodeInTable(); }), HasSubstr("IviewName holds at most 8 characters"));
    q->HtmlTableName = "pages; drop";
    EXPECT_THAT(Raised([&] { q->SaveHtmlCodeInTable(); }), HasSubstr("cannot be stored in the table \"pages; drop\""));
    EXPECT_THAT(Trace(), HasSubstr("Error in SaveHtmlCodeInTable : "));
    q->HtmlTableName = "htmlpages";
    q->fQueryName = "sales";
    // With all three values put right, the same query stores its page. The single row with job id
    // 7 shows that the refused attempts left nothing behind.
    q->SaveHtmlCodeInTable();
    EXPECT_EQ(Scalar("select concat(count(*), '|', max(jobid)) from htmlpages"), "1|7");
}

// ---- The page in a browser

TEST_F(HtmlPage, ABrowserShowsTheTablesDataAsTextAndEveryCharacter) {
    gf().username = "ann & bob";
    Run(kSalesCodes, kSalesParts);
    // The picture goes to the build folder for a person to look at; the checks below use only the
    // browser's document tree.
    test::BrowserScreenshot(dir.file("page.htm"), KV_BINARY_DIR "/html_sales_page.png");
    const std::string dom = test::BrowserDom(dir.file("page.htm"));
    EXPECT_THAT(dom, HasSubstr(">Café €</td>"));
    // The browser writes its tree back with text escaped, so a value seen here in escaped form was
    // shown as text. Had it been taken as markup, a real bold tag would appear, which the next
    // check excludes.
    EXPECT_THAT(dom, HasSubstr(">&lt;b&gt;&amp;\"Ω</td>"));
    EXPECT_THAT(dom, Not(HasSubstr("<b>&amp;")));
    EXPECT_THAT(dom, HasSubstr("ann &amp; bob "));
    // Heading row, three data rows and a header and a footer for each region, the grand total.
    EXPECT_EQ(Count(dom, "<tr"), 1 + 5 + 2 + 2 + 1 + 3);
    EXPECT_EQ(Count(dom, ">Grand Total</b></td>"), 1);
}

// Cell counts of the rows of "viewtable", in order.
std::vector<int> ViewTableCellCounts(const std::string& dom) {
    // Expects the page to contain the table, and no further table inside it, since the text ends
    // at the first closing tag.
    const std::size_t start = dom.find("id=\"viewtable\"");
    const std::string table = dom.substr(start, dom.find("</table>", start) - start);
    std::vector<int> counts;
    for (std::size_t row = table.find("<tr"); row != std::string::npos; row = table.find("<tr", row + 1)) {
        // Relies on each row having its closing tag, which holds for a tree written out by a
        // browser.
        const std::string cells = table.substr(row, table.find("</tr>", row) - row);
        counts.push_back(Count(cells, "<td"));
    }
    return counts;
}

TEST_F(HtmlPage, ABrowserRunsThePivotScriptThatPadsTheShorterRows) {
    const std::string page = Run("<a50>18</a50>", kPivotParts);
    EXPECT_THAT(page, HasSubstr("<tr bgcolor = \"#D9E3FC\">\r\n <td  height=\"18\""));  // a footer row of 2 cells
    test::BrowserScreenshot(dir.file("page.htm"), KV_BINARY_DIR "/html_pivot_page.png");
    // The browser returns the tree after the onload script has run, so these counts include the
    // cells the script inserted.
    const std::vector<int> counts = ViewTableCellCounts(test::BrowserDom(dir.file("page.htm")));
    ASSERT_GT(counts.size(), 3u);
    EXPECT_EQ(counts[0], 3);  // the leading cell and one group per pivot value
    // Without the script the footer rows would keep their 2 cells and fall short of the 3 in the
    // group row. Longer rows are left as they are, hence the comparison with at least that number.
    for (std::size_t i = 1; i < counts.size(); ++i) EXPECT_GE(counts[i], counts[0]) << "row " << i;
}

}  // namespace
}  // namespace kv
