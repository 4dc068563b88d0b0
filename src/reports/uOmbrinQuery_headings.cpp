// src/reports/uOmbrinQuery_headings.cpp
//
// The grid's column headings and the word-wrap writer that headings and data rows share.
//
//   CreateColumns ──▶ grid reset: report columns + row header + marker column (hidden)
//                 ──▶ heading depth: most "~" lines, +1 for group numbers (or for a pivot)
//                 ──▶ per column: heading (placeholders resolved) written on one row or
//                     wrapped, width (-1 hides), first visible column
//                 ──▶ a60 := heading depth, "ActiveCol" kept, filter expression prepared
//
//   SetWrappedCells ──▶ per grid row: longest prefix narrower than the column
//                   ──▶ FindWrapBreak (a "~", else the last blank, comma or full stop)
//                   ──▶ a "~" or carriage return ends the line early ──▶ cell + "0"/"1" marker
//
// Widths are measured in the grid's font by the grid itself, so the wrap points are the
// ones a reader of the grid would see.
#include <algorithm>

#include "platform/rtl/Text.h"
#include "reports/uOmbrinQuery.h"
#include "reports/uOmbrinQuery_codes.h"

namespace kv {

namespace {

using reportcodes::Code;

// A column without a width wraps at this many pixels.
constexpr int kDefaultWrapWidth = 150;
// When not even one character fits, a line takes this many.
constexpr int kUnfittingLineLength = 10;

int LineCount(const std::string& heading) {
    return 1 + static_cast<int>(std::count(heading.begin(), heading.end(), '~'));
}

// The length of the text's first `length` bytes shortened by one character (UTF-8).
std::size_t OneCharacterShorter(const std::string& text, std::size_t length) {
    do
        --length;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80);
    return length;
}

// The length in bytes of the text's first `characters` characters (UTF-8).
std::size_t LengthOfCharacters(const std::string& text, int characters) {
    std::size_t length = 0;
    for (int n = 0; n < characters && length < text.size(); ++n)
        do
            ++length;
        while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80);
    return length;
}

// Splits the line at its first `separator`: the line ends before it, and what followed it
// goes in front of the rest.
void EndLineAt(std::string& line, std::string& rest, char separator) {
    const std::size_t at = line.find(separator);
    if (at == std::string::npos) return;
    rest = line.substr(at + 1) + rest;
    line.resize(at);
}

}  // namespace

void TOmbrinQuery::CreateColumns() {
    gf().DoDebug().Msg("Creating Columns");
    TotPivotRows = 0;
    const std::string activeCol = parser->GetVarValue("ActiveCol");
    ActiveRow = FirstVisibleColNo = LastActiveRow = 0;
    OldValues.Clear();
    AlignmentList.Clear();
    HiColData.Clear();
    RunningTotals.Clear();
    const int columns = static_cast<int>(Cols.size());
    if (fStringGrid) {
        TStringGrid& grid = *fStringGrid;
        EventBak = grid.onSelectCell;
        grid.onSelectCell = nullptr;
        grid.SetColCount(columns + 2);
        grid.onSelectCell = EventBak;
        grid.SetRowCount(rfixedrow + 1);
        grid.fixedRows = rfixedrow;
        ActiveRow = grid.fixedRows - 1;
        grid.SetColWidth(0, hideFirstCol && !build ? 1 : 22);
        grid.SetColWidth(columns + 1, -1);
        ClearStringGrid();
        grid.SetCell(columns + 1, 0, "[b][l]");
    }

    int depth = 1;
    bool anyGroup = false;
    for (const auto& column : Cols) {
        depth = std::max(depth, LineCount(column->ColumnHeading));
        anyGroup = anyGroup || column->groupno > 0;
    }
    rfixedrow = depth + (anyGroup || pivot >= 0 ? 1 : 0);

    int deepest = 1;
    for (int k = 1; k <= columns; ++k) {
        ColData = Cols[k - 1].get();
        AlignmentList.Add(ColData->alignment);
        HiColData.Add("");
        if (ColData->RunningTotal) RunningTotals.Add(IntToStr(k));
        if (!fStringGrid) continue;
        const int used = WriteHeading(k, anyGroup || pivot >= 0);
        TStringGrid& grid = *fStringGrid;
        if (ColData->hidden || NotInView.IndexOf(ColData->columnname) >= 0) {
            grid.SetColWidth(k, -1);
        } else {
            grid.SetColWidth(k, ColData->width);
            if (FirstVisibleColNo == 0) FirstVisibleColNo = ColData->columnno;
        }
        if (grid.fixedRows < used) {
            grid.SetRowCount(used + 1);
            grid.fixedRows = used;
            ActiveRow = used - 1;
            deepest = std::max(deepest, used);
        }
    }

    pugi::xml_node a60 = XMaster.child("a60");
    if (!a60) a60 = XMaster.append_child("a60");
    a60.text() = IntToStr(rfixedrow).c_str();
    if (fStringGrid) {
        TStringGrid& grid = *fStringGrid;
        grid.SetRowCount(rfixedrow + 1);
        grid.fixedRows = rfixedrow;
        // A heading wrapped deeper than the heading rows reaches into the rows below them.
        for (int row = grid.fixedRows; row < deepest && row < grid.RowCount(); ++row) AppendMarker(row, "[b][l]");
    }
    parser->RegisterVar("ActiveCol", 'n', activeCol);
    FilterExprn = -1;
    const std::string filter = Trim(Code(XMaster, "a31"));
    if (!filter.empty()) FilterExprn = parser->Prepare(filter);
    if (fStringGrid) ActiveRow = fStringGrid->fixedRows - 1;
}

int TOmbrinQuery::WriteHeading(int k, bool groupRow) {
    std::string heading = ColData->ColumnHeading;
    if (heading.find('{') != std::string::npos) heading = RePlaceCaption("columncaption", heading);
    heading = Trim(heading);
    const bool lines = WordWrap && heading.find('~') != std::string::npos;
    const int row = rfixedrow < 2 || (lines && !groupRow) ? 0 : 1;
    // Heading rows below the first may not exist yet while the depth is being set up.
    if (fStringGrid->RowCount() <= row) fStringGrid->SetRowCount(row + 1);
    if (!lines) {
        fStringGrid->SetCell(k, row, heading);
        return 1;
    }
    return SetWrappedCells(heading, row, k, ColData->width, false);
}

int TOmbrinQuery::SetWrappedCells(std::string text, int row, int column, int width, bool evaluate) {
    TStringGrid& grid = *fStringGrid;
    const int u = grid.TextWidth("A");
    if (evaluate) text = EvaluateDisplayExpression(ColData->displayexprn);
    const int marker = grid.ColCount() - 1;
    int n = 0;
    do {
        if (width <= 0) width = kDefaultWrapWidth;
        const int limit = width > 2 * u ? width - 2 * u : width;
        grid.SetCell(column, row, TakeWrappedLine(text, limit, [&grid](const std::string& s) { return grid.TextWidth(s); }));
        if (Trim(grid.Cell(marker, row)).empty()) AppendMarker(row, (n == 0 ? "0" : "1") + colchar);
        if (row == grid.RowCount() - 1) grid.SetRowCount(grid.RowCount() + 1);
        ++n;
        ++row;
    } while (!Trim(text).empty());
    return n;
}

std::string TOmbrinQuery::TakeWrappedLine(std::string& text, int limit,
                                          const std::function<int(const std::string&)>& measure) {
    std::size_t fits = text.size();
    while (fits > 0 && measure(text.substr(0, fits)) >= limit) fits = OneCharacterShorter(text, fits);
    const int count = static_cast<int>(fits == 0 ? LengthOfCharacters(text, kUnfittingLineLength) : fits);
    const std::string head = FindWrapBreak(text, count);
    std::string line = head;
    std::string rest = text.substr(std::min(head.size(), text.size()));
    EndLineAt(line, rest, '~');
    EndLineAt(line, rest, '\r');
    const std::string written = FindWrapBreak(line, static_cast<int>(head.size()));
    text = line.substr(std::min(written.size(), line.size())) + rest;
    return written;
}

std::string TOmbrinQuery::FindWrapBreak(std::string& text, int count) {
    const std::size_t length = static_cast<std::size_t>(std::max(count, 0));
    if (length >= text.size()) return text;
    if (length == 0) return "";
    const std::size_t tilde = text.find('~');
    if (tilde != std::string::npos && tilde < length) {
        text.erase(tilde, 1);
        return text.substr(0, tilde);
    }
    const std::size_t breakAt = text.find_last_of(" ,.", length - 1);
    if (breakAt == std::string::npos || breakAt < 1) return text.substr(0, length);
    return text.substr(0, breakAt + 1);
}

}  // namespace kv
