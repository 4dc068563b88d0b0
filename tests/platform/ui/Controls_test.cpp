/*
 * Checks how controls add up their positions through their parents, and how a string grid keeps
 * its cells when its size changes.
 */
#include <gtest/gtest.h>

#include "platform/ui/Controls.h"

namespace kv::ui {
namespace {

TEST(Controls, ClientPointsReachTheScreenThroughEveryParentAndBorder) {
    Control form("TForm");
    form.left = 100, form.top = 50, form.borderWidth = 3;
    Panel& panel = form.Insert(std::make_unique<Panel>());
    panel.left = 10, panel.top = 20, panel.borderWidth = 1;
    Control& button = panel.Add("TSpeedButton");
    EXPECT_EQ(button.Parent(), &panel);
    EXPECT_EQ(panel.Parent(), &form);
    EXPECT_EQ(form.Controls().size(), 1u);
    // Each level adds its offset and its border, giving (119, 80).
    EXPECT_EQ(panel.ClientToScreen({5, 6}), (Point{100 + 3 + 10 + 1 + 5, 50 + 3 + 20 + 1 + 6}));
    EXPECT_EQ(form.ClientToScreen({0, 0}), (Point{103, 53}));
}

TEST(Controls, GridsKeepTheirCellsWhenResizedAndRefuseAddressesOutside) {
    StringGrid grid;
    EXPECT_EQ(grid.ColCount(), 5);
    EXPECT_EQ(grid.RowCount(), 5);
    EXPECT_EQ(grid.ColWidth(4), 64);
    grid.SetCell(1, 2, "b");
    grid.SetColCount(2);
    grid.SetRowCount(8);
    EXPECT_EQ(grid.Cell(1, 2), "b");
    EXPECT_EQ(grid.Cell(1, 7), "");
    // Indexes start at 0 with the column first, so after shrinking to two columns, column 2 is
    // already outside.
    EXPECT_THROW(grid.Cell(2, 0), std::out_of_range);
    EXPECT_THROW(grid.SetCell(0, 8, "x"), std::out_of_range);
}

}  // namespace
}  // namespace kv::ui
