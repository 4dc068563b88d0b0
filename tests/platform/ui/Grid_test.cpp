/*
 * Checks a grid's row heights, column widths and text measuring, then the measuring function
 * itself. Grid measures through TextWidth with its own font unless a measure function is set.
 */
#include <gtest/gtest.h>

#include "platform/ui/Grid.h"
#include "platform/ui/TextWidth.h"

namespace kv::ui {
namespace {

TEST(Grid, KeepsRowHeightsTheDefaultWidthAndMeasuresInItsFont) {
    Grid grid;
    grid.defaultColWidth = 30;
    grid.SetColCount(7);
    EXPECT_EQ(grid.ColWidth(4), 64);
    // The new default applies to columns added after it was set: 0 to 4 existed and keep 64, while
    // 5 is new and gets 30.
    EXPECT_EQ(grid.ColWidth(5), 30);
    grid.SetRowHeight(2, 40);
    EXPECT_EQ(grid.RowHeight(2), 40);
    EXPECT_EQ(grid.RowHeight(3), 24);
    grid.font.name = "Arial";
    EXPECT_EQ(grid.TextWidth("Total"), TextWidth(grid.font, "Total"));
    grid.measure = [](const Font& font, const std::string& text) { return font.size * static_cast<int>(text.size()); };
    // Font size 8 times five characters gives 40, so the replacement function was used.
    EXPECT_EQ(grid.TextWidth("Total"), 40);
}

// Widths are whole-pixel advances at 96 pixels per inch, so they add up character by character.
TEST(TextWidth, MeasuresTheWindowsFacesAtScreenResolution) {
    for (const char* name : {"Tahoma", "Arial"}) {
        Font font;
        font.name = name;
        const int a = TextWidth(font, "A"), w = TextWidth(font, "W"), i = TextWidth(font, "i");
        EXPECT_GT(a, 0) << name;
        EXPECT_GT(w, i) << name;
        // No kerning may be applied between "A" and "W", or the sum would not match.
        EXPECT_EQ(TextWidth(font, "AWi"), a + w + i) << name;
        EXPECT_EQ(TextWidth(font, ""), 0) << name;
        Font bigger = font;
        bigger.size = 16;
        EXPECT_GT(TextWidth(bigger, "Amount"), TextWidth(font, "Amount")) << name;
    }
    Font tahoma, dejavu;
    dejavu.name = "DejaVu Sans";
    // Equal widths would suggest that both names led to the same face.
    EXPECT_NE(TextWidth(tahoma, "Grand Total 1,234.50"), TextWidth(dejavu, "Grand Total 1,234.50"));
}

}  // namespace
}  // namespace kv::ui
