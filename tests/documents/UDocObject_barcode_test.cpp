/*
 * Checks how a document writes its bar code data file and how its finished text is drawn on a
 * canvas together with a bar code picture. The fixture prepares a one-line template holding the
 * marker, a format with a repeated block and three rows of two columns, so a test starts from a
 * state that yields a file. The file's path is the save prefix joined directly to the name set
 * through the test access. The printing test uses the plain document fixture instead and compares
 * recorded drawing operations.
 */
#include <cmath>

#include "documents/DocObjectFixture.h"
#include "platform/print/RecordingCanvas.h"

namespace kv::test {
namespace {

using Access = TprintdocumentTestAccess;

// The header of a BMP picture of that size: all the picture loader reads.
std::string BmpOf(int width, int height) {
    // 26 bytes cover offsets 18 to 25, where a BMP header keeps width and height as little-endian
    // 32-bit numbers. A width of 20 puts 0x14 at byte 18 and zeros at 19 to 21.
    std::string bytes = "BM" + std::string(24, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[18 + i] = static_cast<char>((width >> (8 * i)) & 0xFF);
        bytes[22 + i] = static_cast<char>((height >> (8 * i)) & 0xFF);
    }
    return bytes;
}

class BarCodeTest : public DocObjectTest {
protected:
    void SetUp() override {
        DocObjectTest::SetUp();
        Template({"Hello {BarCode}"});
        doc.BarCodeFormat.SetText("HEAD {no}\n{tablestart}\nCODE {code} ok\nAMT {amt}\n{tableend}\nEND\n");
        doc.AddToList(1, "no", "c", 5, 0, "N1", 1, false);
        Column("code", "c", 5, {"A1", "A2", "A3"});
        // The two empty amounts must come out as nothing after "AMT ", not as 0.00, while 1234.5
        // gains its second decimal.
        Column("amt", "n", 10, {"1234.5", "", ""}, 2);
        doc.BarCodeDataSaveFile = dir.path() + "/bc_";
        Access::Fname(doc) = "code";
    }
};

TEST_F(BarCodeTest, TableBlocksRepeatPerRowWithTheValuesOfEachRow) {
    doc.SaveBarCodeFile();
    // The marker leaves the template as its letters parted by blanks, the same text that the
    // printing test below uses as the picture's place.
    EXPECT_EQ(tmpl.Line(0), "Hello B a r C o d e");
    EXPECT_TRUE(doc.HasBarCode);
    ASSERT_TRUE(doc.BarCodeFileCreated);
    EXPECT_EQ(Read("bc_code"), "HEAD N1\r\nCODE A1 ok\r\nAMT 1234.50\r\nCODE A2 ok\r\nAMT \r\nCODE A3 ok\r\nAMT \r\n\r\nEND\r\n");
}

TEST_F(BarCodeTest, ATemplateWithoutTheMarkerWritesNoFile) {
    Template({"Hello"});
    doc.SaveBarCodeFile();
    EXPECT_FALSE(doc.HasBarCode);
    EXPECT_FALSE(doc.BarCodeFileCreated);
    EXPECT_FALSE(dir.exists("bc_code"));
}

TEST_F(BarCodeTest, AFileThatCannotBeWrittenIsLoggedAndReported) {
    // The first name holds a path separator that leads through a folder that does not exist, the
    // second prefix names a missing folder; both attempts must fail without an exception reaching
    // the caller.
    const struct Case {
        std::string prefix, name;
    } cases[] = {{dir.path() + "/bc_", "../code"}, {dir.path() + "/missing/bc_", "code"}};
    for (const Case& c : cases) {
        doc.BarCodeDataSaveFile = c.prefix;
        Access::Fname(doc) = c.name;
        doc.SaveBarCodeFile();
        EXPECT_FALSE(doc.BarCodeFileCreated) << c.name;
    }
    const std::string log = Read("errors.txt");
    const std::string line = "\\uDosObject\\SaveBarCodeFile - ";
    const std::size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    // Searching on from just past the first hit proves that both failures were logged, not only
    // one.
    EXPECT_NE(log.find(line, first + 1), std::string::npos) << log;
    EXPECT_FALSE(dir.exists("code"));
}

// A recording canvas that leaves its record with the test when the print job frees it.
class KeptCanvas : public print::RecordingCanvas {
public:
    KeptCanvas(print::PageSetup page, print::RecordingCanvas& keep) : RecordingCanvas(page), fKeep(keep) {}
    // The record has to be copied out here because the canvas is gone by the time the test looks;
    // the kept canvas must therefore outlive this one.
    ~KeptCanvas() override {
        fKeep.Ops = Ops;
        fKeep.Documents = Documents;
    }

private:
    print::RecordingCanvas& fKeep;
};

TEST_F(DocObjectTest, TheFinishedTextIsPrintedCharacterByCharacterWithThePicture) {
    print::RecordingCanvas kept;
    const print::RecordingCanvas* canvas = &kept;
    renderer.MakeCanvas = [&](const print::PageSetup& page) { return std::make_unique<KeptCanvas>(page, kept); };
    const ui::Graphic picture{ui::ImageFormat::Bmp, 20, 10, BmpOf(20, 10)};
    ui::Form host;
    doc.ImgBc = &picture;
    doc.BarCodeContainerForm = &host;
    finished.SetText("  Ab  \n\nB a r C o d e\nZ");
    doc.PrintToPrinter();

    print::RecordingCanvas measure;
    // Expected positions are measured with the default character font, so the test does not depend
    // on fixed glyph sizes.
    measure.Font = ui::CharFormat{}.AsFont();
    const int lineHeight = measure.TextHeight("A"), blank = measure.TextWidth(" ");
    std::vector<print::CanvasOp> texts;
    const print::CanvasOp* drawn = nullptr;
    for (const print::CanvasOp& op : canvas->Ops) {
        if (op.kind == print::CanvasOp::Text) texts.push_back(op);
        if (op.kind == print::CanvasOp::Picture) drawn = &op;
    }
    ASSERT_EQ(texts.size(), 5u) << "two leading blanks, A, b and Z; no trailing blanks";
    EXPECT_EQ(texts[0].x1, 200);
    EXPECT_EQ(texts[0].y1, 100);
    EXPECT_EQ(texts[2].text, "A");
    EXPECT_EQ(texts[2].x1, 200 + 2 * blank);
    // The text line takes the height of "A" and the empty line below it the height of "g", both
    // counted from the top at 100.
    const int barcodeTop = 100 + lineHeight + measure.TextHeight("g");
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->x1, 400);
    EXPECT_EQ(drawn->y1, barcodeTop);
    // The picture is scaled by 3.78 and rounded: 20 gives 75.6, so 76 wide, and 10 gives 37.8, so
    // 38 high.
    EXPECT_EQ(drawn->x2 - drawn->x1, static_cast<int>(std::lround(20 * 3.78)));
    EXPECT_EQ(drawn->y2 - drawn->y1, static_cast<int>(std::lround(10 * 3.78)));
    EXPECT_EQ(texts[4].text, "Z");
    EXPECT_EQ(texts[4].y1, barcodeTop + 10);
    EXPECT_TRUE(dir.exists("BarCode.Bmp"));
    EXPECT_FALSE(host.open);
    EXPECT_EQ(finished.LineCount(), 0);
    EXPECT_EQ(canvas->Documents, 1);
}

}  // namespace
}  // namespace kv::test
