// src/platform/ui/Font.h
//
// A font as data. This program has no screen, but definitions, skins and print
// forms still carry fonts: their name, size in points, style, colour (the colour
// text definitions use, a name such as clBlack or a "$" hexadecimal value) and
// character set number.
#pragma once
#include <string>

namespace kv::ui {

struct FontStyle {
    bool bold = false, italic = false, underline = false, strikeout = false;
    bool operator==(const FontStyle&) const = default;
};

// Defaults are those of a newly made font of the original platform.
struct Font {
    std::string name = "Tahoma";
    int size = 8;
    FontStyle style;
    std::string color = "clWindowText";
    int charset = 1;  // the default character set
    bool operator==(const Font&) const = default;
};

}  // namespace kv::ui
