/*
 * Turns libwmf's drawing calls into one SVG text. The WmfSvgDevice constructor puts the functions
 * of DeviceCalls into the player's table, and these find their device again through the api's
 * user_data. Begin opens the svg element and sets the scale from the player's plane to pixels, and
 * End closes it. Shapes ask Sink for the string to append to and then call Written, which lets a
 * shape drawn between two equal XOR passes become a clip path; text and bitmaps settle such a
 * pending group first and go straight to fSvg. Patterns for brushes gather in fPatterns until End
 * inserts them near the front.
 */
#include "platform/print/WmfSvgDevice.h"

#include <libwmf/defs.h>
#include <libwmf/font.h>
#include <libwmf/macro.h>
#include <libwmf/svg.h>
#include <png.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "platform/print/Dib.h"
#include "platform/print/Hatch.h"
#include "platform/rtl/Base64.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/HtmlText.h"

namespace kv::print {

namespace {

// The callbacks receive the api and no device, so user_data, set in the constructor, is the way
// back. The cast checks nothing: user_data has to point at a living WmfSvgDevice.
WmfSvgDevice& DeviceOf(wmfAPI* api) { return *static_cast<WmfSvgDevice*>(api->user_data); }

void PutNumber(std::string& out, double v) {
    char text[32];
    // An infinite or undefined value is written as 0.00, since SVG has no number for it.
    // std::to_chars ignores the locale, so the decimal sign stays a point; digits that do not fit
    // the 32 characters add nothing.
    const auto [end, error] = std::to_chars(text, text + sizeof text, std::isfinite(v) ? v : 0.0,
                                            std::chars_format::fixed, 2);
    out.append(text, error == std::errc{} ? end : text);
}

void PutColour(std::string& out, wmfRGB c) {
    constexpr char kHex[] = "0123456789ABCDEF";
    out += '#';
    // The high half of the byte comes first, so 0xA5 gives A5 and 7 keeps its zero as 07.
    for (unsigned char v : {c.r, c.g, c.b}) out += kHex[v >> 4], out += kHex[v & 15];
}

// ` name="value"`, the value a number or a colour.
template <class Value>
void PutAttribute(std::string& out, std::string_view name, Value v) {
    out += ' ';
    out += name;
    out += "=\"";
    if constexpr (std::is_same_v<Value, wmfRGB>)
        PutColour(out, v);
    else
        PutNumber(out, static_cast<double>(v));
    out += '"';
}

// The hatches of GDI's brushes as unit squares of their cell.
std::string HatchPath(unsigned hatch) {
    // A covered cell in column 3 of row 2 becomes M3,2h1v1h-1z, a closed square one unit wide. All
    // squares share one path, so a single fill attribute colours the hatch.
    std::string path;
    for (int y = 0; y < kHatchCell; ++y)
        for (int x = 0; x < kHatchCell; ++x)
            if (HatchCovers(hatch, x, y)) path += 'M' + std::to_string(x) + ',' + std::to_string(y) + "h1v1h-1z";
    return path;
}

// Text as XML character data: the control characters that XML cannot hold left out, the
// markup characters escaped.
void PutEscaped(std::string& out, std::string_view text) {
    std::string kept;
    // Without the cast, a plain char that is signed would make the bytes of UTF-8 characters from
    // 0x80 up negative, and they would be dropped along with the control characters.
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') kept += c;
    out += HtmlEscape(kept);
}

std::optional<std::string> Png(unsigned width, unsigned height, const std::string& rgba) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    // The first call measures the PNG, the second writes it.
    png_alloc_size_t size = 0;
    std::string png;
    // A row stride of 0 tells libpng that the rows lie packed without padding, top row first,
    // which is how RgbaOf builds them.
    bool written = png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    if (written) {
        png.resize(size);
        written = png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr);
    }
    png_image_free(&image);
    if (!written) return std::nullopt;
    // The second call sets size to the bytes it really wrote, so the string is cut to that length.
    png.resize(size);
    return png;
}

// The pixels of the part of `bitmap` from column `left` and row `bottom` (its rows count
// upwards), `width` x `height`, as RGBA rows, the top one first: each pixel's colour as
// `paint` makes it, opaque where `paint` says so.
template <class Paint>
std::string RgbaOf(wmfAPI* api, wmfBMP& bitmap, unsigned left, unsigned bottom, unsigned width, unsigned height,
                   Paint paint) {
    std::string rgba;
    rgba.reserve(std::size_t(width) * height * 4);
    // The decrement happens inside the test, so the unsigned counter can reach row 0: with bottom
    // 0 and height 2 the body sees rows 1 and 0, then stops.
    for (unsigned y = bottom + height; y-- > bottom;)
        for (unsigned x = left; x < left + width; ++x) {
            wmfRGB c{};
            wmf_ipa_bmp_color(api, &bitmap, &c, x, y);
            // paint takes the colour by reference and may replace it, so it has to run before the
            // channels are stored.
            const bool opaque = paint(c);
            rgba += static_cast<char>(c.r);
            rgba += static_cast<char>(c.g);
            rgba += static_cast<char>(c.b);
            rgba += static_cast<char>(opaque ? 0xFF : 0);
        }
    return rgba;
}

// The part of the bitmap that the call draws (its top row the bitmap's highest), with the
// pixels the key leaves out transparent.
std::optional<std::string> KeyedPng(wmfAPI* api, wmfBMP_Draw_t& draw, DibKey key) {
    wmfBMP& bitmap = draw.bmp;
    const unsigned left = draw.crop.x, bottom = draw.crop.y, width = draw.crop.w, height = draw.crop.h;
    // RgbaOf reads pixels without checking their place, so a part that is empty or reaches past
    // the bitmap's edges is refused here, and the caller draws nothing.
    if (!bitmap.data || width == 0 || height == 0 || left + width > bitmap.width || bottom + height > bitmap.height)
        return std::nullopt;
    return Png(width, height, RgbaOf(api, bitmap, left, bottom, width, height, [key](const wmfRGB& c) {
                   return !Keyed(key, std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b);
               }));
}

// The player places right-aligned text as centred text, half its width too far along its
// baseline. The first call of a text states the box the player measured, whose far end is
// right and whose near corners are off across the baseline only; each further character
// that the player places apart by the spacing its record states comes without a box, and
// is moved as the first.
bool StartsAText(const wmfDrawText_t& text) {
    // Four corners at exactly 0,0 stand for no box; one coordinate that differs is enough to start
    // a new text.
    for (const wmfD_Coord& corner : {text.bbox.TL, text.bbox.TR, text.bbox.BL, text.bbox.BR})
        if (corner.x != 0 || corner.y != 0) return true;
    return false;
}

wmfD_Coord RightAlignmentShift(const wmfDrawText_t& text) {
    // TA_CENTER holds the bit of TA_RIGHT as well, so it serves as the mask: right-aligned text
    // leaves 2, while centred text leaves 6 and is not shifted.
    if ((text.dc->textalign & TA_CENTER) != TA_RIGHT || !text.dc->font) return {0, 0};
    const double angle = WMF_TEXT_ANGLE(text.dc->font);
    const double alongX = std::cos(angle), alongY = -std::sin(angle);
    // The box's top edge is projected onto the baseline, whose direction has a negative sine
    // because y runs down. For level text 100 wide the shift is -50, 0; for text turned by 90
    // degrees, running up, it is 0, +50.
    const double width = (text.bbox.TR.x - text.bbox.TL.x) * alongX + (text.bbox.TR.y - text.bbox.TL.y) * alongY;
    return {static_cast<float>(-width / 2 * alongX), static_cast<float>(-width / 2 * alongY)};
}

}  // namespace

// The calls of libwmf's function table.
struct DeviceCalls {
    static void Begin(wmfAPI* api) {
        WmfSvgDevice& d = DeviceOf(api);
        const wmf_svg_t* frame = WMF_SVG_GetData(api);
        const double width = frame->bbox.BR.x - frame->bbox.TL.x, height = frame->bbox.BR.y - frame->bbox.TL.y;
        d.fLeft = frame->bbox.TL.x, d.fTop = frame->bbox.TL.y;
        // Pixels per unit of the plane: a box 100 wide on a frame of 200 pixels gives 2, so a
        // point 10 right of fLeft lands at 20. A box without extent takes 1 to avoid dividing by
        // zero.
        d.fScaleX = width != 0 ? frame->width / width : 1;
        d.fScaleY = height != 0 ? frame->height / height : 1;
        d.fSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
        PutAttribute(d.fSvg, "width", frame->width);
        PutAttribute(d.fSvg, "height", frame->height);
        d.fSvg += ">\n";
        // The place just behind the opening tag, where End puts the patterns. It stays right
        // because fSvg is only appended to until then.
        d.fPatternsAt = d.fSvg.size();
    }

    static void End(wmfAPI* api) {
        WmfSvgDevice& d = DeviceOf(api);
        // Shapes still held in the runs have to reach fSvg before the closing tag, or they would
        // be lost.
        d.Settle();
        d.fSvg += "</svg>\n";
        if (!d.fPatterns.empty()) d.fSvg.insert(d.fPatternsAt, "<defs>\n" + d.fPatterns + "</defs>\n");
    }

    // A point of the player's plane on the picture, in pixels.
    static void PutPoint(std::string& out, const WmfSvgDevice& d, wmfD_Coord p) {
        PutNumber(out, (p.x - d.fLeft) * d.fScaleX);
        out += ',';
        PutNumber(out, (p.y - d.fTop) * d.fScaleY);
    }
    static void PutPlace(std::string& out, const WmfSvgDevice& d, wmfD_Coord tl, wmfD_Coord br) {
        // The corners may come in either order, and SVG draws no rectangle of negative size, so
        // the smaller coordinate becomes the origin and the distance the size.
        const double x1 = (tl.x - d.fLeft) * d.fScaleX, x2 = (br.x - d.fLeft) * d.fScaleX;
        const double y1 = (tl.y - d.fTop) * d.fScaleY, y2 = (br.y - d.fTop) * d.fScaleY;
        PutAttribute(out, "x", std::min(x1, x2));
        PutAttribute(out, "y", std::min(y1, y2));
        PutAttribute(out, "width", std::abs(x2 - x1));
        PutAttribute(out, "height", std::abs(y2 - y1));
    }

    // The fill of the DC's brush: its colour, its hatch, or none.
    static void PutBrushFill(std::string& out, WmfSvgDevice& d, wmfDC* dc) {
        // HatchFill and PatternFill add their definitions to fPatterns, not to out, so they can be
        // called in the middle of an attribute. A hatch gets a background colour in OPAQUE mode
        // alone; otherwise its gaps stay clear. A pattern brush without bitmap data falls back to
        // its plain colour.
        const wmfBrush* brush = dc->brush;
        out += " fill=\"";
        if (!brush || brush->lbStyle == BS_NULL)
            out += "none";
        else if (brush->lbStyle == BS_HATCHED)
            out += d.HatchFill(brush->lbHatch, brush->lbColor, dc->bgmode == OPAQUE ? &dc->bgcolor : nullptr);
        else if (brush->lbStyle == BS_DIBPATTERN && brush->bmp.data)
            out += d.PatternFill(dc->brush->bmp, *dc);
        else
            PutColour(out, brush->lbColor);
        out += '"';
    }

    // The DC's pen as a stroke, at least a pixel wide, or nothing where it draws none.
    static void PutStroke(std::string& out, const WmfSvgDevice& d, const wmfPen* pen) {
        if (!pen || WMF_PEN_STYLE(pen) == PS_NULL) return;
        const double width = std::max(1.0, pen->width * d.fScaleX);
        PutAttribute(out, "stroke", pen->lopnColor);
        PutAttribute(out, "stroke-width", width);
        const unsigned cap = WMF_PEN_ENDCAP(pen), join = WMF_PEN_JOIN(pen);
        // Flat caps and mitred joins are SVG's defaults, so they write nothing; any cap or join
        // not named here becomes round.
        out += cap == PS_ENDCAP_SQUARE ? " stroke-linecap=\"square\"" : cap == PS_ENDCAP_FLAT ? "" : " stroke-linecap=\"round\"";
        out += join == PS_JOIN_BEVEL ? " stroke-linejoin=\"bevel\"" : join == PS_JOIN_MITER ? "" : " stroke-linejoin=\"round\"";
        static const std::vector<int> kDashes[] = {{}, {18, 6}, {3, 3}, {9, 6, 3, 6}, {9, 3, 3, 3, 3, 3}};
        const unsigned style = WMF_PEN_STYLE(pen);
        // The style is the index into kDashes, so the table has to keep the order of the PS_
        // constants, with the solid pen's empty entry first.
        if (style >= PS_DASH && style <= PS_DASHDOTDOT) {
            out += " stroke-dasharray=\"";
            // Dashes grow with the pen: a PS_DASH pen 2 pixels wide gives 36.00 12.00. The space
            // behind the last number is then overwritten by the closing quote.
            for (int dash : kDashes[style]) PutNumber(out, dash * width), out += ' ';
            out.back() = '"';
        }
    }

    // The paint of a shape: the brush's fill if it has an inside, the pen's stroke, aliased.
    static void PutPaint(std::string& out, WmfSvgDevice& d, wmfDC* dc, bool filled) {
        if (filled) {
            PutBrushFill(out, d, dc);
            // The rule is stated twice because Settle may move the element into a clipPath, where
            // clip-rule decides what is inside and fill-rule has no effect.
            const char* rule = dc->polyfillmode == WINDING ? "nonzero" : "evenodd";
            out += " fill-rule=\"";
            out += rule;
            out += "\" clip-rule=\"";
            out += rule;
            out += '"';
        } else {
            out += " fill=\"none\"";
        }
        PutStroke(out, d, dc->pen);
        // This closes the element, so a caller has to write its own attributes before calling
        // PutPaint.
        out += " shape-rendering=\"crispEdges\"/>\n";
    }

    static void PutPoints(std::string& out, const WmfSvgDevice& d, const wmfD_Coord* points, unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            out += i == 0 ? 'M' : 'L';
            PutPoint(out, d, points[i]);
        }
    }

    static void Polyline(wmfAPI* api, wmfPolyLine_t* line, bool closed) {
        WmfSvgDevice& d = DeviceOf(api);
        // Left before Sink is asked, so a line of fewer than two points does not move the XOR
        // stage on.
        if (line->count < 2) return;
        std::string& out = d.Sink(line->dc);
        out += "<path d=\"";
        PutPoints(out, d, line->pt, line->count);
        if (closed) out += 'Z';
        out += '"';
        PutPaint(out, d, line->dc, closed);
        d.Written();
    }
    static void PolyLine(wmfAPI* api, wmfPolyLine_t* line) { Polyline(api, line, false); }
    static void Polygon(wmfAPI* api, wmfPolyLine_t* line) { Polyline(api, line, true); }

    static void PolyPolygon(wmfAPI* api, wmfPolyPoly_t* polygons) {
        WmfSvgDevice& d = DeviceOf(api);
        std::string& out = d.Sink(polygons->dc);
        out += "<path d=\"";
        // All polygons go into one path, so the fill rule weighs them together and an inner one
        // can cut a hole in an outer one; separate paths would each be filled solid.
        for (unsigned i = 0; i < polygons->npoly; ++i) {
            if (polygons->count[i] < 2 || !polygons->pt[i]) continue;
            PutPoints(out, d, polygons->pt[i], polygons->count[i]);
            out += 'Z';
        }
        out += '"';
        PutPaint(out, d, polygons->dc, true);
        d.Written();
    }

    static void Line(wmfAPI* api, wmfDrawLine_t* line) {
        wmfD_Coord ends[] = {line->from, line->to};
        wmfPolyLine_t asPolyline{line->dc, ends, 2};
        Polyline(api, &asPolyline, false);
    }

    static void Rectangle(wmfAPI* api, wmfDrawRectangle_t* rectangle) {
        WmfSvgDevice& d = DeviceOf(api);
        std::string& out = d.Sink(rectangle->dc);
        out += "<rect";
        PutPlace(out, d, rectangle->TL, rectangle->BR);
        if (rectangle->width > 0 && rectangle->height > 0) {
            // The record gives the full width and height of the corner's ellipse, while SVG wants
            // radii: a corner 20 wide has an rx of 10 before scaling.
            PutAttribute(out, "rx", rectangle->width / 2 * d.fScaleX);
            PutAttribute(out, "ry", rectangle->height / 2 * d.fScaleY);
        }
        PutPaint(out, d, rectangle->dc, true);
        d.Written();
    }

    // An ellipse, or the part of it between its start and end points (both relative to its
    // centre) that GDI draws counter-clockwise: open, closed by its chord, or a pie.
    enum class Arc { Whole, Open, Chord, Pie };
    static void Ellipse(wmfAPI* api, wmfDrawArc_t* arc, Arc kind) {
        WmfSvgDevice& d = DeviceOf(api);
        std::string& out = d.Sink(arc->dc);
        const wmfD_Coord centre{(arc->TL.x + arc->BR.x) / 2, (arc->TL.y + arc->BR.y) / 2};
        const double rx = std::abs(arc->BR.x - arc->TL.x) / 2, ry = std::abs(arc->BR.y - arc->TL.y) / 2;
        // Equal start and end points mean the full ellipse, which an SVG arc cannot express, as it
        // draws nothing between two equal points. Flat ellipses go the same way, since the angles
        // below divide by both radii. An open arc stays unfilled even when whole.
        const bool whole = kind == Arc::Whole || (arc->start.x == arc->end.x && arc->start.y == arc->end.y);
        if (whole || rx == 0 || ry == 0) {
            out += "<ellipse";
            PutAttribute(out, "cx", (centre.x - d.fLeft) * d.fScaleX);
            PutAttribute(out, "cy", (centre.y - d.fTop) * d.fScaleY);
            PutAttribute(out, "rx", rx * d.fScaleX);
            PutAttribute(out, "ry", ry * d.fScaleY);
            PutPaint(out, d, arc->dc, kind != Arc::Open);
            d.Written();
            return;
        }
        // Each end where its radial line meets the ellipse.
        const auto onEllipse = [&](wmfD_Coord p, double& angle) {
            // Dividing by the radii turns the ellipse into a unit circle: with rx 10 and ry 5 the
            // point 10,5 becomes 1,1, an angle of 45 degrees. The centre can be left out because p
            // is relative to it.
            angle = std::atan2(p.y / ry, p.x / rx);
            return wmfD_Coord{static_cast<float>(centre.x + rx * std::cos(angle)),
                              static_cast<float>(centre.y + ry * std::sin(angle))};
        };
        double from = 0, to = 0;
        const wmfD_Coord start = onEllipse(arc->start, from), end = onEllipse(arc->end, to);
        // The player hands the ends over swapped, so that the arc runs from its start to
        // its end clockwise on the picture, whose y runs down: towards larger angles.
        double sweep = to - from;
        // From 0 to 90 degrees the sweep is 90. From 90 to 0 it is -90, made 270 here, which then
        // sets the large-arc flag below because it exceeds 180.
        if (sweep <= 0) sweep += 2 * M_PI;
        out += "<path d=\"";
        if (kind == Arc::Pie) {
            out += 'M';
            PutPoint(out, d, centre);
            out += 'L';
        } else {
            out += 'M';
        }
        PutPoint(out, d, start);
        out += 'A';
        PutNumber(out, rx * d.fScaleX);
        out += ',';
        PutNumber(out, ry * d.fScaleY);
        out += sweep > M_PI ? " 0 1,1 " : " 0 0,1 ";
        PutPoint(out, d, end);
        if (kind != Arc::Open) out += 'Z';
        out += '"';
        PutPaint(out, d, arc->dc, kind != Arc::Open);
        d.Written();
    }
    static void WholeEllipse(wmfAPI* api, wmfDrawArc_t* arc) { Ellipse(api, arc, Arc::Whole); }
    static void OpenArc(wmfAPI* api, wmfDrawArc_t* arc) { Ellipse(api, arc, Arc::Open); }
    static void Chord(wmfAPI* api, wmfDrawArc_t* arc) { Ellipse(api, arc, Arc::Chord); }
    static void Pie(wmfAPI* api, wmfDrawArc_t* arc) { Ellipse(api, arc, Arc::Pie); }

    static void Pixel(wmfAPI* api, wmfDrawPixel_t* pixel) {
        WmfSvgDevice& d = DeviceOf(api);
        // A null DC counts as drawing without the XOR pen, so a pixel ends a second XOR pass or
        // joins the shape between two passes.
        std::string& out = d.Sink(nullptr);
        out += "<rect";
        PutPlace(out, d, pixel->pt,
                 {static_cast<float>(pixel->pt.x + pixel->pixel_width), static_cast<float>(pixel->pt.y + pixel->pixel_height)});
        PutAttribute(out, "fill", pixel->color);
        out += " shape-rendering=\"crispEdges\"/>\n";
        d.Written();
    }

    // PATBLT: the box painted by its raster operation on the brush and what lies beneath.
    static void PatBlt(wmfAPI* api, wmfROP_Draw_t* blt) {
        constexpr std::uint32_t kDestination = 0x00AA0029;  // leaves what is there
        // Returned before Sink, so a blit that changes nothing does not disturb a pending XOR
        // group.
        if (blt->ROP == kDestination) return;
        WmfSvgDevice& d = DeviceOf(api);
        std::string& out = d.Sink(nullptr);
        out += "<rect";
        PutPlace(out, d, blt->TL, blt->BR);
        if (blt->ROP == BLACKNESS || blt->ROP == WHITENESS)
            out += blt->ROP == BLACKNESS ? " fill=\"#000000\"" : " fill=\"#FFFFFF\"";
        else if (blt->ROP == DSTINVERT)
            out += " fill=\"#FFFFFF\"";
        else
            PutBrushFill(out, d, blt->dc);
        // Difference with white gives 255 minus what is beneath, an inversion; with black it
        // leaves it alone. For a pattern's channels of 0 or 255 this equals XOR.
        if (blt->ROP == DSTINVERT || blt->ROP == PATINVERT) out += " style=\"mix-blend-mode:difference\"";
        out += " shape-rendering=\"crispEdges\"/>\n";
        d.Written();
    }

    // The rectangles of a region, painted with the brush or framed in its colour.
    static void Region(wmfAPI* api, wmfPolyRectangle_t* region, bool framed) {
        WmfSvgDevice& d = DeviceOf(api);
        std::string& out = d.Sink(region->dc);
        for (unsigned i = 0; i < region->count; ++i) {
            out += "<rect";
            PutPlace(out, d, region->TL[i], region->BR[i]);
            // A frame without a brush takes the other branch, where PutBrushFill writes a fill of
            // none.
            if (framed && region->dc->brush) {
                out += " fill=\"none\"";
                PutAttribute(out, "stroke", region->dc->brush->lbColor);
                PutAttribute(out, "stroke-width", std::max(1.0, region->width * d.fScaleX));
            } else {
                PutBrushFill(out, d, region->dc);
            }
            out += " shape-rendering=\"crispEdges\"/>\n";
        }
        d.Written();
    }
    static void RegionPaint(wmfAPI* api, wmfPolyRectangle_t* region) { Region(api, region, false); }
    static void RegionFrame(wmfAPI* api, wmfPolyRectangle_t* region) { Region(api, region, true); }

    static void Text(wmfAPI* api, wmfDrawText_t* text) {
        WmfSvgDevice& d = DeviceOf(api);
        // Text is not held in the XOR runs, so what is pending must be written first to keep the
        // drawing order.
        d.Settle();
        wmfDC* dc = text->dc;
        wmfD_Coord at = text->pt;
        if (StartsAText(*text)) {
            // Kept in the device because the following characters of the same text arrive without
            // a box and reuse it.
            d.fTextShift = RightAlignmentShift(*text);
            if (dc->bgmode == OPAQUE) {
                std::string& out = d.fSvg;
                out += "<path d=\"";
                // The corners are listed around the box, not row by row, so the path does not
                // cross itself. A path is used instead of a rect because the text may be turned.
                wmfD_Coord box[] = {text->bbox.TL, text->bbox.TR, text->bbox.BR, text->bbox.BL};
                for (wmfD_Coord& corner : box) corner.x += d.fTextShift.x, corner.y += d.fTextShift.y;
                PutPoints(out, d, box, 4);
                out += "Z\"";
                PutAttribute(out, "fill", dc->bgcolor);
                out += " shape-rendering=\"crispEdges\"/>\n";
            }
        }
        at.x += d.fTextShift.x, at.y += d.fTextShift.y;
        const wmfFont* font = dc->font;
        const double angle = font ? WMF_TEXT_ANGLE(font) : 0;
        // The face the player measured with: a PostScript name, its family before the dash.
        const char* face = font ? WMF_FONT_PSNAME(font) : nullptr;
        const std::string_view name = face ? face : "Helvetica";
        std::string& out = d.fSvg;
        out += "<text x=\"0\" y=\"0\" transform=\"matrix(";
        // The matrix sends the baseline along cos, -sin, the direction RightAlignmentShift uses.
        // Six decimals are kept because two would lose small angles: the cosine of 1 degree would
        // become 1.00. The point that follows is the matrix's translation, so the text turns about
        // its own start.
        for (double v : {std::cos(angle), -std::sin(angle), std::sin(angle), std::cos(angle)}) {
            char number[32];
            const auto [end, error] = std::to_chars(number, number + sizeof number, v, std::chars_format::fixed, 6);
            out.append(number, end);
            out += ' ';
        }
        PutPoint(out, d, at);
        out += ")\" font-family=\"";
        // Helvetica-BoldOblique gives the family Helvetica, oblique and bold; a name without a
        // dash is used whole. The style pieces leave their quote open, and the weight piece begins
        // by closing it.
        out += name.substr(0, name.find('-'));
        out += name.find("Italic") != std::string_view::npos    ? "\" font-style=\"italic"
               : name.find("Oblique") != std::string_view::npos ? "\" font-style=\"oblique"
                                                                : "\" font-style=\"normal";
        out += name.find("Bold") != std::string_view::npos ? "\" font-weight=\"bold\"" : "\" font-weight=\"normal\"";
        PutAttribute(out, "font-size", text->font_height * d.fScaleY);
        PutAttribute(out, "fill", dc->textcolor);
        if (font && (WMF_TEXT_UNDERLINE(font) || WMF_TEXT_STRIKEOUT(font))) {
            out += " text-decoration=\"";
            out += WMF_TEXT_UNDERLINE(font) ? WMF_TEXT_STRIKEOUT(font) ? "underline line-through" : "underline" : "line-through";
            out += '"';
        }
        out += " xml:space=\"preserve\">";
        PutEscaped(out, d.Utf8(text->str ? text->str : "", font));
        out += "</text>\n";
    }

    // A bitmap over its place; where the raster operation keys it, our PNG with the
    // pixels it leaves out transparent.
    static void Bitmap(wmfAPI* api, wmfBMP_Draw_t* draw) {
        WmfSvgDevice& d = DeviceOf(api);
        d.Settle();
        const std::optional<std::string> png = KeyedPng(api, *draw, KeyOf(draw->type));
        if (!png) return;
        std::string& out = d.fSvg;
        out += "<image";
        const wmfD_Coord far{static_cast<float>(draw->pt.x + draw->crop.w * draw->pixel_width),
                             static_cast<float>(draw->pt.y + draw->crop.h * draw->pixel_height)};
        PutPlace(out, d, draw->pt, far);
        // The image has to fill its box even when the box's proportions differ from the bitmap's,
        // as a stretched blit does.
        out += " preserveAspectRatio=\"none\" xlink:href=\"data:image/png;base64,";
        out += Base64Encode(*png);
        out += "\"/>\n";
    }

    // A bitmap as libwmf's own device reads it, a pattern brush's marked when it takes the
    // DC's colours: its place in the file is where the bitmap begins.
    static void ReadBitmap(wmfAPI* api, wmfBMP_Read_t* read) {
        WmfSvgDevice& d = DeviceOf(api);
        // libwmf's own reader fills read->bmp, so it has to run before the data pointer can be
        // tested or used as a key.
        d.fReadBitmap(api, read);
        if (!read->bmp.data) return;
        // The sign is checked first, because a negative offset cast to size_t would turn into a
        // huge position.
        const bool twoColour = read->offset >= 0 && d.fTwoColourPatternsAt.count(static_cast<std::size_t>(read->offset));
        if (twoColour)
            d.fTwoColour.insert(read->bmp.data);
        else
            d.fTwoColour.erase(read->bmp.data);  // a place freed before, taken again
    }

    static void Flood(wmfAPI*, wmfFlood_t*) {}  // SVG cannot fill up to a colour of what lies beneath
};

WmfSvgDevice::WmfSvgDevice(wmfAPI* api) : fApi(api) {
    auto& table = *static_cast<wmfFunctionReference*>(api->function_reference);
    api->user_data = this;
    // The player's own reader has to be saved before bmp_read is replaced below; otherwise
    // ReadBitmap would call itself without end.
    fReadBitmap = table.bmp_read;
    fOut.context = &fSvg;
    // Text sent through fOut is dropped, as both functions do nothing but return 0: fSvg is
    // written by the DeviceCalls functions directly.
    fOut.sputs = [](char*, void*) { return 0; };
    fOut.reset = [](void*) { return 0; };
    using C = DeviceCalls;
    table.device_begin = C::Begin;
    table.device_end = C::End;
    table.flood_interior = C::Flood;
    table.flood_exterior = C::Flood;
    table.draw_pixel = C::Pixel;
    table.draw_pie = C::Pie;
    table.draw_chord = C::Chord;
    table.draw_arc = C::OpenArc;
    table.draw_ellipse = C::WholeEllipse;
    table.draw_line = C::Line;
    table.poly_line = C::PolyLine;
    table.draw_polygon = C::Polygon;
    table.draw_polypolygon = C::PolyPolygon;
    table.draw_rectangle = C::Rectangle;
    table.rop_draw = C::PatBlt;
    table.bmp_draw = C::Bitmap;
    table.bmp_read = C::ReadBitmap;
    table.draw_text = C::Text;
    table.region_frame = C::RegionFrame;
    table.region_paint = C::RegionPaint;
}

WmfSvgDevice::~WmfSvgDevice() = default;

// Sorts shapes into three runs: drawn with the XOR pen, then without, then with it again. Two
// equal XOR passes cancel out except where the shape between them changed the picture, so the runs
// are held back until Settle can compare them. With nothing pending, a shape without the XOR pen
// goes straight to fSvg. A caller has to append a whole element and call Written before asking
// again.
std::string& WmfSvgDevice::Sink(wmfDC* dc) {
    const bool xorPen = dc && dc->ROPmode == R2_XORPEN;
    switch (fStage) {
    case Stage::None:
        if (!xorPen) return fSvg;
        fStage = Stage::FirstXor;
        break;
    case Stage::FirstXor:
        if (!xorPen) fStage = Stage::Shape;
        break;
    case Stage::Shape:
        if (xorPen) fStage = Stage::SecondXor;
        break;
    case Stage::SecondXor:
        // The second pass ended before it grew as long as the first, so the group is settled and
        // this shape goes behind it.
        if (!xorPen) {
            Settle();
            return fSvg;
        }
        break;
    }
    // The stages number the runs from 1, with None as 0, so the order of the enum has to stay as
    // it is.
    return fRuns[static_cast<int>(fStage) - 1];
}

// Settles once the second pass is as long as the first. With a first run of 300 bytes and elements
// of 100, the third element triggers it; waiting longer would let a later XOR shape into the run
// and spoil the comparison.
void WmfSvgDevice::Written() {
    if (fStage == Stage::SecondXor && fRuns[2].size() >= fRuns[0].size()) Settle();
}

void WmfSvgDevice::Settle() {
    if (fStage == Stage::None) return;
    // The passes must match byte for byte. The second is then drawn as plain colour, clipped to
    // the middle run, for a clip path takes the geometry of its shapes and ignores their paint.
    if (fStage == Stage::SecondXor && fRuns[0] == fRuns[2]) {
        const std::string id = "xor" + std::to_string(++fClips);
        fSvg += "<clipPath id=\"" + id + "\">\n" + fRuns[1] + "</clipPath>\n<g clip-path=\"url(#" + id + ")\">\n";
        fSvg += fRuns[2];
        fSvg += "</g>\n";
    } else {
        // No pair of passes, so the runs are written in the order they were drawn; those not
        // reached are empty and add nothing.
        for (const std::string& run : fRuns) fSvg += run;
    }
    for (std::string& run : fRuns) run.clear();
    fStage = Stage::None;
}

std::string WmfSvgDevice::HatchFill(unsigned hatch, wmfRGB colour, const wmfRGB* background) {
    if (hatch > HS_DIAGCROSS) hatch = HS_CROSS;  // one key for all that are drawn as a cross
    const auto rgb = [](wmfRGB c) { return std::uint64_t(c.r) << 16 | std::uint64_t(c.g) << 8 | c.b; };
    // The foreground takes bits 0 to 23, the background 24 to 47, the flag bit 49 and the hatch
    // the bits from 50. The flag keeps a black background, whose colour is 0, apart from none at
    // all.
    const std::uint64_t key = std::uint64_t(hatch) << 50 | std::uint64_t(background != nullptr) << 49 |
                              (background ? rgb(*background) : 0) << 24 | rgb(colour);
    auto [found, added] = fHatches.try_emplace(key, static_cast<int>(fHatches.size()) + 1);
    const std::string id = "hatch" + std::to_string(found->second);
    if (added) {
        // The tile's 8 is written out here while HatchPath runs to kHatchCell, so the two have to
        // change together.
        fPatterns += "<pattern id=\"" + id + "\" patternUnits=\"userSpaceOnUse\" width=\"8\" height=\"8\">";
        if (background) {
            fPatterns += "<rect width=\"8\" height=\"8\"";
            PutAttribute(fPatterns, "fill", *background);
            fPatterns += " shape-rendering=\"crispEdges\"/>";
        }
        fPatterns += "<path d=\"" + HatchPath(hatch) + '"';
        PutAttribute(fPatterns, "fill", colour);
        fPatterns += " shape-rendering=\"crispEdges\"/></pattern>\n";
    }
    return "url(#" + id + ")";
}

std::string WmfSvgDevice::PatternFill(wmfBMP& bitmap, const wmfDC& dc) {
    const bool twoColour = fTwoColour.count(bitmap.data) > 0;
    const std::string rgba = RgbaOf(fApi, bitmap, 0, 0, bitmap.width, bitmap.height, [&](wmfRGB& c) {
        // The colours of the moment are baked into the pixels, so the same brush used after a
        // change of text colour gives another key and a pattern of its own.
        if (twoColour) c = c.r == 0 && c.g == 0 && c.b == 0 ? dc.textcolor : dc.bgcolor;
        return true;
    });
    // The width is part of the key because a 2 by 4 and a 4 by 2 bitmap can have the same bytes;
    // the height follows from the length.
    std::string key = std::to_string(bitmap.width) + ' ' + rgba;
    auto found = fBitmapPatterns.find(key);
    if (found == fBitmapPatterns.end()) {
        const std::optional<std::string> png = Png(bitmap.width, bitmap.height, rgba);
        if (!png) return "none";
        found = fBitmapPatterns.emplace(std::move(key), static_cast<int>(fBitmapPatterns.size()) + 1).first;
        const std::string size = " width=\"" + std::to_string(bitmap.width) + "\" height=\"" + std::to_string(bitmap.height) + '"';
        fPatterns += "<pattern id=\"pattern" + std::to_string(found->second) + "\" patternUnits=\"userSpaceOnUse\"" + size +
                     "><image" + size + " image-rendering=\"optimizeSpeed\" xlink:href=\"data:image/png;base64," +
                     Base64Encode(*png) + "\"/></pattern>\n";
    }
    return "url(#pattern" + std::to_string(found->second) + ")";
}

std::string WmfSvgDevice::Utf8(std::string_view bytes, const wmfFont* font) {
    constexpr unsigned kSymbolCharset = 2;
    // A symbol charset alone is not enough: the face must be a symbol face too, or the bytes are
    // decoded by the charset's code page. Without a font, charset 0 is used.
    if (!font || font->lfCharSet != kSymbolCharset || !font->lfFaceName || !IsSymbolFace(font->lfFaceName))
        return fDecoder.ToUtf8(bytes, WindowsCharsetCodePage(font ? font->lfCharSet : 0));
    std::string text;
    for (const char byte : bytes) AppendUtf8(text, SymbolFontCharacter(static_cast<unsigned char>(byte), true));
    return text;
}

}  // namespace kv::print
