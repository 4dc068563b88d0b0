/*
 * Paints component trees through libharu, one PDF page per PdfPage. Write makes a PdfDrawContext
 * for a page and calls Draw, which hands absolute top-left positions in points down the tree;
 * painting turns them into PDF's upward y through the context. Measuring, wrapping and drawing
 * share the report's FaceSet, so they agree on widths. Pictures are prepared earlier:
 * LoadPdfPicture decides whether a file's bytes can go to libharu or must be decoded to RGB, and
 * PdfImage embeds them by that kind.
 */
#include "platform/print/PdfReport.h"

#include <hpdf.h>

#include <algorithm>
#include <cerrno>

#include "platform/print/Bitmap.h"
#include "platform/print/Gif.h"
#include "platform/print/PdfCanvas.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "platform/ui/Graphic.h"

namespace kv::print {

// Lives for the drawing of one page. pageHeight must equal the height set on the page, as Y
// measures from it: on a page 842 high, a top of 100 becomes 742.
struct PdfDrawContext {
    PdfReport& report;
    HPDF_Page page;
    double pageHeight;
    float Y(double top) const { return static_cast<float>(pageHeight - top); }
};

namespace {

// top is the upper edge of the line, and adding the ascent gives the baseline libharu places text
// by.
void DrawLine(PdfDrawContext& dc, const ui::Font& font, const std::string& text, double x, double top) {
    if (text.empty()) return;
    FaceSet& faces = dc.report.Faces();
    SetPageColor(dc.page, ui::StringToColor(font.color), true);
    HPDF_Page_BeginText(dc.page);
    HPDF_Page_SetFontAndSize(dc.page, faces.Face(font), static_cast<float>(font.size));
    HPDF_Page_TextOut(dc.page, static_cast<float>(x), dc.Y(top + faces.AscentPt(font)), text.c_str());
    HPDF_Page_EndText(dc.page);
}

// Steps over one byte and the continuation bytes (10xxxxxx) after it, so a cut at the result never
// splits a character: from 0 in "é" (C3 A9) it gives 2. It moves on by at least one byte, which
// lets the loops in WrapLines end.
std::size_t Utf8Next(const std::string& s, std::size_t at) {
    ++at;
    while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
    return at;
}

// Goes through unsigned char so that bytes above 127 do not turn negative. None of these three
// checks its index; the caller must know the bytes are there.
unsigned Byte(const std::string& b, std::size_t i) { return static_cast<unsigned char>(b[i]); }
std::size_t BigEndian16(const std::string& b, std::size_t i) { return Byte(b, i) << 8 | Byte(b, i + 1); }
std::size_t BigEndian32(const std::string& b, std::size_t i) { return BigEndian16(b, i) << 16 | BigEndian16(b, i + 2); }

// Whether the PDF writer takes a PNG picture's rows as they stand. It mis-draws pictures of
// 16 bits a sample, refuses interlaced ones and crashes on some of them and on a colour key
// (transparency without an alpha channel) of a grey or RGB picture; those are decoded here.
bool PngEmbeddable(const std::string& png) {
    constexpr std::size_t kIhdr = 8, kDepth = 24, kColourType = 25, kInterlace = 28, kPalette = 3;
    if (png.size() <= kInterlace || Byte(png, kDepth) > 8 || Byte(png, kInterlace) != 0) return false;
    // A chunk is a length, a type, the data and a checksum, 12 bytes besides the data. The header
    // chunk at 8 holds 13 bytes, so the next one starts at 33. The scan can stop at IDAT because
    // the format puts tRNS before it.
    for (std::size_t at = kIhdr; at + 8 <= png.size(); at += 12 + BigEndian32(png, at)) {
        const std::string type = png.substr(at + 4, 4);
        if (type == "IDAT") break;
        if (type == "tRNS" && Byte(png, kColourType) != kPalette) return false;
    }
    return true;
}

// Whether the PDF writer shows a JPEG picture right as it stands. It takes the inks of every
// picture of four components for inverted, as Adobe's marker says a file stores them; a
// file without the marker stores plain amounts, and its picture is decoded here.
bool JpegEmbeddable(const std::string& jpeg) {
    constexpr unsigned kAdobe = 0xEE, kFirstFrame = 0xC0, kLastFrame = 0xCF, kHuffmanTables = 0xC4,
                       kArithmeticTables = 0xCC, kReserved = 0xC8;
    bool adobe = false;
    // Starts behind the two-byte start marker. A segment's length counts itself but not its
    // marker, hence the 2: a length of 16 leads from 2 to 20. Ten bytes must remain because the
    // component count of a frame stands at offset 9.
    for (std::size_t at = 2; at + 10 <= jpeg.size() && Byte(jpeg, at) == 0xFF; at += 2 + BigEndian16(jpeg, at + 2)) {
        const unsigned marker = Byte(jpeg, at + 1);
        if (marker == kAdobe && jpeg.compare(at + 4, 5, "Adobe") == 0) adobe = true;
        const bool frame = marker >= kFirstFrame && marker <= kLastFrame && marker != kHuffmanTables &&
                           marker != kReserved && marker != kArithmeticTables;
        // The first frame header decides, so Adobe's marker counts only when it stands before it.
        if (frame) return Byte(jpeg, at + 9) != 4 || adobe;
    }
    return true;
}

}  // namespace

// Looks among the direct children only; a pointer not found there changes nothing. After a removal
// the caller's pointer dangles.
void PdfComponent::Remove(PdfComponent* child) {
    std::erase_if(fChildren, [child](const std::unique_ptr<PdfComponent>& c) { return c.get() == child; });
}

void PdfComponent::BringToFront() {
    if (!fParent) return;
    auto& siblings = fParent->fChildren;
    auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto& c) { return c.get() == this; });
    // Moves this one to the end and keeps the order of the others: b in a, b, c, d gives a, c, d,
    // b.
    std::rotate(it, it + 1, siblings.end());
}

void PdfComponent::Draw(PdfDrawContext& dc, double x, double y) {
    // Hides the whole subtree, as the children are reached only from here.
    if (!visible) return;
    // Painting first puts the component beneath its children.
    Paint(dc, x, y);
    DrawChildren(dc, x, y);
}

void PdfComponent::DrawChildren(PdfDrawContext& dc, double x, double y) {
    for (const auto& child : fChildren) child->Draw(dc, x + child->left, y + child->top);
}

void PdfLabel::Paint(PdfDrawContext& dc, double x, double y) {
    const double textWidth = dc.report.TextWidth(font, caption);
    // Text wider than the box makes the shift negative, so it sticks out on the left, or on both
    // sides when centred. In a box of 100, a text of 40 moves by 60 or by 30.
    if (alignment == PdfAlignment::Right) x += width - textWidth;
    if (alignment == PdfAlignment::Center) x += (width - textWidth) / 2;
    DrawLine(dc, font, caption, x, y);
}

void PdfText::Paint(PdfDrawContext& dc, double x, double y) {
    FaceSet& faces = dc.report.Faces();
    const double lineHeight = faces.AscentPt(font) + faces.DescentPt(font);
    // The height is not consulted; a long text runs on below its box.
    for (const std::string& line : dc.report.WrapLines(font, text, width)) {
        DrawLine(dc, font, line, x, y);
        y += lineHeight;
    }
}

void PdfRect::Paint(PdfDrawContext& dc, double x, double y) {
    // Lengths of dash and gap in turn, indexed by lineStyle; the empty entry is the solid line.
    // Style 5 and values out of range draw nothing.
    static const std::vector<HPDF_UINT16> dashes[] = {{}, {6, 3}, {1, 2}, {6, 2, 1, 2}, {6, 2, 1, 2, 1, 2}};
    if (lineStyle < 0 || lineStyle >= 5) return;
    const auto& dash = dashes[lineStyle];
    SetPageColor(dc.page, lineColor, false);
    HPDF_Page_SetLineWidth(dc.page, static_cast<float>(std::max(lineWidth, 0.0)));
    HPDF_Page_SetDash(dc.page, dash.empty() ? nullptr : dash.data(), static_cast<HPDF_UINT>(dash.size()), 0);
    HPDF_Page_Rectangle(dc.page, static_cast<float>(x), dc.Y(y + height), static_cast<float>(width),
                        static_cast<float>(height));
    HPDF_Page_Stroke(dc.page);
    // The dash pattern stays in the page's graphics state and would otherwise show in lines drawn
    // later.
    HPDF_Page_SetDash(dc.page, nullptr, 0, 0);
}

std::unique_ptr<PdfPicture> LoadPdfPicture(const std::string& path) {
    const std::string bytes = ReadWholeFile(path);
    if (bytes.empty()) return nullptr;
    auto picture = std::make_unique<PdfPicture>();
    const std::unique_ptr<ui::Graphic> graphic = [&]() -> std::unique_ptr<ui::Graphic> {
        try {
            return ui::LoadGraphic(bytes);
        } catch (const ui::EInvalidGraphic&) {
            // Not final: an icon may still be recognised below by its first four bytes.
            return nullptr;
        }
    }();
    const bool png = graphic && graphic->format == ui::ImageFormat::Png;
    const bool jpeg = graphic && graphic->format == ui::ImageFormat::Jpeg;
    // Every PNG picture is decoded, also one the writer takes as it stands: the writer's own
    // reading ends the whole program on damaged data, where ours refuses the picture.
    RgbImage image = png ? DecodePng(bytes) : RgbImage{};
    if ((png && PngEmbeddable(bytes)) || (jpeg && JpegEmbeddable(bytes))) {
        picture->kind = png ? PdfPicture::Kind::Png : PdfPicture::Kind::Jpeg;
        picture->width = graphic->width, picture->height = graphic->height;
        picture->bytes = bytes;
        return picture;
    }
    if (jpeg)
        image = DecodeJpeg(bytes);
    else if (graphic && graphic->format == ui::ImageFormat::Bmp)
        image = ReadBmp(bytes);
    else if (graphic && graphic->format == ui::ImageFormat::Gif)
        image = DecodeGif(bytes);
    else if (bytes.size() > 4 && bytes.compare(0, 4, std::string("\0\0\1\0", 4)) == 0)
        image = ReadIco(bytes);
    else if (!png)
        throw ui::EInvalidGraphic("The picture " + path + " is of a kind that cannot be printed");
    // A PNG picture that cannot be embedded passes all branches above untouched, so image still
    // holds what DecodePng gave. kind stays at its default, Rgb.
    picture->width = image.width, picture->height = image.height;
    picture->bytes = std::move(image.rgb);
    return picture;
}

void PdfImage::Paint(PdfDrawContext& dc, double x, double y) {
    if (!picture) return;
    HPDF_Doc doc = dc.report.Faces().Doc();
    const auto* bytes = reinterpret_cast<const HPDF_BYTE*>(picture->bytes.data());
    HPDF_Image image = nullptr;
    switch (picture->kind) {
    case PdfPicture::Kind::Png: image = HPDF_LoadPngImageFromMem(doc, bytes, picture->bytes.size()); break;
    case PdfPicture::Kind::Jpeg: image = HPDF_LoadJpegImageFromMem(doc, bytes, picture->bytes.size()); break;
    case PdfPicture::Kind::Rgb:
        // libharu gets no byte count here and reads width * height * 3 bytes, so the picture must
        // hold that many.
        image = HPDF_LoadRawImageFromMem(doc, bytes, picture->width, picture->height, HPDF_CS_DEVICE_RGB, 8);
        break;
    }
    if (!image) {
        dc.report.Faces().TakeError();
        throw ui::EInvalidGraphic("The picture of " + name + " cannot be embedded");
    }
    HPDF_Page_DrawImage(dc.page, image, static_cast<float>(x), dc.Y(y + height), static_cast<float>(width),
                        static_cast<float>(height));
}

// Replaces Draw rather than Paint, because the inherited Draw would print the children one more
// time after the rows.
void PdfGridPanel::Draw(PdfDrawContext& dc, double x, double y) {
    if (!visible) return;
    if (BeforePrint) BeforePrint(*this);
    // Read after BeforePrint, so that handler may still set rowCount or height. Three rows in 100
    // points are 33.33 apart; without the cast they would be 33.
    const double rowHeight = rowCount > 0 ? static_cast<double>(height) / rowCount : 0;
    for (int row = 0; row < rowCount; ++row) {
        // What the handler changes in the children stays changed for later rows unless it sets it
        // again.
        if (BeforePrintChild) BeforePrintChild(*this, row);
        DrawChildren(dc, x, y + row * rowHeight);
    }
    if (AfterPrint) AfterPrint(*this);
}

PdfReport::PdfReport() : fFaces(std::make_unique<FaceSet>()) {}
PdfReport::~PdfReport() = default;

std::vector<std::string> PdfReport::WrapLines(const ui::Font& font, const std::string& text, double width) {
    std::vector<std::string> lines;
    std::string paragraph;
    const auto fits = [&](const std::string& s) { return TextWidth(font, s) <= width; };
    const auto wrap = [&](const std::string& para) {
        std::string line;
        std::size_t at = 0;
        while (at < para.size()) {
            std::size_t end = para.find(' ', at);
            // A word keeps the space that follows it, so joining words restores the text as it
            // was.
            end = end == std::string::npos ? para.size() : end + 1;
            const std::string word = para.substr(at, end - at);
            // The second test lets that trailing space hang over the edge when the word itself
            // still fits.
            if (fits(line + word) || fits(line + Trim(word))) {
                line += word;
            } else {
                if (!line.empty()) lines.push_back(TrimRight(line));
                line.clear();
                // A word wider than the box is cut where it no longer fits.
                std::size_t from = 0;
                while (!fits(word.substr(from)) && !fits(Trim(word.substr(from)))) {
                    // Takes one character before measuring, so even a box narrower than a
                    // character moves on. If four letters fit, "abcdefghij" gives "abcd" and
                    // "efgh", and "ij" starts the next line, where further words may join it.
                    std::size_t cut = Utf8Next(word, from);
                    while (cut < word.size() && fits(word.substr(from, Utf8Next(word, cut) - from))) cut = Utf8Next(word, cut);
                    lines.push_back(word.substr(from, cut - from));
                    from = cut;
                }
                line = word.substr(from);
            }
            at = end;
        }
        // Runs for an empty paragraph too, which keeps blank lines.
        lines.push_back(TrimRight(line));
    };
    std::size_t at = 0;
    // With <= an empty text gives one empty line, and so does the end of a text that closes with a
    // break: "a\r\nb\n" becomes "a", "b" and "".
    while (at <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        wrap(text.substr(at, end - at));
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        at = end + 1;
    }
    return lines;
}

void PdfReport::Write(const std::vector<PdfPage*>& pages, const std::string& path) {
    HPDF_Doc doc = fFaces->Doc();
    // Takes an error left by earlier calls, such as measuring, so that the check after saving does
    // not blame this file for it.
    fFaces->TakeError();
    for (PdfPage* page : pages) {
        HPDF_Page pdfPage = HPDF_AddPage(doc);
        HPDF_Page_SetWidth(pdfPage, static_cast<float>(page->width));
        HPDF_Page_SetHeight(pdfPage, static_cast<float>(page->height));
        PdfDrawContext dc{*this, pdfPage, static_cast<double>(page->height)};
        // Starts at the page's corner; the page's own left and top play no part.
        page->Draw(dc, 0, 0);
    }
    if (HPDF_SaveToFile(doc, path.c_str()) != HPDF_OK || fFaces->TakeError() != 0)
        throw EInOutError(EIO, "Cannot write the PDF file " + path);
}

}  // namespace kv::print
