// src/platform/ui/Controls.h
//
// Screen controls as plain records. This program shows no window, yet the settings
// object still places popups, borders, captions and fonts on controls that a caller
// builds: a control knows its class, its parent, its position and size, caption,
// hint and font; a panel its bevels; a shape its pen and brush; a string grid its
// cells; a popup menu the point it was last asked to pop up at; a canvas the texts
// it was asked to draw.
//
//   form ──owns──▶ panel ──owns──▶ button, shapes, ...      (parent chain goes back up)
//   control.ClientToScreen(p) = p + client origin of the control, through every parent
//
// A control owns its children; nothing here is shared between threads.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Colors.h"
#include "platform/ui/Font.h"

namespace kv::ui {

struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Rect&) const = default;
};

enum class Align { None, Top, Bottom, Left, Right, Client };
enum class BiDiMode { LeftToRight, RightToLeft };

class Control {
public:
    // `className` is the platform class the control stands for ("TWinControl", "TFrame", ...).
    explicit Control(std::string className);
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const std::string& ClassName() const { return fClassName; }
    Control* Parent() const { return fParent; }
    const std::vector<std::unique_ptr<Control>>& Controls() const { return fControls; }

    // Makes `child` a control of this one, which owns it from now on.
    template <class T>
    T& Insert(std::unique_ptr<T> child) {
        T& inserted = *child;
        Adopt(std::move(child));
        return inserted;
    }
    Control& Add(std::string className) { return Insert(std::make_unique<Control>(std::move(className))); }

    // The client area lies `borderWidth` pixels inside the outer rectangle on every side.
    int ClientWidth() const { return width - 2 * borderWidth; }
    int ClientHeight() const { return height - 2 * borderWidth; }
    // A point of the client area in screen co-ordinates; a control without a parent
    // stands at its position on the screen.
    Point ClientToScreen(Point p) const;

    int left = 0, top = 0, width = 0, height = 0, borderWidth = 0;
    std::string caption, hint;
    Font font;
    Align align = Align::None;
    BiDiMode bidiMode = BiDiMode::LeftToRight;
    int tag = 0;

private:
    void Adopt(std::unique_ptr<Control> child);

    std::string fClassName;
    Control* fParent = nullptr;
    std::vector<std::unique_ptr<Control>> fControls;
};

enum class Bevel { None, Lowered, Raised };
enum class BorderStyle { None, Single };

class Panel : public Control {
public:
    Panel() : Control("TPanel") {}
    Bevel bevelInner = Bevel::None, bevelOuter = Bevel::Raised;
    BorderStyle borderStyle = BorderStyle::None;
    bool ctl3D = true;
};

enum class BrushStyle { Solid, Clear };

class Shape : public Control {
public:
    Shape() : Control("TShape") {}
    TColor penColor = clBlack;
    BrushStyle brushStyle = BrushStyle::Solid;
};

// Cells are addressed column first, as the platform's grids are; an address outside
// the grid raises std::out_of_range.
class StringGrid : public Control {
public:
    using DrawCellEvent = std::function<void(StringGrid& sender, int col, int row, const Rect& rect)>;

    StringGrid();
    int ColCount() const { return fColCount; }
    void SetColCount(int count);
    int RowCount() const { return static_cast<int>(fCells.size()); }
    void SetRowCount(int count);
    const std::string& Cell(int col, int row) const { return fCells.at(row).at(col); }
    void SetCell(int col, int row, std::string text) { fCells.at(row).at(col) = std::move(text); }
    int ColWidth(int col) const { return fColWidths.at(col); }
    void SetColWidth(int col, int pixels) { fColWidths.at(col) = pixels; }

    int fixedRows = 1;
    DrawCellEvent onDrawCell;

private:
    int fColCount = 0;
    std::vector<std::vector<std::string>> fCells;  // by row, then column
    std::vector<int> fColWidths;
};

class PopupMenu {
public:
    std::vector<std::string> items;
    // Where the menu was last popped up, in screen co-ordinates; none before the first time.
    std::optional<Point> poppedUpAt;
    void Popup(int x, int y) { poppedUpAt = Point{x, y}; }
};

// A drawing surface that keeps what it was asked to draw.
class Canvas {
public:
    struct Text {
        Rect clip;
        int x = 0, y = 0;
        std::string text;
        int textAlign = 0;  // the alignment set when it was drawn
        bool operator==(const Text&) const = default;
    };

    static constexpr int taLeft = 0, taRight = 2, taCenter = 6;
    int textAlign = taLeft;  // the text alignment of the device
    std::vector<Text> drawn;
    void TextRect(const Rect& clip, int x, int y, const std::string& text) {
        drawn.push_back({clip, x, y, text, textAlign});
    }
};

}  // namespace kv::ui
