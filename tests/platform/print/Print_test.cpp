/*
 * Checks printing from the choice of a font to the print queue. The canvas tests draw between
 * BeginDoc and EndDoc, then inspect either the PDF on disk with poppler's command-line tools or
 * the operations a recording canvas kept. The printer tests read settings from XML, turn paper and
 * resolution into a page in pixels, and give SendToQueue a lambda as its command runner, so that
 * the exact argument list can be compared. One test leaves the runner out and starts the machine's
 * own lp.
 */
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/print/Fonts.h"
#include "platform/print/PdfCanvas.h"
#include "platform/print/Printer.h"
#include "platform/print/RecordingCanvas.h"
#include "platform/rtl/Exception.h"
#include "support/TempDir.h"

namespace kv::print {
namespace {

// Keeps the output and drops the exit code, so a tool that fails shows up as expected text not
// being found.
std::string Tool(const std::vector<std::string>& argv) { return os::RunAndCapture(argv).output; }

TEST(PrintFonts, EachNameDrawsWithItsFaceAndOtherNamesFallBackToDejaVuSans) {
    struct Case {
        const char* name;
        ui::FontStyle style;
        const char* file;
        bool known;
    } cases[] = {
        {"Arial", {}, "liberation2/LiberationSans-Regular.ttf", true},
        {"times new roman", {true, false, false, false}, "liberation2/LiberationSerif-Bold.ttf", true},
        {"Courier New", {true, true, false, false}, "liberation2/LiberationMono-BoldItalic.ttf", true},
        {"Tahoma", {false, true, false, false}, "dejavu/DejaVuSans-Oblique.ttf", true},
        {"Terminal", {}, "dejavu/DejaVuSansMono.ttf", true},
        {"Wingdings", {}, "dejavu/DejaVuSans.ttf", false},
        {"", {}, "dejavu/DejaVuSans.ttf", false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so the check below fails if FaceFile
        // leaves the flag unwritten.
        bool known = !c.known;
        EXPECT_EQ(FaceFile(c.name, c.style, &known), std::string("/usr/share/fonts/truetype/") + c.file) << c.name;
        EXPECT_EQ(known, c.known) << c.name;
    }
}

// Arial's advances for Hello are 722, 556, 222, 222 and 556 thousandths of the size, 2278 in all,
// which gives 22.78 points at size 10.
TEST(PrintFonts, AFallbackIsNotedOncePerNameAndMeasuresLikeItsFace) {
    FaceSet faces;
    std::vector<std::string> notes;
    faces.Log = [&](const std::string& note) { notes.push_back(note); };
    ui::Font odd{"Wingdings", 10};
    ui::Font dejavu{"Verdana", 10};
    // Wingdings has no face of its own, so this first measurement adds the note, and measuring
    // with the same name again must leave the count at one. The count is checked before Verdana is
    // measured.
    const double width = faces.TextWidthPt(odd, "Page : 1 of 3");
    faces.TextWidthPt(odd, "again");
    EXPECT_EQ(notes.size(), 1u);
    EXPECT_DOUBLE_EQ(width, faces.TextWidthPt(dejavu, "Page : 1 of 3"));
    // The metric-compatible faces measure a known text as the fonts they stand for.
    EXPECT_NEAR(faces.TextWidthPt({"Arial", 10}, "Hello"), 22.78, 0.005);
}

TEST(PdfCanvas, WritesOnePdfPageForEachPrinterPageWithTheTextInItsEmbeddedFaces) {
    test::TempDir dir;
    const std::string path = dir.file("out.pdf");
    PdfCanvas canvas(PageSetup{2480, 3508, 300, 300}, path);
    canvas.BeginDoc();
    canvas.Font = {"Arial", 12};
    canvas.TextOut(300, 300, "Caf\xC3\xA9 \xC2\xBF\xC2\xB6 first");
    canvas.Line(300, 400, 1200, 400);
    canvas.Rectangle(300, 500, 900, 700);
    canvas.NewPage();
    canvas.Font = {"Courier New", 10, {true}};
    canvas.TextOut(300, 300, "second page");
    canvas.EndDoc();
    const std::string info = Tool({"pdfinfo", path});
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+2\\n"))) << info;
    // The size in points is the pixels over the resolution: 2480 / 300 * 72 = 595.2 and 3508 / 300
    // * 72 = 841.92.
    EXPECT_NE(info.find("595.2 x 841.92 pts"), std::string::npos) << info;
    const std::string text = Tool({"pdftotext", "-layout", path, "-"});
    EXPECT_NE(text.find("Caf\xC3\xA9 \xC2\xBF\xC2\xB6 first"), std::string::npos) << text;
    EXPECT_NE(text.find("second page"), std::string::npos) << text;
    const std::string fonts = Tool({"pdffonts", path});
    EXPECT_NE(fonts.find("LiberationSans"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("LiberationMono-Bold"), std::string::npos) << fonts;
}

TEST(PdfCanvas, AFileThatCannotBeWrittenIsAnInOutError) {
    PdfCanvas canvas(PageSetup{}, "/nonexistent-folder/out.pdf");
    // BeginDoc stands outside the expected throw: an exception here would fail the test, since
    // EndDoc is the call that reports the unwritable path.
    canvas.BeginDoc();
    EXPECT_THROW(canvas.EndDoc(), EInOutError);
}

TEST(RecordingCanvas, RecordsEachDrawingWithItsPageAndFont) {
    RecordingCanvas canvas;
    canvas.BeginDoc();
    canvas.Font = {"Arial", 8, {true}};
    canvas.TextOut(10, 20, "x");
    canvas.NewPage();
    canvas.Line(1, 2, 3, 4);
    canvas.EndDoc();
    // NewPage moves the page number on without leaving an operation of its own, so the text and
    // the line are the two entries.
    ASSERT_EQ(canvas.Ops.size(), 2u);
    EXPECT_EQ(canvas.Ops[0].page, 1);
    EXPECT_TRUE(canvas.Ops[0].font.style.bold);
    EXPECT_EQ(canvas.Ops[1].page, 2);
    EXPECT_EQ(canvas.Documents, 1);
}

pugi::xml_document Props(const char* xml) {
    pugi::xml_document doc;
    // ASSERT_TRUE would not compile here, as it returns without a value from a function that has
    // to return a document.
    EXPECT_TRUE(doc.load_string(xml));
    return doc;
}

TEST(Printers, SettingsComeFromTheLocalPropertiesAndGiveThePageInPixels) {
    auto doc = Props(R"(<root><printers default="Labels">
        <printer name="Office" queue="office" paper="Letter" resolution="600"/>
        <printer name="Labels" queue="labels" paper="A5" resolution="200">
          <bin name="Tray 1" code="1"/><bin name="Manual" code="4"/></printer>
      </printers></root>)");
    const PrinterSettings printer = DefaultPrinter(doc.child("root"));
    EXPECT_EQ(printer.name, "Labels");
    EXPECT_EQ(printer.queue, "labels");
    ASSERT_EQ(printer.bins.size(), 2u);
    EXPECT_EQ(printer.bins[1].name, "Manual");
    EXPECT_EQ(printer.bins[1].code, 4);
    const PageSetup page = printer.Page();
    EXPECT_EQ(page.width, 1165);  // 148 mm at 200 pixels per inch
    // Fractions are cut off, not rounded: 210 / 25.4 * 200 is 1653.54, which rounding would make
    // 1654.
    EXPECT_EQ(page.height, 1653);
    EXPECT_EQ(page.dpiY, 200);
    EXPECT_EQ(ReadPrinters(doc.child("root"))[0].Page().width, 5100);  // Letter at 600

    // Without a printers element the settings still describe a page, but their queue is empty, and
    // SendToQueue refuses an empty queue.
    auto none = Props("<root/>");
    EXPECT_EQ(DefaultPrinter(none.child("root")).Page().width, 2480);  // A4 at 300, no queue
    EXPECT_TRUE(DefaultPrinter(none.child("root")).queue.empty());

    auto bad = Props(R"(<root><printers><printer name="x" resolution="high"/></printers></root>)");
    EXPECT_THROW(ReadPrinters(bad.child("root")), EConvertError);
    PrinterSettings odd;
    // An unknown paper name can be stored freely; it is Page that throws. A resolution that is no
    // number is refused earlier, while the entries are read.
    odd.paper = "Papyrus";
    EXPECT_THROW(odd.Page(), EConvertError);
}

TEST(Printers, ADocumentGoesToItsQueueByLpWithoutAShellAndAnswersTheJobId) {
    PrinterSettings printer;
    printer.name = "Office";
    printer.queue = "office_laser";
    std::vector<std::string> seen;
    auto lp = [&](const std::vector<std::string>& argv) {
        seen = argv;
        return os::CommandResult{0, "request id is office_laser-42 (1 file(s))\n"};
    };
    // The file name holds spaces and a semicolon and must arrive as one argument, unchanged. The
    // job id is the word after "request id is" in lp's answer, without the file count behind it.
    EXPECT_EQ(SendToQueue(printer, "/tmp/a b;rm -rf x.pdf", lp), "office_laser-42");
    EXPECT_EQ(seen, (std::vector<std::string>{"lp", "-d", "office_laser", "-o", "media=A4", "/tmp/a b;rm -rf x.pdf"}));
}

TEST(Printers, AQueueThatFailsOrIsNoNameNeverCountsAsPrinted) {
    PrinterSettings printer;
    int runs = 0;
    auto refusing = [&](const std::vector<std::string>&) {
        ++runs;
        return os::CommandResult{1, "lp: The printer or class does not exist.\n"};
    };
    auto silent = [&](const std::vector<std::string>&) { return os::CommandResult{0, ""}; };
    auto endedByTheTimeLimit = [&](const std::vector<std::string>&) { return os::CommandResult{-1, "", 2}; };
    struct Case {
        std::string queue;
        CommandRunner run;
        std::string message;
    } cases[] = {
        {"", refusing, "Printer \"Default\" has no queue to print to"},
        {"-dother", refusing, "Printer queue \"-dother\" is not a valid queue name"},
        {"office", refusing, "Printing to queue \"office\" failed: lp: The printer or class does not exist."},
        {"office", silent, "Printing to queue \"office\" failed: lp gave no job id"},
        {"office", endedByTheTimeLimit, "Printing to queue \"office\" failed: lp did not finish within 2 s"},
    };
    for (const Case& c : cases) {
        printer.queue = c.queue;
        try {
            SendToQueue(printer, "x.pdf", c.run);
            ADD_FAILURE() << c.queue;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
    // Three cases carry the counting runner, but an empty queue and one starting with a dash are
    // turned down before a command is run, so it is called for "office" alone.
    EXPECT_EQ(runs, 1);
}

TEST(Printers, TheRealLpRefusesAQueueThatDoesNotExistAndTheErrorNamesIt) {
    test::TempDir dir;
    dir.write("x.pdf", "%PDF-1.4\n");
    PrinterSettings printer;
    printer.queue = "kv_no_such_queue";
    try {
        SendToQueue(printer, dir.file("x.pdf"));
        FAIL() << "lp took the job";
    } catch (const Exception& e) {
        // What follows the colon depends on the machine's lp, so the check covers the front of the
        // message.
        EXPECT_NE(e.Message().find("Printing to queue \"kv_no_such_queue\" failed: "), std::string::npos)
            << e.Message();
    }
}

TEST(Printers, TheDeviceModeStartsFromTheEntryAndReachesThePageAndLp) {
    auto doc = Props(R"(<root><printers default="Wide">
        <printer name="Plain" queue="plain"/>
        <printer name="Wide" queue="wide" paper="Legal" orientation="Landscape" resolution="100">
          <bin name="Big Tray #1" code="3"/></printer>
        <printer name="Odd" queue="-d other"/>
      </printers></root>)");
    PrinterList printers(doc.child("root"));
    ASSERT_EQ(printers.index, 1);
    // Lock gives a reference into the list: the copies and the tray set through it below are what
    // Current hands to SendToQueue.
    DeviceMode& wide = printers.Lock();
    EXPECT_EQ(wide.fields, DeviceMode::dmOrientation | DeviceMode::dmPaperSize | DeviceMode::dmCopies |
                               DeviceMode::dmDefaultSource);
    EXPECT_EQ(wide.paperSize, 5);
    EXPECT_EQ(printers.Current().Page().width, 1400);  // Legal turned: 14 by 8.5 inches
    EXPECT_EQ(printers.Current().Page().height, 850);
    wide.copies = 2;
    // The tray is looked up by code among the entry's bins: 3 gives Big Tray #1, whose space and #
    // are dropped for the InputSlot keyword.
    wide.defaultSource = 3;
    std::vector<std::string> seen;
    SendToQueue(printers.Current(), "f.pdf", [&](const std::vector<std::string>& argv) {
        seen = argv;
        return os::CommandResult{0, "request id is wide-1 (1 file(s))"};
    });
    // A bin name reaches lp as one keyword: it can never add an option of its own.
    EXPECT_EQ(seen, (std::vector<std::string>{"lp", "-d", "wide", "-n", "2", "-o", "media=Legal", "-o",
                                              "orientation-requested=4", "-o", "InputSlot=BigTray1", "f.pdf"}));

    printers.index = 0;  // no paper named, no bins: neither can be chosen
    EXPECT_EQ(printers.Lock().fields, DeviceMode::dmOrientation | DeviceMode::dmCopies);
    // Lock refuses index 2 because the queue "-d other" is no valid name, and index 3 because the
    // list ends at 2.
    printers.index = 2;
    EXPECT_THROW(printers.Lock(), Exception);
    printers.index = 3;
    EXPECT_THROW(printers.Lock(), Exception);
    EXPECT_EQ(PrinterList(Props("<root/>").child("root")).index, -1);
}

}  // namespace
}  // namespace kv::print
