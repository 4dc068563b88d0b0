/*
 * Checks how pictures reach a printed page: from an image field of the current record, from
 * another transaction's record, from a file path or from a stored form image. Store puts picture
 * bytes into the database, and Opened gives a print object with an open work folder, so that the
 * lookup methods can be called without making a PDF. The later tests print whole layouts and list
 * the pictures embedded in the PDF with the pdfimages tool. Failures are expected to give an empty
 * path and a line in the error log, not an exception.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "documents/PdfPrintFixture.h"
#include "documents/uPDFPrint.h"
#include "platform/print/Bitmap.h"
#include "platform/rtl/TextFile.h"
#include "session/uDBManager.h"
#include "support/SmallJpeg.h"
#include "support/SmallMetafiles.h"
#include "support/TempDir.h"
#include "support/TestSettings.h"
#include "support/UpgradeSteps.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::LayoutParts;
using test::Textbox;

// A small JPEG picture of one colour.
std::string Jpeg(int width, int height) {
    // The width is passed only through the length of the sample row, at three bytes a pixel.
    return test::SmallJpeg(height, std::string(width * 3, '\xC8'), JCS_RGB, JCS_YCbCr);
}

class PDFPrintImagesTest : public test::PdfPrintFixture {
protected:
    void SetUp() override {
        PdfPrintFixture::SetUp();
        // A picture table is named by joining transaction and field: sinvphoto answers the
        // reference sinv~photo~12, and sordercustomer serves the field customer.
        for (const char* table : {"sordercustomer", "sinvphoto"})
            s.Exec(std::string("create table ") + table + " (recordid numeric, ftype varchar(10), img bytea, blobno int)");
        test::RunUpgradeSteps(*s.store.store, {"createpdfimagetable"});
        // Field pictures are looked up for this record, which is why the tests store them under
        // record 4.
        s.st->LastSavedRecordId = 4;
    }
    // The row must go in first, because WriteBlob fills the img column of a row picked by its
    // recordid. The bytes pass through blob.bin, overwritten on each call. Storing the same record
    // twice in one table would leave two rows matching that condition.
    void Store(const std::string& table, int record, const std::string& type, const std::string& bytes) {
        s.Exec("insert into " + table + " (recordid, ftype, blobno) values (" + std::to_string(record) + ", '" + type + "', 1)");
        s.store.dir.write("blob.bin", bytes);
        s.store.dbm->WriteBlob("img", table, "recordid=" + std::to_string(record), s.store.dir.file("blob.bin"));
    }
    // The one textbox only makes the layout printable. Opening the folder by hand matters because
    // CreatePDF is not run, yet the lookups write their picture files there.
    TPDFPrint& Opened() {
        LayoutParts parts;
        parts.pages = {Textbox("a", 10, "x")};
        TPDFPrint& p = Make(parts);
        p.OpenWorkFolder();
        return p;
    }
    static std::string Name(const std::string& path) { return fs::path(path).filename(); }
};

TEST_F(PDFPrintImagesTest, ImageFieldPicturesAreWrittenAndConverted) {
    TPDFPrint& p = Opened();
    Store("sordercustomer", 4, "jpg", Jpeg(8, 6));
    const std::string bmp = p.GetFieldImage("customer");
    EXPECT_EQ(Name(bmp), "customer.bmp");
    // The original stays in the work folder beside the bitmap made from it.
    EXPECT_TRUE(fs::exists(p.WorkFolder() + "customer.jpg"));
    const print::RgbImage image = print::ReadBmp(ReadWholeFile(bmp));
    EXPECT_EQ(image.width, 8);
    EXPECT_EQ(image.height, 6);

    // Only the type changes and the stored bytes are still a JPEG, so the column and not the
    // content decides the file extension and whether a conversion takes place.
    s.Exec("update sordercustomer set ftype='png'");
    EXPECT_EQ(p.GetFieldImage("customer"), p.WorkFolder() + "customer.png");  // left to the picture loader
}

TEST_F(PDFPrintImagesTest, ImageFieldValueNamesAFileOnlyInsideTheImageFolders) {
    TPDFPrint& p = Opened();
    // Record 4 has a stored picture throughout, yet a path in the field's value takes precedence.
    // When that path is refused the result is empty and does not fall back to the stored picture.
    Store("sordercustomer", 4, "bmp", "unused");
    fs::create_directories(s.store.dir.file("pictures"));
    s.store.dir.write("pictures/own.bmp", print::WriteBmp({1, 1, "abc"}));
    Value("customer", s.store.dir.file("pictures/own.bmp"));
    // The expected path is canonical, so the result has its links and dots resolved.
    EXPECT_EQ(p.GetFieldImage("customer"), fs::canonical(s.store.dir.file("pictures/own.bmp")).string());

    Value("customer", "/etc/hostname");
    EXPECT_EQ(p.GetFieldImage("customer"), "");
    EXPECT_NE(ErrorLog().find("\\uPDFPrint\\GetFieldImage - The picture file /etc/hostname lies outside the image folders"),
              std::string::npos);
    // The text begins with an allowed folder, but the two steps up lead from pictures to the
    // parent of the store folder. A plain prefix comparison would let it through.
    Value("customer", s.store.dir.file("pictures/../../outside.bmp"));
    EXPECT_EQ(p.GetFieldImage("customer"), "");
}

TEST_F(PDFPrintImagesTest, SourceImagesNameAFileOrAnotherTransactionsPicture) {
    TPDFPrint& p = Opened();
    Store("sinvphoto", 12, "jpg", Jpeg(4, 4));
    Value("status", "sinv~photo~12");
    // The colon marks a field whose value is used as the reference, and the blanks around it are
    // ignored. The value splits at the tildes into transaction, field and record id.
    EXPECT_EQ(Name(p.GetSourceImage(" :status ")), "photo.bmp");

    // The references fail in different parts: a table name with other characters, a record id that
    // is not a plain number, and a missing third part. Each must give an empty path.
    for (const char* reference : {"sinv;drop table x~photo~12", "sinv~photo~12 or 1=1", "sinv~photo"}) {
        Value("status", reference);
        EXPECT_EQ(p.GetSourceImage(":status"), "") << reference;
    }
    EXPECT_NE(ErrorLog().find("\\uPDFPrint\\GetTransFieldImage - "), std::string::npos);
    Value("status", "/etc/hostname");
    EXPECT_EQ(p.GetSourceImage(":status"), "");
    EXPECT_NE(ErrorLog().find("\\uPDFPrint\\GetSourceImage - The picture file /etc/hostname lies outside"), std::string::npos);
    EXPECT_EQ(p.GetSourceImage("/no/such/picture.png"), "");
    s.store.dir.write("logo.png", "x");
    // A path written directly in the layout comes back unchanged when the file exists. Its content
    // is not examined at this point, as the single byte "x" shows.
    EXPECT_EQ(p.GetSourceImage(s.store.dir.file("logo.png")), s.store.dir.file("logo.png"));
}

TEST_F(PDFPrintImagesTest, StoredFormImagesAndBrokenPictures) {
    TPDFPrint& p = Opened();
    // With no stored image the caller still gets a path, but to a file of 0 bytes, so an existing
    // file does not mean there is a picture.
    const std::string absent = p.GetImage("logo");
    EXPECT_EQ(Name(absent), "logo.bmp");
    EXPECT_TRUE(fs::exists(absent));
    EXPECT_EQ(fs::file_size(absent), 0u);

    // ConvertToBMP reports through its last argument: a failed conversion empties it, and a type
    // it does not convert leaves it alone. The word "kept" tells these two outcomes apart.
    std::string result = "kept";
    s.store.dir.write("broken.jpg", "not a picture");
    p.ConvertToBMP(s.store.dir.file("broken.jpg"), "jpg", result);
    EXPECT_EQ(result, "");
    s.store.dir.write("drawing.emf", "x");
    result = "kept";
    p.ConvertToBMP(s.store.dir.file("drawing.emf"), "emf", result);
    EXPECT_EQ(result, "");
    // Only the first 18 bytes are kept, the length of a plain WMF header, so no record follows
    // that could set a window extent.
    s.store.dir.write("drawing.wmf", test::PlainWmf(40, 20).substr(0, 18));
    p.ConvertToBMP(s.store.dir.file("drawing.wmf"), "wmf", result);
    EXPECT_EQ(result, "");
    s.store.dir.write("damaged.wmf", test::ZeroBitTopDownWmf());
    result = "kept";
    p.ConvertToBMP(s.store.dir.file("damaged.wmf"), "wmf", result);
    EXPECT_EQ(result, "");
    result = "kept";
    // No drawing.gif was ever written, so the type alone decides that the result stays untouched.
    p.ConvertToBMP(s.store.dir.file("drawing.gif"), "gif", result);
    EXPECT_EQ(result, "kept");
    const std::string log = ErrorLog();
    EXPECT_NE(log.find("\\uPDFPrint\\ConvertToBMP - The JPEG picture cannot be decoded"), std::string::npos);
    EXPECT_NE(log.find("\\uPDFPrint\\ConvertToBMP - The EMF picture " + s.store.dir.file("drawing.emf") +
                       " cannot be read: it ends too early"),
              std::string::npos);
    EXPECT_NE(log.find("\\uPDFPrint\\ConvertToBMP - The WMF picture " + s.store.dir.file("drawing.wmf") +
                       " cannot be read: it sets no window extent"),
              std::string::npos);
    EXPECT_NE(log.find("\\uPDFPrint\\ConvertToBMP - The WMF picture " + s.store.dir.file("damaged.wmf") +
                       " cannot be read: its bitmap has 0 bits a pixel"),
              std::string::npos);
}

// The controls are 40 by 40, but the embedded pictures must be 30 by 16 and 24 by 12. Scaling
// belongs to the placing on the page, not to the bitmap. The empty log confirms that both
// conversions went through.
TEST_F(PDFPrintImagesTest, MetafilePicturesAreDrawnAtTheirOwnSize) {
    Store("sordercustomer", 4, "wmf", test::PlaceableWmf(30, 16));
    Store("sinvphoto", 12, "emf", test::Emf(24, 12));
    Value("status", "sinv~photo~12");
    LayoutParts parts;
    parts.pages = {R"(<a name="a" type="image" top="10" left="10" width="40" height="40" field="customer"/>
                      <b name="b" type="image" top="60" left="10" width="40" height="40" imgsource=":status"/>)"};
    Create(parts);
    EXPECT_TRUE(PdfWritten());
    const std::string images = os::RunAndCapture({"pdfimages", "-list", pdf}).output;
    EXPECT_NE(images.find("30    16  rgb"), std::string::npos) << images;
    EXPECT_NE(images.find("24    12  rgb"), std::string::npos) << images;
    EXPECT_EQ(ErrorLog(), "");
}

TEST_F(PDFPrintImagesTest, ImageControlsDrawTheirPicturesAndAVanishedOneIsLogged) {
    Store("sordercustomer", 4, "jpg", Jpeg(10, 10));
    // The corrupt JPEG costs only its own picture: the failure is logged, and the PDF is still
    // written with the good one.
    Store("sinvphoto", 12, "jpg", "corrupt");
    Value("status", "sinv~photo~12");
    s.store.dir.write("mark.png", "");  // an empty file shows nothing
    LayoutParts parts;
    parts.pages = {R"(<a name="a" type="image" top="10" left="10" width="40" height="40" field="customer"/>
                      <b name="b" type="image" top="60" left="10" width="40" height="40" imgsource=":status"/>
                      <c name="c" type="image" top="110" left="10" width="40" height="40" constant=")" +
                   s.store.dir.file("mark.png") + R"("/>)"};
    Create(parts);
    EXPECT_TRUE(PdfWritten());
    const std::string images = os::RunAndCapture({"pdfimages", "-list", pdf}).output;
    // One picture is drawn: the converted JPEG, as plain RGB.
    std::size_t drawn = 0;
    // pdfimages starts a row with the page number, so this counts the pictures on page 1.
    // Searching on from at + 1 steps past the match just counted and keeps the loop from repeating
    // it.
    for (std::size_t at = images.find("\n   1 "); at != std::string::npos; at = images.find("\n   1 ", at + 1)) ++drawn;
    EXPECT_EQ(drawn, 1u) << images;
    EXPECT_NE(images.find("10    10  rgb"), std::string::npos) << images;
    EXPECT_NE(ErrorLog().find("\\uPDFPrint\\ConvertToBMP - "), std::string::npos);
}

// A GIF picture, as image editors save logos and signatures, is no picture of the kinds
// turned into bitmaps: the print form draws it from its work file, its first frame decoded.
TEST_F(PDFPrintImagesTest, AGifImageFieldPrintsItsPicture) {
    Store("sordercustomer", 4, "gif", test::ReadFile(test::FixturePath("pictures/opaque.gif")));
    LayoutParts parts;
    parts.pages = {R"(<a name="a" type="image" top="10" left="10" width="40" height="40" field="customer"/>)"};
    Create(parts);
    EXPECT_TRUE(PdfWritten());
    const std::string images = os::RunAndCapture({"pdfimages", "-list", pdf}).output;
    EXPECT_NE(images.find("40    40  rgb"), std::string::npos) << images;
    // Being left unconverted is no error for a GIF, so nothing may be logged.
    EXPECT_EQ(ErrorLog(), "");
}

}  // namespace
}  // namespace kv
