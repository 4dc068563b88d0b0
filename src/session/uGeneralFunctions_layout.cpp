// Layout and colours of the settings object: subtotal colours of report captions and
// their HTML form, control positions as pixels or as percentages of the parent's
// size, and grid texts placed by their alignment.
//
//   caption "Total [tc clNavy tc]" ──SubTotalColour──▶ "clNavy"
//   TColor ──ColorToHtml──▶ "#RRGGBB"
//   "top,left,height,width" (pixels) ──StoreInPercentage──▶ node@ptlhw (percent)
//   node@ptlhw ──GetTlhw──▶ pixels in the parent's client area
#include <array>
#include <cstdio>
#include <type_traits>

#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

const ui::Control& ParentOf(const ui::Control& wc) {
    if (!wc.Parent()) throw Exception("Control " + wc.ClassName() + " has no parent to be placed in");
    return *wc.Parent();
}

// The separators of position texts: the session's, except that a decimal comma would
// run into the commas between the four numbers, so such a session writes and reads a point.
TFormatSettings PositionFormat(const TGeneralFunctions& gf) {
    TFormatSettings fs = gf.FormatSettings;
    if (fs.DecimalSeparator == ',') fs.DecimalSeparator = '.';
    return fs;
}

// Top, left, height and width of a position text; EConvertError when one is missing or no number.
template <class T>
std::array<T, 4> PositionParts(const TGeneralFunctions& gf, const std::string& tlhwstr) {
    std::array<T, 4> parts;
    for (int i = 0; i < 4; ++i) {
        const std::string part = gf.GetNthString(tlhwstr, i + 1);
        if constexpr (std::is_same_v<T, int>) parts[i] = StrToInt(part);
        else parts[i] = StrToFloat(part, PositionFormat(gf));
    }
    return parts;
}

}  // namespace

std::string TGeneralFunctions::SubTotalColour(const std::string& FStr) const {
    const std::string lower = LowerCase(FStr);
    const int marker = Pos("[tc", lower);
    if (marker == 0) return "clMaroon";
    const int from = marker + 3;
    return Trim(Copy(FStr, from, Pos("tc]", lower) - from));
}

std::string TGeneralFunctions::ColorToHtml(ui::TColor DColor) const {
    const ui::TColor rgb = ui::ColorToRGB(DColor);
    char html[8];
    std::snprintf(html, sizeof html, "#%02X%02X%02X", ui::GetRValue(rgb), ui::GetGValue(rgb), ui::GetBValue(rgb));
    return html;
}

void TGeneralFunctions::StoreInPercentage(pugi::xml_node n, const std::string& tlhwstr, const ui::Control& wc) const {
    const auto [top, left, height, width] = PositionParts<int>(*this, tlhwstr);
    const ui::Control& parent = ParentOf(wc);
    const double outerHeight = parent.height, outerWidth = parent.width;
    const TFormatSettings fs = PositionFormat(*this);
    std::string text;
    for (double share : {top / outerHeight, left / outerWidth, height / outerHeight, width / outerWidth})
        text += (text.empty() ? "" : ",") + FloatToStr(RoundEx(share * 100, 4), fs);
    pugi::xml_attribute attribute = n.attribute("ptlhw");
    if (!attribute) attribute = n.append_attribute("ptlhw");
    attribute.set_value(text.c_str());
}

std::string TGeneralFunctions::GetTlhw(const std::string& tlhwstr, const ui::Control& wc) const {
    if (tlhwstr.empty()) return "";
    const auto [top, left, height, width] = PositionParts<double>(*this, tlhwstr);
    const ui::Control& parent = ParentOf(wc);
    const double clientHeight = parent.ClientHeight(), clientWidth = parent.ClientWidth();
    std::string text;
    for (double pixels : {top / 100 * clientHeight, left / 100 * clientWidth, clientHeight * height / 100,
                          clientWidth * width / 100})
        text += (text.empty() ? "" : ",") + IntToStr(static_cast<std::int64_t>(RoundEx(pixels, 0)));
    return text;
}

void TGeneralFunctions::AlignTextinGrid(ui::Canvas& PCanvas, int PAlignment, const ui::Rect& PRect,
                                        const std::string& ctxt) const {
    PCanvas.textAlign = PAlignment;
    int x;
    switch (PAlignment) {
        case ui::Canvas::taLeft: x = PRect.left + 2; break;
        case ui::Canvas::taCenter: x = (PRect.left + PRect.right) / 2; break;
        case ui::Canvas::taRight: x = PRect.right - 2; break;
        default: return;
    }
    PCanvas.TextRect(PRect, x, PRect.top + 2, ctxt);
}

}  // namespace kv
