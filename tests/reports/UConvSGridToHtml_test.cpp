// The grid a PostgreSQL report run filled, written as an HTML file and read back: the
// file's form, headings and footers, rows, colours, fonts and groups, the spreadsheet
// mode, the failures, and the page as a browser shows it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ReportGridFixture.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/TextFile.h"
#include "reports/UConvSGridToHtml.h"
#include "support/Browser.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::GridColumn;
using test::Level;
using test::Sql;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Makes two inner steps of the converter callable, so the tests can check the conditional cell
// font and the number format without reading them back from a written page.
class ConverterProbe : public TConvertStrGridToHTML {
public:
    using TConvertStrGridToHTML::ApplyCellFont;
    using TConvertStrGridToHTML::GetNumberFormatStyle;
};

// Region and city levels over three records, a grand total, a hidden column, and data that
// needs escaping and characters beyond Windows-1252.
const std::string kCodes = "<a11>true</a11><a8>0</a8>";
// The visible widths are 100, 120 and 90, so the page is 310 wide; the 50 of the hidden code
// column must not be added. Region N has two records and S has one, which with the single level on
// region gives two headers and two footers. The entities in the last item are XML escapes: the
// grid cell holds a real tag, ampersand and quote, which the converter has to escape again.
const std::string kParts =
    GridColumn("region", "c", "Region", 100) + GridColumn("item", "c", "Item", 120) +
    GridColumn("code", "c", "Code", 50, "<a21>True</a21>") +
    GridColumn("amount", "n", "Amount", 90, "<a5>2</a5><a8>true</a8><a14>Right</a14>") +
    Level("region", 0, "<a4>Region {region}</a4><a5>Total</a5><a12>item</a12>") +
    Sql("q1", "reportsql",
        "select * from (values ('N', 'Café €', 'A1', 1), ('N', 'two words', 'A2', 2),"
        " ('S', '&lt;b&gt;&amp;&quot;Ω', 'B1', 4)) v(region, item, code, amount) order by region, code");

// The search restarts one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa". Looking for "<td" counts opening tags alone, since a closing tag starts with
// "</".
int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The tests fill the base class's grid, change the report's columns or the converter where the
// case needs it, save to `path`, and read the result back through Written, Page or Rows. Those
// three read the file afresh on every call, so they show the latest save.
class GridToHtml : public test::ReportGrid {
protected:
    // The initializer reads the session's trace handler before the body replaces it. The new
    // handler captures this fixture, which is why the destructor has to put the old one back while
    // `traces` still exists.
    GridToHtml() : sessionTrace(gf().DoDebug().Msg) {
        gf().DoDebug().Msg = [this](const std::string& line) { traces.push_back(line); };
    }
    // The session outlives this fixture's members and traces while it disconnects.
    ~GridToHtml() override { gf().DoDebug().Msg = sessionTrace; }
    // A converter of the report's grid, as the mailer makes one.
    std::unique_ptr<ConverterProbe> Converter() {
        // The converter points at the live report and its column list, so a later change to
        // `q->Cols` reaches it, even after this call, and it must not outlive `q`. The grid is a
        // separate copy holding counts, widths, fixed rows and cell texts; changing a cell there
        // leaves the fixture's grid as the run filled it.
        auto c = std::make_unique<ConverterProbe>();
        c->iview = q.get();
        c->KvProvider = store.get();
        c->cols = &q->Cols;
        auto copy = std::make_unique<ui::Grid>();
        // The counts come first, so that the widths and cells set below have columns and rows to
        // go into.
        copy->SetColCount(grid.ColCount());
        copy->SetRowCount(grid.RowCount());
        copy->fixedRows = grid.fixedRows;
        for (int col = 0; col < grid.ColCount(); ++col) {
            copy->SetColWidth(col, grid.ColWidth(col));
            for (int row = 0; row < grid.RowCount(); ++row) copy->SetCell(col, row, grid.Cell(col, row));
        }
        // The converter takes ownership of the copy; from here on a test reaches it through
        // `StringGrid()`.
        c->SetStringGrid(std::move(copy));
        return c;
    }
    // The file's entries, after checking its byte-order mark and that each ends in CR LF.
    std::vector<std::string> Written() const {
        // Decodes the file by hand rather than through the program's own reader, so the byte order
        // and the line ends are checked as they stand on disk.
        const std::string bytes = ReadWholeFile(path);
        EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
        std::u32string codes;
        // Starts after the two bytes of the mark and takes one 16-bit unit per step; a single odd
        // byte at the end would be left out.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            // The low byte comes first, and the shift binds tighter than the bar: the bytes AC 20
            // give 0x20AC, the euro sign.
            char32_t unit = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8;
            // A unit from D800 to DBFF is the first half of a surrogate pair, so two more bytes
            // are needed. D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A
            // first half with nothing after it is kept as it is.
            if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
                const char32_t low = static_cast<unsigned char>(bytes[i + 2]) | static_cast<unsigned char>(bytes[i + 3]) << 8;
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                // Steps over the second half, which would otherwise be decoded again as a
                // character of its own.
                i += 2;
            }
            codes.push_back(unit);
        }
        const std::string text = CodePointsToUtf8(codes);
        std::vector<std::string> lines;
        std::size_t from = 0;
        // Cuts at each CR LF and moves `from` past it. When the text ends in CR LF, `from`
        // finishes at the text's size, which the check after the loop relies on; a rest without a
        // line end is not returned.
        for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", from)) {
            lines.push_back(text.substr(from, end - from));
            from = end + 2;
        }
        EXPECT_EQ(from, text.size()) << "the last entry ends in CR LF";
        return lines;
    }
    // Joins the entries with a plain line feed, so an expected text that contains "\n" also proves
    // that the entries follow each other directly.
    std::string Page() const {
        std::string page;
        for (const std::string& line : Written()) page += line + "\n";
        return page;
    }
    // The entries of the rows: from each "<tr" to its " </tr>", one text per row.
    std::vector<std::string> Rows() const {
        // Collects the grid's rows alone. The rows of the heading and footer tables are written as
        // one entry, "<tr><td ... </tr>", which matches neither a start nor the separate " </tr>"
        // here. Their text may gather in `row`, but the next real row start clears it.
        std::vector<std::string> rows;
        std::string row;
        for (const std::string& line : Written()) {
            if (line.starts_with("<tr bgcolor=") || line.starts_with("<tr class") || line == "<tr>") row.clear();
            row += line;
            if (line == " </tr>") rows.push_back(row);
        }
        return rows;
    }

    // The handler that was in place before this fixture, kept for the destructor.
    TOnDebug sessionTrace;
    // Lies in the test's own directory; most of the tests save here, and Written reads from here.
    std::string path = dir.file("sales.htm");
    // The lines traced since the fixture was built, or since a test last cleared the list.
    std::vector<std::string> traces;
};

// Follows one page from top to bottom: heading table, data rows, footer table. The other tests
// each change a single aspect of this run.
TEST_F(GridToHtml, AFilledGridBecomesAUtf16PageWithHeadingsRowsAndFooters) {
    Run(kCodes, kParts);
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the save that has to replace it.
    std::ofstream(path) << "an older page";
    auto c = Converter();
    // Converter() sets none of these, so the checks here and on the next line pin the class's
    // defaults.
    EXPECT_FALSE(c->ForMail || c->showdetails || c->IsSendToXL);
    EXPECT_EQ(c->pivot, -1);
    c->Heading1 = "Sales <i>all</i>";
    // A heading of blanks must count as none; the check for "<h5><font" further down depends on
    // it.
    c->Heading2 = "  ";
    c->Footer1 = "Footer one";
    c->showdetails = true;
    c->Details = "Details";
    // The two alignments differ in letter case on purpose of the checks: the cells are expected in
    // lower case, while the h5 of the details repeats "Left" as given.
    c->HdrAlign = "Left";
    c->FtrAlign = "RIGHT";
    c->SaveAsHtmlFile("sales", path);
    // Region, item, amount: the hidden code column and the marker column stay out.
    EXPECT_EQ(c->tWidth, 310);
    // Region, item and amount; this number also becomes the colspan of the heading and footer
    // cells.
    EXPECT_EQ(c->tColumns, 3);
    // The converter was given no caption and is expected to end up with the name passed to
    // SaveAsHtmlFile.
    EXPECT_EQ(c->QueryCaption, "sales");

    const std::vector<std::string> lines = Written();
    ASSERT_GT(lines.size(), 4u);
    EXPECT_THAT(lines[0], HasSubstr("<title>sales</title></head><body >"));
    EXPECT_EQ(lines[1], "<table align=\"center\" border=\"0\" width=\"310\" height=\"0\" >");
    // The markup inside the heading comes through as markup, unlike the cell data, which is
    // escaped.
    EXPECT_EQ(lines[2], "<tr><td align=\"left\" width=\"310\" height=\"24\" colspan=\"3\"><h4><font color=\"Orange\">"
                        "Sales <i>all</i></font></h4></td></tr>");
    EXPECT_EQ(lines[3], "</table>");
    EXPECT_EQ(lines[4], " <table align=\"center\" border=\"0\" width=\"310\" height=\"0\">");
    const std::string page = Page();
    EXPECT_THAT(page, Not(HasSubstr("<center><h3")));  // no caption asked for
    EXPECT_THAT(page, HasSubstr("<tr><td align=\"right\" width=\"310\" height=\"24\" colspan=\"3\"><h4><font "
                                "color=\"Orange\">Footer one</font></h4></td></tr>\n"
                                "<tr><td align=\"left\" width=\"310\" height=\"24\" colspan=\"3\"><h5 align = "
                                "\"Left\"><font color=\"Blue\">Details</font></h5></td></tr>\n</table>\n</body>\n"
                                "</html>\n"));
    EXPECT_EQ(Count(page, "<h5><font"), 0);  // no second heading or footer

    const std::vector<std::string> rows = Rows();
    // The order is 0 headings, 1 header N, 2 and 3 its records, 4 footer N, 5 header S, 6 its
    // record, 7 footer S, 8 grand total, 9 the empty row. The indexes below rely on it.
    ASSERT_EQ(rows.size(), 10u);  // headings, 2 × (header, data…, footer), grand total, empty row
    // Compared whole, so that Item is seen to be followed directly by Amount: the hidden column
    // leaves no cell behind, not even an empty one.
    EXPECT_EQ(rows[0],
              "<tr class=\"highlight\"> <td width=\"100\" height=\"24\"  align=center nowrap ><font color=\"#FFFFFF\" "
              "face=\"Tahoma\" style = \"font-size:11px\"><b>Region</b></font></td> <td width=\"120\" height=\"24\"  "
              "align=center nowrap ><font color=\"#FFFFFF\" face=\"Tahoma\" style = \"font-size:11px\"><b>Item</b>"
              "</font></td> <td width=\"90\" height=\"24\"  align=center nowrap ><font color=\"#FFFFFF\" "
              "face=\"Tahoma\" style = \"font-size:11px\"><b>Amount</b></font></td> </tr>");
    // Data rows alternate from the darker background after the headings; the report's
    // alignments place the amount right (a column without one stays left and keeps the
    // letters of the columns after it in place); a column without a font colour writes
    // an empty one; subtotals are maroon, bold and underlined.
    EXPECT_THAT(rows[1], HasSubstr("<tr bgcolor=#D9E3FC>"));
    // Filling in {region} puts a blank on either side of the value: "Region " and " N " give two
    // blanks before the N and one after, each written as a non-breaking space.
    EXPECT_THAT(rows[1], HasSubstr("<font color=\"maroon\" face=\"Tahoma\" style = \"font-size:11px\"><b><u>Region"
                                   "&nbsp;&nbsp;N&nbsp;</u></b>"));
    EXPECT_THAT(rows[2], HasSubstr("<tr bgcolor=#F1F1FF>"));
    EXPECT_THAT(rows[2], HasSubstr(" <td  width=\"100\" height=\"24\"  align=left nowrap ><font color=\"\" "
                                   "face=\"Tahoma\" style = \"font-size:11px\">N</font></td>"));
    EXPECT_THAT(rows[2], HasSubstr(" <td  width=\"120\" height=\"24\"  align=left nowrap ><font color=\"\" "
                                   "face=\"Tahoma\" style = \"font-size:11px\">Café&nbsp;€</font></td>"));
    EXPECT_THAT(rows[2], HasSubstr(" <td  width=\"90\" height=\"24\"  align=right nowrap ><font color=\"\" "
                                   "face=\"Tahoma\" style = \"font-size:11px\">1.00</font></td>"));
    EXPECT_THAT(rows[3], HasSubstr("<tr bgcolor=#D9E3FC>"));
    EXPECT_THAT(rows[3], HasSubstr(">two&nbsp;words</font>"));
    // Markup characters are escaped, while the Greek letter stands as itself, since UTF-16 can
    // hold it.
    EXPECT_THAT(rows[6], HasSubstr(">&lt;b&gt;&amp;&quot;Ω</font>"));
    EXPECT_THAT(rows[8], HasSubstr("<font color=\"green\" face=\"Tahoma\" style = \"font-size:11px\"><b>Grand"
                                   "&nbsp;Total</b>"));
    EXPECT_THAT(rows[9], HasSubstr(">&nbsp;</font>"));
    EXPECT_THAT(traces, Not(testing::Contains(testing::HasSubstr("Unable"))));
}

// The query returns no record and the row loop is not run, so the grid has no more than its
// columns, its heading and one empty row.
TEST_F(GridToHtml, TheCaptionBlockAndOnlyHeadingRows) {
    Open("<a8>0</a8>", GridColumn("region", "c", "Region", 100) + GridColumn("width0", "c", "Zero", 0) +
                           Sql("q1", "reportsql", "select 'N' as region, 'x' as width0 where false"));
    q->QueryCaption = "Sales caption";
    for (const char* setting : {"true", "T", "false"}) {
        SCOPED_TRACE(setting);
        auto c = Converter();
        c->QueryCaption = "Sales caption";
        c->XlExpWithCaption = setting;
        c->SaveAsHtmlFile("sales", path);
        // Differs from a hidden column, which is left out of the count as well as the width.
        EXPECT_EQ(c->tColumns, 2);  // a column of width 0 counts
        EXPECT_EQ(c->tWidth, 100);
        const std::string page = Page();
        EXPECT_EQ(Count(page, "<center><h3 ><font color=\"Blue\"><u>Sales caption</u></font></h3>"),
                  std::string(setting) == "false" ? 0 : 1);
        // The empty first heading keeps its row; the heading rows form the table; the
        // footer table is there with no footer in it.
        EXPECT_THAT(page, HasSubstr("colspan=\"2\"><h4><font color=\"Orange\"></font></h4></td></tr>"));
        EXPECT_EQ(Rows().size(), 2u);  // the heading row and the grid's one empty row
        EXPECT_THAT(page, HasSubstr(" </tr>\n </table>\n<table align=\"center\" border=\"0\" width=\"100\" "
                                    "height=\"0\" >\n</table>\n</body>"));
    }
}

// The column font asks for bold, size 10 and clNavy. Getcellfontstr answers with colour, "T" for
// bold, and size; the markers in the last grid column may override the colour.
TEST_F(GridToHtml, CellFontsFollowTheRowMarkersAndTheColumnsFont) {
    Run(kCodes, GridColumn("region", "c", "Region", 100, "<a9>~[Arial,10,clNavy,,True,False,False,False]</a9>") +
                    GridColumn("amount", "n", "Amount", 90, "<a8>true</a8>") +
                    Level("region", 0, "<a4 fcolor=\"clRed\">{region}</a4><a5>Total</a5>") +
                    Sql("q1", "reportsql", "select * from (values ('N', 1)) v(region, amount)"));
    auto c = Converter();
    const ui::StringGrid& g = *c->StringGrid();
    const int marker = g.ColCount() - 1;
    // Row 0 is the heading and row 1 the region's header, so row 2 has to be the record; the font
    // checks below are about that row.
    ASSERT_EQ(g.Cell(marker, 2).substr(0, 1), "0");
    // A data row: the column's colour without "cl", its bold and size; a heading row has no colour.
    EXPECT_EQ(c->Getcellfontstr(1, 2), "Navy,T,10");
    EXPECT_EQ(c->Getcellfontstr(1, 0), ",,10");
    // A row beyond the grid gives an empty font of size 0 and raises nothing.
    EXPECT_EQ(c->Getcellfontstr(1, 99), ",,0");
    struct Case {
        std::string markers, font;
    };
    for (const Case& k : {Case{"[b][l]x", "black,T,10"}, Case{"[bt]", "maroon,T,10"}, Case{"[cb]", "maroon,T,10"},
                          Case{"[b][u][TP][ST][TC clRed TC]e", "#ff0000,T,10"}, Case{"[b][T][ST]o", "#800000,T,10"},
                          Case{"[b][GT]o", "Green,T,10"}}) {
        SCOPED_TRACE(k.markers);
        // Rewrites the marker cell of row 3 in the converter's copy. The column's bold and size
        // stay in each expected answer while the colour changes; a colour named in the markers
        // wins over the one for a total.
        c->StringGrid()->SetCell(marker, 3, k.markers);
        EXPECT_EQ(c->Getcellfontstr(1, 3), k.font);
    }
    EXPECT_EQ(c->ColorToHtmlHex(ui::clRed), "#FF0000");
    EXPECT_EQ(c->ColorToHtmlHex(ui::clWindowText), "#000000");
    // Colour values keep blue in the high byte and red in the low one: in $00A0B0C0 red is C0,
    // green B0 and blue A0, so the order turns round for HTML.
    EXPECT_EQ(c->ColorToHtmlHex(ui::StringToColor("$00A0B0C0")),
              "#C0B0A0");

    // Size 10 is written as 13, the default 8 as 11.
    c->SaveAsHtmlFile("sales", path);
    // Row 3 still carries the last markers set in the loop above, so the page is checked on row 2,
    // which was left alone.
    const std::vector<std::string> rows = Rows();
    EXPECT_THAT(rows[2], HasSubstr("<font color=\"Navy\" face=\"Tahoma\" style = \"font-size:13px\"><b>N</b>"));
    EXPECT_THAT(rows[2], HasSubstr("<font color=\"\" face=\"Tahoma\" style = \"font-size:11px\">1</font>"));
}

// The records run false, true, false for the condition amount > 1, so a style that wrongly
// outlived "b" would show on "c".
TEST_F(GridToHtml, ConditionalCellFontsChangeTheColumnForTheCellsThatFollow) {
    Run("<a8>0</a8>",
        GridColumn("item", "c", "Item", 100,
                   "<a9>~[Arial,9,clGreen,,False,False,False,False]</a9>"
                   "<a22><c1 textstyle=\"Courier,t,f,f,clRed\">iif(amount &gt; 1, {T}, {F})</c1></a22>") +
            GridColumn("amount", "n", "Amount", 90) +
            Sql("q1", "reportsql", "select * from (values ('a', 1), ('b', 2), ('c', 1)) v(item, amount)"));
    auto c = Converter();
    c->SaveAsHtmlFile("sales", path);
    const std::vector<std::string> rows = Rows();
    ASSERT_EQ(rows.size(), 5u);  // the heading, three records and the grid's empty last row
    EXPECT_THAT(rows[1], HasSubstr("<font color=\"Green\" face=\"Tahoma\" style = \"font-size:12px\">a</font>"));
    // The condition holds for "b": its style goes into the column record and stays there,
    // so "c" (where the condition fails and the column's font applies again) is green again.
    EXPECT_THAT(rows[2], HasSubstr("<font color=\"Red\" face=\"Tahoma\" style = \"font-size:12px\"><b>b</b>"));
    EXPECT_THAT(rows[3], HasSubstr("<font color=\"Green\" face=\"Tahoma\" style = \"font-size:12px\">c</font>"));
    // The converter works on the report's own column records, so what the last evaluated cell left
    // there is visible through `q`.
    EXPECT_EQ(q->Cols[0]->fontcolor, "clGreen");

    // An empty cell changes nothing and clears the markers.
    std::string markers = "[v]";
    // Row 2 is "b", whose amount meets the condition, so the empty text is what must stop the
    // style.
    c->StringGrid()->SetCell(1, 2, "");
    c->ApplyCellFont(1, 2, markers, *q->Cols[0], *c->StringGrid());
    EXPECT_EQ(markers, "");
}

// Columns a and b share group 2 and become one cell with colspan 2; c has no group and gets a cell
// of its own with a blank in it.
TEST_F(GridToHtml, AGroupedFirstHeadingRowSpansItsGroupsColumns) {
    Run("<a8>0</a8>", GridColumn("a", "c", "A", 50, "<a61>2</a61><a62>Group {who}</a62>") +
                          GridColumn("b", "c", "B", 60, "<a61>2</a61><a62>Group {who}</a62>") +
                          GridColumn("c", "c", "C", 70) + Sql("q1", "reportsql", "select 'x' as a, 'y' as b, 'z' as c"));
    // Registered after the run, yet it appears in the page, so the group text is filled in at
    // saving time. Its value is escaped there, and its surrounding blanks stay plain ones.
    q->parser->RegisterVar("who", 'c', "<me>");
    q->bGroupHeader = true;
    auto c = Converter();
    c->SaveAsHtmlFile("sales", path);
    const std::vector<std::string> rows = Rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0],
              "<tr bgcolor=#55519A><td colspan = 2 align=center><font color=\"#FFFFFF\" face=\"Tahoma\" style = "
              "\"font-size:11px\"><b>Group  &lt;me&gt; </b></font></td> <td width=\"70\" height=\"24\"  align=center "
              "nowrap ><font color=\"#FFFFFF\" face=\"Tahoma\" style = \"font-size:11px\"><b>&nbsp;</b></font></td> </tr>");

    // A group still open after the last column gets the grid's default width.
    q->Cols[2]->groupno = 3;
    // The changed group number sits in the shared column record. The last column is 70 wide, yet
    // the cell is expected with 64.
    auto open = Converter();
    open->SaveAsHtmlFile("sales", path);
    EXPECT_THAT(Rows()[0], HasSubstr("</td><td colspan = 1 width=\"64\" height=\"24\" align=center>"));
}

// The column settings are made after the run, so the grid itself still holds its ordinary
// headings. With `pivot` at 0 instead of its default -1, the pivot heading takes the place of row
// 0: three rows come out, not four. Region, having no group heading, shows its own heading.
TEST_F(GridToHtml, APivotHeadingReplacesTheFirstRow) {
    Run("<a8>0</a8>", GridColumn("region", "c", "Region", 80) + GridColumn("amount", "n", "Amount", 70) +
                          Sql("q1", "reportsql", "select 'N' as region, 5 as amount"));
    q->Cols[1]->groupheading = "Jan & Feb";
    q->Cols[1]->pvcolno = 1;
    auto c = Converter();
    c->pivot = 0;
    c->SaveAsHtmlFile("sales", path);
    const std::vector<std::string> rows = Rows();
    ASSERT_EQ(rows.size(), 3u);  // the pivot heading, the record and the grid's empty last row
    EXPECT_EQ(rows[0],
              "<tr bgcolor=#55519A> <td width=\"80\" height=\"24\"  align=left><font color=\"#FFFFFF\" "
              "face=\"Tahoma\" size = 1><b>Region</b></font></td> <td colspan=\"1\" height=\"24\"  align=center><font "
              "color=\"#FFFFFF\" face=\"Tahoma\" size = 1><b>Jan &amp; Feb</b></font></td> </tr>");
    EXPECT_THAT(rows[1], HasSubstr("<tr bgcolor=#D9E3FC>"));
}

// In this mode headings and footers become rows of the data table, and colours become hex values:
// maroon turns into #800000 and green into #008000.
TEST_F(GridToHtml, SpreadsheetModeWritesOneTableWithFormatsAndColourValues) {
    Run(kCodes, kParts);
    auto c = Converter();
    c->IsSendToXL = true;
    c->Heading1 = "Sales";
    c->Footer2 = "Second footer";
    std::vector<std::string> status;
    c->stbar = [&status](const std::string& text) { status.push_back(text); };
    int position = 0, maximum = 0;
    // Keeps the latest call alone, so after the save the two variables hold the final position and
    // maximum.
    c->pgbar = [&](int p, int m) { position = p, maximum = m; };
    c->SaveAsHtmlFile("sales", path);
    EXPECT_EQ(maximum, c->StringGrid()->RowCount());
    // With 10 rows the position must pass 3 + 2 * 10 = 23, so it runs well beyond the reported
    // maximum of 10.
    EXPECT_GT(position, 3 + 2 * maximum);
    ASSERT_GE(status.size(), 3u);
    EXPECT_EQ(status.front(), "Exporting headers...");
    EXPECT_EQ(status[1], "Exporting row 1 of 10. (Rowcount includes header row and total rows.)");
    EXPECT_EQ(status.back(), "Exporting footers...");

    const std::string page = Page();
    EXPECT_EQ(Count(page, "<table"), 1);
    EXPECT_THAT(page, HasSubstr("<table align=\"center\" border=\"1\" cellpadding=\"0\" cellspacing=\"0\" "
                                "width=\"100%\" height=\"0\" style=\"border-collapse: collapse;\">\n"
                                "<tr><td align=\"center\" width=\"310\" height=\"24\" colspan=\"3\"  style=\"color:"
                                "blue;font-family:Calibri;font-size:16px\"  ><b>Sales</b></td></tr>\n<tr>\n"));
    // The second footer is expected right before the end of the table, although no first footer
    // was given.
    EXPECT_THAT(page, HasSubstr("<tr><td align=\"center\" width=\"310\" height=\"24\" colspan=\"3\"  style=\"color:"
                                "blue;font-family:Calibri;font-size:13px\" ><b>Second footer</b></td></tr>\n </table>"
                                "\n</body>"));
    const std::vector<std::string> rows = Rows();
    EXPECT_THAT(rows[0], HasSubstr(" <td width=\"100\" height=\"24\"  align=center nowrap ><font color=\"#000000\" "
                                   "face=\"Calibri\" style = \"font-size:12px\"><b>Region</b>"));
    // Columns without a font of their own keep an empty face and colour; blanks stay blanks.
    EXPECT_THAT(rows[2], HasSubstr(" <td  style = \"mso-number-format:\\@\"  width=\"120\" height=\"24\"  align=left "
                                   "nowrap ><font color=\"\" face=\"\" style = \"font-size:11px\">Café €"));
    EXPECT_THAT(rows[2], HasSubstr(" <td  style = \"mso-number-format:\\#\\#0\\.00\"  width=\"90\""));
    EXPECT_THAT(rows[1], HasSubstr("<font color=\"#800000\" face=\"\" style = \"font-size:11px\"><b><u>Region  N "));
    EXPECT_THAT(rows[8], HasSubstr("<font color=\"#008000\" face=\"\" style = \"font-size:11px\"><b>Grand Total"));
}

// Calls the format step directly on one column whose type, decimals and comma flag change from
// case to case.
TEST_F(GridToHtml, NumberFormatsOfASpreadsheet) {
    Open("<a8>0</a8>", GridColumn("amount", "n", "Amount", 90) + Sql("q1", "reportsql", "select 1 as amount"));
    // The separators are the reverse of the English ones, so a format with a fixed point or comma
    // in it would fail: 1234.5 reads "1.234,50" here.
    gf().LocDecimalSeparator = ",";
    gf().LocThousandSeparator = ".";
    TColData& col = *q->Cols[0];
    auto c = Converter();
    // GetNumberFormatStyle takes type, decimals and comma flag from this record, so it has to be
    // set before the first call; the loop then edits the same record through `col`.
    c->coldata = &col;
    EXPECT_EQ(c->GetNumberFormatStyle("1"), "");  // outside spreadsheet mode
    c->IsSendToXL = true;
    struct Case {
        std::string type;
        int decimals;
        bool comma;
        std::string text, format;
    };
    // A text in brackets adds a second section after the semicolon, again in brackets, for
    // negative numbers. A blank text gets no format whatever its column says.
    for (const Case& k : {
             Case{"d", 0, false, "01/02/2024", "Short Date"},
             Case{"c", 0, false, "abc", "\\@"},
             Case{"n", 0, false, "12", "\\#"},
             Case{"n", 2, false, "(1.234,50)", "\\#\\#0\\,00;(\\#\\#0\\,00)"},
             Case{"n", 2, true, "1.234,50", "\\#\\.\\###\\#0\\,00"},
             Case{"n", 0, true, "(1.234)", "\\#\\.\\###;(\\#\\.\\###)"},
             Case{"n", 2, true, "  ", ""},
         }) {
        SCOPED_TRACE(k.type + " " + k.text);
        col.datatype = k.type;
        col.decimals = k.decimals;
        col.applycomma = k.comma;
        EXPECT_EQ(c->GetNumberFormatStyle(k.text), k.format.empty() ? "" : " style = \"mso-number-format:" + k.format + "\" ");
    }
}

// The caller sees one general message for every failure, and the cause goes to the trace. Each
// case runs once without a file at `path` and once with an old one, which has to survive
// unchanged.
TEST_F(GridToHtml, BadInputsRaiseTheirMessageAndLeaveNoFileOrTheOldOne) {
    Run(kCodes, kParts);
    struct Case {
        std::string name, trace;
        std::function<void(TConvertStrGridToHTML&)> spoil;
        std::string file;
    };
    // The narrow grid needs 6 columns: column 0, the four of the report including the hidden one,
    // and the marker column. The unwritable file lies in a directory that does not exist; its
    // empty trace text matches any last line.
    const std::vector<Case> cases = {
        {"no report object", "No report object", [](TConvertStrGridToHTML& c) { c.iview = nullptr; }, path},
        {"narrow grid", "columns; its column list and the marker column need 6",
         [](TConvertStrGridToHTML& c) { c.StringGrid()->SetColCount(4); }, path},
        {"bad font size", "'big' is not a valid integer value",
         [this](TConvertStrGridToHTML&) { q->Cols[0]->font = "~[Arial,big,clRed,,True,False,False,False]"; }, path},
        {"unwritable file", "", [](TConvertStrGridToHTML&) {}, dir.file("missing/sales.htm")},
    };
    q->Cols[0]->cellFont = q->XMaster;  // any element child: conditional fonts
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        for (bool existing : {false, true}) {
            fs::remove(path);
            if (existing) std::ofstream(path) << "old";
            // The bad font size is written into the report's column, which all the cases share, so
            // it is put back at the end of each pass. The other cases spoil their own converter or
            // nothing.
            const std::string font = q->Cols[0]->font;
            auto c = Converter();
            k.spoil(*c);
            // Drops what earlier passes traced, so the last line checked below comes from this
            // save.
            traces.clear();
            EXPECT_EQ(test::Raised([&] { c->SaveAsHtmlFile("sales", k.file); }), "Unable to create a html file");
            // The evaluator traces its own steps before the failure's message.
            ASSERT_FALSE(traces.empty());
            EXPECT_THAT(traces.back(), HasSubstr(k.trace));
            EXPECT_EQ(fs::exists(path), existing);
            if (existing) {
                EXPECT_EQ(ReadWholeFile(path), "old");
            }
            q->Cols[0]->font = font;
        }
    }
    // A failed save must not leave a partly written page under a temporary name either.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_THAT(entry.path().string(), Not(HasSubstr(".tmp")));
}

// Reads the page as the browser parsed it, which shows whether the tags nest properly and whether
// the escaped data stays text.
TEST_F(GridToHtml, ABrowserShowsTheTablesAndTheDataAsText) {
    Run(kCodes, kParts);
    auto c = Converter();
    c->Heading1 = "Sales";
    c->SaveAsHtmlFile("sales", path);
    test::BrowserScreenshot(path, KV_BINARY_DIR "/grid_to_html_page.png");
    const std::string dom = test::BrowserDom(path);
    EXPECT_EQ(Count(dom, "<table"), 3);  // headings, data, footers
    // One row for the heading and ten for the grid; the footer table has none. Each grid row has
    // three cells, which gives the 31 cells of the next check.
    EXPECT_EQ(Count(dom, "<tr"), 1 + 10);
    EXPECT_EQ(Count(dom, "<td"), 1 + 10 * 3);
    EXPECT_THAT(dom, HasSubstr(">Café&nbsp;€</font>"));
    // The browser writes its text out again with a plain quote, so &quot; from the file is not
    // expected here.
    EXPECT_THAT(dom, HasSubstr(">&lt;b&gt;&amp;\"Ω</font>"));
    // This text would appear if the item's own "<b>" had been taken as a tag.
    EXPECT_THAT(dom, Not(HasSubstr("<b>&amp;")));
}

}  // namespace
}  // namespace kv
