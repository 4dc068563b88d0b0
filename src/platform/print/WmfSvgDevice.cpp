#include "platform/print/WmfSvgDevice.h"

#include <libwmf/defs.h>
#include <libwmf/macro.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

#include "platform/print/Dib.h"
#include "platform/rtl/Base64.h"

namespace kv::print {

namespace {

WmfSvgDevice& DeviceOf(wmfAPI* api) { return *static_cast<WmfSvgDevice*>(api->user_data); }

// A name of the device's colour table, and its colour, which no other name shares: the
// device writes that very name for it.
struct StandIn {
    const char* name;
    wmfRGB colour;
};
constexpr StandIn kBrush{"crimson", {220, 20, 60}}, kPen{"chartreuse", {127, 255, 0}},
    kText{"darkorchid", {153, 50, 204}}, kBackground{"goldenrod", {218, 165, 32}}, kPixel{"sienna", {160, 82, 45}};

bool IsNameCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The colours one call draws with, each replaced by its role's stand-in while the call lasts.
// Text is drawn in the text and background colours alone: the player leaves the brush and
// pen that a file deleted while they were selected where they were, in a slot that a font
// made since may hold.
class StandIns {
public:
    // `pixel` is the colour a call states of its own (a pixel, a flood), if any.
    StandIns(wmfDC* dc, wmfRGB* pixel, bool text) {
        if (!text && dc->brush) Swap(&dc->brush->lbColor, kBrush);
        if (!text && dc->pen) Swap(&dc->pen->lopnColor, kPen);
        Swap(&dc->textcolor, kText);
        Swap(&dc->bgcolor, kBackground);
        if (pixel) Swap(pixel, kPixel);
    }
    ~StandIns() {
        for (int i = fCount; i-- > 0;) *fRoles[i].colour = fRoles[i].truth;
    }
    StandIns(const StandIns&) = delete;
    StandIns& operator=(const StandIns&) = delete;

    // The text from `from` on with each stand-in's name, where a tag's attribute gives it
    // as a colour (":name"), written as the colour it stood in for. What lies between
    // tags is drawn text, which may hold any word.
    void Unmask(std::string& svg, std::size_t from) const {
        std::string out;
        bool inTag = false;
        for (std::size_t at = from; at < svg.size(); ++at) {
            const char c = svg[at];
            out += c;
            if (c == '<' || c == '>') inTag = c == '<';
            if (c != ':' || !inTag) continue;
            for (int i = 0; i < fCount; ++i) {
                const std::size_t length = std::strlen(fRoles[i].name);
                if (svg.compare(at + 1, length, fRoles[i].name) != 0) continue;
                if (at + 1 + length < svg.size() && IsNameCharacter(svg[at + 1 + length])) continue;
                char hex[8];
                std::snprintf(hex, sizeof hex, "#%02X%02X%02X", fRoles[i].truth.r, fRoles[i].truth.g, fRoles[i].truth.b);
                out += hex;
                at += length;
                break;
            }
        }
        svg.replace(from, std::string::npos, out);
    }

private:
    struct Role {
        wmfRGB* colour;
        wmfRGB truth;
        const char* name;
    };
    void Swap(wmfRGB* colour, const StandIn& standIn) {
        fRoles[fCount++] = {colour, *colour, standIn.name};
        *colour = standIn.colour;
    }
    Role fRoles[5]{};
    int fCount = 0;
};

template <class Args>
using DrawingCall = void (*)(wmfAPI*, Args*);

template <class Args>
wmfRGB* OwnColour(Args* args) {
    if constexpr (requires { args->color; })
        return &args->color;
    else
        return nullptr;
}

// The device's call, in the colours that the records state.
template <class Args, DrawingCall<Args> wmfFunctionReference::*Call>
void InTrueColour(wmfAPI* api, Args* args) {
    WmfSvgDevice& device = DeviceOf(api);
    const std::size_t from = device.Svg().size();
    const StandIns standIns(args->dc, OwnColour(args), std::is_same_v<Args, wmfDrawText_t>);
    (device.Calls().*Call)(api, args);
    standIns.Unmask(device.Svg(), from);
}

template <class Args, DrawingCall<Args> wmfFunctionReference::*Call>
void Install(wmfFunctionReference& table) {
    if (table.*Call) table.*Call = InTrueColour<Args, Call>;
}

// The player places right-aligned text as centred text, half its width too far along its
// baseline. The first call of a text states the box the player measured, whose far end is
// right and whose near corners are off across the baseline only; each further character
// that the player places apart by the spacing its record states comes without a box, and
// is moved as the first.
bool StartsAText(const wmfDrawText_t& text) {
    for (const wmfD_Coord& corner : {text.bbox.TL, text.bbox.TR, text.bbox.BL, text.bbox.BR})
        if (corner.x != 0 || corner.y != 0) return true;
    return false;
}

wmfD_Coord RightAlignmentShift(const wmfDrawText_t& text) {
    if ((text.dc->textalign & TA_CENTER) != TA_RIGHT || !text.dc->font) return {0, 0};
    const double angle = WMF_TEXT_ANGLE(text.dc->font);
    const double alongX = std::cos(angle), alongY = -std::sin(angle);
    const double width = (text.bbox.TR.x - text.bbox.TL.x) * alongX + (text.bbox.TR.y - text.bbox.TL.y) * alongY;
    return {static_cast<float>(-width / 2 * alongX), static_cast<float>(-width / 2 * alongY)};
}

void DrawText(wmfAPI* api, wmfDrawText_t* text) {
    WmfSvgDevice& device = DeviceOf(api);
    const wmfDrawText_t asPlaced = *text;
    std::vector<wmfD_Coord*> moved = {&text->pt};
    if (StartsAText(*text)) {
        device.TextShift() = RightAlignmentShift(*text);
        moved.insert(moved.end(), {&text->bbox.TL, &text->bbox.TR, &text->bbox.BL, &text->bbox.BR});
    }
    for (wmfD_Coord* point : moved) point->x += device.TextShift().x, point->y += device.TextShift().y;
    InTrueColour<wmfDrawText_t, &wmfFunctionReference::draw_text>(api, text);
    *text = asPlaced;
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
    bool written = png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    if (written) {
        png.resize(size);
        written = png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr);
    }
    png_image_free(&image);
    if (!written) return std::nullopt;
    png.resize(size);
    return png;
}

// The part of the bitmap that the call draws, as the device's own PNG holds it (its top
// row the bitmap's highest), with the pixels the key leaves out transparent.
std::optional<std::string> KeyedPng(wmfAPI* api, wmfBMP_Draw_t& draw, DibKey key) {
    wmfBMP& bitmap = draw.bmp;
    const unsigned left = draw.crop.x, bottom = draw.crop.y, width = draw.crop.w, height = draw.crop.h;
    if (!bitmap.data || width == 0 || height == 0 || left + width > bitmap.width || bottom + height > bitmap.height)
        return std::nullopt;
    std::string rgba;
    rgba.reserve(std::size_t(width) * height * 4);
    for (unsigned y = bottom + height; y-- > bottom;)
        for (unsigned x = left; x < left + width; ++x) {
            wmfRGB c{};
            wmf_ipa_bmp_color(api, &bitmap, &c, x, y);
            const std::uint32_t rgb = std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
            rgba += static_cast<char>(c.r);
            rgba += static_cast<char>(c.g);
            rgba += static_cast<char>(c.b);
            rgba += static_cast<char>(Keyed(key, rgb) ? 0 : 0xFF);
        }
    return Png(width, height, rgba);
}

// The device's image, its PNG replaced by ours where the raster operation keys the bitmap.
void DrawBitmap(wmfAPI* api, wmfBMP_Draw_t* draw) {
    WmfSvgDevice& device = DeviceOf(api);
    std::string& svg = device.Svg();
    const std::size_t from = svg.size();
    device.Calls().bmp_draw(api, draw);
    const DibKey key = KeyOf(draw->type);
    if (key == DibKey::None) return;
    constexpr const char* kData = "data:image/png;base64,";
    const std::size_t data = svg.find(kData, from);
    const std::size_t end = data == std::string::npos ? data : svg.find('"', data);
    if (end == std::string::npos) return;
    if (const std::optional<std::string> png = KeyedPng(api, *draw, key)) {
        const std::size_t begin = data + std::strlen(kData);
        svg.replace(begin, end - begin, Base64Encode(*png));
    }
}

}  // namespace

WmfSvgDevice::WmfSvgDevice(wmfAPI* api) {
    auto& table = *static_cast<wmfFunctionReference*>(api->function_reference);
    fCalls = table;
    api->user_data = this;
    fOut.context = &fSvg;
    fOut.sputs = [](char* text, void* svg) {
        static_cast<std::string*>(svg)->append(text);
        return 0;
    };
    fOut.reset = [](void* svg) {
        static_cast<std::string*>(svg)->clear();
        return 0;
    };
    using F = wmfFunctionReference;
    Install<wmfFlood_t, &F::flood_interior>(table);
    Install<wmfFlood_t, &F::flood_exterior>(table);
    Install<wmfDrawPixel_t, &F::draw_pixel>(table);
    Install<wmfDrawArc_t, &F::draw_pie>(table);
    Install<wmfDrawArc_t, &F::draw_chord>(table);
    Install<wmfDrawArc_t, &F::draw_arc>(table);
    Install<wmfDrawArc_t, &F::draw_ellipse>(table);
    Install<wmfDrawLine_t, &F::draw_line>(table);
    Install<wmfPolyLine_t, &F::poly_line>(table);
    Install<wmfPolyLine_t, &F::draw_polygon>(table);
    Install<wmfPolyPoly_t, &F::draw_polypolygon>(table);
    Install<wmfDrawRectangle_t, &F::draw_rectangle>(table);
    Install<wmfROP_Draw_t, &F::rop_draw>(table);
    Install<wmfPolyRectangle_t, &F::region_frame>(table);
    Install<wmfPolyRectangle_t, &F::region_paint>(table);
    if (table.draw_text) table.draw_text = DrawText;
    if (table.bmp_draw) table.bmp_draw = DrawBitmap;
}

}  // namespace kv::print
