#include "platform/print/Dib.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/SmallMetafiles.h"

namespace kv::print {
namespace {

constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlack = 0, kWhite = 0xFFFFFF;
constexpr std::uint32_t kLeft = 0xFFFFFFFF;  // a pixel the bitmap leaves as it is

// Pixels as 32-bit rows: alpha 0xFF on every pixel but those left as they are.
std::string Bgra(std::initializer_list<std::uint32_t> pixels) {
    std::string rows;
    for (std::uint32_t p : pixels) PutLe(rows, p == kLeft ? 0 : p | 0xFF000000u, 4);
    return rows;
}

std::optional<std::string> Rows(const std::string& info, const std::string& bits, DibKey key = DibKey::None) {
    const std::string bytes = info + bits, name = "drawing.emf";
    return BgraRows(MetafileReader(bytes, name, "EMF"), 0, info.size(), bits.size(), key);
}

// A bitmap of 4 x 2 pixels, bottom row first, whose colours are green (0) and red (1).
TEST(Dib, BitmapsBecomeRowsThatLeaveWhatTheyDoNotPaint) {
    const std::vector<std::uint32_t> colours{kGreen, kRed};
    const struct {
        const char* what;
        unsigned bitCount, compression;
        std::string bits;
        DibKey key;
        std::string rows;
    } cases[] = {
        {"RLE8 runs and an end of line", 8, 1, std::string("\x03\x01\x00\x00\x04\x00\x00\x01", 8), DibKey::None,
         Bgra({kRed, kRed, kRed, kLeft, kGreen, kGreen, kGreen, kGreen})},
        {"RLE8 written out, padded to a word, and a jump", 8, 1,
         std::string("\x00\x03\x01\x00\x01\x00\x00\x00\x00\x02\x01\x00\x01\x00\x00\x01", 16), DibKey::None,
         Bgra({kRed, kGreen, kRed, kLeft, kLeft, kGreen, kLeft, kLeft})},
        {"RLE4 runs by turns and written out", 4, 2, std::string("\x04\x01\x00\x00\x00\x03\x10\x10\x00\x01", 10),
         DibKey::None, Bgra({kGreen, kRed, kGreen, kRed, kRed, kGreen, kRed, kLeft})},
        {"RLE8 cut short, and an index beyond the colours", 8, 1, std::string("\x02\x07\x00\x03\x01", 5), DibKey::None,
         Bgra({kBlack, kBlack, kLeft, kLeft, kLeft, kLeft, kLeft, kLeft})},
        {"one bit a pixel", 1, 0, std::string("\x50\x00\x00\x00\xA0\x00\x00\x00", 8), DibKey::None,
         Bgra({kGreen, kRed, kGreen, kRed, kRed, kGreen, kRed, kGreen})},
    };
    for (const auto& c : cases) {
        const auto rows = Rows(test::DibInfo(4, 2, c.bitCount, c.compression, c.bits.size(), colours), c.bits, c.key);
        ASSERT_TRUE(rows) << c.what;
        EXPECT_EQ(*rows, c.rows) << c.what;
    }
}

// A bitmap drawn by AND leaves what lies beneath its white, one drawn by OR beneath its black.
TEST(Dib, TheKeyColourOfABitmapDrawnByAndOrOrIsLeft) {
    const std::string bits("\xFF\xFF\xFF\x00\x00\x00\x00\x00", 8);  // one row: white, black
    const std::string info = test::DibInfo(2, 1, 24, 0, bits.size(), {});
    EXPECT_EQ(Rows(info, bits, DibKey::White), Bgra({kLeft, kBlack}));
    EXPECT_EQ(Rows(info, bits, DibKey::Black), Bgra({kWhite, kLeft}));
    EXPECT_EQ(Rows(info, bits, DibKey::None), Bgra({kWhite, kBlack}));
}

// Bitmaps of 16 or 32 bits a pixel are passed on as they are.
TEST(Dib, BitmapsOfOtherKindsAreNotRead) {
    const std::string bits(8, '\0');
    EXPECT_FALSE(Rows(test::DibInfo(2, 1, 32, 0, bits.size(), {}), bits));
    EXPECT_FALSE(Rows(test::DibInfo(4, 1, 16, 0, bits.size(), {}), bits));
    EXPECT_FALSE(Rows(test::DibInfo(2, -1, 8, 1, bits.size(), {}), bits));  // run lengths top-down
}

}  // namespace
}  // namespace kv::print
