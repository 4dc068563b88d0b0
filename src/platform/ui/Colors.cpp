/*
 * Turns colour integers into names or plain colours, and text back into integers. Two fixed tables
 * drive it: kPalette, indexed by the low byte of a system colour, and kNamedColors, searched by
 * name or by value. StringToColor tries the names before it reads a number, and ColorToString
 * falls back to a hexadecimal form that StringToColor accepts, so a nameless colour survives the
 * trip.
 */
#include "platform/ui/Colors.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <utility>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace kv::ui {

namespace {

// Despite its name, rgb has blue in the high byte: clInfoBk, 0xE1FFFF, is red FF, green FF, blue
// E1.
struct PaletteEntry {
    const char* name;
    TColor rgb;
};

// The system palette by entry number; entry 25 has no colour of its own.
constexpr std::array<PaletteEntry, 31> kPalette{{
    {"clScrollBar", 0xC8C8C8},
    {"clBackground", 0x000000},
    {"clActiveCaption", 0xD1B499},
    {"clInactiveCaption", 0xDBCDBF},
    {"clMenu", 0xF0F0F0},
    {"clWindow", 0xFFFFFF},
    {"clWindowFrame", 0x646464},
    {"clMenuText", 0x000000},
    {"clWindowText", 0x000000},
    {"clCaptionText", 0x000000},
    {"clActiveBorder", 0xB4B4B4},
    {"clInactiveBorder", 0xFCF7F4},
    {"clAppWorkSpace", 0xABABAB},
    {"clHighlight", 0xFF9933},
    {"clHighlightText", 0xFFFFFF},
    {"clBtnFace", 0xF0F0F0},
    {"clBtnShadow", 0xA0A0A0},
    {"clGrayText", 0x6D6D6D},
    {"clBtnText", 0x000000},
    {"clInactiveCaptionText", 0x000000},
    {"clBtnHighlight", 0xFFFFFF},
    {"cl3DDkShadow", 0x696969},
    {"cl3DLight", 0xE3E3E3},
    {"clInfoText", 0x000000},
    {"clInfoBk", 0xE1FFFF},
    {nullptr, 0x000000},
    {"clHotLight", 0xCC6600},
    {"clGradientActiveCaption", 0xEAD1B9},
    {"clGradientInactiveCaption", 0xF2E4D7},
    {"clMenuHighlight", 0xFF9933},
    {"clMenuBar", 0xF0F0F0},
}};

constexpr std::pair<const char*, TColor> kNamedColors[] = {
    {"clBlack", clBlack},     {"clMaroon", clMaroon},         {"clGreen", clGreen},     {"clOlive", clOlive},
    {"clNavy", clNavy},       {"clPurple", clPurple},         {"clTeal", clTeal},       {"clGray", clGray},
    {"clSilver", clSilver},   {"clRed", clRed},               {"clLime", clLime},       {"clYellow", clYellow},
    {"clBlue", clBlue},       {"clFuchsia", clFuchsia},       {"clAqua", clAqua},       {"clWhite", clWhite},
    {"clMoneyGreen", clMoneyGreen}, {"clSkyBlue", clSkyBlue}, {"clCream", clCream},     {"clMedGray", clMedGray},
    {"clNone", clNone},       {"clDefault", clDefault},
};

// The sign bit marks a system colour, so clNone and clDefault, both positive, count as plain ones.
bool IsSystemColor(TColor color) { return color < 0; }

// Leaves color untouched when no name matches, so the caller must check the result first.
bool IdentToColor(const std::string& name, TColor& color) {
    for (const auto& [ident, value] : kNamedColors)
        if (SameText(name, ident)) return color = value, true;
    for (std::size_t i = 0; i < kPalette.size(); ++i)
        if (kPalette[i].name && SameText(name, kPalette[i].name)) return color = SystemColor(static_cast<int>(i)), true;
    return false;
}

}  // namespace

TColor ColorToRGB(TColor color) {
    if (!IsSystemColor(color)) return color;
    // clBtnFace is 0xFF00000F: the low byte gives 15, and entry 15 is 0xF0F0F0.
    const std::size_t index = static_cast<std::uint32_t>(color) & 0xFF;
    return index < kPalette.size() ? kPalette[index].rgb : clBlack;
}

std::uint8_t GetRValue(TColor rgb) { return static_cast<std::uint8_t>(rgb & 0xFF); }
std::uint8_t GetGValue(TColor rgb) { return static_cast<std::uint8_t>((rgb >> 8) & 0xFF); }
std::uint8_t GetBValue(TColor rgb) { return static_cast<std::uint8_t>((rgb >> 16) & 0xFF); }

TColor StringToColor(const std::string& text) {
    TColor color;
    if (IdentToColor(text, color)) return color;
    // System colours are written as eight hexadecimal digits ("$FF000008"): take the
    // whole unsigned 32-bit range as well as the signed one.
    std::int64_t number;
    // The parse comes first because number must not be read unless it succeeds. 4278190088
    // ("$FF000008") and -1 are in range; 4294967296 is not.
    if (!TryStrToInt64(text, number) || number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::uint32_t>::max())
        throw EConvertError("'" + text + "' is not a valid integer value");
    // Going through 32 unsigned bits folds the upper half onto the negatives: 4278190088 becomes
    // -16777208, system colour 8.
    return static_cast<TColor>(static_cast<std::uint32_t>(number));
}

std::string ColorToString(TColor color) {
    for (const auto& [ident, value] : kNamedColors)
        if (value == color) return ident;
    if (IsSystemColor(color)) {
        const std::size_t index = static_cast<std::uint32_t>(color) & 0xFF;
        // A name is given only when the two middle bytes are zero: 0xFF000005 is clWindow, but
        // 0xFF000105 is written as "$FF000105".
        if ((static_cast<std::uint32_t>(color) & 0x00FFFF00u) == 0 && index < kPalette.size() && kPalette[index].name)
            return kPalette[index].name;
    }
    // A dollar sign, eight digits and the final null take ten of the twelve bytes.
    char text[12];
    std::snprintf(text, sizeof text, "$%.8X", static_cast<std::uint32_t>(color));
    return text;
}

}  // namespace kv::ui
