#include "platform/print/EmfPlayable.h"

#include <gtest/gtest.h>

#include "support/SmallMetafiles.h"

namespace kv::print {
namespace {

std::string Playable(const std::string& emf) {
    const std::string name = "drawing.emf";
    return PlayableEmf(MetafileReader(emf, name, "EMF"));
}

// An RLE8 bitmap becomes plain 32-bit rows: its record's size and fields, the bitmap's
// header and the file's stated length all follow. Other records stay as they are.
TEST(EmfPlayable, ARunLengthBitmapBecomesPlainRows) {
    const test::EmfPlace place{0, 0, 40, 20};
    const std::string bits("\x02\x01\x00\x00\x00\x02\x01\x00\x01\x01\x00\x01", 12);
    const std::string compressed =
        test::EmfStretchedBitmap(test::DibInfo(2, 2, 8, 1, bits.size(), {0x0000FF00, 0x00FF0000}), bits, place);
    std::string rows;
    for (std::uint32_t p : {0xFFFF0000u, 0xFFFF0000u, 0u, 0xFFFF0000u}) PutLe(rows, p, 4);
    const std::string plain = test::EmfStretchedBitmap(test::DibInfo(2, 2, 32, 0, rows.size(), {}), rows, place);
    const std::string ground = test::EmfFill(0x00FF0000, {0, 0, 40, 20});
    EXPECT_EQ(Playable(test::Emf(40, 20, {}, ground + compressed)), test::Emf(40, 20, {}, ground + plain));
    EXPECT_EQ(Playable(test::Emf(40, 20)), test::Emf(40, 20));
}

}  // namespace
}  // namespace kv::print
