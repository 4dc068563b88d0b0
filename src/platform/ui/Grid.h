// src/platform/ui/Grid.h
//
// The grid the report engine writes its grid output into: a string grid that also
// keeps what the report reads and sets of the platform's grid control besides cells
// and widths: row heights, the width of columns added later, the colour of the fixed
// rows, the current cell and a cell-selection handler, and the width of a text in the
// grid's font. Screen updates need no locking here: nothing is painted.
//
//   cells, counts, fixed rows, widths (-1 hides) ── StringGrid
//   row heights, default width, fixed colour, current cell, onSelectCell, TextWidth ── Grid
//
// Text widths come from `measure` when a caller sets it (tests give fixed metrics), else
// from the real faces (ui::TextWidth). One thread at a time.
#pragma once
#include <functional>
#include <map>
#include <string>

#include "platform/ui/Controls.h"

namespace kv::ui {

class Grid : public StringGrid {
public:
    using SelectCellEvent = std::function<void(int col, int row, bool& canSelect)>;
    using MeasureText = std::function<int(const Font& font, const std::string& text)>;

    // Columns added from now on get `defaultColWidth`.
    void SetColCount(int count);
    int RowHeight(int row) const;
    void SetRowHeight(int row, int pixels) { fRowHeights[row] = pixels; }
    // The pixel width of the text in the grid's font.
    int TextWidth(const std::string& text) const;

    int defaultColWidth = 64;
    int defaultRowHeight = 24;
    TColor fixedColor = clBtnFace;
    int col = 1, row = 1;  // the current cell
    SelectCellEvent onSelectCell;
    MeasureText measure;

private:
    std::map<int, int> fRowHeights;  // rows whose height was set
};

}  // namespace kv::ui
