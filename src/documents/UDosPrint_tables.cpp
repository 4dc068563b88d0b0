// The tables of the text renderer. A column takes its separator character and
// width + 1 characters; the table's last "{/TCOL" has no width and stands for the
// right border. The header's column commands run twice when it is printed: first
// for the top border (while TColLine holds, once a page), then for the captions.
//
//   {/THSTART} {/TCOL ..}* {/TCOLEND} {/THEND} ──▶ THString
//   {/TABLESTART} ──PrintTableHeader──▶ top border, captions, separator; ColList
//   {/TRSTART} {/TD ..}* {/TREND} ──▶ a row line, then a separator or, at the page's
//   end, the bottom border
#include <algorithm>

#include "documents/UDosPrint.h"
#include "documents/UPrintReport_args.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace kv {

using namespace printargs;

namespace {

// Code page 437 box characters.
const unsigned char kTopLeft = 0xDA, kTopJoint = 0xC2, kTopRight = 0xBF, kHorizontal = 0xC4, kLeftJoint = 0xC3,
                    kCross = 0xC5, kRightJoint = 0xB4, kBottomLeft = 0xC0, kBottomJoint = 0xC1,
                    kBottomRight = 0xD9;

// A negative count gives an empty string. Without the clamp, the cast to size_t would turn -1 into
// a huge length and the string constructor would throw.
std::string Blanks(int count) { return std::string(static_cast<std::size_t>(std::max(count, 0)), ' '); }

}  // namespace

std::string TDosPrint::Box(unsigned char graphic, char plain) const {
    return std::string(1, EnableGraphicChar ? static_cast<char>(graphic) : plain);
}

std::string TDosPrint::Horizontal(int count) const {
    std::string line;
    for (int i = 0; i < count; ++i) line += Box(kHorizontal, '-');
    return line;
}

// A text in a column of `width`: the separator character, then width + 1 characters.
std::string TDosPrint::Placed(const std::string& utf8, int w, const std::string& alignment) const {
    // The length is taken after the conversion, where a character such as "é" is one byte instead
    // of the two it has in UTF-8, so n counts printed positions.
    const std::string text = Utf8ToAnsi(utf8);
    const int n = static_cast<int>(text.size());
    std::string out(1, VlineChar);
    // Too long a text is cut to w + 1 characters and a short one is filled up to them. With w = 5,
    // "abc" gets three blanks and "abcdefgh" becomes "abcdef": six characters either way.
    auto left = [&] {
        out += n < w ? text : text.substr(0, static_cast<std::size_t>(std::max(w + 1, 0)));
        if (n <= w) out += Blanks(w - n + 1);
    };
    if (alignment == "RIGHT") {
        // A text longer than the width falls back to left placement, so its beginning is kept and
        // its end is cut.
        if (n > w) left();
        else out += Blanks(w - n + 1) + text;
    } else if (alignment == "CENTER") {
        if (n > w - 1) {
            left();
        } else {
            // An odd width moves the text one place to the right. With w = 10 and n = 4, p is 3
            // and four blanks follow the text: 3 + 4 + 4 = 11, which is w + 1.
            const int p = w / 2 - n / 2 + (w % 2 != 0 ? 1 : 0);
            out += Blanks(p) + text;
            if (w - (p + n) + 1 >= 1) out += Blanks(w - (p + n) + 1);
        }
    } else {
        left();
    }
    return out;
}

// Rebuilds ColList from the stored header text, so cells and rule lines depend on this having run.
// With TColLine set, the column commands are first walked for the top border alone; laying out the
// same text afterwards adds the columns and their captions.
void TDosPrint::PrintTableHeader() {
    ColList.clear();
    ColIndex = 0;
    TableHeader = true;
    if (TColLine) {
        std::size_t at = 0;
        while ((at = UpperCase(THString).find("{/TCOL", at)) != std::string::npos) {
            const std::size_t close = THString.find('}', at);
            const std::string command = THString.substr(at, close == std::string::npos ? std::string::npos
                                                                                      : close - at + 1);
            const Command parsed = ParseCommand(command);
            // The search also stops at "{/TCOLEND"; this test of the name keeps that command out
            // of the border.
            if (parsed.name == "/TCOL") ColumnCommand(parsed.raw);
            at += 6;
        }
        ColIndex = 0;
        TColLine = false;
        WriteLine();
    }
    LayOutText(THString, "{/THEND}");
    ExecuteCommand("{/THEND}");
}

// WIDTH and ALIGN are read from the upper-case copy, the caption from raw so that it keeps its own
// letters. A missing WIDTH counts as 0, and after the first column it marks the right edge of the
// top border.
void TDosPrint::ColumnCommand(const std::string& raw) {
    const std::string upper = UpperCase(raw);
    const std::optional<std::string> widthText = Value(upper, upper, "WIDTH");
    const int width = widthText ? StrToInt(*widthText) : 0;
    if (TColLine) {
        if (ColIndex == 0) {
            AppendCodes(LinePrefix());
            if (Tableheaderbold) AppendCodes(dosprint::kBoldOn);
            AppendVisible(Box(kTopLeft, '|') + Horizontal(width + 1));
        } else if (widthText) {
            AppendVisible(Box(kTopJoint, '|') + Horizontal(width + 1));
        } else {
            AppendVisible(Box(kTopRight, '|'));
        }
        ++ColIndex;
        return;
    }
    AppendCodes(LinePrefix());
    TColumnInfoRecord column;
    column.Index = ColIndex;
    column.Width = width;
    column.Alignment = Value(upper, upper, "ALIGN").value_or("");
    ApplyFont(column.Font, upper, upper, true);
    column.Line = Value(upper, raw, "VLINE").value_or("") != "FALSE";
    ColList.push_back(column);
    if (auto caption = Value(upper, raw, "VALUE")) {
        if (Tableheaderbold) AppendCodes(dosprint::kBoldOn);
        AppendVisible(Placed(*caption, width, "CENTER"));
    } else {
        AppendVisible(std::string(1, VlineChar) + Blanks(width + 1));
    }
    ++ColIndex;
}

// With two or more columns, the last adds the right edge alone and the others an edge and width +
// 1 dashes. Widths 3, 2 and 0 in plain characters give "|----|---|" for a separator, and
// "|--------|" for the bottom border, whose inner edge is '-'.
std::string TDosPrint::RuleLine(unsigned char first, unsigned char middle, unsigned char last,
                                char plainMiddle) const {
    std::string line;
    const std::size_t count = ColList.size();
    for (std::size_t i = 0; i < count; ++i) {
        const int run = ColList[i].Width + 1;
        if (i == 0)
            line += Box(first, '|') + Horizontal(run);
        else if (i + 1 == count)
            line += Box(last, '|');
        else
            line += Box(middle, plainMiddle) + Horizontal(run);
    }
    return line;
}

void TDosPrint::ColumnEndCommand(const std::string& raw) {
    WriteLine();
    // ESC F ends emphasized print in ESC/P. It follows the WriteLine, so the captions just written
    // keep their bold.
    AppendCodes("\x1b" "F");
    if (Value(UpperCase(raw), raw, "LINE").value_or("") == "TRUE") SeparatorLine();
}

void TDosPrint::SeparatorLine() {
    AppendCodes(LinePrefix());
    AppendVisible(RuleLine(kLeftJoint, kCross, kRightJoint, '|'));
    WriteLine();
}

// The bottom border is appended to the output line; it counts as written either way.
void TDosPrint::BottomBorder() {
    AppendCodes(LinePrefix());
    AppendVisible(RuleLine(kBottomLeft, kBottomJoint, kBottomRight, '-'));
    // RowEnd and ReportEnd test this flag, which keeps them from drawing a second bottom border.
    // Both write the line themselves after the call.
    TablelastRowPrinted = true;
}

void TDosPrint::TableStartCommand(const std::string& args) {
    Table = true;
    // Without a stored header there are no columns to set up, and BORDER and TYPE are not read.
    if (THString.empty()) return;
    PrintTableHeader();
    if (auto border = Value(args, args, "BORDER")) TableThickness = StrToInt(*border);
    TableType = Value(args, args, "TYPE").value_or(TableType);
}

void TDosPrint::RowStart() {
    AppendCodes(LinePrefix());
    if (!THString.empty()) TableDataIndex = 0;
    if (ChangeFont) fPrinterFont = OldFont;
}

void TDosPrint::CellCommand(const std::string& raw) {
    // The right border is an entry of ColList too: three captioned columns and the border make
    // four entries, so the fifth cell of a row is the first to throw.
    if (TableDataIndex < 0 || TableDataIndex >= static_cast<int>(ColList.size()))
        throw EListError("List index out of bounds (" + IntToStr(TableDataIndex) + ")");
    const TColumnInfoRecord& column = ColList[static_cast<std::size_t>(TableDataIndex)];
    const std::string boldCode = CondensedMode ? dosprint::kCondensedCellBold : dosprint::kBoldOn;
    // The font keys count only in upper case; the value key in any.
    if (auto style = Value(raw, raw, "FONTSTYLE")) {
        // A FONTSTYLE of the cell replaces the column's font even when it is not bold. Of the
        // column's own styles just one is applied: bold before italic before underline.
        if (StyleOf(*style).bold) AppendCodes(boldCode);
    } else if (column.Font.style.bold) {
        AppendCodes(boldCode);
    } else if (column.Font.style.italic) {
        AppendCodes(dosprint::kItalicOn);
    } else if (column.Font.style.underline) {
        AppendCodes(dosprint::kUnderlineOn);
    }
    const std::string text = Value(UpperCase(raw), raw, "VALUE").value_or("");
    if (TableHeader) {
        if (Tableheaderbold) AppendCodes(dosprint::kBoldOn);
        AppendVisible(Placed(text, column.Width, "CENTER"));
    } else if (!THString.empty()) {
        const std::string& align = column.Alignment;
        // ColumnCommand stored the alignment in upper case, so these exact comparisons accept
        // whatever case the markup used.
        if (align == "LEFT" || align == "RIGHT" || align == "CENTER") AppendVisible(Placed(text, column.Width, align));
    }
    ++TableDataIndex;
}

void TDosPrint::RowEnd(const std::string& raw) {
    if (!THString.empty()) {
        TableDataIndex = 0;
        AppendVisible(std::string(1, VlineChar));
        if (CondensedMode)
            WriteLine(dosprint::kNormalPrefix);
        else
            WriteLine();
        if (SendTotal) {
            if (!TablelastRowPrinted) {
                BottomBorder();
                WriteLine();
            }
        } else if (!SameText(Value(raw, raw, "LINE").value_or(""), "FALSE")) {
            SeparatorLine();
        }
    }
    if (SendTotal) {
        // The font is saved before the page end is run; RowStart puts it back for the rows that
        // follow.
        OldFont = fPrinterFont;
        ChangeFont = true;
        PageEnd();
        SendTotal = false;
    } else {
        // The page ends one row late, so that the last row can be closed with the bottom border.
        // With FLpp = 60, the row that brings LinesPrinted to 61 sets the flag, and the next row
        // draws the border and calls PageEnd.
        SendTotal = LinesPrinted > FLpp;
    }
}

void TDosPrint::ReportEnd() {
    if (THString.empty()) return;
    AppendVisible(std::string(1, VlineChar));
    WriteLine();
    if (!TablelastRowPrinted) {
        BottomBorder();
        WriteLine();
    }
}

}  // namespace kv
