#include "platform/print/PdfReport.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <memory>
#include <string>

#include "platform/os/Process.h"
#include "platform/print/Bitmap.h"
#include "platform/ui/Graphic.h"
#include "support/SmallJpeg.h"
#include "support/TempDir.h"
#include "support/TestSettings.h"

namespace kv::print {
namespace {

using Rgb = std::array<int, 3>;
constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0}, kWhite{255, 255, 255};

// The picture file drawn 40 x 40 points on a page of its own size, read back at 72 pixels
// per inch: the colours at the middles of its four quarters, left to right, top to bottom.
std::array<Rgb, 4> PrintedQuarters(const std::string& picture) {
    const test::TempDir dir;
    PdfReport report;
    PdfPage page("page");
    page.width = page.height = 40;
    auto* image = page.Add(std::make_unique<PdfImage>("image"));
    image->width = image->height = 40;
    image->picture = LoadPdfPicture(picture);
    report.Write({&page}, dir.file("page.pdf"));
    const os::CommandResult shown =
        os::RunAndCapture({"pdftoppm", "-r", "72", "-png", "-singlefile", dir.file("page.pdf"), dir.file("page")});
    EXPECT_EQ(shown.exitCode, 0) << shown.output;
    const RgbImage pixels = DecodePng(dir.read("page.png"));
    std::array<Rgb, 4> quarters{};
    for (int i = 0; i < 4; ++i) {
        const std::size_t at = (static_cast<std::size_t>(10 + 20 * (i / 2)) * pixels.width + 10 + 20 * (i % 2)) * 3;
        for (int c = 0; c < 3; ++c) quarters[i][c] = static_cast<unsigned char>(pixels.rgb[at + c]);
    }
    return quarters;
}

void ExpectQuarters(const std::string& fixture, const std::array<Rgb, 4>& expected) {
    const std::array<Rgb, 4> printed = PrintedQuarters(test::FixturePath("pictures/" + fixture));
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(printed[i][c], expected[i][c], 3) << fixture << ", quarter " << i << ", channel " << c;
}

// The writer embeds most PNG pictures as they stand; the kinds it cannot take are decoded
// first, and all show as their painter shows them, transparent parts on the white page.
TEST(PdfReport, PngPicturesOfEveryKindPrintAsTheirPainterShowsThem) {
    ExpectQuarters("interlaced.png", {kRed, kGreen, kBlue, kWhite});
    ExpectQuarters("deep.png", {kRed, kGreen, kBlue, Rgb{0x40, 0x40, 0x40}});
    ExpectQuarters("keyed.png", {kRed, kGreen, kBlue, kWhite});
}

// A PNG picture of 8 x 8 pixels of one grey as libpng writes it: one the writer takes as it
// stands.
std::string PlainPng() {
    png_image info{};
    info.version = PNG_IMAGE_VERSION;
    info.width = info.height = 8;
    info.format = PNG_FORMAT_RGB;
    const std::string pixels(8 * 8 * 3, '\x80');
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&info, nullptr, &size, 0, pixels.data(), 0, nullptr));
    std::string bytes(size, '\0');
    EXPECT_TRUE(png_image_write_to_memory(&info, bytes.data(), &size, 0, pixels.data(), 0, nullptr));
    bytes.resize(size);
    return bytes;
}

TEST(PdfReport, ADamagedPngPictureIsRefusedWithItsReason) {
    const test::TempDir dir;
    const std::string png = PlainPng();
    const std::size_t data = png.find("IDAT");
    struct Case {
        const char* what;
        std::string bytes, reason;
    } cases[] = {
        {"cut short", png.substr(0, png.size() - 20), "read beyond end of data"},
        {"a chunk type damaged", png.substr(0, data + 3) + '\x9B' + png.substr(data + 4), "IDA[9B]: invalid chunk type"},
    };
    for (const Case& c : cases) {
        dir.write("damaged.png", c.bytes);
        try {
            PrintedQuarters(dir.file("damaged.png"));
            ADD_FAILURE() << c.what << " was printed";
        } catch (const ui::EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), "The PNG picture cannot be decoded: " + c.reason) << c.what;
        }
    }
}

// Bitmaps that paint programs and the office suite write besides the plain ones: 16 bits a
// pixel by bit fields, and 8 bits by run lengths.
TEST(PdfReport, WindowsBitmapsOfEveryKindPrintAsTheirPainterShowsThem) {
    ExpectQuarters("r5g6b5.bmp", {kRed, kGreen, kBlue, kYellow});
    ExpectQuarters("rle8.bmp", {kRed, kGreen, kBlue, kWhite});
}

// GIF pictures as image editors and the office suite save logos and signatures: plain or
// interlaced, with a transparent colour, or of several frames, of which the first prints.
TEST(PdfReport, GifPicturesPrintAsTheirFirstFrameShowsThem) {
    ExpectQuarters("opaque.gif", {kRed, kGreen, kBlue, kWhite});
    ExpectQuarters("interlaced.gif", {kRed, kGreen, kBlue, kWhite});
    ExpectQuarters("plain87a.gif", {kRed, kGreen, kBlue, kYellow});
    ExpectQuarters("frames.gif", {kRed, kGreen, kBlue, kWhite});
}

// A JPEG picture in print inks without Adobe's marker stores each ink as a plain amount
// (0 is none), where the writer takes every picture of four inks for one stored inverted as
// the marker says: such a picture prints as its colours, not their negative. Its left half
// is red (magenta and yellow), its right half blue (cyan and magenta).
TEST(PdfReport, AJpegPictureInPlainInksPrintsItsColours) {
    const test::TempDir dir;
    std::string row;
    for (int x = 0; x < 16; ++x) row += x < 8 ? std::string("\x00\xFF\xFF\x00", 4) : std::string("\xFF\xFF\x00\x00", 4);
    dir.write("inks.jpg", test::SmallJpeg(16, row, JCS_CMYK, JCS_CMYK, false));
    const std::array<Rgb, 4> printed = PrintedQuarters(dir.file("inks.jpg"));
    const std::array<Rgb, 4> expected{kRed, kBlue, kRed, kBlue};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(printed[i][c], expected[i][c], 3) << "quarter " << i << ", channel " << c;
}

}  // namespace
}  // namespace kv::print
