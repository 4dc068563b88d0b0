#include "platform/print/Bitmap.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <functional>

#include "platform/ui/Graphic.h"
#include "support/SmallJpeg.h"
#include "support/TempDir.h"
#include "support/TestSettings.h"

namespace kv::print {
namespace {

std::string Le32(std::uint32_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v >> 16 & 0xFF),
            static_cast<char>(v >> 24)};
}
std::string Le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string Be16(unsigned v) { return {static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)}; }
std::string Be32(std::uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }

TEST(Bitmap, WrittenBitmapsReadBackPixelForPixel) {
    // 3 x 2 pixels: rows padded to 4 bytes in the file, top row first in memory.
    const RgbImage image{3, 2, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12"};
    const std::string file = WriteBmp(image);
    EXPECT_EQ(file.size(), 54u + 2 * 12);
    const RgbImage back = ReadBmp(file);
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.rgb, image.rgb);
}

TEST(Bitmap, IconsShowTheirLargestPictureOnWhite) {
    // One 2 x 1 icon of 32 bits: an opaque red pixel and a transparent one.
    std::string dib = Le32(40) + Le32(2) + Le32(2) + Le16(1) + Le16(32) + Le32(0) + Le32(0) + Le32(0) + Le32(0) +
                      Le32(0) + Le32(0);
    dib += std::string("\x00\x00\xFF\xFF", 4) + std::string("\x00\x00\x00\x00", 4);  // blue, green, red, alpha
    dib += std::string(4, '\0');                                                     // the mask row
    const std::string icon = Le16(0) + Le16(1) + Le16(1) + std::string("\x02\x01\x00\x00", 4) + Le16(1) + Le16(32) +
                             Le32(static_cast<std::uint32_t>(dib.size())) + Le32(22) + dib;
    const RgbImage image = ReadIco(icon);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 1);
    EXPECT_EQ(image.rgb, std::string("\xFF\x00\x00\xFF\xFF\xFF", 6));
}

// A 2 x 1 PNG picture: an opaque red pixel and a fully transparent one.
std::string RedAndClearPng() {
    png_image info{};
    info.version = PNG_IMAGE_VERSION;
    info.width = 2;
    info.height = 1;
    info.format = PNG_FORMAT_RGBA;
    const unsigned char pixels[] = {0xFF, 0, 0, 0xFF, 0x12, 0x34, 0x56, 0};
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&info, nullptr, &size, 0, pixels, 0, nullptr));
    std::string bytes(size, '\0');
    EXPECT_TRUE(png_image_write_to_memory(&info, bytes.data(), &size, 0, pixels, 0, nullptr));
    bytes.resize(size);
    return bytes;
}

TEST(Bitmap, PngPicturesAlsoInsideIconsShowOnWhite) {
    const std::string png = RedAndClearPng();
    const std::string white("\xFF\x00\x00\xFF\xFF\xFF", 6);
    const RgbImage picture = DecodePng(png);
    EXPECT_EQ(picture.width, 2);
    EXPECT_EQ(picture.height, 1);
    EXPECT_EQ(picture.rgb, white);

    // An icon of two entries, the larger one a PNG picture (its size bytes say 0 for 256).
    const std::string small = Le32(40) + Le32(1) + Le32(2) + Le16(1) + Le16(32) + std::string(24, '\0') +
                              std::string(4, '\0') + std::string(4, '\0');
    const std::uint32_t first = 6 + 2 * 16;
    const std::string icon = Le16(0) + Le16(1) + Le16(2) +
                             std::string("\x01\x01\x00\x00", 4) + Le16(1) + Le16(32) +
                             Le32(static_cast<std::uint32_t>(small.size())) + Le32(first) +
                             std::string("\x00\x00\x00\x00", 4) + Le16(1) + Le16(32) +
                             Le32(static_cast<std::uint32_t>(png.size())) +
                             Le32(first + static_cast<std::uint32_t>(small.size())) + small + png;
    EXPECT_EQ(ReadIco(icon).rgb, white);

    // A damaged PNG entry is refused, not read past.
    EXPECT_THROW(ReadIco(icon.substr(0, icon.size() - 20)), ui::EInvalidGraphic);
}

// A JPEG picture of 16 x 8 pixels in print inks as print shops' programs write them: an
// Adobe marker and each ink inverted, stored as CMYK or YCCK. Its left half is red (magenta
// and yellow), its right half blue (cyan and magenta).
std::string InkJpeg(J_COLOR_SPACE stored) {
    std::string row;
    for (int x = 0; x < 16; ++x) row += x < 8 ? std::string("\xFF\x00\x00\xFF", 4) : std::string("\x00\x00\xFF\xFF", 4);
    return test::SmallJpeg(8, row, JCS_CMYK, stored);
}

TEST(Bitmap, JpegPicturesInPrintInksShowTheirColours) {
    for (const J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
        const RgbImage image = DecodeJpeg(InkJpeg(stored));
        ASSERT_EQ(image.rgb.size(), 16u * 8 * 3);
        for (const auto& [x, colour] : {std::pair{2, "\xFF\x00\x00"}, std::pair{13, "\x00\x00\xFF"}})
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(static_cast<unsigned char>(image.rgb[(4 * 16 + x) * 3 + c]),
                            static_cast<unsigned char>(colour[c]), 4)
                    << "stored as " << stored << ", column " << x << ", channel " << c;
    }
}

TEST(Bitmap, DataOfOtherKindsIsRefusedWithAReason) {
    for (const std::string& bytes : {std::string("BM") + std::string(60, '\0'), std::string("not a picture"),
                                     std::string("\x89PNG\r\n\x1a\n", 8) + std::string(30, 'x')}) {
        EXPECT_THROW(ReadBmp(bytes), ui::EInvalidGraphic);
        EXPECT_THROW(ReadIco(bytes), ui::EInvalidGraphic);
        EXPECT_THROW(DecodeJpeg(bytes), ui::EInvalidGraphic);
        EXPECT_THROW(DecodePng(bytes), ui::EInvalidGraphic);
    }
}

// Headers that claim a size and nothing behind it: a 24-bit bitmap of `width` x `height`,
// a PNG picture up to its first data chunk, a JPEG picture up to its scan.
std::string BmpHeader(std::int32_t width, std::int32_t height) {
    return "BM" + Le32(0) + Le32(0) + Le32(54) + Le32(40) + Le32(static_cast<std::uint32_t>(width)) +
           Le32(static_cast<std::uint32_t>(height)) + Le16(1) + Le16(24) + std::string(24, '\0');
}
std::string PngChunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    return Be32(static_cast<std::uint32_t>(data.size())) + body +
           Be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}
std::string PngHeader(std::uint32_t width, std::uint32_t height) {
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           PngChunk("IHDR", Be32(width) + Be32(height) + std::string("\x08\x02\x00\x00\x00", 5)) +
           PngChunk("IDAT", std::string(16, '\0'));
}
std::string JpegHeader(unsigned width, unsigned height) {
    std::string components, scan;
    for (char id = 1; id <= 3; ++id) components += std::string{id, '\x11', '\0'}, scan += std::string{id, '\0'};
    return std::string("\xFF\xD8", 2) + "\xFF\xC0" + Be16(17) + '\x08' + Be16(height) + Be16(width) + '\x03' +
           components + "\xFF\xDA" + Be16(12) + '\x03' + scan + std::string("\x00\x3F\x00", 3) +
           std::string(64, '\0') + "\xFF\xD9";
}

// A header is believed only as far as its file can hold it (a bitmap keeps its pixels as
// they are) or a budget of pixels allows (a compressed picture may be small on disk):
// beyond that the reader refuses it before a buffer is made for its pixels.
TEST(Bitmap, AHeaderClaimingMoreThanItsFileOrTheBudgetHoldsIsRefusedUpFront) {
    std::string truncated = WriteBmp(RgbImage{3, 2, std::string(18, '\x7F')});
    truncated.resize(truncated.size() - 1);
    const std::string runLengths = test::ReadFile(test::FixturePath("pictures/rle8.bmp"));
    struct Case {
        const char* what;
        std::function<RgbImage(const std::string&)> read;
        std::string bytes, error;
    } cases[] = {
        {"bitmap of 10000 x 10000 in a header", ReadBmp, BmpHeader(10000, 10000),
         "The bitmap's 10000 x 10000 pixels do not fit in its file"},
        {"bitmap one byte short", ReadBmp, truncated, "The bitmap's 3 x 2 pixels do not fit in its file"},
        {"run-length bitmap cut in its colours", ReadBmp, runLengths.substr(0, 80),
         "The bitmap's colours or pixels lie beyond its file"},
        {"bitmap too tall", ReadBmp, BmpHeader(1, -2147483647 - 1), "The bitmap has no usable size (1 x 2147483648 pixels)"},
        {"PNG over the budget", DecodePng, PngHeader(15000, 15000),
         "The PNG picture has no usable size (15000 x 15000 pixels)"},
        {"JPEG wider than a side may be", DecodeJpeg, JpegHeader(30000, 8),
         "The JPEG picture has no usable size (30000 x 8 pixels)"},
        {"JPEG over the budget", DecodeJpeg, JpegHeader(65500, 65500),
         "The JPEG picture has no usable size (65500 x 65500 pixels)"},
    };
    for (const Case& c : cases) {
        try {
            c.read(c.bytes);
            ADD_FAILURE() << c.what << " was read";
        } catch (const ui::EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), c.error) << c.what;
        }
    }
}

}  // namespace
}  // namespace kv::print
