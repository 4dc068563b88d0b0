/*
 * Each drawing call ends in one recorded operation, stamped with the running page count and the
 * font, brush colour and pen width in force at that call.
 */
#include "platform/print/RecordingCanvas.h"

namespace kv::print {

void RecordingCanvas::BeginDoc() {
    fPrinting = true;
    // The count is not reset between documents: after a document of two pages the next one starts
    // on page 3.
    ++Pages;
}

void RecordingCanvas::NewPage() { ++Pages; }

void RecordingCanvas::EndDoc() {
    fPrinting = false;
    ++Documents;
}

void RecordingCanvas::Record(CanvasOp::Kind kind, int x1, int y1, int x2, int y2, const std::string& text) {
    Ops.push_back({kind, Pages, x1, y1, x2, y2, text, Font, BrushColor, PenWidth});
}

void RecordingCanvas::TextOut(int x, int y, const std::string& text) {
    TextWidth(text);  // a face that cannot load fails here as it would on paper
    Record(CanvasOp::Text, x, y, x, y, text);
}

void RecordingCanvas::Line(int x1, int y1, int x2, int y2) { Record(CanvasOp::Line, x1, y1, x2, y2); }

void RecordingCanvas::Rectangle(int left, int top, int right, int bottom) {
    Record(CanvasOp::Rectangle, left, top, right, bottom);
}

// Only the box is recorded; the picture itself is dropped.
void RecordingCanvas::StretchDraw(int left, int top, int right, int bottom, const ui::Graphic&) {
    Record(CanvasOp::Picture, left, top, right, bottom);
}

}  // namespace kv::print
