// The tables of the canvas renderer: a header of column commands collected once and
// printed at the table's start and at the top of every page it runs onto, rows of cells
// placed in their columns, the rules, and the bottom band through which the client
// learns that the page is nearly full (SendTotal) and may add running totals.
//
//   {/THSTART} {/TCOL ...}* {/TCOLEND} {/THEND} ──▶ THString
//   {/TABLESTART} ──PrintTableHeader──▶ ColList ──{/TRSTART} {/TD ...}* {/TREND}──▶ rows
#include <algorithm>

#include "documents/UPrintReport.h"
#include "documents/UPrintReport_args.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace kv {

using namespace printargs;

void TPrintReport::TableHeaderStart(const std::string& args) {
    TableHeader = true;
    THString.clear();
    ColIndex = 0;
    TRFontHeight = 0;
    const int width = Scaled(StrToInt(Value(args, args, "TABLEWIDTH").value_or("0")));
    TH.x = FLeftMargin;
    if (width < PgWidth - FLeftMargin) {
        const int left = (PgWidth - Round(PgWidth * 0.05)) / 2 + FLeftMargin - width / 2;
        TH.x = left < 0 ? FLeftMargin : left;
    }
}

void TPrintReport::TableStartCommand(const std::string& args) {
    Table = true;
    if (!THString.empty()) PrintTableHeader();
    if (auto border = Value(args, args, "BORDER")) TableThickness = StrToInt(*border);
    TableType = Value(args, args, "TYPE").value_or(TableType);
    TableStart = {XPos, YPos};
    YPos += Scaled(4);
}

void TPrintReport::PrintTableHeader() {
    const int trailing = TrailingSpace;
    TrailingSpace = 0;  // the header row has no trailing space
    TH.y = YPos;
    YPos += Scaled(4);
    ColList.clear();
    ColIndex = 0;
    LayOutText(THString, "{/THEND}");
    ExecuteCommand("{/THEND}");
    TrailingSpace = trailing;
}

void TPrintReport::ColumnCommand(const std::string& raw) {
    const std::string upper = UpperCase(raw);
    TableHeader = true;
    TColumnInfoRecord column;
    column.XPosition = ColList.empty() ? TH.x : ColList.back().XPosition + ColList.back().Width;
    column.YPosition = YPos;
    column.Width = Scaled(StrToInt(Value(upper, upper, "WIDTH").value_or("0")));
    column.Alignment = Value(upper, upper, "ALIGN").value_or("");
    ApplyFont(column.Font, upper, upper, true);  // over a new font of its own
    column.Line = !SameText(Value(upper, raw, "VLINE").value_or(""), "FALSE");
    column.Index = ColIndex++;
    ColList.push_back(column);
    if (auto caption = Value(upper, raw, "VALUE")) {
        ui::Font& font = fCanvas->Font;
        font.name = Value(upper, upper, "FONTNAME").value_or("");
        if (auto size = Value(upper, upper, "FONTSIZE")) font.size = StrToInt(*size);
        font.color = "clBlack";
        font.style.bold = true;
        TextAt(column.XPosition + column.Width / 2 - fCanvas->TextWidth(*caption) / 2, YPos, *caption);
    }
}

void TPrintReport::HorizontalRule(int y) {
    if (ColList.empty()) return;
    int right = ColList.front().XPosition;
    for (const TColumnInfoRecord& column : ColList) right = std::max(right, column.XPosition);
    DrawLine(ColList.front().XPosition, y, right, y);
}

void TPrintReport::ColumnEndCommand(const std::string& raw) {
    YPos += TRFontHeight + Scaled(TrailingSpace) + Scaled(6);
    fCanvas->Font.style.bold = false;
    HorizontalRule(TH.y);
    for (const TColumnInfoRecord& column : ColList)
        if (column.Line) DrawLine(column.XPosition, TH.y, column.XPosition, YPos);
    // Only "FALSE" as written leaves the header open below.
    if (Value(UpperCase(raw), raw, "LINE").value_or("") != "FALSE") HorizontalRule(YPos);
    LastTDYPos = YPos;
}

void TPrintReport::RowStart() {
    TRFontHeight = 0;
    if (!THString.empty()) {
        TableDataIndex = 0;
        XPos = FLeftMargin;
        YPos += Scaled(4);
    }
    if (ChangeFont) {
        fCanvas->Font = OldFont;
        ChangeFont = false;
    }
}

void TPrintReport::CellCommand(const std::string& raw) {
    if (TableDataIndex < 0 || TableDataIndex >= static_cast<int>(ColList.size()))
        throw EListError("List index out of bounds (" + IntToStr(TableDataIndex) + ")");
    const TColumnInfoRecord& column = ColList[static_cast<std::size_t>(TableDataIndex)];
    XPos = column.XPosition + 10;
    // The font keys count only in upper case; the value key in any.
    ui::Font font = column.Font;
    ApplyFont(font, raw, raw, true);
    fCanvas->Font = font;
    const std::string text = Value(UpperCase(raw), raw, "VALUE", false).value_or("");
    const int width = fCanvas->TextWidth(text);
    if (TableHeader) {
        fCanvas->Font.style.bold = true;
        fCanvas->Font.color = "clBlack";
        TextAt(column.XPosition + column.Width / 2 - fCanvas->TextWidth(text) / 2, YPos, text);
    } else if (!THString.empty()) {
        const std::string& align = column.Alignment;
        if (align == "LEFT")
            TextAt(column.XPosition + 5, YPos, text);
        else if (align == "RIGHT")
            TextAt(column.XPosition + column.Width - width - 5, YPos, text);
        else if (align == "CENTER")
            TextAt(column.XPosition + column.Width / 2 - width / 2, YPos, text);
    }
    ++TableDataIndex;
    RaiseRowHeight();
}

// A printed row is as tall as its tallest cell, scaled by row_height / 18, and at
// least row_height. With row_height 0 the scale is 1: the cell font's own height. The
// preview takes the cell font's height unscaled.
void TPrintReport::RaiseRowHeight() {
    const int scale = row_height > 0 && !FPreview ? row_height : 18;
    const int cell = Round(scale / 18.0 * FontHeightOf(fCanvas->Font));
    TRFontHeight = std::max({TRFontHeight, cell, row_height});
}

void TPrintReport::RowRules(bool bottomRule) {
    for (const TColumnInfoRecord& column : ColList)
        if (column.Line) DrawLine(column.XPosition, LastTDYPos, column.XPosition, YPos);
    if (bottomRule) HorizontalRule(YPos);
}

void TPrintReport::RowEnd(const std::string& raw) {
    if (!THString.empty()) {
        TableDataIndex = 0;
        if (ColList.empty()) TRFontHeight = MaxFontHeight;
        YPos += TRFontHeight + Scaled(TrailingSpace) + Scaled(6);
        if (!ColList.empty()) {
            RowRules(!SameText(Value(raw, raw, "LINE").value_or(""), "FALSE") || SendTotal);
            LastTDYPos = YPos;
        }
    } else {
        YPos += FontHeight + Scaled(4);
        XPos = FLeftMargin;
    }
    if (SendTotal) {
        OldFont = fCanvas->Font;
        ChangeFont = true;
        PageBreak();
        SendTotal = false;
    } else if (!PrintToCanvas) {
        BottomBand();
    }
}

void TPrintReport::ReportEnd() {
    if (THString.empty()) return;
    YPos += TRFontHeight + 6;
    if (!ColList.empty()) RowRules(true);
}

void TPrintReport::BottomBand() {
    const int limit = PgFooter ? FBottomMargin - FooterHeight : FBottomMargin - Round(FBottomMargin * 0.1);
    if (YPos > limit) SendTotal = true;
}

bool TPrintReport::CheckEOP() {
    const int band = FBottomMargin - Round(FBottomMargin * 0.1) - TRFontHeight - 10;
    return YPos > (PgFooter ? band - FooterHeight : band);
}

}  // namespace kv
