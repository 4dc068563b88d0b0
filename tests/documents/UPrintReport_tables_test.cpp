/*
 * Renders tables with TPrintReport on a recording canvas and checks where cells, captions and
 * rules land, in printer pixels. Table and Row build the command lines; Render feeds them, closes
 * the document with {/ENDOFFILE} and runs StartPrint, after which FindText and Lines look at what
 * was drawn. Some tests feed a report by hand instead, because they need a value between two
 * commands or expect an error while feeding. A report holds the spool of its start path while it
 * lives, so the previous one must be destroyed before the next is used.
 */
#include <gtest/gtest.h>

#include "PrintReportFixture.h"
#include "platform/rtl/Exception.h"

namespace kv::test {
namespace {

// A table with a left-aligned, an unaligned and a right-aligned column, closed on the
// right by a last column without a width.
std::vector<std::string> Table(const std::string& width = "1000") {
    // Tests replace single lines by index: 4 is the closing {/TCOL} and 5 is {/TCOLEND}. Keep this
    // order when adding a line.
    return {"{/THSTART TABLEWIDTH = " + width + "}",
            "{/TCOL WIDTH = 300; ALIGN = LEFT; VALUE = Item; FONTNAME = Arial; FONTSIZE = 10}",
            "{/TCOL WIDTH = 200; VALUE = Note; FONTNAME = Arial}",
            "{/TCOL WIDTH = 300; ALIGN = RIGHT; VALUE = Amount; FONTNAME = Arial}",
            "{/TCOL}",
            "{/TCOLEND}",
            "{/THEND}",
            "{/TABLESTART BORDER = 1; TYPE = GRID}"};
}

std::string Row(const std::string& item, const std::string& note, const std::string& amount,
                const std::string& end = "{/TREND}") {
    // The text follows "=" directly, since a blank there would become part of the cell. An empty
    // string still makes a cell, so the later cells keep their columns.
    return "{/TRSTART}{/TD VALUE =" + item + "}{/TD VALUE =" + note + "}{/TD VALUE =" + amount + "}" + end;
}

class TableTest : public PrintReportTest {
protected:
    // before runs ahead of SetPreview, so what it sets holds for the layout pass as well as for
    // the drawing.
    std::unique_ptr<ProbeReport> Render(const std::vector<std::string>& lines, int height = 700,
                                        std::function<void(TPrintReport&)> before = {}) {
        auto report = NewReport(height);
        if (before) before(*report);
        report->SetPreview(true);
        Feed(*report, lines);
        report->PrintString("{/ENDOFFILE}");
        report->StartPrint();
        return report;
    }

    // Horizontal lines at `y`.
    int RulesAt(int y) const {
        int count = 0;
        for (const auto& line : Lines()) count += line.y1 == y && line.y2 == y;
        return count;
    }
};

TEST_F(TableTest, ATableStartsAtItsCentredLeftEdgeOrAtTheMarginWhenItIsWide) {
    struct Case {
        int pageWidth;
        std::string width;
        std::string margin;
        int leftOfMargin;  // TH.x less the left boundary
    } cases[] = {
        {2480, "1000", "", 678},      // (2480 - 124) div 2 - 500
        {2490, "1000", "", 683},      // 5 % of 2490 is 124.5, taken to the even 124
        {2480, "1001", "", 678},      // 1001 div 2 truncates to 500
        {2480, "2480", "", 0},        // as wide as the page: at the margin
        {2480, "2000", "1.15", 178},  // the centre moves with the left margin
        {2480, "2300", "1.15", 0},    // wider than the page less the margin
    };
    for (const Case& c : cases) {
        auto report = NewReport();
        report->page_width = c.pageWidth;
        report->SetPreview(true);
        // The margin has to come before {/THSTART}, where the table's left edge is worked out. A
        // margin of 1.15 less 0.15 is 1 inch, or 300 pixels. A width of 2300 is more than 2480 -
        // 300 = 2180, so that table starts at the margin.
        if (!c.margin.empty()) report->PrintString("{/LEFTMARGIN VALUE = " + c.margin + "}");
        report->PrintString("{/THSTART TABLEWIDTH = " + c.width + "}");
        EXPECT_EQ(report->TH.x - report->FLeftMargin, c.leftOfMargin) << c.pageWidth << " " << c.width;
    }
}

TEST_F(TableTest, CellsGoByTheirColumnsAlignmentAndAnUnalignedColumnPrintsNothingButCounts) {
    auto report = Render([] {
        auto lines = Table();
        lines.push_back(Row("pen", "hidden", "12.50"));
        return lines;
    }());
    const auto& cols = report->ColList;
    // Three columns and the closing one. The left edges follow from the widths: 678, then 978,
    // 1178 and 1478.
    ASSERT_EQ(cols.size(), 4u);
    EXPECT_EQ(cols[0].XPosition, 678);
    EXPECT_EQ(cols[1].XPosition, 978);
    EXPECT_EQ(cols[3].XPosition, 1478);  // the table's right edge
    const auto* item = FindText("pen");
    const auto* amount = FindText("12.50");
    ASSERT_TRUE(item && amount);
    // "Note" has no ALIGN, so its text is left out, but its 200 pixels still shift the next
    // column.
    EXPECT_EQ(FindText("hidden"), nullptr);
    EXPECT_EQ(item->x1, 678 + 5);
    // TextWidth measures with the canvas's current font, so the cell's own font is set first. The
    // text then ends 5 pixels before the right edge at 1478.
    report->Canvas().Font = amount->font;
    EXPECT_EQ(amount->x1, 1178 + 300 - report->Canvas().TextWidth("12.50") - 5);
    EXPECT_EQ(amount->font.size, 8);  // the column font, not the caption's
    EXPECT_EQ(FindText("Item")->font.size, 10);
    EXPECT_TRUE(FindText("Item")->font.style.bold);
}

TEST_F(TableTest, OnlyUpperCaseFontKeysOfACellCount) {
    auto lines = Table();
    // The empty {/TD} uses up the middle column, so that "big" falls into the right-aligned one.
    lines.push_back("{/TRSTART}{/TD VALUE =small; fontsize = 20}{/TD}{/TD VALUE =big; FONTSIZE = 20}{/TREND}");
    auto report = Render(lines);
    EXPECT_EQ(FindText("small")->font.size, 10);  // the column's
    EXPECT_EQ(FindText("big")->font.size, 20);
}

TEST_F(TableTest, RulesRunFromTheFirstToTheLastColumnsLeftEdgeAndLineFalseIsReadAsEachCommandSays) {
    auto lines = Table();
    lines[5] = "{/TCOLEND LINE = false}";  // only "FALSE" as written leaves the header open
    lines.push_back(Row("a", "", "1", "{/TREND LINE = false}"));
    lines.push_back(Row("b", "", "2"));
    auto report = Render(lines);
    std::vector<int> ys;
    for (const auto& line : Lines())
        if (line.y1 == line.y2) {
            // Rules end at the left edge of the closing column, 1478, because that column has no
            // width.
            EXPECT_EQ(line.x1, 678);
            EXPECT_EQ(line.x2, 1478);
            ys.push_back(line.y1);
        }
    // Header top, header bottom, then only the second row's rule.
    ASSERT_EQ(ys.size(), 3u);
    const int rowA = FindText("a")->y1, rowB = FindText("b")->y1;
    EXPECT_LT(ys[1], rowA);
    EXPECT_GT(ys[2], rowB);
    auto upper = Table();
    upper[5] = "{/TCOLEND LINE = FALSE}";
    // The old report must go first: in the assignment below, Render would make the new one while
    // the old one still holds the spool.
    report.reset();  // one job at a time per start path
    report = Render(upper);
    int horizontal = 0;
    for (const auto& line : Lines()) horizontal += line.y1 == line.y2;
    // With the header left open and no rows, the rule on top of the header is the one that
    // remains.
    EXPECT_EQ(horizontal, 1);
}

TEST_F(TableTest, TheHeaderRepeatsOnEveryPageAndTheClientIsToldBeforeTheBreak) {
    auto report = NewReport();
    report->SetPreview(true);
    report->PrintString("{/PHSTART}Stock list{/PHEND}");
    Feed(*report, Table());
    std::vector<int> sendTotalAt;
    bool endOfPage = false;
    for (int i = 1; i <= 40; ++i) {
        report->PrintString(Row("r" + std::to_string(i), "", "1"));
        // Once a page end was seen, the || no longer calls CheckEOP. SendTotal is read after each
        // row, because it tells the client that the page is about to break and a total can still
        // be sent.
        endOfPage = endOfPage || report->CheckEOP();
        if (report->SendTotal) sendTotalAt.push_back(i);
    }
    report->PrintString("{/REPORTEND}{/TABLEEND}");
    report->PrintString("{/ENDOFFILE}");
    EXPECT_TRUE(endOfPage);
    ASSERT_GE(sendTotalAt.size(), 2u);
    report->StartPrint();
    EXPECT_GE(canvas->Pages, 3);
    for (int page = 1; page <= canvas->Pages; ++page) {
        EXPECT_TRUE(Has(Texts(page), "Stock ")) << page;
        EXPECT_TRUE(Has(Texts(page), "Amount")) << page;
    }
    // The row after the one that entered the bottom band is the last of its page.
    const int first = sendTotalAt.front();
    EXPECT_EQ(FindText("r" + std::to_string(first + 1))->page, 1);
    EXPECT_EQ(FindText("r" + std::to_string(first + 2))->page, 2);
}

TEST_F(TableTest, ARowIsAsTallAsItsCellsFontOrScaledByTheRowHeight) {
    auto lines = Table();
    lines.push_back(Row("a", "", "1"));
    lines.push_back(Row("b", "", "2"));
    // 0 takes the height of the cell's font and 36 gives twice that height. Both rows then get the
    // same 6 + 4 pixels on top.
    for (int rowHeight : {0, 36}) {
        auto report = Render(lines, 700, [&](TPrintReport& r) { r.row_height = rowHeight; });
        report->Canvas().Font = FindText("a")->font;
        const int cell = report->Canvas().TextHeight("h");
        const int step = FindText("b")->y1 - FindText("a")->y1;
        EXPECT_EQ(step, (rowHeight == 0 ? cell : 2 * cell) + 6 + 4) << rowHeight;
    }
}

TEST_F(TableTest, ACellPastTheColumnsIsAListIndexError) {
    auto report = NewReport();
    report->SetPreview(true);
    Feed(*report, Table());
    // Each {/TD} moves on by one column. The first four use up the three columns and the closing
    // one, so the fifth has nowhere to go.
    EXPECT_THROW(report->PrintString("{/TRSTART}{/TD}{/TD}{/TD}{/TD}{/TD VALUE = x}"), EListError);
    report.reset();
    for (const char* bad : {"{/TCOL WIDTH = wide}", "{/TCOL FONTSIZE = big}"}) {
        auto other = NewReport();
        other->SetPreview(true);
        auto lines = Table();
        // Puts the bad value in place of the closing column, so the header up to that point is
        // sound.
        lines[4] = bad;
        EXPECT_THROW(Feed(*other, lines), EConvertError) << bad;
    }
}

}  // namespace
}  // namespace kv::test
