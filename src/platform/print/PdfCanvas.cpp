/*
 * Draws a canvas onto libharu pages, turning device pixels counted from the top left into points
 * counted from the bottom left. Drawing calls take their page from CurrentPage, which begins the
 * document when there is no page yet, so a caller may draw without BeginDoc. The pages gather in
 * the document that Faces() holds until EndDoc saves it to fPath.
 */
#include "platform/print/PdfCanvas.h"

#include <hpdf.h>

#include <cerrno>

#include "platform/rtl/Exception.h"

namespace kv::print {

void PdfCanvas::BeginDoc() {
    fPrinting = true;
    NewPage();
}

void PdfCanvas::NewPage() {
    fPage = HPDF_AddPage(Faces().Doc());
    // Y() uses the same height and conversion, so a pixel y of 0 lands on the top edge set here.
    HPDF_Page_SetWidth(fPage, static_cast<float>(PointsX(Page().width)));
    HPDF_Page_SetHeight(fPage, static_cast<float>(PointsY(Page().height)));
}

HPDF_Page PdfCanvas::CurrentPage() {
    if (!fPage) BeginDoc();
    return fPage;
}

double PdfCanvas::Y(double pixels) const { return PointsY(Page().height - pixels); }

void PdfCanvas::EndDoc() {
    fPrinting = false;
    CurrentPage();  // an empty document still has one page
    Faces().TakeError();
    if (HPDF_SaveToFile(Faces().Doc(), fPath.c_str()) != HPDF_OK || Faces().TakeError() != 0)
        throw EInOutError(EIO, "Cannot write the PDF file " + fPath);
}

void PdfCanvas::SetStroke(HPDF_Page page) {
    HPDF_Page_SetLineWidth(page, static_cast<float>(PointsX(PenWidth)));
    HPDF_Page_SetRGBStroke(page, 0, 0, 0);
}

void PdfCanvas::TextOut(int x, int y, const std::string& text) {
    HPDF_Page page = CurrentPage();
    HPDF_Font face = Faces().Face(Font);
    const double ascent = Faces().AscentPt(Font);
    const double width = Faces().TextWidthPt(Font, text);
    const double height = ascent + Faces().DescentPt(Font);
    // y is the top of the text, while PDF places text by its baseline, one ascent lower. With top
    // 700, ascent 9 and descent 3 the background covers 688 to 700, the baseline is at 691, the
    // underline at 690.04 and the strike-out at 693.7.
    const double left = PointsX(x), top = Y(y);
    // A white brush paints nothing, so what lies under the text stays visible.
    if (BrushColor != ui::clWhite) {
        SetPageColor(page, BrushColor, true);
        HPDF_Page_Rectangle(page, static_cast<float>(left), static_cast<float>(top - height),
                            static_cast<float>(width), static_cast<float>(height));
        HPDF_Page_Fill(page);
    }
    const ui::TColor color = ui::StringToColor(Font.color);
    // Glyphs are painted in the fill colour, which the background above may have changed.
    SetPageColor(page, color, true);
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, face, static_cast<float>(Font.size));
    HPDF_Page_TextOut(page, static_cast<float>(left), static_cast<float>(top - ascent), text.c_str());
    HPDF_Page_EndText(page);
    // The faces carry no underline or strike-out of their own: draw them as the text's colour.
    for (auto [on, depth] : {std::pair{Font.style.underline, ascent + height * 0.08},
                             std::pair{Font.style.strikeout, ascent * 0.7}}) {
        if (!on) continue;
        // Lines use the stroke colour, which is separate from the fill colour set for the glyphs.
        SetPageColor(page, color, false);
        HPDF_Page_SetLineWidth(page, static_cast<float>(Font.size / 18.0));
        HPDF_Page_MoveTo(page, static_cast<float>(left), static_cast<float>(top - depth));
        HPDF_Page_LineTo(page, static_cast<float>(left + width), static_cast<float>(top - depth));
        HPDF_Page_Stroke(page);
    }
}

void PdfCanvas::Line(int x1, int y1, int x2, int y2) {
    HPDF_Page page = CurrentPage();
    SetStroke(page);
    HPDF_Page_MoveTo(page, static_cast<float>(PointsX(x1)), static_cast<float>(Y(y1)));
    HPDF_Page_LineTo(page, static_cast<float>(PointsX(x2)), static_cast<float>(Y(y2)));
    HPDF_Page_Stroke(page);
}

void PdfCanvas::Rectangle(int left, int top, int right, int bottom) {
    HPDF_Page page = CurrentPage();
    SetStroke(page);
    // A PDF rectangle starts at its lower left corner and grows upwards, hence the bottom edge as
    // y.
    HPDF_Page_Rectangle(page, static_cast<float>(PointsX(left)), static_cast<float>(Y(bottom)),
                        static_cast<float>(PointsX(right - left)), static_cast<float>(PointsY(bottom - top)));
    HPDF_Page_Stroke(page);
}

void PdfCanvas::StretchDraw(int left, int top, int right, int bottom, const ui::Graphic& picture) {
    HPDF_Page page = CurrentPage();
    const auto* bytes = reinterpret_cast<const HPDF_BYTE*>(picture.bytes.data());
    HPDF_Image image = nullptr;
    if (picture.format == ui::ImageFormat::Png)
        image = HPDF_LoadPngImageFromMem(Faces().Doc(), bytes, picture.bytes.size());
    else if (picture.format == ui::ImageFormat::Jpeg)
        image = HPDF_LoadJpegImageFromMem(Faces().Doc(), bytes, picture.bytes.size());
    // A picture of another format and one libharu could not load both arrive here as null.
    if (!image) {
        Faces().TakeError();
        throw ui::EInvalidGraphic("Only PNG and JPEG pictures can be printed");
    }
    HPDF_Page_DrawImage(page, image, static_cast<float>(PointsX(left)), static_cast<float>(Y(bottom)),
                        static_cast<float>(PointsX(right - left)), static_cast<float>(PointsY(bottom - top)));
}

void SetPageColor(HPDF_Page page, ui::TColor color, bool fill) {
    // System colours become plain RGB first; libharu wants parts from 0 to 1, so 255 gives 1 and
    // 51 gives 0.2.
    const ui::TColor rgb = ui::ColorToRGB(color);
    const float r = ui::GetRValue(rgb) / 255.0f, g = ui::GetGValue(rgb) / 255.0f, b = ui::GetBValue(rgb) / 255.0f;
    if (fill)
        HPDF_Page_SetRGBFill(page, r, g, b);
    else
        HPDF_Page_SetRGBStroke(page, r, g, b);
}

}  // namespace kv::print
