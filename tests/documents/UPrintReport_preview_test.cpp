// The preview of the canvas renderer: the frame model on the client's panel, the page
// image at 108 pixels per inch, and the moves between pages with their messages.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "PrintReportFixture.h"
#include "platform/os/Process.h"
#include "platform/rtl/Exception.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Graphic.h"

namespace kv::test {
namespace {

// Three pages: a page header and a table on the first two, another table on the last.
const std::vector<std::string> kDocument{
    "{/PHSTART}Stock list{/PHEND}",
    "{/THSTART TABLEWIDTH = 1000}",
    "{/TCOL WIDTH = 500; ALIGN = LEFT; VALUE = Item}",
    "{/TCOL}",
    "{/TCOLEND}",
    "{/THEND}",
    "{/TABLESTART}",
    "{/TRSTART}{/TD VALUE =apple}{/TREND}",
    "{/NEWPAGE}",
    "{/TRSTART}{/TD VALUE =pear}{/TREND}",
    "{/TABLEEND}",
    "{/NEWPAGE}",
    "{/THSTART TABLEWIDTH = 1000}",
    "{/TCOL WIDTH = 500; ALIGN = LEFT; VALUE = Town}",
    "{/TCOL}",
    "{/TCOLEND}",
    "{/THEND}",
    "{/TABLESTART}",
    "{/TRSTART}{/TD VALUE =Oslo}{/TREND}",
    "{/REPORTEND}Closing words",
};

// Sets up a report whose preview is drawn on a recording canvas instead of a real image, so that
// the tests can ask which texts a page shows. Dialog messages are collected in a list instead of
// being shown.
class PreviewTest : public PrintReportTest {
protected:
    // The report keeps a pointer to this panel. The reports are locals of the test bodies, so they
    // are gone before the fixture and its panel.
    ui::Panel panel;
    // Points at the canvas made last and does not own it: the report does. It is null until the
    // report first asks for a canvas, and must not be used after the report is destroyed.
    print::RecordingCanvas* image = nullptr;
    std::vector<std::string> messages;
    // The sink that was set before this test. TearDown puts it back, because the new one holds a
    // pointer to this fixture and would dangle once the test is over.
    ui::MessageSink saved;

    void SetUp() override {
        PrintReportTest::SetUp();
        panel.width = 1000;
        panel.height = 800;
        saved = ui::SetMessageSink([this](const std::string& text) { messages.push_back(text); });
    }
    void TearDown() override { ui::SetMessageSink(saved); }

    // Panel, title and canvas factory are set before the document is fed. {/ENDOFFILE} closes the
    // document, and ShowForm then builds the frame and draws page 1. The caller must keep the
    // returned report alive for as long as it looks at image.
    std::unique_ptr<ProbeReport> Preview(const std::vector<std::string>& lines, int height = 0) {
        auto report = NewReport(height);
        report->ClientPanel = &panel;
        report->Title = "Stock ";
        report->MakePreviewCanvas = [this](const print::PageSetup& page) {
            auto made = std::make_unique<print::RecordingCanvas>(page);
            // Taken before the return, which hands the canvas over to the report.
            image = made.get();
            return made;
        };
        report->SetPreview(true);
        Feed(*report, lines);
        report->PrintString("{/ENDOFFILE}");
        report->ShowForm();
        return report;
    }

    // The texts of the page image shown last.
    std::vector<std::string> Shown() const {
        std::vector<std::string> texts;
        // An op counts when it belongs to the latest page of the canvas, so texts of a page shown
        // earlier are left out.
        for (const print::CanvasOp& op : image->Ops)
            if (op.kind == print::CanvasOp::Text && op.page == image->Pages) texts.push_back(op.text);
        return texts;
    }
};

// The document has two {/NEWPAGE} commands and therefore three pages in the list. ShowForm leaves
// page 1 selected and drawn.
TEST_F(PreviewTest, TheFrameCarriesTheTitleTheButtonsAndThePageList) {
    auto report = Preview(kDocument);
    ASSERT_EQ(panel.Controls().size(), 1u);
    // The panel owns the frame; FrmPreview just points at it.
    EXPECT_EQ(report->FrmPreview, panel.Controls()[0].get());
    EXPECT_EQ(report->FrmPreview->align, ui::Align::Client);
    EXPECT_EQ(report->TopPanel->caption, "Stock Preview");
    EXPECT_EQ(report->TopPanel->height, 22);
    EXPECT_EQ(report->TopPanel->font, (ui::Font{"Arial", 11, {true}, "clWhite"}));
    EXPECT_EQ(report->ToolPanel->height, 25);
    const ui::Button* buttons[] = {report->BtnFirst, report->BtnPrev, report->BtnNext, report->BtnLast};
    const char* captions[] = {"&First Page", "&Prev Page", "&Next Page", "&Last Page"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(buttons[i]->caption, captions[i]);
        // The buttons stand side by side without a gap, at 0, 100, 200 and 300.
        EXPECT_EQ(buttons[i]->left, 100 * i);
        EXPECT_EQ(buttons[i]->width, 100);
        EXPECT_EQ(buttons[i]->font, (ui::Font{"Verdana", 8, {}, "clBlack"}));
    }
    EXPECT_EQ(report->LblGoToPage->caption, " Go To Page ");
    EXPECT_EQ(report->LblGoToPage->top, 6);
    EXPECT_EQ(report->CmbPgNo->items, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(report->CmbPgNo->itemIndex, 0);
    EXPECT_EQ(report->CmbPgNo->dropDownCount, 5);
    EXPECT_EQ(report->ImgFont, (ui::Font{"Arial", 8, {}, "clBlack"}));
    // Page 1 is shown with its header.
    EXPECT_EQ(image->Pages, 1);
    // Running text is drawn word by word with the blank behind each word, so "Stock list" is found
    // as "Stock ".
    EXPECT_TRUE(Has(Shown(), "Stock "));
    EXPECT_TRUE(Has(Shown(), "apple"));
    EXPECT_FALSE(Has(Shown(), "pear"));
}

TEST_F(PreviewTest, ThePageImageIsThePrinterPageAt108PixelsPerInch) {
    // A4 at 300 pixels per inch: 2480 x 3508 printer pixels.
    auto report = Preview(kDocument);
    EXPECT_EQ(report->PgWidth, 893);   // round(108 * 2480 / 300)
    EXPECT_EQ(report->PgHght, 1263);   // round(108 * 3508 / 300)
    // The canvas is larger than the page, by 89 pixels to the right and 253 below. The image
    // control takes the page's width but the full canvas height: 893 by 1263 + 253 = 1516. The
    // labels at its right and bottom edges follow those sizes.
    EXPECT_EQ(image->Page().width, 893 + 89);
    EXPECT_EQ(image->Page().height, 1263 + 253);
    EXPECT_EQ(image->Page().dpiX, 108);
    EXPECT_EQ(report->ImgPreview->width, 893);
    EXPECT_EQ(report->ImgPreview->height, 1516);
    EXPECT_EQ(report->LblRight->left, report->ImgPreview->left + 893);
    EXPECT_EQ(report->LblBottom->top, report->ImgPreview->top + 1516);
    // No margin command was given, so the right and bottom bounds are the page's own edges.
    EXPECT_EQ(report->FRightMargin, 893);
    EXPECT_EQ(report->FBottomMargin, 1263);
    // The table's fixed distances follow the page: the 500-pixel column is 180 wide.
    ASSERT_GE(report->ColList.size(), 2u);
    EXPECT_EQ(report->ColList[1].XPosition - report->ColList[0].XPosition, 180);
}

// Prints through the report's own canvas to a PDF, turns page 1 into an image at the preview's
// resolution and compares the sizes. pdftoppm has to be installed for this.
TEST_F(PreviewTest, ThePrintedPageAt108PixelsPerInchIsAsLargeAsThePreviewPage) {
    auto report = std::make_unique<ProbeReport>(&dbm);
    report->ClientPanel = &panel;
    report->SetPreview(true);
    Feed(*report, {"A line"});
    report->PrintString("{/ENDOFFILE}");
    report->StartPrint();
    const os::CommandResult result =
        os::RunAndCapture({"pdftoppm", "-r", "108", "-png", "-f", "1", "-l", "1", "-singlefile", report->PdfPath(),
                           dir.file("page")});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::ifstream in(dir.file("page.png"), std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function instead of a string.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto png = ui::LoadPng(bytes);
    // Works out PgWidth and PgHght for the preview, so it has to run before the comparison. The
    // tolerance of one pixel covers different rounding of a size such as 892.8.
    report->PreviewRange();
    EXPECT_NEAR(png->width, report->PgWidth, 1);
    EXPECT_NEAR(png->height, report->PgHght, 1);
}

TEST_F(PreviewTest, OnAOnePageDocumentEveryMoveAnswersAndStays) {
    auto report = Preview({"Only a line"});
    // Taken before the moves, to show that a refused move adds no page to the canvas.
    const int pages = image->Pages;
    report->BtnFirst->Click();
    report->BtnPrev->Click();
    report->BtnNext->Click();
    report->BtnLast->Click();
    // Choosing the page already shown has an answer of its own, different from those of the
    // buttons.
    report->CmbPgNo->Select(0);
    EXPECT_EQ(messages, (std::vector<std::string>{" This is the First Page", " This is the First Page",
                                                  " This is the Last Page", " This is the Last Page",
                                                  " This is the Same Page"}));
    EXPECT_EQ(report->PreviewIdx, 0);
    EXPECT_EQ(image->Pages, pages);  // nothing drawn again
    EXPECT_TRUE(Has(Shown(), "line"));
}

// A page is drawn from the spool at each move, while the header and table sections were collected
// on an earlier page. The test follows HeaderString and THString to see that they are kept on the
// way forward and rebuilt once, not added to, on the way back to page 1.
TEST_F(PreviewTest, MovesDrawThePageAndCollectTheSectionsOfThePageOneAgain) {
    auto report = Preview(kDocument);
    const std::string header = report->HeaderString;
    ASSERT_FALSE(header.empty());
    report->BtnNext->Click();
    EXPECT_EQ(report->PreviewIdx, 1);
    EXPECT_TRUE(Has(Shown(), "pear"));
    EXPECT_TRUE(Has(Shown(), "Stock "));  // the header collected on page 1
    EXPECT_TRUE(Has(Shown(), "Item"));    // and the table's header
    // Kept for comparison, because the last page defines a table of its own.
    const std::string firstTable = report->THString;

    // Onto the last page: its own table header is drawn, the earlier one kept after.
    report->BtnNext->Click();
    EXPECT_TRUE(Has(Shown(), "Oslo"));
    EXPECT_TRUE(Has(Shown(), "Town"));
    EXPECT_TRUE(Has(Shown(), "words"));  // the document's last line
    EXPECT_EQ(report->THString, firstTable);
    // The Last button keeps nothing.
    report->CmbPgNo->Select(1);
    // Ends on the same page as the second Next above, so the different THString comes from the
    // button and not from the page.
    report->BtnLast->Click();
    EXPECT_NE(report->THString, firstTable);

    // Back to page 1: the sections are emptied and collected once more, not twice.
    report->BtnFirst->Click();
    EXPECT_EQ(report->PreviewIdx, 0);
    EXPECT_EQ(report->HeaderString, header);
    EXPECT_TRUE(Has(Shown(), "apple"));
    // Goes to page 3 by its index, then back through page 2 to page 1. Collecting the header a
    // second time must give the same string as the first.
    report->CmbPgNo->Select(2);
    report->BtnPrev->Click();
    report->BtnPrev->Click();
    EXPECT_EQ(report->HeaderString, header);
    EXPECT_EQ(report->PgNo, 1);
    // Each move above led to a different page, so no message may have come up.
    EXPECT_TRUE(messages.empty());
}

TEST_F(PreviewTest, ASpoolThatCannotBeOpenedIsAnInputOutputError) {
    auto report = Preview(kDocument);
    // The form is already open when the spool is removed. A move opens the file again by name, so
    // it is the move that fails.
    std::remove(dir.file("Preview.txt").c_str());
    EXPECT_THROW(report->BtnNext->Click(), EInOutError);
    EXPECT_THROW(report->PreviewRange(), EInOutError);
}

}  // namespace
}  // namespace kv::test
