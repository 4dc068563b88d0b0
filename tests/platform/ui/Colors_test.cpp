/*
 * Checks that colours convert between text, number and palette entry. A plain colour holds red in
 * its lowest byte, so 255 is clRed, while a system colour has FF in its top byte and a palette
 * index below and is looked up by ColorToRGB.
 */
#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "platform/ui/Colors.h"

namespace kv::ui {
namespace {

TEST(Colors, TextsReadAsNamedSystemOrNumericColours) {
    const struct Case {
        const char* text;
        TColor color;
    } cases[] = {
        {"clNavy", clNavy},        {"CLNAVY", clNavy},   {"clWindowText", clWindowText},
        {"clBtnFace", clBtnFace},  {"$0000FF", clRed},   {"$FF00000F", clBtnFace},
        {"255", clRed},            {"-16777201", clBtnFace},
    };
    // -16777201 is $FF00000F read as a signed 32-bit number, so both texts mean clBtnFace.
    for (const Case& c : cases) EXPECT_EQ(StringToColor(c.text), c.color) << c.text;
    // The "cl" prefix is required, and $1FFFFFFFF needs more than 32 bits.
    for (const char* bad : {"navy", "", "$1FFFFFFFF", "cl Navy"})
        EXPECT_THROW(StringToColor(bad), EConvertError) << bad;
}

TEST(Colors, SystemColoursShowThePaletteEntryAndPlainOnesThemselves) {
    EXPECT_EQ(ColorToRGB(clNavy), clNavy);
    EXPECT_EQ(ColorToRGB(clWindow), 0xFFFFFF);
    EXPECT_EQ(ColorToRGB(clWindowText), 0x000000);
    EXPECT_EQ(ColorToRGB(clBtnFace), 0xF0F0F0);
    EXPECT_EQ(ColorToRGB(SystemColor(25)), clBlack) << "an entry without a colour of its own";
    EXPECT_EQ(ColorToRGB(SystemColor(200)), clBlack) << "beyond the palette";
    EXPECT_EQ(GetRValue(0x123456), 0x56);
    EXPECT_EQ(GetGValue(0x123456), 0x34);
    EXPECT_EQ(GetBValue(0x123456), 0x12);
}

TEST(Colors, ColoursWrittenAsTextReadBackTheSame) {
    const struct Case {
        TColor color;
        const char* text;
    } cases[] = {{clRed, "clRed"}, {clWindowText, "clWindowText"}, {0x123456, "$00123456"}, {SystemColor(25), "$FF000019"}};
    for (const Case& c : cases) {
        // A known name is preferred; otherwise eight hexadecimal digits are written.
        EXPECT_EQ(ColorToString(c.color), c.text);
        EXPECT_EQ(StringToColor(ColorToString(c.color)), c.color) << c.text;
    }
}

}  // namespace
}  // namespace kv::ui
