/*
 * Places controls through their parent chain and keeps a string grid's rows and column widths in
 * step with its column count.
 */
#include "platform/ui/Controls.h"

namespace kv::ui {

namespace {
// A new grid of the platform has five columns and five rows of 64 pixels' width.
constexpr int kNewGridSize = 5, kDefaultColWidth = 64;
}  // namespace

Control::Control(std::string className) : fClassName(std::move(className)) {}
Control::~Control() = default;

Point Control::ClientToScreen(Point p) const {
    // With a borderless form at left 100 and a panel in it at left 10, border 2, the panel's x of
    // 5 becomes 110 + 2 + 5 = 117.
    const Point origin = fParent ? fParent->ClientToScreen({left, top}) : Point{left, top};
    return {origin.x + borderWidth + p.x, origin.y + borderWidth + p.y};
}

void Control::Adopt(std::unique_ptr<Control> child) {
    // The parent is set first, since the move leaves child null.
    child->fParent = this;
    fControls.push_back(std::move(child));
}

StringGrid::StringGrid() : Control("TStringGrid") {
    SetColCount(kNewGridSize);
    SetRowCount(kNewGridSize);
}

void StringGrid::SetColCount(int count) {
    fColCount = count;
    for (auto& row : fCells) row.resize(count);
    fColWidths.resize(count, kDefaultColWidth);
}

void StringGrid::SetRowCount(int count) { fCells.resize(count, std::vector<std::string>(fColCount)); }

}  // namespace kv::ui
