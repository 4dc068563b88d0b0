#include "platform/print/Bitmap.h"

#include <gtest/gtest.h>
#include <png.h>

#include "platform/ui/Graphic.h"

namespace kv::print {
namespace {

std::string Le32(std::uint32_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v >> 16 & 0xFF),
            static_cast<char>(v >> 24)};
}
std::string Le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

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

TEST(Bitmap, DataOfOtherKindsIsRefusedWithAReason) {
    for (const std::string& bytes : {std::string("BM") + std::string(60, '\0'), std::string("not a picture"),
                                     std::string("\x89PNG\r\n\x1a\n", 8) + std::string(30, 'x')}) {
        EXPECT_THROW(ReadBmp(bytes), ui::EInvalidGraphic);
        EXPECT_THROW(ReadIco(bytes), ui::EInvalidGraphic);
        EXPECT_THROW(DecodeJpeg(bytes), ui::EInvalidGraphic);
        EXPECT_THROW(DecodePng(bytes), ui::EInvalidGraphic);
    }
}

}  // namespace
}  // namespace kv::print
