// src/platform/print/PdfCanvas.h
//
// A canvas whose document is a PDF file: a PDF page per printer page, sized from the
// page's pixels and resolutions, device pixels turned into points, text in the
// embedded TrueType faces with UTF-8 encoding. EndDoc writes the file.
//
//   BeginDoc ──▶ page 1 ──NewPage──▶ page n ──EndDoc──▶ path (EInOutError when it cannot be written)
#pragma once
#include "platform/print/Canvas.h"

typedef struct _HPDF_Dict_Rec* HPDF_Page;

namespace kv::print {

// Sets the page's fill (or stroke) colour to `color`, a colour value or system colour.
void SetPageColor(HPDF_Page page, ui::TColor color, bool fill);

class PdfCanvas : public Canvas {
public:
    PdfCanvas(PageSetup page, std::string path) : Canvas(page), fPath(std::move(path)) {}
    const std::string& Path() const { return fPath; }

    void BeginDoc() override;
    void NewPage() override;
    void EndDoc() override;
    void TextOut(int x, int y, const std::string& text) override;
    void Line(int x1, int y1, int x2, int y2) override;
    void Rectangle(int left, int top, int right, int bottom) override;
    void StretchDraw(int left, int top, int right, int bottom, const ui::Graphic& picture) override;

private:
    HPDF_Page CurrentPage();
    double Y(double pixels) const;  // PDF's y grows upwards from the page's bottom
    void SetStroke(HPDF_Page page);
    std::string fPath;
    HPDF_Page fPage = nullptr;
};

}  // namespace kv::print
