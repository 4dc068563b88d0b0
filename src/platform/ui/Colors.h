// src/platform/ui/Colors.h
//
// Colours as the platform's screens and definitions hold them: one integer. A plain
// colour keeps red in its low byte, then green, then blue; a system colour has the
// high bit set and names an entry of the system palette by its low byte. With no
// screen to ask, the system palette is a fixed table of ours (a light desktop theme).
//
//   "clNavy" / "$FF0000" / "255" ──StringToColor──▶ TColor ──ColorToRGB──▶ 0x00BBGGRR
//   TColor ──ColorToString──▶ "clNavy" | "$00123456"
//                                                     (system colour: palette table)
#pragma once
#include <cstdint>
#include <string>

namespace kv::ui {

using TColor = std::int32_t;

inline constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                        clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                        clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                        clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF,
                        clMoneyGreen = 0xC0DCC0, clSkyBlue = 0xF0CAA6, clCream = 0xF0FBFF, clMedGray = 0xA4A0A0,
                        clNone = 0x1FFFFFFF, clDefault = 0x20000000;

// A system colour: the palette entry `index` (0 scroll bar, 5 window, 8 window text, 15 button face, ...).
constexpr TColor SystemColor(int index) { return static_cast<TColor>(0xFF000000u | static_cast<std::uint32_t>(index)); }
inline constexpr TColor clWindow = SystemColor(5), clWindowText = SystemColor(8), clBtnFace = SystemColor(15);

// The plain colour shown for `color`; an entry the palette lacks shows black.
TColor ColorToRGB(TColor color);
std::uint8_t GetRValue(TColor rgb);
std::uint8_t GetGValue(TColor rgb);
std::uint8_t GetBValue(TColor rgb);

// A colour name ("clNavy", "clWindowText"; any case), a "$" hexadecimal value or a
// decimal number. Raises EConvertError for any other text.
TColor StringToColor(const std::string& text);
// The text StringToColor reads back: a colour's name when it has one, else "$" and
// eight hexadecimal digits ("$000000FF" is red).
std::string ColorToString(TColor color);

}  // namespace kv::ui
