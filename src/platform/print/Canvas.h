// src/platform/print/Canvas.h
//
// A page canvas in device pixels: the origin is the top-left corner of the page, y
// grows downwards, and a resolution turns pixels into points. Renderers set the font,
// brush and pen, measure text and draw; a backend decides where the drawing goes (a
// list of operations for tests, or the pages of a PDF file). Both measure with the same
// faces (Fonts.h), so a layout made on one fits the other.
//
//   renderer ──Font/TextWidth/TextHeight──▶ FaceSet (metrics)
//            ──TextOut/Line/Rectangle/StretchDraw/NewPage──▶ backend (RecordingCanvas | PdfCanvas)
#pragma once
#include <string>

#include "platform/print/Fonts.h"
#include "platform/ui/Colors.h"
#include "platform/ui/Font.h"
#include "platform/ui/Graphic.h"

namespace kv::print {

// A page's size in device pixels and the device's resolutions in pixels per inch.
struct PageSetup {
    int width = 2480, height = 3508;  // A4 at 300 pixels per inch
    int dpiX = 300, dpiY = 300;
};

class Canvas {
public:
    explicit Canvas(PageSetup page) : fPage(page) {}
    virtual ~Canvas() = default;
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    const PageSetup& Page() const { return fPage; }
    ui::Font Font;                     // the font of the next text; its colour a colour text
    ui::TColor BrushColor = ui::clWhite;  // background behind text
    int PenWidth = 1;

    // In pixels, for the current font; the height is the face's ascent plus descent.
    int TextWidth(const std::string& text);
    int TextHeight(const std::string& text);
    FaceSet& Faces() { return fFaces; }

    // A document is begun, has pages and is ended; Printing tells whether one is open.
    virtual void BeginDoc() = 0;
    virtual void NewPage() = 0;
    virtual void EndDoc() = 0;
    bool Printing() const { return fPrinting; }

    // Text with its top-left corner at (x, y).
    virtual void TextOut(int x, int y, const std::string& text) = 0;
    virtual void Line(int x1, int y1, int x2, int y2) = 0;
    virtual void Rectangle(int left, int top, int right, int bottom) = 0;
    virtual void StretchDraw(int left, int top, int right, int bottom, const ui::Graphic& picture) = 0;

protected:
    double PointsX(double pixels) const { return pixels * 72.0 / fPage.dpiX; }
    double PointsY(double pixels) const { return pixels * 72.0 / fPage.dpiY; }
    bool fPrinting = false;

private:
    PageSetup fPage;
    FaceSet fFaces;
};

}  // namespace kv::print
