// src/platform/print/RecordingCanvas.h
//
// A canvas that keeps what is drawn as a list of operations instead of drawing it:
// tests read back where each text, line and box went, in which font and on which page.
//
//   TextOut/Line/Rectangle/StretchDraw ──▶ Ops{kind, page, coordinates, text, font, brush, pen}
#pragma once
#include <vector>

#include "platform/print/Canvas.h"

namespace kv::print {

struct CanvasOp {
    enum Kind { Text, Line, Rectangle, Picture } kind;
    int page;  // from 1
    int x1, y1, x2, y2;
    std::string text;
    ui::Font font;
    ui::TColor brush;
    int pen;
};

class RecordingCanvas : public Canvas {
public:
    explicit RecordingCanvas(PageSetup page = {}) : Canvas(page) {}
    std::vector<CanvasOp> Ops;
    int Pages = 0;     // pages begun over all documents
    int Documents = 0; // documents ended

    void BeginDoc() override;
    void NewPage() override;
    void EndDoc() override;
    void TextOut(int x, int y, const std::string& text) override;
    void Line(int x1, int y1, int x2, int y2) override;
    void Rectangle(int left, int top, int right, int bottom) override;
    void StretchDraw(int left, int top, int right, int bottom, const ui::Graphic& picture) override;

private:
    void Record(CanvasOp::Kind kind, int x1, int y1, int x2, int y2, const std::string& text = "");
};

}  // namespace kv::print
