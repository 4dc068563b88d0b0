/*
 * Adds row heights, text measuring and a default column width to the string grid.
 */
#include "platform/ui/Grid.h"

#include "platform/ui/TextWidth.h"

namespace kv::ui {

void Grid::SetColCount(int count) {
    const int before = ColCount();
    StringGrid::SetColCount(count);
    // The base gives new columns its own 64 pixels; overwrite those alone, leaving earlier widths
    // as set.
    for (int c = before; c < count; ++c) SetColWidth(c, defaultColWidth);
}

int Grid::RowHeight(int row) const {
    const auto found = fRowHeights.find(row);
    return found == fRowHeights.end() ? defaultRowHeight : found->second;
}

int Grid::TextWidth(const std::string& text) const { return measure ? measure(font, text) : ui::TextWidth(font, text); }

}  // namespace kv::ui
