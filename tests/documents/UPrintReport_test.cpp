/*
 * Tests TPrintReport's two passes: PrintString lays the document out and writes it with page
 * breaks to a numbered spool, and StartPrint or PrintRange reads the spool and draws it. Many
 * tests compare the two, since a margin or line height counted differently in one pass would move
 * the page breaks. SetPreview(true) opens the spool and comes before the first line. Settings read
 * by the constructor, such as the local properties, have to be in place before NewReport. A canvas
 * that records its operations stands in for the printer, except where a real PDF is made.
 */
#include "documents/UPrintReport.h"

#include <gtest/gtest.h>

#include "PrintReportFixture.h"
#include "platform/rtl/Exception.h"

namespace kv::test {
namespace {

// Separates the line number from the text in a spool line. It is two bytes in UTF-8, so code that
// skips it adds 2.
const std::string Q = "\xC2\xBF";  // "¿"

// Numbered from 1, so that a test can ask for the first or the last line by its text.
std::vector<std::string> Body(int lines) {
    std::vector<std::string> body;
    for (int i = 1; i <= lines; ++i) body.push_back("Line" + std::to_string(i));
    return body;
}

TEST_F(PrintReportTest, TheSpoolNumbersEveryLineAndHoldsTheLayoutsPageBreaks) {
    auto report = NewReport();
    report->SetPreview(true);
    Feed(*report, Body(30));
    report->PrintString("{/ENDOFFILE}");
    report->SaveToFile(dir.file("copy.txt"));
    const auto spool = Spool();
    // The opening {/NEWPAGE}, 30 text lines and the two lines of one page break already make 33.
    ASSERT_GE(spool.size(), 33u);
    EXPECT_EQ(spool[0], "1" + Q + "{/NEWPAGE}");
    EXPECT_EQ(spool[1], "2" + Q + "Line1");
    // The number in front is the index plus one, without a gap, even where the layout has put in
    // its own break lines.
    for (std::size_t i = 0; i < spool.size(); ++i)
        EXPECT_EQ(spool[i].substr(0, spool[i].find(Q)), std::to_string(i + 1)) << spool[i];
    std::vector<std::string> breaks;
    for (std::size_t i = 1; i + 1 < spool.size(); ++i)
        if (spool[i].find("{/PAGENO=") != std::string::npos) {
            // Index i carries number i + 1, so the line after it has i + 2. A break is always this
            // pair: the page number, then the new page.
            EXPECT_EQ(spool[i + 1], std::to_string(i + 2) + Q + "{/NEWPAGE}");
            breaks.push_back(spool[i].substr(spool[i].find(Q) + 2));
        }
    EXPECT_EQ(breaks, (std::vector<std::string>{"{/PAGENO=0}"}));
    EXPECT_EQ(spool.back().substr(spool.back().find(Q) + 2), "{/ENDOFFILE}");
}

TEST_F(PrintReportTest, SaveToFileCopiesTheSpoolAndEndsWithTheSavedLine) {
    auto report = NewReport();
    report->PrintPgno = true;
    report->PrintLogo = true;
    report->SetPreview(true);
    report->PrintString("Caf\xC3\xA9");
    report->SaveToFile(dir.file("copy.txt"));
    // The two bytes of the accented letter pass through unchanged. With both switches on, the
    // closing line ends in two marks; with both off it stops after the blank.
    EXPECT_EQ(FileLines("copy.txt"), (std::vector<std::string>{"1" + Q + "{/NEWPAGE}", "2" + Q + "Caf\xC3\xA9",
                                                                "printreportfile savedsuccessfully \xC2\xBF\xC2\xB6"}));
    report->PrintPgno = false;
    report->PrintLogo = false;
    // A second save of the same job copies the spool again from its start.
    report->SaveToFile(dir.file("plain.txt"));
    EXPECT_EQ(FileLines("plain.txt").back(), "printreportfile savedsuccessfully ");
}

TEST_F(PrintReportTest, PageNumbersCountThePagesOfTheIndex) {
    auto report = NewReport();
    report->PrintPgno = true;
    report->SetPreview(true);
    Feed(*report, Body(40));
    report->PrintString("{/ENDOFFILE}");
    report->StartPrint();
    EXPECT_EQ(canvas->Pages, 3);
    EXPECT_EQ(report->SrlPgNo.Count(), 3);
    EXPECT_TRUE(Has(Texts(1), "Page : 1 of 3"));
    EXPECT_TRUE(Has(Texts(2), "Page : 2 of 3"));
    EXPECT_TRUE(Has(Texts(3), "Page : 3 of 3"));
    EXPECT_TRUE(Has(Texts(3), "Line40"));
    // The layout counted from the top boundary as the render pass draws: nothing runs off a page.
    for (const print::CanvasOp& op : canvas->Ops) EXPECT_LT(op.y1, report->FBottomMargin) << op.text;
}

TEST_F(PrintReportTest, TheTitleLineStandsAtTheFirstColumnOrAtTheLeftBoundaryWithoutOne) {
    // The title line begins with AppTitle, so it is set before the reports are made.
    dbm.gf->AppTitle = "Stores ";
    for (bool withTable : {false, true}) {
        auto report = NewReport();
        report->PrintLogo = true;
        report->PrintPgno = true;
        report->SetPreview(true);
        report->PrintString("{/LEFTMARGIN VALUE = 0.65}");
        if (withTable)
            Feed(*report, {"{/THSTART TABLEWIDTH = 1000}", "{/TCOL WIDTH = 300; ALIGN = LEFT}", "{/TCOL}",
                           "{/TCOLEND}", "{/THEND}", "{/TABLESTART}"});
        report->PrintString("{/ENDOFFILE}");
        report->StartPrint();
        const print::CanvasOp* title = nullptr;
        for (const auto& op : canvas->Ops)
            if (op.kind == print::CanvasOp::Text && op.text.rfind("Stores ", 0) == 0) title = &op;
        ASSERT_TRUE(title) << withTable;
        EXPECT_EQ(title->x1, withTable ? report->ColList.front().XPosition : report->FLeftMargin);
        EXPECT_EQ(title->font.name, "COURIER NEW");  // argument values arrive upper-cased
    }
}

TEST_F(PrintReportTest, LocalSettingsAskForPageNumbersAloneOrAFixedOne) {
    // Set before NewReport, as both flags are read while the report is constructed.
    SetProps("<root><printonlypageno>TRUE</printonlypageno><pagenofix>true</pagenofix></root>");
    auto report = NewReport();
    EXPECT_TRUE(report->PrintOnlypageNo);
    EXPECT_TRUE(report->PageNoFix);
    report->PrintPgno = true;
    report->SetPreview(true);
    EXPECT_EQ(report->PgNo, 1);
    Feed(*report, Body(30));
    report->StartPrint();
    // The spooled page numbers do not move a fixed number; each page line counts on from it.
    EXPECT_TRUE(Has(Texts(1), "Page : 1"));
    EXPECT_TRUE(Has(Texts(2), "Page : 2"));
}

TEST_F(PrintReportTest, MarginCommandsApplyOnceSoBothPassesBreakAndBoundAlike) {
    auto report = NewReport();
    report->SetPreview(true);
    Feed(*report, {"{/RIGHTMARGIN VALUE = 1}", "{/BOTTOMMARGIN VALUE = 0.5}", "{/LEFTMARGIN VALUE = 0.65}"});
    Feed(*report, Body(30));
    // Taken after the layout pass. The margin commands are in the spool too and are read again
    // while drawing, so a bound that moved twice would differ from these values.
    const int right = report->FRightMargin, bottom = report->FBottomMargin, left = report->FLeftMargin;
    EXPECT_NEAR(left, 150, 1);  // 0.5 inch, as a single-precision product may fall short
    EXPECT_EQ(report->RightMargin(), 1.0f);
    report->PrintString("{/ENDOFFILE}");
    int layoutBreaks = 0;
    // Counts the breaks the layout wrote. Each one starts a page, and the first page has none
    // before it, hence the plus one below.
    for (const std::string& line : Spool()) layoutBreaks += line.find("{/PAGENO=") != std::string::npos;
    report->StartPrint();
    EXPECT_EQ(report->FRightMargin, right);
    EXPECT_EQ(report->FBottomMargin, bottom);
    EXPECT_EQ(canvas->Pages, layoutBreaks + 1);
    EXPECT_EQ(FindText("Line1")->x1, left);
}

TEST_F(PrintReportTest, AClientsMarginIsSpooledForTheRenderPass) {
    auto report = NewReport();
    // Set before the margins, because the number is written to the spool as text. The drawing pass
    // must read "0,65" with the same separator, or the margin would be lost.
    dbm.gf->FormatSettings.DecimalSeparator = ',';
    report->SetPreview(true);
    report->SetLeftMargin(0.65f);
    report->SetBottomMargin(0.5f);
    report->PrintString("x");
    const auto spool = Spool();
    report->SaveToFile(dir.file("copy.txt"));
    const auto lines = Spool();
    // Index 0 is the opening {/NEWPAGE}. The setters write their commands behind it, in the order
    // of the calls and ahead of the text.
    EXPECT_EQ(lines[1], "2" + Q + "{/LEFTMARGIN VALUE = 0,65}");
    EXPECT_EQ(lines[2], "3" + Q + "{/BOTTOMMARGIN VALUE = 0,5}");
    report->StartPrint();
    EXPECT_NEAR(FindText("x")->x1, 150, 1);
}

TEST_F(PrintReportTest, CommandsReadTheirNamesInAnyCaseAndIgnoreWhatTheyDoNotKnow) {
    auto report = NewReport();
    report->SetPreview(true);
    // The third line opens bold and nothing closes it again. That makes "six" the test for
    // {/FONTEND} and the unknown command: it is still bold only if both leave the font alone. The
    // stray word in {/ALIGN} must not disturb the value before it.
    Feed(*report, {"one {/BoldStart}two{/BoldEnd}", "three", "four {/bOLDsTART}five", "{/FONTEND}{/NOSUCH}six",
                   "{/ALIGN = RIGHT; VALUE = Total; ignored}"});
    report->StartPrint();
    const auto* one = FindText("one ");
    const auto* two = FindText("two");
    const auto* three = FindText("three");
    const auto* four = FindText("four ");
    const auto* six = FindText("six");
    ASSERT_TRUE(one && two && three && four && six);
    EXPECT_TRUE(two->font.style.bold);
    EXPECT_FALSE(one->font.style.bold);
    EXPECT_EQ(three->y1, one->y1);  // a closing command at the line's end keeps the line
    EXPECT_GT(four->y1, three->y1);
    EXPECT_TRUE(FindText("five")->font.style.bold);
    EXPECT_GT(six->y1, four->y1);  // "five" ended its line
    EXPECT_TRUE(six->font.style.bold);  // the font-end and unknown commands changed nothing
    const auto* total = FindText("Total");
    ASSERT_TRUE(total);
    // Right-aligned text ends 60 pixels before the page's edge.
    EXPECT_EQ(total->x1, report->PgWidth - report->Canvas().TextWidth("Total") - 60);
}

TEST_F(PrintReportTest, AColourTakesTheSevenCharactersAfterTheBlank) {
    struct Case {
        const char* line;
        bool valid;
    } cases[] = {{"{/COLOURSTART clGreen}x", true},
                 {"{/COLOURSTART clRed  }x", true},
                 {"{/COLOURSTART $0000FF}x", true},
                 {"{/COLOURSTART clRed}x", false},
                 {"{/COLOURSTART clFooBar}x", false}};
    for (const Case& c : cases) {
        auto report = NewReport();
        report->SetPreview(true);
        if (c.valid)
            EXPECT_NO_THROW(report->PrintString(c.line)) << c.line;
        else
            EXPECT_THROW(report->PrintString(c.line), EConvertError) << c.line;
    }
    auto report = NewReport();
    report->SetPreview(true);
    Feed(*report, {"{/COLOURSTART clGreen}x{/COLOUREND}y"});
    report->StartPrint();
    // The colour is the background behind the text, not the font colour. {/COLOUREND} goes back to
    // white.
    EXPECT_EQ(FindText("x")->brush, ui::clGreen);
    EXPECT_EQ(FindText("y")->brush, ui::clWhite);
}

TEST_F(PrintReportTest, BadNumbersAndColoursAreConversionErrors) {
    // Thickness must be a whole number, so 1.5 is refused. "0,5" fails because the decimal
    // separator here is a point, and an empty value is not taken as 0.
    for (const char* line : {"{/FONTSTART FONTSIZE = big}", "{/FONTSTART FONTCOLOR = clFoo}",
                             "{/HLINESTART THICKNESS = thin}", "{/BOXSTART THICKNESS = 1.5}",
                             "{/THSTART TABLEWIDTH = wide}", "{/LEFTMARGIN VALUE = 0,5}", "{/TOPMARGIN VALUE = }",
                             "{/TABLESTART BORDER = x}"}) {
        auto report = NewReport();
        report->SetPreview(true);
        EXPECT_THROW(report->PrintString(line), EConvertError) << line;
    }
}

TEST_F(PrintReportTest, ANonNumericPageNumberIsLoggedAndTheNumberKept) {
    auto report = NewReport();
    report->SetPreview(true);
    // A number other than the starting 1, so that a reset would be noticed. Unlike the bad values
    // above, a bad page number does not raise: it goes to the log and the job goes on.
    report->PgNo = 4;
    report->PrintString("{/PAGENO=x}");
    EXPECT_EQ(report->PgNo, 4);
    report->PrintString("{/PAGENO=7}");
    EXPECT_EQ(report->PgNo, 7);
    const std::string log = dir.read("errors.txt");
    EXPECT_NE(log.find("\\uPrintReport\\ChangePgno - 'x' is not a valid integer value"), std::string::npos) << log;
}

TEST_F(PrintReportTest, ASpoolThatCannotBeMadeIsAnInOutError) {
    // The directory does not exist. The constructor does not touch it, so the error comes when
    // SetPreview opens the spool.
    dbm.gf->StartPath = dir.file("missing") + "/";
    auto report = NewReport();
    EXPECT_THROW(report->SetPreview(true), EInOutError);
}

TEST_F(PrintReportTest, ASecondJobOfTheStartPathIsRefusedUntilTheFirstEnds) {
    auto first = NewReport();
    first->SetPreview(true);
    auto second = NewReport();
    try {
        // The second report can be constructed while the first one lives; the refusal comes when
        // it asks for the spool. The failed call leaves it usable, and the same object succeeds
        // once the first is destroyed.
        second->SetPreview(true);
        FAIL() << "two jobs shared one spool";
    } catch (const EInOutError& e) {
        EXPECT_NE(e.Message().find("is in use by another print job"), std::string::npos) << e.Message();
    }
    first.reset();
    EXPECT_NO_THROW(second->SetPreview(true));
}

const std::vector<std::string> kFooterDocument = {
    "{/PFSTART}Page footer{/PFEND}",
    "Body",
    "{/RFSTART}Report footer",
    "second footer line{/RFEND}",
};

TEST_F(PrintReportTest, TheLastPagesFooterStandsFiveLinesAboveTheBottom) {
    auto report = NewReport(1200);
    report->SetPreview(true);
    Feed(*report, kFooterDocument);
    report->PrintString("{/ENDOFFILE}");
    report->StartPrint();
    const auto* footer = FindText("Page ");
    ASSERT_TRUE(footer);
    // The report footer is drawn above the page footer, and with a page height of 1200 both fit on
    // the single page.
    EXPECT_EQ(footer->y1, report->FBottomMargin - 5 * report->MaxFontHeight + 6);
    EXPECT_LT(FindText("Report ")->y1, footer->y1);
    EXPECT_EQ(canvas->Pages, 1);
}

TEST_F(PrintReportTest, AReportFooterWithoutRoomGoesOnAPageOfItsOwnUnlessSwitchedOff) {
    for (bool wanted : {true, false}) {
        auto report = NewReport();
        // The footer has five lines, and 14 body lines leave too little room for it on the page.
        // Switched off, it is dropped from the document and the extra page goes with it.
        report->RepFooter = wanted;
        report->SetPreview(true);
        Feed(*report, {"{/RFSTART}Report footer", "a", "b", "c", "d{/RFEND}"});
        Feed(*report, Body(14));
        report->PrintString("{/ENDOFFILE}");
        const auto spool = Spool();
        // The page added for the footer must not break the numbering of the spool.
        for (std::size_t i = 0; i < spool.size(); ++i)
            EXPECT_EQ(spool[i].substr(0, spool[i].find(Q)), std::to_string(i + 1)) << spool[i];
        report->StartPrint();
        EXPECT_EQ(canvas->Pages, wanted ? 2 : 1) << wanted;
        EXPECT_EQ(FindText("Report ") != nullptr, wanted);
        if (wanted) {
            EXPECT_EQ(FindText("Report ")->page, 2);
        }
    }
}

TEST_F(PrintReportTest, PrintRangeOfTheWholeDocumentPrintsAsStartPrint) {
    auto report = NewReport();
    report->PrintPgno = true;
    report->SetPreview(true);
    Feed(*report, Body(40));
    report->PrintString("{/ENDOFFILE}");
    report->StartPrint();
    // Copied before the second print, which draws the document anew. Printing does not use up the
    // spool, so the same job can be printed again.
    const auto whole = Texts();
    report->PrintRange(1, 3);
    EXPECT_EQ(Texts(), whole);
}

TEST_F(PrintReportTest, PrintRangeOfALaterPageReplaysThePreambleThenThatPageOnly) {
    auto report = NewReport();
    report->SetPreview(true);
    Feed(*report, {"Preamble", "{/THSTART TABLEWIDTH = 3000}", "{/TCOL WIDTH = 400; ALIGN = LEFT; VALUE = Item}",
                   "{/TCOL VALUE = End}", "{/TCOLEND}", "{/THEND}", "{/TABLESTART}"});
    for (int i = 1; i <= 30; ++i) Feed(*report, {"{/TRSTART}{/TD VALUE = Row " + std::to_string(i) + "}{/TREND}"});
    Feed(*report, {"{/REPORTEND}{/TABLEEND}", "{/ENDOFFILE}"});
    report->StartPrint();
    // Three pages or more make sure that the last row is not on page 2, which the check on " Row
    // 30" relies on.
    ASSERT_GE(report->SrlPgNo.Count(), 3);
    // The preamble and the table header come from page 1 and are replayed, since page 2 cannot be
    // drawn without its columns. The rows of page 1 are left out.
    report->PrintRange(2, 2);
    const auto texts = Texts();
    EXPECT_TRUE(Has(texts, "Preamble"));
    EXPECT_TRUE(Has(texts, "Item"));
    // A cell's text keeps the blank after "=".
    EXPECT_FALSE(Has(texts, " Row 1"));
    EXPECT_FALSE(Has(texts, " Row 30"));
    int rows = 0;
    // Counts the cells by their beginning, which includes the blank kept after "=".
    for (const std::string& text : texts) rows += text.rfind(" Row ", 0) == 0;
    EXPECT_GT(rows, 3);
}

TEST_F(PrintReportTest, AFinishedPrintGoesToThePrintersQueueAsAPdf) {
    SetProps(R"(<root><printers><printer name="Office" queue="office" paper="A4"/></printers></root>)");
    // The plain class instead of the recording one, so that StartPrint writes a real PDF. lp is
    // replaced by a lambda that keeps its arguments.
    auto report = std::make_unique<TPrintReport>(&dbm);
    std::vector<std::string> argv;
    report->RunCommand = [&](const std::vector<std::string>& args) {
        argv = args;
        return os::CommandResult{0, "request id is office-3 (1 file(s))"};
    };
    report->SetPreview(true);
    Feed(*report, {"Hello \xC2\xBFprinter\xC2\xB6", "{/ENDOFFILE}"});
    report->StartPrint();
    // The job id is cut out of lp's answer, "request id is office-3 (1 file(s))".
    EXPECT_EQ(report->PrintJobId, "office-3");
    EXPECT_EQ(argv, (std::vector<std::string>{"lp", "-d", "office", "-o", "media=A4", report->PdfPath()}));
    // Reads the text back out of the PDF, so the two special characters are checked in the
    // finished file. pdftotext has to be installed.
    const std::string text = os::RunAndCapture({"pdftotext", "-layout", report->PdfPath(), "-"}).output;
    EXPECT_NE(text.find("Hello \xC2\xBFprinter\xC2\xB6"), std::string::npos) << text;

    report->RunCommand = [](const std::vector<std::string>&) { return os::CommandResult{1, "lp: no scheduler"}; };
    // Emptied first, so that the last check shows the refused job set no id.
    report->PrintJobId.clear();
    EXPECT_THROW(report->StartPrint(), Exception);
    EXPECT_TRUE(report->PrintJobId.empty());
}

TEST_F(PrintReportTest, ThePreviewNeedsAPanelToShowIn) {
    auto report = NewReport();
    // No ClientPanel was set, so there is nothing to put the frame on and ShowForm raises.
    EXPECT_THROW(report->ShowForm(), Exception);
}

}  // namespace
}  // namespace kv::test
