#include "platform/print/Gif.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "platform/ui/Graphic.h"
#include "support/TempDir.h"
#include "support/TestSettings.h"

namespace kv::print {
namespace {

using namespace std::string_literals;

std::string Fixture(const std::string& name) { return test::ReadFile(test::FixturePath("pictures/" + name)); }

// The largest difference of a channel between two pictures of one size.
int LargestDifference(const RgbImage& a, const RgbImage& b) {
    int largest = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i)
        largest = std::max(largest, std::abs(static_cast<unsigned char>(a.rgb[i]) - static_cast<unsigned char>(b.rgb[i])));
    return largest;
}

// What a GIF picture shows is what the office suite that wrote it shows in a PNG picture of
// the same drawing: a plain one, an interlaced one with a transparent colour (white there as
// here), and an interlaced mosaic whose codes fill the code table several times over. The
// writer picks its own palette for the mosaic's 64 colours and draws translucent edges opaque,
// so channels may differ a little; a pixel of a wrong code or row would differ by 85 or more.
TEST(Gif, PicturesShowAsTheirWriterShowsThemInPng) {
    const std::tuple<const char*, const char*, int> cases[] = {
        {"opaque.gif", "opaque.png", 0}, {"interlaced.gif", "interlaced.png", 30}, {"mosaic.gif", "mosaic.png", 24}};
    for (const auto& [gifName, pngName, tolerance] : cases) {
        const RgbImage gif = DecodeGif(Fixture(gifName));
        const RgbImage png = DecodePng(Fixture(pngName));
        ASSERT_EQ(gif.width, png.width) << gifName;
        ASSERT_EQ(gif.height, png.height) << gifName;
        EXPECT_LE(LargestDifference(gif, png), tolerance) << gifName;
    }
}

// 8 x 8 pixels in four quarters: red, green, blue and `fourth`.
std::string Quarters(const std::string& fourth) {
    std::string rgb;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) rgb += y < 4 ? (x < 4 ? "\xFF\x00\x00"s : "\x00\xFF\x00"s) : (x < 4 ? "\x00\x00\xFF"s : fourth);
    return rgb;
}

// A GIF87a picture coloured by its global table; a GIF89a picture of two frames of which a
// still shows the first: its own colours over the global table's black, its interlaced rows
// in their places, its transparent yellow and the screen's row it leaves uncovered white.
TEST(Gif, AStillShowsTheFirstFrameOnWhite) {
    const std::string white = "\xFF\xFF\xFF"s;
    std::string frame = Quarters(white);
    frame.replace(7 * 8 * 3, 8 * 3, std::string(8 * 3, '\xFF'));
    const std::pair<const char*, std::string> cases[] = {{"plain87a.gif", Quarters("\xFF\xFF\x00"s)},
                                                         {"frames.gif", frame}};
    for (const auto& [name, expected] : cases) {
        const RgbImage image = DecodeGif(Fixture(name));
        EXPECT_EQ(image.width, 8) << name;
        EXPECT_EQ(image.height, 8) << name;
        EXPECT_TRUE(image.rgb == expected) << name << " shows other pixels";
    }
}

std::string Le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// A GIF picture of one frame filling its screen, a global table of black and white, and the
// given code size and LZW data in one sub-block.
std::string TinyGif(unsigned width, unsigned height, char codeSize, const std::string& codes) {
    return "GIF89a" + Le16(width) + Le16(height) + "\x80\x00\x00"s + "\x00\x00\x00\xFF\xFF\xFF"s + "," + Le16(0) +
           Le16(0) + Le16(width) + Le16(height) + '\0' + codeSize + static_cast<char>(codes.size()) + codes + '\0' +
           ";";
}

// Damaged files and sizes beyond the budget are refused with their reason, never read past
// their end. The codes of code size 2 are 3 bits wide: 4 clears, 5 ends, 6 is the first free.
TEST(Gif, DamagedPicturesAreRefusedWithTheirReason) {
    const std::string plain = Fixture("plain87a.gif");
    const std::string prefix = "The GIF picture cannot be decoded: ";
    const std::pair<std::string, std::string> cases[] = {
        {"a PNG picture", "The file is no GIF picture"},
        {plain.substr(0, plain.size() - 12), prefix + "it ends too early"},
        {plain.substr(0, 13 + 12) + ";", prefix + "it holds no picture"},
        {TinyGif(2, 2, 2, "\x3C"), prefix + "a code stands for nothing yet"},         // clear, then 7
        {TinyGif(2, 2, 2, "\x44\x01"), prefix + "its pixels end too early"},         // clear, 0, end
        {TinyGif(2, 2, 12, "\x00"), prefix + "its code size 12 is not one of 2 to 8"},
        {TinyGif(30000, 8, 2, "\x00"), "The GIF picture has no usable size (30000 x 8 pixels)"},
        {TinyGif(15000, 15000, 2, "\x00"), "The GIF picture has no usable size (15000 x 15000 pixels)"},
    };
    for (const auto& [bytes, error] : cases) {
        try {
            DecodeGif(bytes);
            ADD_FAILURE() << error << ": the picture was read";
        } catch (const ui::EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), error);
        }
    }
}

}  // namespace
}  // namespace kv::print
