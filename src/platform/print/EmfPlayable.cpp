#include "platform/print/EmfPlayable.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/print/Dib.h"
#include "platform/print/Hatch.h"
#include "platform/print/SavedStates.h"
#include "platform/rtl/Charsets.h"

namespace kv::print {

namespace {

constexpr std::uint32_t kEof = 14;
constexpr std::size_t kRecordHeader = 8, kInfoHeader = 40;
constexpr std::size_t kHeaderBytesField = 48, kHeaderRecordsField = 52, kHeaderHandlesField = 56;
constexpr std::uint32_t kHeaderWithMicrometres = 108;
constexpr std::uint32_t kRgbColours = 0, kPaletteColours = 1;

std::string Record(std::uint32_t type, std::initializer_list<std::uint32_t> fields, const std::string& tail = "") {
    std::string record;
    PutLe(record, type, 4);
    PutLe(record, static_cast<std::uint32_t>(kRecordHeader + 4 * fields.size() + tail.size()), 4);
    for (std::uint32_t f : fields) PutLe(record, f, 4);
    return record + tail;
}

// A colour as records state it (red in the low byte) as a 32-bit pixel's (blue in it).
constexpr std::uint32_t PixelColour(std::uint32_t colour) {
    return (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}

constexpr std::uint32_t kTransparentBlt = 116, kStretchDiBits = 81, kSrcCopy = 0x00CC0020;

// ALPHABLEND's blend function: its constant alpha (the third byte) and whether the bitmap's
// own alpha counts (AC_SRC_ALPHA in the fourth). The converter reads neither: it draws the
// bitmap opaque, or by its alpha as if its colours were not premultiplied.
constexpr std::uint32_t kAlphaBlend = 114, kAcSrcAlpha = 1;
constexpr std::size_t kBlendField = 40;
constexpr bool Blends(std::uint32_t type, std::uint32_t blend) {
    return type == kAlphaBlend && ((blend >> 16 & 0xFF) != 0xFF || (blend >> 24 & kAcSrcAlpha) != 0);
}
constexpr std::size_t kTransparentColourField = 40;

// TRANSPARENTBLT at `at`, which the converter does not draw at all, as STRETCHDIBITS of
// the bitmap `info` + `rows` (its transparent colour made transparent) over the same place.
std::string StretchOfTransparentBlt(const MetafileReader& r, std::size_t at, const std::string& info,
                                    const std::string& rows) {
    const auto field = [&](std::size_t offset) { return r.Word32(at + offset); };
    const auto infoBytes = static_cast<std::uint32_t>(info.size());
    constexpr std::uint32_t kFixedBytes = 80;
    return Record(kStretchDiBits,
                  {field(8), field(12), field(16), field(20),     // bounds
                   field(24), field(28), field(44), field(48),    // destination and source corners
                   field(100), field(104),                        // source size
                   kFixedBytes, infoBytes, kFixedBytes + infoBytes, static_cast<std::uint32_t>(rows.size()), kRgbColours,
                   kSrcCopy, field(32), field(36)},               // destination size
                  info + rows);
}

// A record that draws one bitmap, or makes a brush of one: the bytes before its bitmap,
// and where it states the bitmap's header, the raster operation (when it has one) and the
// colour usage.
struct BitmapRecord {
    std::uint32_t type;
    std::size_t fixedBytes, headerField;
    std::optional<std::size_t> operationField;
    std::size_t usageField;
    bool pattern = false;
};
constexpr BitmapRecord kBitmapRecords[] = {
    {76, 100, 84, 40, 80},             // BITBLT
    {77, 108, 84, 40, 80},             // STRETCHBLT
    {80, 76, 48, std::nullopt, 64},    // SETDIBITSTODEVICE
    {81, 80, 48, 68, 64},              // STRETCHDIBITS
    {114, 108, 84, std::nullopt, 80},  // ALPHABLEND
    {116, 108, 84, std::nullopt, 80},  // TRANSPARENTBLT
    {94, 32, 16, std::nullopt, 12, true},  // CREATEDIBPATTERNBRUSHPT
};

// Whether the converter would draw the bitmap otherwise than the device: one compressed
// with run lengths, which it cannot read; one whose white or black is to leave what lies
// beneath; a monochrome pattern, which it draws in the text and background colours instead
// of the colours of its table; any bitmap of TRANSPARENTBLT, which it does not draw.
bool NeedsRows(const BitmapRecord& b, const DibHeader& header, DibKey key, std::uint32_t blend) {
    return header.compression == kBiRle8 || header.compression == kBiRle4 || key != DibKey::None ||
           (b.pattern && header.bitCount == 1) || b.type == kTransparentBlt || Blends(b.type, blend);
}

// The rows of a bitmap: 32-bit rows as they are, others as BgraRows reads them.
std::optional<std::string> PlainRows(const MetafileReader& r, const DibHeader& header, std::size_t headerAt,
                                          std::size_t bitsAt, std::size_t bitsSize) {
    if (header.bitCount != 32 || header.compression != kBiRgb)
        return BgraRows(r, headerAt, bitsAt, bitsSize, DibKey::None);
    return r.Slice(bitsAt, header.RowBytes() * static_cast<std::size_t>(std::llabs(header.height)));
}

// `rows` made of plain alpha, as the converter reads them, from ALPHABLEND's: each pixel's
// alpha, whose colours are premultiplied by it (AC_SRC_ALPHA), or none, times the constant alpha.
void Unblended(std::string& rows, std::uint32_t blend) {
    const unsigned constant = blend >> 16 & 0xFF;
    const bool perPixel = (blend >> 24 & kAcSrcAlpha) != 0;
    for (std::size_t pixel = 0; pixel + 4 <= rows.size(); pixel += 4) {
        const unsigned alpha = perPixel ? static_cast<unsigned char>(rows[pixel + 3]) : 255;
        for (std::size_t c = pixel; c < pixel + 3 && perPixel; ++c)
            rows[c] = static_cast<char>(alpha == 0 ? 0 : std::min(255u, static_cast<unsigned char>(rows[c]) * 255u / alpha));
        rows[pixel + 3] = static_cast<char>(alpha * constant / 255);
    }
}

// The record at `at` with its bitmap as plain 32-bit rows, when it needs them (NeedsRows); nothing
// when it is to stay as it is. An empty record when the bitmap paints no pixel at all,
// which the converter would paint black all over.
std::optional<std::string> Redrawn(const MetafileReader& r, std::size_t at, std::uint32_t type, std::size_t size,
                                   PixelBudget& budget) {
    for (const BitmapRecord& b : kBitmapRecords) {
        if (b.type != type) continue;
        if (size < b.fixedBytes) return std::nullopt;
        const std::uint32_t headerOffset = r.Word32(at + b.headerField), headerSize = r.Word32(at + b.headerField + 4);
        const std::uint32_t bitsOffset = r.Word32(at + b.headerField + 8), bitsSize = r.Word32(at + b.headerField + 12);
        if (headerSize == 0 && bitsSize == 0) return std::nullopt;  // a blit of the brush alone
        if (headerOffset > size || headerSize > size - headerOffset || bitsOffset > size || bitsSize > size - bitsOffset)
            r.Fail("its bitmap lies beyond its record");
        // Colours, indices into the palette, or none at all (the pixels are the indices).
        const std::uint32_t usage = r.Word32(at + b.usageField);
        const std::size_t colourBytes = usage == kRgbColours ? 4 : usage == kPaletteColours ? 2 : 0;
        const DibHeader header = CheckedDib(r, at + headerOffset, at + size, bitsSize, colourBytes, budget);
        if (usage != kRgbColours) return std::nullopt;
        const DibKey key = b.operationField ? KeyOf(r.Word32(at + *b.operationField)) : DibKey::None;
        const std::uint32_t blend = type == kAlphaBlend ? r.Word32(at + kBlendField) : 0;
        // The device draws the pixels of a 32-bit bitmap opaque but where it blends them; the
        // converter blends them by their fourth byte wherever it is not 0 all over.
        const bool opaque = type != kAlphaBlend && !b.pattern && key == DibKey::None && header.bitCount == 32 &&
                            header.compression == kBiRgb;
        if (!NeedsRows(b, header, key, blend) && !opaque) return std::nullopt;
        std::optional<std::string> rows =
            type == kAlphaBlend || opaque ? PlainRows(r, header, at + headerOffset, at + bitsOffset, bitsSize)
                                          : BgraRows(r, at + headerOffset, at + bitsOffset, bitsSize, key);
        if (!rows) return std::nullopt;
        if (type == kAlphaBlend) Unblended(*rows, blend);
        for (std::size_t alpha = 3; alpha < rows->size() && opaque; alpha += 4) (*rows)[alpha] = '\xFF';
        if (type == kTransparentBlt) {
            const std::uint32_t transparent = PixelColour(r.Word32(at + kTransparentColourField));
            std::string colour;
            PutLe(colour, transparent, 3);  // blue, green, red, as the rows hold it
            for (std::size_t pixel = 0; pixel + 4 <= rows->size(); pixel += 4)
                if (rows->compare(pixel, 3, colour) == 0) SetLe(*rows, pixel, 0, 4);
        }
        bool paints = false;
        for (std::size_t alpha = 3; alpha < rows->size() && !paints; alpha += 4) paints = (*rows)[alpha] != 0;
        if (!paints) return std::string();
        std::string info;
        for (std::uint32_t v : {std::uint32_t(kInfoHeader), std::uint32_t(header.width), std::uint32_t(header.height)})
            PutLe(info, v, 4);
        PutLe(info, 1, 2);   // planes
        PutLe(info, 32, 2);  // bits a pixel
        PutLe(info, kBiRgb, 4);
        PutLe(info, static_cast<std::uint32_t>(rows->size()), 4);
        info += r.Slice(at + headerOffset + 24, 8);  // pixels a metre
        PutLe(info, 0, 4);                           // no colour table
        PutLe(info, 0, 4);
        if (type == kTransparentBlt) return StretchOfTransparentBlt(r, at, info, *rows);
        std::string record = r.Slice(at, b.fixedBytes) + info + *rows;
        SetLe(record, 4, static_cast<std::uint32_t>(record.size()), 4);
        SetLe(record, b.headerField, static_cast<std::uint32_t>(b.fixedBytes), 4);
        SetLe(record, b.headerField + 4, static_cast<std::uint32_t>(info.size()), 4);
        SetLe(record, b.headerField + 8, static_cast<std::uint32_t>(b.fixedBytes + info.size()), 4);
        SetLe(record, b.headerField + 12, static_cast<std::uint32_t>(rows->size()), 4);
        return record;
    }
    return std::nullopt;
}

constexpr std::uint32_t kSetBkMode = 18, kSetBkColor = 25, kSaveDc = 33, kRestoreDc = 34;
constexpr std::uint32_t kSelectObject = 37, kCreatePen = 38, kCreateBrushIndirect = 39, kDeleteObject = 40;
constexpr std::uint32_t kEllipse = 42, kRoundRect = 44, kArc = 45, kChord = 46, kPie = 47;
constexpr std::uint32_t kRectangle = 43, kExtCreateFontIndirectW = 82, kCreateMonoBrush = 93,
                        kCreateDibPatternBrushPt = 94, kExtCreatePen = 95;
constexpr std::uint32_t kStockObject = 0x80000000, kNullPen = 0x80000008;
constexpr std::uint32_t kSolidBrush = 0, kHatchedBrush = 2, kOpaque = 2;
constexpr std::uint32_t kWhite = 0xFFFFFF;  // the background colour a device context starts with

// Where text records state their options and the box they paint with ETO_OPAQUE.
constexpr std::uint32_t kExtTextOutA = 83, kExtTextOutW = 84, kEtoOpaque = 0x2;
constexpr std::size_t kTextOptionsField = 52, kTextBoxField = 56, kTextFixedBytes = 76;
// Where EXTTEXTOUTW states its reference point, its count of characters, where they lie
// and where their advances do.
constexpr std::size_t kReferenceField = 36, kCountField = 44, kStringField = 48, kDxField = 72;

// The records that fill a shape with the brush selected: ELLIPSE, RECTANGLE, ROUNDRECT,
// CHORD, PIE, POLYGON, POLYPOLYGON, their 16-bit forms, FILLPATH, STROKEANDFILLPATH, PAINTRGN.
constexpr std::uint32_t kFills[] = {42, 43, 44, 46, 47, 3, 8, 86, 91, 62, 63, 74};

constexpr std::uint32_t kSetWorldTransform = 35, kModifyWorldTransform = 36;
constexpr std::uint32_t kIdentityTransform = 1, kLeftMultiply = 2, kRightMultiply = 3, kSetTransform = 4;
constexpr std::size_t kTransformBytes = 24;

// A world transform as records state it (XFORM): x' = x m11 + y m21 + dx, y' = x m12 + y m22 + dy.
struct WorldTransform {
    std::array<float, 6> m{1, 0, 0, 1, 0, 0};

    static WorldTransform Read(const MetafileReader& r, std::size_t at) {
        WorldTransform t;
        for (std::size_t i = 0; i < t.m.size(); ++i) t.m[i] = std::bit_cast<float>(r.Word32(at + 4 * i));
        return t;
    }
    // This transform, then `then`.
    WorldTransform Then(const WorldTransform& then) const {
        const auto& a = m;
        const auto& b = then.m;
        return {{a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2], a[2] * b[1] + a[3] * b[3],
                 a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]}};
    }
    bool operator==(const WorldTransform&) const = default;
    std::array<double, 2> Apply(double x, double y) const { return {x * m[0] + y * m[2] + m[4], x * m[1] + y * m[3] + m[5]}; }
    // The point that this transform takes to x, y; nothing when it folds the plane.
    std::optional<std::array<double, 2>> Undo(double x, double y) const {
        const double determinant = double(m[0]) * m[3] - double(m[1]) * m[2];
        if (!std::isfinite(determinant) || determinant == 0) return std::nullopt;
        x -= m[4], y -= m[5];
        return std::array<double, 2>{(x * m[3] - y * m[2]) / determinant, (y * m[0] - x * m[1]) / determinant};
    }
    // MODIFYWORLDTRANSFORM that sets it.
    std::string Record() const {
        std::string record;
        PutLe(record, kModifyWorldTransform, 4);
        PutLe(record, static_cast<std::uint32_t>(kRecordHeader + kTransformBytes + 4), 4);
        for (float v : m) PutLe(record, std::bit_cast<std::uint32_t>(v), 4);
        PutLe(record, kSetTransform, 4);
        return record;
    }
};

// The records that set the clipping region: EXCLUDECLIPRECT, INTERSECTCLIPRECT and
// EXTSELECTCLIPRGN, which it follows; OFFSETCLIPRGN, SETMETARGN and SELECTCLIPPATH, which it does not.
constexpr std::uint32_t kExcludeClipRect = 29, kIntersectClipRect = 30, kExtSelectClipRgn = 75;
constexpr std::uint32_t kClippings[] = {kExcludeClipRect, kIntersectClipRect, kExtSelectClipRgn, 26, 28, 67};
constexpr std::uint32_t kSetWindowExtEx = 9, kSetWindowOrgEx = 10, kSetViewportExtEx = 11, kSetViewportOrgEx = 12,
                        kSetMapMode = 17, kScaleViewportExtEx = 31, kScaleWindowExtEx = 32;

// The mapping of logical units onto the device: the mapping mode, the window's and the
// viewport's origins and extents, as records set them.
struct Mapping {
    std::uint32_t mode = 1;  // MM_TEXT
    std::array<std::int32_t, 2> windowOrg{0, 0}, windowExt{1, 1}, viewportOrg{0, 0}, viewportExt{1, 1};

    bool operator==(const Mapping&) const = default;
    // Follows the record at `at` of type `type` and `size` bytes, when it sets any of it.
    void Follow(const MetafileReader& r, std::size_t at, std::uint32_t type, std::size_t size) {
        const auto pair = [&](std::size_t field) {
            return std::array<std::int32_t, 2>{static_cast<std::int32_t>(r.Int32(at + field)),
                                               static_cast<std::int32_t>(r.Int32(at + field + 4))};
        };
        if (type == kSetMapMode && size >= kRecordHeader + 4) mode = r.Word32(at + kRecordHeader);
        if (size < kRecordHeader + 8) return;
        if (type == kSetWindowExtEx) windowExt = pair(kRecordHeader);
        if (type == kSetWindowOrgEx) windowOrg = pair(kRecordHeader);
        if (type == kSetViewportExtEx) viewportExt = pair(kRecordHeader);
        if (type == kSetViewportOrgEx) viewportOrg = pair(kRecordHeader);
        if (size < kRecordHeader + 16 || (type != kScaleViewportExtEx && type != kScaleWindowExtEx)) return;
        // Each extent times its numerator over its denominator; a denominator of 0 fails.
        std::array<std::int32_t, 2>& extent = type == kScaleViewportExtEx ? viewportExt : windowExt;
        const long long xNum = r.Int32(at + 8), xDenom = r.Int32(at + 12), yNum = r.Int32(at + 16), yDenom = r.Int32(at + 20);
        if (xDenom == 0 || yDenom == 0) return;
        extent = {static_cast<std::int32_t>(extent[0] * xNum / xDenom), static_cast<std::int32_t>(extent[1] * yNum / yDenom)};
    }
    // The point of the page (before the world transform, after the mapping) that the mapping
    // takes to the device's x, y; `pixelsPerMm` are the reference device's. Nothing for a
    // mapping of no extent.
    std::optional<std::array<double, 2>> PageOf(double x, double y, const std::array<double, 2>& pixelsPerMm) const {
        const std::array<double, 2> scale = Scale(pixelsPerMm);
        if (scale[0] == 0 || scale[1] == 0) return std::nullopt;
        return std::array<double, 2>{(x - viewportOrg[0]) / scale[0] + windowOrg[0], (y - viewportOrg[1]) / scale[1] + windowOrg[1]};
    }
    // The device's point for the page's x, y.
    std::array<double, 2> DeviceOf(double x, double y, const std::array<double, 2>& pixelsPerMm) const {
        const std::array<double, 2> scale = Scale(pixelsPerMm);
        return {(x - windowOrg[0]) * scale[0] + viewportOrg[0], (y - windowOrg[1]) * scale[1] + viewportOrg[1]};
    }
    // Device pixels a logical unit along each axis.
    std::array<double, 2> Scale(const std::array<double, 2>& pixelsPerMm) const {
        // Logical units a millimetre for MM_LOMETRIC, MM_HIMETRIC, MM_LOENGLISH, MM_HIENGLISH, MM_TWIPS.
        constexpr double kUnitsPerMm[] = {10, 100, 1 / 0.254, 1 / 0.0254, 1440 / 25.4};
        std::array<double, 2> scale{1, 1};  // MM_TEXT
        if (mode >= 2 && mode <= 6)
            scale = {pixelsPerMm[0] / kUnitsPerMm[mode - 2], -pixelsPerMm[1] / kUnitsPerMm[mode - 2]};
        if (mode == 7 || mode == 8)  // MM_ISOTROPIC, MM_ANISOTROPIC
            for (int i = 0; i < 2; ++i) scale[i] = windowExt[i] == 0 ? 0 : double(viewportExt[i]) / windowExt[i];
        return scale;
    }
    // The mapping that the converter is to be given for this one: the converter places the
    // window's and the viewport's origins in MM_ISOTROPIC and MM_ANISOTROPIC alone, so a mode of
    // fixed units (MM_TEXT, MM_LOMETRIC, ...) with an origin moved becomes MM_ANISOTROPIC of its
    // scale, `pixelsPerMm` the reference device's.
    Mapping ForConverter(const std::array<double, 2>& pixelsPerMm) const {
        constexpr std::uint32_t kAnisotropic = 8;
        constexpr std::int32_t kWindowExtent = 100000;
        if (mode >= 7 || (windowOrg == std::array<std::int32_t, 2>{0, 0} && viewportOrg == std::array<std::int32_t, 2>{0, 0}))
            return *this;
        const std::array<double, 2> scale = Scale(pixelsPerMm);
        Mapping anisotropic = *this;
        anisotropic.mode = kAnisotropic;
        for (int i = 0; i < 2; ++i) {
            anisotropic.windowExt[i] = kWindowExtent;
            anisotropic.viewportExt[i] = static_cast<std::int32_t>(std::lround(std::clamp(scale[i], -1e4, 1e4) * kWindowExtent));
        }
        return anisotropic;
    }
    static bool Sets(std::uint32_t type) {
        for (std::uint32_t t : {kSetWindowExtEx, kSetWindowOrgEx, kSetViewportExtEx, kSetViewportOrgEx, kSetMapMode,
                                kScaleViewportExtEx, kScaleWindowExtEx})
            if (type == t) return true;
        return false;
    }
    // The records that set it all: the mode, then the extents, window first, then the origins.
    std::string Records() const {
        const auto pair = [](std::uint32_t type, const std::array<std::int32_t, 2>& v) {
            return Record(type, {static_cast<std::uint32_t>(v[0]), static_cast<std::uint32_t>(v[1])});
        };
        return Record(kSetMapMode, {mode}) + pair(kSetWindowExtEx, windowExt) + pair(kSetViewportExtEx, viewportExt) +
               pair(kSetWindowOrgEx, windowOrg) + pair(kSetViewportOrgEx, viewportOrg);
    }
    static constexpr std::uint32_t kRecords = 5;
};

// A box on the device, in its pixels.
struct Box {
    double left, top, right, bottom;

    bool Empty() const { return !(left < right && top < bottom); }
    Box Intersected(const Box& b) const {
        return {std::max(left, b.left), std::max(top, b.top), std::min(right, b.right), std::min(bottom, b.bottom)};
    }
};

// The boxes of a region that a box cuts out leaves: those above and below it, and those
// beside it, of each, where they are not empty.
std::vector<Box> Without(const std::vector<Box>& region, const Box& cut) {
    std::vector<Box> left;
    for (const Box& b : region) {
        const double top = std::max(b.top, cut.top), bottom = std::min(b.bottom, cut.bottom);
        for (const Box& piece : {Box{b.left, b.top, b.right, std::min(b.bottom, cut.top)},
                                 Box{b.left, std::max(b.top, cut.bottom), b.right, b.bottom},
                                 Box{b.left, top, std::min(b.right, cut.left), bottom},
                                 Box{std::max(b.left, cut.right), top, b.right, bottom}})
            if (!piece.Empty()) left.push_back(piece);
    }
    return left;
}

// The parts that two regions share.
std::vector<Box> Intersected(const std::vector<Box>& region, const std::vector<Box>& other) {
    std::vector<Box> shared;
    for (const Box& a : region)
        for (const Box& b : other)
            if (!a.Intersected(b).Empty()) shared.push_back(a.Intersected(b));
    return shared;
}

// The box that holds all boxes of a region.
Box Bounds(const std::vector<Box>& region) {
    if (region.empty()) return {0, 0, 0, 0};
    Box bounds = region.front();
    for (const Box& b : region)
        bounds = {std::min(bounds.left, b.left), std::min(bounds.top, b.top), std::max(bounds.right, b.right),
                  std::max(bounds.bottom, b.bottom)};
    return bounds;
}

// The most boxes of a clipping region that the rewriting follows one by one: each record
// that cuts a box out of a region adds up to three.
constexpr std::size_t kMaxBoxes = 4096;

// A region of at most kMaxBoxes boxes: a region of more is followed as the box that holds it.
std::vector<Box> Capped(std::vector<Box> region) {
    if (region.size() > kMaxBoxes) return {Bounds(region)};
    return region;
}

// A polygon on the device, its corners in its pixels.
using Polygon = std::vector<std::array<double, 2>>;

Polygon CornersOf(const Box& b) { return {{b.left, b.top}, {b.right, b.top}, {b.right, b.bottom}, {b.left, b.bottom}}; }

// The part of a polygon within a box: cut by each side of the box in turn, each edge that
// crosses a side ending where it crosses it (Sutherland-Hodgman). Fewer than three corners
// where none of it is.
Polygon Within(Polygon polygon, const Box& box) {
    for (const auto& [axis, side, inwards] : {std::tuple{0, box.left, 1.0}, std::tuple{0, box.right, -1.0},
                                              std::tuple{1, box.top, 1.0}, std::tuple{1, box.bottom, -1.0}}) {
        Polygon kept;
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            const auto& from = polygon[i];
            const auto& to = polygon[(i + 1) % polygon.size()];
            const double fromIn = inwards * (from[axis] - side), toIn = inwards * (to[axis] - side);
            if (fromIn >= 0) kept.push_back(from);
            if ((fromIn >= 0) != (toIn >= 0)) {
                const double t = fromIn / (fromIn - toIn);
                kept.push_back({from[0] + t * (to[0] - from[0]), from[1] + t * (to[1] - from[1])});
            }
        }
        polygon = std::move(kept);
    }
    return polygon;
}

// A hatched brush: its hatch style and colour.
struct Hatch {
    std::uint32_t style, colour;
};

// What of a device context's state the rewriting follows: the background colour and mode,
// the brush selected, by its slot (none for a stock brush), the mapping, the world transform,
// the clipping region, as boxes on the device that the states saved with it share (none: one
// it does not follow), and the corners of the clipping path the converter was given for it,
// which it copies at each SaveDC; whether the pen selected draws nothing (PS_NULL), the text
// alignment and whether the font selected turns its text or is the Symbol face.
struct DcState {
    std::uint32_t background = kWhite;
    bool opaque = true;
    std::optional<std::uint32_t> brush;
    Mapping mapping;
    WorldTransform world;
    std::shared_ptr<const std::vector<Box>> clip;
    std::size_t clipCorners = 0;
    bool nullPen = false;
    std::uint32_t textAlign = 0;  // TA_LEFT | TA_TOP
    bool turnedFont = false;      // the font selected has an escapement
    bool symbolFont = false;      // the font selected is the Symbol face of the symbol set
};

// The size of the whole record at `at` before the end of the file; nothing at its end (EOF)
// or at a broken record, which is left for the converter to report.
std::optional<std::size_t> RecordSizeAt(const MetafileReader& r, std::size_t at) {
    if (at > r.Size() || r.Size() - at < kRecordHeader) return std::nullopt;
    const std::uint32_t type = r.Word32(at), size = r.Word32(at + 4);
    if (size < kRecordHeader || size % 4 != 0 || size > r.Size() - at || type == kEof) return std::nullopt;
    return size;
}

constexpr std::uint32_t kSetRop2 = 20, kR2XorPen = 7;
constexpr std::uint32_t kRgnCopy = 5;
// POLYGON, POLYPOLYGON and their 16-bit forms, and the records whose outline Outlined makes one:
// the shapes a gradient painted by XOR may fill.
constexpr std::uint32_t kPolygon = 3, kPolyPolygon = 8, kPolygon16 = 86, kPolyPolygon16 = 91;
constexpr std::uint32_t kXorShapes[] = {kPolygon, kPolyPolygon, kPolygon16, kPolyPolygon16, kEllipse, kRectangle, kRoundRect};

// The most corners of clipping paths the converter is given in all (some 50 MB in it and in
// the drawing's reader): it keeps each path, and a copy of the one in force at each SaveDC, to
// the picture's end. Past them a path is that of the box that holds its region; a path of one
// box always fits, as what it costs grows with the records alone.
constexpr std::size_t kMaxClipCorners = std::size_t(1) << 17, kBoxCorners = 4;

// A gradient as drawing programs paint one by XOR: SETROP2 of R2_XORPEN, the stripes, SETROP2
// of another mode (where the shape begins), the shape filled black, SETROP2 of R2_XORPEN (where
// the stripes begin again), the very records of the stripes once more, up to `end`. On the
// device the two passes undo each other around the shape, and inside it leave the stripes.
struct XorRun {
    std::size_t shapeAt, stripesAt, end;
};

// Follows the records that set the state, save and restore it, and make and select
// brushes, and adds records where the converter draws otherwise than the device. The
// objects it makes take `spareSlot`, which the file does not use.
class EmfRewriter {
public:
    // `device` is the picture's box on the reference device, of `pixelsPerMm`.
    EmfRewriter(const MetafileReader& r, std::uint32_t spareSlot, const std::array<double, 4>& device,
                const std::array<double, 2>& pixelsPerMm)
        : fReader(r), fSpare(spareSlot), fDevice(device), fPixelsPerMm(pixelsPerMm) {
        fStates.Current().clip = std::make_shared<const std::vector<Box>>(std::vector<Box>{Beyond()});
    }

    // The records to play for the one at `at`: it, and what goes before and after it.
    std::string Rewritten(std::string record, std::size_t at, std::uint32_t type, std::size_t size) {
        std::string before = fRun && at >= fRun->end ? RunEnded() : std::string();
        if (type == kSaveDc) before += Saving();
        std::string played = Played(std::move(record), at, type, size);
        const std::string after = InXorRun(at, type, size);
        if (before.empty() && after.empty()) return played;  // a bitmap's record is not copied again
        return before + played + after;
    }
    std::uint32_t RecordsAdded() const { return fAdded; }
    std::uint32_t RecordsDropped() const { return fDropped; }

private:
    // The record as the converter is to play it, and the records it needs before and after it.
    std::string Played(std::string record, std::size_t at, std::uint32_t type, std::size_t size) {
        const DcState before = fStates.Current();
        Follow(at, type, size);
        // The converter keeps the mapping and the world transform when RESTOREDC brings back
        // others: they are set again.
        if (type == kRestoreDc) return record + Restored(before, fStates.Current());
        if (Mapping::Sets(type)) return Mapped(std::move(record), before.mapping);
        if (std::find(std::begin(kClippings), std::end(kClippings), type) != std::end(kClippings))
            return Clipped(std::move(record), at, type, size);
        if (std::optional<std::string> unpenned = Unpenned(at, type, size)) return *unpenned;
        if (fPath == Path::Making && (type == kEllipse || type == kRectangle || type == kRoundRect))
            return Outlined(std::move(record), at, type, size);
        if (type == kCreatePen) return Widened(std::move(record), at, size);
        if (type == kExtCreatePen) return InDeviceWidth(std::move(record), at, size);
        if (type == kRoundRect) record = WithCornersAsTheConverterReadsThem(std::move(record), at, size);
        if ((type == kArc || type == kChord || type == kPie) && fPath == Path::None) record = WithOriginsInTheWorld(std::move(record));
        const std::optional<Hatch> hatch = HatchFilling(type);
        if (hatch) return Added(HatchPattern(*hatch)) + Added(Record(kSelectObject, {fSpare})) + record +
                          Added(Record(kSelectObject, {*fStates.Current().brush})) + Added(Record(kDeleteObject, {fSpare}));
        return OpaqueBox(at, type, size) + Spaced(WithCharactersDrawn(std::move(record), at, type, size), at, type, size);
    }

    // A record that sets the clipping region, which the converter follows otherwise than the
    // device: it takes EXCLUDECLIPRECT for INTERSECTCLIPRECT, a rectangle set within another
    // for the whole region, and leaves out EXTSELECTCLIPRGN. Each becomes the path of the boxes
    // of the region as the device makes it, clipped to, which the converter keeps and brings
    // back with the state as the device does. Left as it is where a path is being made or waits
    // to be used, the region is not one of boxes (as under a turned world transform) or its
    // boxes cannot be found; the region then is one the rewriting does not follow.
    std::string Clipped(std::string record, std::size_t at, std::uint32_t type, std::size_t size) {
        std::optional<std::vector<Box>> region = fPath == Path::None ? RegionAfter(at, type, size) : std::nullopt;
        std::optional<std::string> path = region ? ClipPath(*region) : std::nullopt;
        if (!path) return Unfollowed(), record;
        fStates.Current().clip = std::make_shared<const std::vector<Box>>(std::move(*region));
        return *path;
    }

    // The clipping region after the record at `at`; nothing when the rewriting does not follow it.
    std::optional<std::vector<Box>> RegionAfter(std::size_t at, std::uint32_t type, std::size_t size) const {
        const std::vector<Box> none{Beyond()};
        const std::vector<Box>& current = fStates.Current().clip ? *fStates.Current().clip : none;
        if ((type == kExcludeClipRect || type == kIntersectClipRect) && size >= kRecordHeader + 16) {
            const std::optional<Box> box = DeviceBox(at + kRecordHeader);
            if (!box) return std::nullopt;
            return Capped(type == kExcludeClipRect ? Without(current, *box) : Intersected(current, {*box}));
        }
        if (type != kExtSelectClipRgn || size < kRecordHeader + 8) return std::nullopt;
        constexpr std::uint32_t kAnd = 1, kOr = 2, kDiff = 4;
        constexpr std::size_t kRegionHeader = 32;
        const std::uint32_t bytes = fReader.Word32(at + 8), mode = fReader.Word32(at + 12);
        if (mode == kRgnCopy && bytes == 0) return none;  // no region at all
        if (bytes < kRegionHeader || bytes > size - kRecordHeader - 8) return std::nullopt;
        // The region's rectangles, in device units.
        const std::size_t data = at + kRecordHeader + 8, count = fReader.Word32(data + 8);
        if (count > (bytes - kRegionHeader) / 16) return std::nullopt;
        std::vector<Box> region;
        for (std::size_t i = 0, box = data + kRegionHeader; i < count; ++i, box += 16)
            region.push_back({double(fReader.Int32(box)), double(fReader.Int32(box + 4)), double(fReader.Int32(box + 8)),
                              double(fReader.Int32(box + 12))});
        region = Capped(std::move(region));
        std::optional<std::vector<Box>> after;
        if (mode == kRgnCopy) after = region;
        if (mode == kAnd) after = Intersected(current, region);
        if (mode == kOr) after = current, after->insert(after->end(), region.begin(), region.end());
        if (mode == kDiff) {
            after = current;
            for (const Box& cut : region) after = Capped(Without(*after, cut));
        }
        if (after) after = Capped(std::move(*after));
        return after;
    }

    // The picture's box and as much again on each side, which no drawing passes: no clipping at all.
    Box Beyond() const {
        const double width = fDevice[2] - fDevice[0], height = fDevice[3] - fDevice[1];
        return {fDevice[0] - width, fDevice[1] - height, fDevice[2] + width, fDevice[3] + height};
    }

    // The rectangle of logical units from `at` (left, top, right, bottom) on the device, its
    // corners in order; nothing where the world transform turns it.
    std::optional<Box> DeviceBox(std::size_t at) const {
        const DcState& state = fStates.Current();
        if (state.world.m[1] != 0 || state.world.m[2] != 0) return std::nullopt;
        std::array<std::array<double, 2>, 2> corners;
        for (std::size_t i = 0; i < 2; ++i) {
            const auto page = state.world.Apply(double(fReader.Int32(at + 8 * i)), double(fReader.Int32(at + 8 * i + 4)));
            corners[i] = state.mapping.DeviceOf(page[0], page[1], fPixelsPerMm);
        }
        return Box{std::min(corners[0][0], corners[1][0]), std::min(corners[0][1], corners[1][1]),
                   std::max(corners[0][0], corners[1][0]), std::max(corners[0][1], corners[1][1])};
    }

    // The state's region one the rewriting does not follow: the converter is given the record.
    void Unfollowed() {
        fStates.Current().clip.reset();
        fStates.Current().clipCorners = 0;
    }

    // The records that clip to the region: a path of its polygons (Pieces), their corners in
    // logical units, selected as the clipping region. A region of no polygon is a polygon of no
    // area. Nothing while a path is made, or when the mapping or the world transform folds the plane.
    std::optional<std::string> ClipPath(const std::vector<Box>& region) {
        if (fPath != Path::None) return std::nullopt;
        DcState& state = fStates.Current();
        constexpr double kLimit = 1 << 30;
        constexpr std::uint32_t kBeginPath = 59, kEndPath = 60, kSelectClipPath = 67;
        std::vector<Polygon> pieces = Pieces(region);
        if (pieces.empty()) pieces.push_back(CornersOf({fDevice[0], fDevice[1], fDevice[0], fDevice[1]}));
        std::string polygons;
        std::size_t corners = 0;
        for (const Polygon& piece : pieces) {
            std::string points;
            for (const auto& [x, y] : piece) {
                const auto page = state.mapping.PageOf(x, y, fPixelsPerMm);
                const auto logical = page ? state.world.Undo((*page)[0], (*page)[1]) : std::nullopt;
                if (!logical || !(std::fabs((*logical)[0]) < kLimit && std::fabs((*logical)[1]) < kLimit)) return std::nullopt;
                for (double v : *logical) PutLe(points, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v))), 4);
            }
            // Bounds the converter does not read.
            polygons += Record(kPolygon, {0, 0, 0, 0, static_cast<std::uint32_t>(piece.size())}, points);
            corners += piece.size();
        }
        Spend(corners);
        state.clipCorners = corners;
        fAdded += static_cast<std::uint32_t>(pieces.size()) + 2;
        return Record(kBeginPath, {}) + polygons + Record(kEndPath, {}) + Record(kSelectClipPath, {kRgnCopy});
    }

    // The polygons of a region's clipping path: its boxes, each cut to the shape of a gradient
    // painted by XOR while one is played (fCut). Where they would cost more corners than are
    // left, those of the box that holds the region; where that too costs more, the cut is given
    // up and the path is that box.
    std::vector<Polygon> Pieces(const std::vector<Box>& region) {
        const std::vector<Polygon> uncut;
        const std::vector<Polygon>& shapes = fCut ? *fCut : uncut;
        // The corners of a box's pieces, about: the box's, or each polygon's and the box's.
        std::size_t perBox = fCut ? 0 : kBoxCorners;
        for (const Polygon& shape : shapes) perBox += shape.size() + kBoxCorners;
        for (const std::vector<Box>& boxes : {region, std::vector<Box>{Bounds(region)}}) {
            if (!Affords(boxes.size() * perBox)) continue;
            std::vector<Polygon> pieces;
            for (const Box& box : boxes) {
                if (!fCut) pieces.push_back(CornersOf(box));
                for (const Polygon& shape : shapes)
                    if (Polygon piece = Within(shape, box); piece.size() >= 3) pieces.push_back(std::move(piece));
            }
            return pieces;
        }
        fCut.reset();
        return {CornersOf(Bounds(region))};
    }

    bool Affords(std::size_t corners) const { return corners <= kBoxCorners || corners <= fClipCorners; }
    void Spend(std::size_t corners) { fClipCorners -= std::min(fClipCorners, corners); }

    // What goes before SAVEDC, at which the converter copies the clipping path in force: where
    // that costs more corners than are left, the path of the box that holds the region.
    std::string Saving() {
        DcState& state = fStates.Current();
        std::string coarse;
        if (state.clip && !Affords(state.clipCorners)) coarse = Handed(std::vector<Box>{Bounds(*state.clip)});
        Spend(state.clipCorners);
        return coarse;
    }

    // The records that give the converter the path of a region, in place of the one it holds;
    // where the region has none, no clipping at all, the state's region then one the rewriting
    // does not follow.
    std::string Handed(const std::vector<Box>& region) {
        if (std::optional<std::string> path = ClipPath(region)) return *path;
        Unfollowed();
        return Added(Record(kExtSelectClipRgn, {0, kRgnCopy}));
    }

    // The records that follow the one at `at` where a gradient painted by XOR is played
    // (XorRun): after SETROP2 that begins one, the clipping path cut to nothing, which hides the
    // stripes and the shape; after SETROP2 that begins the stripes again, the path cut to the
    // shape, whose polygons are gathered on the way. Where the records after SETROP2 of
    // R2_XORPEN are no such run, or the region in force is one the rewriting does not follow,
    // nothing: the converter draws them as the records state them.
    std::string InXorRun(std::size_t at, std::uint32_t type, std::size_t size) {
        if (fRun && at >= fRun->shapeAt && at < fRun->stripesAt) return GatherShape(at, type, size), std::string();
        if (type != kSetRop2 || size < kRecordHeader + 4) return {};
        if (fRun && at == fRun->stripesAt) {
            fCut = std::move(fShape);
            fShape.clear();
            return Reclipped();
        }
        if (fRun || at < fUnpairedBefore || fReader.Word32(at + kRecordHeader) != kR2XorPen || !fStates.Current().clip ||
            fPath != Path::None || !(fRun = PairedRun(at, size)))
            return {};
        fCut.emplace();
        std::optional<std::string> hidden = ClipPath(*fStates.Current().clip);
        if (!hidden) fRun.reset(), fCut.reset();
        return hidden.value_or("");
    }

    // What goes before the first record after a gradient painted by XOR: the region in force, uncut.
    std::string RunEnded() {
        fRun.reset();
        fCut.reset();
        fShape.clear();
        return Reclipped();
    }

    // The records that give the converter the path of the region in force again, as it is cut now.
    std::string Reclipped() {
        const DcState& state = fStates.Current();
        return Handed(state.clip ? *state.clip : std::vector<Box>{Beyond()});
    }

    // The run of a gradient painted by XOR that SETROP2 of R2_XORPEN at `at` begins: its
    // stripes fill a shape (kFills), its shape is one of kXorShapes, and each part brings back
    // each state it saves. Nothing for other records; no record before where the search stopped
    // begins a run either, so that each record is searched through at most twice.
    std::optional<XorRun> PairedRun(std::size_t at, std::size_t size) {
        const std::size_t from = at + size;
        const Part stripes = PartFrom(from, false, kFills);
        const Part shape = stripes.whole ? PartFrom(stripes.end, true, kXorShapes) : stripes;
        fUnpairedBefore = shape.end;
        if (!stripes.holds || !shape.whole || !shape.holds) return std::nullopt;
        const std::size_t again = shape.end + fReader.Word32(shape.end + 4), length = stripes.end - from;
        const std::string& bytes = fReader.Bytes();
        if (length > bytes.size() - again || bytes.compare(from, length, bytes, again, length) != 0) return std::nullopt;
        return XorRun{stripes.end, shape.end, again + length};
    }

    // The records from `at` up to SETROP2 that sets R2_XORPEN (`toXor`) or another mode: where
    // that SETROP2 lies, or where the walk stopped short of it (at a record that restores a state
    // saved before `at`, or the file's end); whether they bring back each state they save, and
    // whether one of them is of one of `types`.
    struct Part {
        std::size_t end;
        bool whole, holds;
    };
    Part PartFrom(std::size_t at, bool toXor, std::span<const std::uint32_t> types) const {
        long long depth = 0;
        bool holds = false;
        for (std::optional<std::size_t> size; (size = RecordSizeAt(fReader, at)); at += *size) {
            const std::uint32_t type = fReader.Word32(at);
            const bool sized = *size >= kRecordHeader + 4;
            if (type == kSetRop2 && sized && (fReader.Word32(at + kRecordHeader) == kR2XorPen) == toXor) return {at, depth == 0, holds};
            const long long restored = type == kRestoreDc && sized ? fReader.Int32(at + kRecordHeader) : 0;
            if (restored > 0 || depth + restored < 0) return {at, false, holds};
            depth += restored + (type == kSaveDc ? 1 : 0);
            holds = holds || std::find(types.begin(), types.end(), type) != types.end();
        }
        return {at, false, holds};
    }

    // The polygons of a shape of a gradient painted by XOR at `at` (kXorShapes), on the device,
    // gathered for the cut: an ellipse's or a rectangle's outline as Outlined makes it.
    void GatherShape(std::size_t at, std::uint32_t type, std::size_t size) {
        if (type != kEllipse && type != kRectangle && type != kRoundRect) return GatherPolygons(fReader, at, type, size);
        const std::string outline = Outlined(fReader.Slice(at, size), at, type, size), name;
        const MetafileReader polygon(outline, name, "EMF");
        GatherPolygons(polygon, 0, polygon.Word32(0), outline.size());
    }

    // The polygons of POLYGON, POLYPOLYGON or their 16-bit forms at `at` that `r` reads: after the
    // bounds, the count of corners (or of polygons, the count of all corners and each polygon's),
    // then the corners.
    void GatherPolygons(const MetafileReader& r, std::size_t at, std::uint32_t type, std::size_t size) {
        const bool several = type == kPolyPolygon || type == kPolyPolygon16, shortPoints = type == kPolygon16 || type == kPolyPolygon16;
        const std::size_t countsField = several ? 32 : 24, pointBytes = shortPoints ? 4 : 8;
        if ((!several && !shortPoints && type != kPolygon) || size < countsField) return;
        const std::size_t polygons = several ? r.Word32(at + 24) : 1;
        if (polygons > (size - countsField) / 4) return;
        const DcState& state = fStates.Current();
        std::size_t corner = countsField + 4 * polygons;
        for (std::size_t i = 0; i < polygons; ++i) {
            const std::size_t count = r.Word32(at + countsField + 4 * i);
            if (count > (size - corner) / pointBytes) return;
            Polygon polygon;
            for (std::size_t j = 0; j < count; ++j, corner += pointBytes) {
                const double x = shortPoints ? r.Int16(at + corner) : r.Int32(at + corner);
                const double y = shortPoints ? r.Int16(at + corner + 2) : r.Int32(at + corner + 4);
                const std::array<double, 2> page = state.world.Apply(x, y);
                polygon.push_back(state.mapping.DeviceOf(page[0], page[1], fPixelsPerMm));
            }
            fShape.push_back(std::move(polygon));
        }
    }

    // A record that sets the mapping, as it is where the converter places the mapping as the
    // device does before and after it, else the records that set the converter's mapping.
    std::string Mapped(std::string record, const Mapping& before) {
        const Mapping& after = fStates.Current().mapping;
        if (before.ForConverter(fPixelsPerMm) == before && after.ForConverter(fPixelsPerMm) == after) return record;
        fAdded += Mapping::kRecords - 1;
        return after.ForConverter(fPixelsPerMm).Records();
    }

    std::string Restored(const DcState& before, const DcState& after) {
        std::string records;
        const Mapping converters = after.mapping.ForConverter(fPixelsPerMm);
        if (!(converters == before.mapping.ForConverter(fPixelsPerMm)))
            records += converters.Records(), fAdded += Mapping::kRecords;
        if (!(after.world == before.world)) records += Added(after.world.Record());
        return records;
    }

    void Follow(std::size_t at, std::uint32_t type, std::size_t size) {
        DcState& state = fStates.Current();
        if (type == kSaveDc) fStates.Save();
        state.mapping.Follow(fReader, at, type, size);
        FollowPath(type);
        if (size < kRecordHeader + 4) return;
        const std::uint32_t first = fReader.Word32(at + kRecordHeader);
        if (type == kSetBkColor) state.background = first;
        if (type == kSetBkMode) state.opaque = first == kOpaque;
        if (type == kRestoreDc) fStates.Restore(static_cast<std::int32_t>(first));
        if (type == kSetWorldTransform && StatesTransform(type, size))
            state.world = WorldTransform::Read(fReader, at + kRecordHeader);
        if (type == kModifyWorldTransform && StatesTransform(type, size)) {
            const WorldTransform given = WorldTransform::Read(fReader, at + kRecordHeader);
            const std::uint32_t mode = fReader.Word32(at + kRecordHeader + kTransformBytes);
            if (mode == kIdentityTransform) state.world = WorldTransform();
            if (mode == kLeftMultiply) state.world = given.Then(state.world);
            if (mode == kRightMultiply) state.world = state.world.Then(given);
            if (mode == kSetTransform) state.world = given;
        }
        if (type == kSelectObject && (first & kStockObject) && IsStockBrush(first & ~kStockObject)) state.brush.reset();
        if (type == kSelectObject && fBrushes.count(first)) state.brush = first;
        if (type == kSelectObject && (first & kStockObject) && IsStockPen(first & ~kStockObject)) state.nullPen = first == kNullPen;
        if (type == kSelectObject && fPens.count(first)) state.nullPen = fNullPens.count(first) > 0;
        for (std::uint32_t made : {kCreatePen, kExtCreatePen, kExtCreateFontIndirectW}) if (type == made) Forget(first);
        constexpr std::uint32_t kSetTextAlign = 22;
        constexpr std::size_t kEscapementField = 20;  // after the slot, the font's height and width
        if (type == kSetTextAlign) state.textAlign = first;
        if (type == kExtCreateFontIndirectW && size >= kEscapementField + 4 && fReader.Int32(at + kEscapementField) != 0)
            fTurnedFonts.insert(first);
        if (type == kExtCreateFontIndirectW) fFonts.insert(first);
        if (type == kExtCreateFontIndirectW && IsSymbolFont(at, size)) fSymbolFonts.insert(first);
        if (type == kSelectObject && ((first & kStockObject) ? IsStockFont(first & ~kStockObject) : fFonts.count(first) > 0)) {
            state.turnedFont = fTurnedFonts.count(first) > 0;
            state.symbolFont = fSymbolFonts.count(first) > 0;
        }
        // A pen's style: CREATEPEN's and EXTCREATEPEN's, after the slot and where the latter's bitmap lies.
        const std::size_t styleField = type == kCreatePen ? 12 : kExtPenStyleField;
        if ((type == kCreatePen || type == kExtCreatePen) && size >= styleField + 4) {
            fPens.insert(first);
            if ((fReader.Word32(at + styleField) & kPenStyleMask) == kPsNull) fNullPens.insert(first);
        }
        if (type == kCreateBrushIndirect || type == kCreateMonoBrush || type == kCreateDibPatternBrushPt) {
            Forget(first);
            fBrushes.insert(first);
            if (type == kCreateBrushIndirect && size >= kRecordHeader + 16 && fReader.Word32(at + 12) == kHatchedBrush)
                fHatches[first] = {fReader.Word32(at + 20), fReader.Word32(at + 16)};
        }
    }
    // A path is made between BEGINPATH and ENDPATH (or ABORTPATH), and waits for the record
    // that fills, strokes or clips to it.
    void FollowPath(std::uint32_t type) {
        constexpr std::uint32_t kBeginPath = 59, kEndPath = 60, kAbortPath = 68;
        constexpr std::uint32_t kUses[] = {62, 63, 64, 67};  // FILLPATH, STROKEANDFILLPATH, STROKEPATH, SELECTCLIPPATH
        if (type == kBeginPath) fPath = Path::Making;
        if (type == kEndPath && fPath == Path::Making) fPath = Path::Waiting;
        if (type == kAbortPath || std::find(std::begin(kUses), std::end(kUses), type) != std::end(kUses)) fPath = Path::None;
    }
    // Whether the record sets or modifies the world transform and holds all it needs to.
    static bool StatesTransform(std::uint32_t type, std::size_t size) {
        return (type == kSetWorldTransform && size >= kRecordHeader + kTransformBytes) ||
               (type == kModifyWorldTransform && size >= kRecordHeader + kTransformBytes + 4);
    }
    static bool IsStockBrush(std::uint32_t stock) { return stock <= 5 || stock == 18; }  // WHITE_BRUSH … NULL_BRUSH, DC_BRUSH
    static bool IsStockPen(std::uint32_t stock) { return (stock >= 6 && stock <= 8) || stock == 19; }  // WHITE_PEN … NULL_PEN, DC_PEN
    static bool IsStockFont(std::uint32_t stock) { return stock >= 10 && stock <= 17; }  // OEM_FIXED_FONT … DEFAULT_GUI_FONT
    // Whether EXTCREATEFONTINDIRECTW at `at` makes the Symbol face of the symbol set: its
    // character set and face name, after the slot and the font's sizes, weight and styles.
    bool IsSymbolFont(std::size_t at, std::size_t size) const {
        constexpr std::size_t kStylesField = 32, kFaceField = 40, kFaceLength = 32;  // the styles' last byte: the set
        constexpr std::uint32_t kSymbolCharset = 2;
        if (size < kFaceField + 2 * kFaceLength || fReader.Word32(at + kStylesField) >> 24 != kSymbolCharset) return false;
        std::string face;
        for (std::size_t i = 0; i < kFaceLength && fReader.Word16(at + kFaceField + 2 * i) != 0; ++i) {
            const unsigned c = fReader.Word16(at + kFaceField + 2 * i);
            face += c < 0x80 ? static_cast<char>(c) : '?';
        }
        return IsSymbolFace(face);
    }
    // A character of text in the font selected: in the Symbol face, the sign it draws for its
    // byte written as U+F000 + byte.
    unsigned Drawn(unsigned character) const {
        if (!fStates.Current().symbolFont || character < 0xF020 || character > 0xF0FF) return character;
        return SymbolFontCharacter(static_cast<unsigned char>(character - 0xF000), true);
    }
    // EXTTEXTOUTW with its characters as the font selected draws them.
    std::string WithCharactersDrawn(std::string record, std::size_t at, std::uint32_t type, std::size_t size) const {
        if (type != kExtTextOutW || size < kTextFixedBytes || !fStates.Current().symbolFont) return record;
        const std::size_t count = fReader.Word32(at + kCountField), text = fReader.Word32(at + kStringField);
        if (text > size || count > (size - text) / 2) return record;
        for (std::size_t i = 0; i < count; ++i)
            SetLe(record, text + 2 * i, Drawn(fReader.Word16(at + text + 2 * i)), 2);
        return record;
    }
    void Forget(std::uint32_t slot) {
        fFonts.erase(slot);
        fTurnedFonts.erase(slot);
        fSymbolFonts.erase(slot);
        fPens.erase(slot);
        fNullPens.erase(slot);
        fBrushes.erase(slot);
        fHatches.erase(slot);
    }

    // A record that draws lines alone, with no pen (PS_NULL) selected, which the converter
    // draws a pixel wide in the brush's colour where the device draws nothing: left out, or
    // MOVETOEX to its last point where it moves the current position on; a path stroked so is
    // abandoned (ABORTPATH). Nothing for another record, or one that makes a path.
    std::optional<std::string> Unpenned(std::size_t at, std::uint32_t type, std::size_t size) {
        if (!fStates.Current().nullPen || fPath != Path::None) return std::nullopt;
        constexpr std::uint32_t kMoveToEx = 27, kLineTo = 54, kStrokePath = 64, kAbortPath = 68;
        // POLYBEZIER, POLYLINE, POLYPOLYLINE, ARC and the 16-bit forms; POLYBEZIERTO, POLYLINETO
        // and theirs, which draw on from the current position, their points after bounds and count.
        constexpr std::uint32_t kLines[] = {2, 4, 7, 45, 85, 87, 90}, kLinesOn[] = {5, 6, 88, 89};
        constexpr std::size_t kPointsField = 28;
        if (type == kStrokePath) return Record(kAbortPath, {});
        if (std::find(std::begin(kLines), std::end(kLines), type) != std::end(kLines)) {
            ++fDropped;
            return std::string();
        }
        if (type == kLineTo && size >= kRecordHeader + 8) return Record(kMoveToEx, {fReader.Word32(at + 8), fReader.Word32(at + 12)});
        if (std::find(std::begin(kLinesOn), std::end(kLinesOn), type) == std::end(kLinesOn) || size < kPointsField) return std::nullopt;
        const bool shortPoints = type == 88 || type == 89;
        const std::size_t count = fReader.Word32(at + kPointsField - 4), pointBytes = shortPoints ? 4 : 8;
        if (count == 0 || count > (size - kPointsField) / pointBytes) return std::nullopt;
        const std::size_t last = at + kPointsField + (count - 1) * pointBytes;
        const auto coordinate = [&](std::size_t field) {
            return static_cast<std::uint32_t>(shortPoints ? fReader.Int16(field) : fReader.Int32(field));
        };
        return Record(kMoveToEx, {coordinate(last), coordinate(last + pointBytes / 2)});
    }

    // ELLIPSE, RECTANGLE or ROUNDRECT while a path is made, which the converter writes into
    // the path as an element of its own, so that the drawing is no picture: POLYGON of its
    // outline, counter-clockwise from its right, its curves in steps of some 6 degrees.
    std::string Outlined(std::string record, std::size_t at, std::uint32_t type, std::size_t size) const {
        if (size < kRecordHeader + (type == kRoundRect ? 24 : 16)) return record;
        const double left = fReader.Int32(at + 8), top = fReader.Int32(at + 12), right = fReader.Int32(at + 16),
                     bottom = fReader.Int32(at + 20);
        // The radii of the corners' ellipse: none for a rectangle, half the box for an ellipse.
        std::array<double, 2> radius{std::fabs(right - left) / 2, std::fabs(bottom - top) / 2};
        if (type == kRectangle) radius = {0, 0};
        if (type == kRoundRect)
            radius = {std::min(radius[0], std::fabs(double(fReader.Int32(at + 24))) / 2),
                      std::min(radius[1], std::fabs(double(fReader.Int32(at + 28))) / 2)};
        const double l = std::min(left, right), r = std::max(left, right), t = std::min(top, bottom), b = std::max(top, bottom);
        constexpr int kSteps = 16;  // a quarter
        std::string points;
        std::uint32_t count = 0;
        // The corners' centres, counter-clockwise from the top right (on a y axis downwards).
        const std::array<std::array<double, 2>, 4> centres{{{r - radius[0], t + radius[1]}, {l + radius[0], t + radius[1]},
                                                            {l + radius[0], b - radius[1]}, {r - radius[0], b - radius[1]}}};
        for (int quarter = 0; quarter < 4; ++quarter)
            for (int step = 0; step <= (type == kRectangle ? 0 : kSteps); ++step) {
                const double angle = (quarter + double(step) / kSteps) * std::acos(-1.0) / 2;
                for (double v : {centres[quarter][0] + radius[0] * std::cos(angle), centres[quarter][1] - radius[1] * std::sin(angle)})
                    PutLe(points, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v))), 4);
                ++count;
            }
        return Record(kPolygon, {fReader.Word32(at + 8), fReader.Word32(at + 12), fReader.Word32(at + 16),
                                 fReader.Word32(at + 20), count},
                      points);
    }

    // ARC, CHORD or PIE, whose radii (its box's half sides) the converter maps as if they
    // were points, from the window's origin to the viewport's: where the converter's mapping
    // moves either, the record is played with both at 0, 0 and the world transform moved by as
    // much on the page, then the mapping and the world transform set back.
    std::string WithOriginsInTheWorld(std::string record) {
        const DcState& state = fStates.Current();
        const Mapping mapping = state.mapping.ForConverter(fPixelsPerMm);
        const std::array<double, 2> scale = mapping.Scale(fPixelsPerMm);
        constexpr std::array<std::int32_t, 2> kOrigin{0, 0};
        if (mapping.mode < 7 || (mapping.windowOrg == kOrigin && mapping.viewportOrg == kOrigin) || scale[0] == 0 || scale[1] == 0)
            return record;
        Mapping atOrigin = mapping;
        atOrigin.windowOrg = atOrigin.viewportOrg = kOrigin;
        WorldTransform moved;
        for (int i = 0; i < 2; ++i) moved.m[4 + i] = static_cast<float>(mapping.viewportOrg[i] / scale[i] - mapping.windowOrg[i]);
        fAdded += 2 * Mapping::kRecords + 2;
        return atOrigin.Records() + state.world.Then(moved).Record() + record + mapping.Records() + state.world.Record();
    }

    // ROUNDRECT, whose corner's width and height (those of the ellipse that rounds its
    // corners) the converter takes for the corner's radii, and maps as if they were a point:
    // from the window's origin to the viewport's. The corner is stated so that the converter
    // finds the radii that the device draws.
    std::string WithCornersAsTheConverterReadsThem(std::string record, std::size_t at, std::size_t size) const {
        constexpr std::size_t kCornerField = 24;
        if (size < kCornerField + 8) return record;
        const Mapping mapping = fStates.Current().mapping.ForConverter(fPixelsPerMm);
        const std::array<double, 2> scale = mapping.Scale(fPixelsPerMm);
        for (std::size_t i = 0; i < 2; ++i) {
            const bool origins = mapping.mode >= 7;  // the converter places them in these modes alone
            const double corner = fReader.Int32(at + kCornerField + 4 * i) / 2.0 +
                                  (origins && scale[i] != 0 ? mapping.windowOrg[i] - mapping.viewportOrg[i] / scale[i] : 0);
            if (!(std::fabs(corner) < 1 << 30)) return record;
            SetLe(record, kCornerField + 4 * i, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(corner))), 4);
        }
        return record;
    }

    // A pen's width in logical units as the device's pixels under the mapping in force, which
    // the converter does not apply to it (the world transform it does); nothing for no width.
    std::optional<std::uint32_t> DeviceWidth(std::uint32_t width) const {
        const double scale = std::fabs(fStates.Current().mapping.Scale(fPixelsPerMm)[0]);
        if (static_cast<std::int32_t>(width) <= 0 || !(scale > 0)) return std::nullopt;
        return static_cast<std::uint32_t>(std::clamp(std::lround(width * scale), 1L, long(kMaxSide)));
    }

    // CREATEPEN of a width above a pixel, which the converter draws a pixel wide, as EXTCREATEPEN
    // of a geometric pen of that width, which it draws so; its style solid, as the device draws
    // every pen so wide but one of no line.
    std::string Widened(std::string record, std::size_t at, std::size_t size) const {
        if (size < kRecordHeader + 20) return record;
        const std::uint32_t style = fReader.Word32(at + 12) & kPenStyleMask;
        const std::optional<std::uint32_t> width = DeviceWidth(fReader.Word32(at + 16));
        if (style == kPsNull || !width || *width <= 1) return record;
        return Record(kExtCreatePen, {fReader.Word32(at + 8), 0, 0, 0, 0,  // its slot; no bitmap
                                      kPsGeometric | (style == kPsInsideFrame ? kPsInsideFrame : 0), *width, kSolidBrush,
                                      fReader.Word32(at + 24), 0, 0});  // colour; no hatch, no dashes of its own
    }

    // EXTCREATEPEN of a geometric pen with its width in the device's pixels.
    std::string InDeviceWidth(std::string record, std::size_t at, std::size_t size) const {
        if (size < kExtPenWidthField + 4 || (fReader.Word32(at + kExtPenStyleField) & kPsGeometric) == 0) return record;
        if (const std::optional<std::uint32_t> width = DeviceWidth(fReader.Word32(at + kExtPenWidthField)))
            SetLe(record, kExtPenWidthField, *width, 4);
        return record;
    }

    // The hatch of the brush a record of type `type` fills with, when it is hatched: the
    // converter would fill with its colour alone.
    std::optional<Hatch> HatchFilling(std::uint32_t type) const {
        const std::optional<std::uint32_t> brush = fStates.Current().brush;
        if (!brush || std::find(std::begin(kFills), std::end(kFills), type) == std::end(kFills)) return std::nullopt;
        const auto found = fHatches.find(*brush);
        if (found == fHatches.end()) return std::nullopt;
        return found->second;
    }

    // A brush in `fSpare` of a cell of the hatch, 32-bit rows bottom-up: its lines in its
    // colour over the background colour when the background mode is opaque, else over nothing.
    std::string HatchPattern(const Hatch& hatch) const {
        const DcState& state = fStates.Current();
        std::string info, rows;
        for (std::uint32_t v : {std::uint32_t(kInfoHeader), std::uint32_t(kHatchCell), std::uint32_t(kHatchCell)})
            PutLe(info, v, 4);
        PutLe(info, 1, 2);   // planes
        PutLe(info, 32, 2);  // bits a pixel
        for (int i = 0; i < 6; ++i) PutLe(info, 0, 4);  // no compression, nor colour table
        for (int y = kHatchCell - 1; y >= 0; --y)
            for (int x = 0; x < kHatchCell; ++x) {
                const bool line = HatchCovers(hatch.style, x, y);
                const std::uint32_t colour = PixelColour(line ? hatch.colour : state.background);
                PutLe(rows, line || state.opaque ? colour | 0xFF000000 : 0, 4);
            }
        const auto infoBytes = static_cast<std::uint32_t>(info.size());
        return Record(kCreateDibPatternBrushPt,
                      {fSpare, kRgbColours, 32, infoBytes, 32 + infoBytes, static_cast<std::uint32_t>(rows.size())},
                      info + rows);
    }

    // The records that paint the box of a text record drawn with ETO_OPAQUE in the
    // background colour, as the device does before the text and the converter does not: a
    // rectangle with a brush of that colour and no pen, in a state of their own. Nothing
    // for another record, or an empty box.
    std::string OpaqueBox(std::size_t at, std::uint32_t type, std::size_t size) {
        const MetafileReader& r = fReader;
        if ((type != kExtTextOutA && type != kExtTextOutW) || size < kTextFixedBytes) return {};
        if (!(r.Word32(at + kTextOptionsField) & kEtoOpaque)) return {};
        const std::size_t box = at + kTextBoxField;
        if (r.Int32(box) >= r.Int32(box + 8) || r.Int32(box + 4) >= r.Int32(box + 12)) return {};
        return Added(Record(kSaveDc, {})) +
               Added(Record(kCreateBrushIndirect, {fSpare, kSolidBrush, fStates.Current().background, 0})) +
               Added(Record(kSelectObject, {fSpare})) + Added(Record(kSelectObject, {kNullPen})) +
               Added(Record(kRectangle, {r.Word32(box), r.Word32(box + 4), r.Word32(box + 8), r.Word32(box + 12)})) +
               Added(Record(kRestoreDc, {static_cast<std::uint32_t>(-1)})) + Added(Record(kDeleteObject, {fSpare}));
    }

    // EXTTEXTOUTW that states each character's advance (its dx), which the converter does not
    // follow, as one such record for each character, at the point the advances before it
    // reach from where the text begins: at its reference point, or the advances' sum (its
    // width) before it when aligned on its right, half of it when centred, the pieces then
    // aligned on their left. Left as it is where the advances are not along the text's x axis
    // alone, or the text has no place of its own: turned by its font, drawn from the current
    // position or right to left, of advances in both directions (ETO_PDY), or holding
    // characters of two UTF-16 units.
    std::string Spaced(std::string record, std::size_t at, std::uint32_t type, std::size_t size) {
        constexpr std::uint32_t kTaUpdateCp = 0x1, kTaRight = 0x2, kTaCentre = 0x6, kTaRtlReading = 0x100, kEtoPdy = 0x2000;
        constexpr std::uint32_t kSetTextAlign = 22;
        const std::uint32_t align = fStates.Current().textAlign;
        if (type != kExtTextOutW || size < kTextFixedBytes || fStates.Current().turnedFont ||
            (align & (kTaUpdateCp | kTaRtlReading)))
            return record;
        const std::size_t count = fReader.Word32(at + kCountField), text = fReader.Word32(at + kStringField),
                          dx = fReader.Word32(at + kDxField);
        if (count < 2 || dx == 0 || (fReader.Word32(at + kTextOptionsField) & kEtoPdy) || text > size ||
            count > (size - text) / 2 || dx > size || count > (size - dx) / 4)
            return record;
        for (std::size_t i = 0; i < count; ++i)
            if ((fReader.Word16(at + text + 2 * i) & 0xF800) == 0xD800) return record;
        long long width = 0;
        for (std::size_t i = 0; i < count; ++i) width += fReader.Int32(at + dx + 4 * i);
        long long x = fReader.Int32(at + kReferenceField);
        if ((align & kTaCentre) == kTaRight) x -= width;
        if ((align & kTaCentre) == kTaCentre) x -= width / 2;
        std::string pieces;
        for (std::size_t i = 0; i < count; ++i) {
            std::string piece = record.substr(0, kTextFixedBytes);
            SetLe(piece, kReferenceField, static_cast<std::uint32_t>(static_cast<std::int32_t>(x)), 4);
            SetLe(piece, kCountField, 1, 4);
            SetLe(piece, kStringField, static_cast<std::uint32_t>(kTextFixedBytes), 4);
            SetLe(piece, kDxField, static_cast<std::uint32_t>(kTextFixedBytes + 4), 4);
            PutLe(piece, Drawn(fReader.Word16(at + text + 2 * i)), 2);
            PutLe(piece, 0, 2);
            PutLe(piece, fReader.Word32(at + dx + 4 * i), 4);
            SetLe(piece, 4, static_cast<std::uint32_t>(piece.size()), 4);
            pieces += piece;
            x += fReader.Int32(at + dx + 4 * i);
        }
        fAdded += static_cast<std::uint32_t>(count - 1);
        if ((align & kTaCentre) == 0) return pieces;
        return Added(Record(kSetTextAlign, {align & ~kTaCentre})) + pieces + Added(Record(kSetTextAlign, {align}));
    }

    std::string Added(std::string record) {
        ++fAdded;
        return record;
    }

    // Pens' styles, and where EXTCREATEPEN states its style and width.
    static constexpr std::uint32_t kPsNull = 5, kPsInsideFrame = 6, kPsGeometric = 0x10000, kPenStyleMask = 0xF;
    static constexpr std::size_t kExtPenStyleField = 28, kExtPenWidthField = 32;

    const MetafileReader& fReader;
    const std::uint32_t fSpare;
    const std::array<double, 4> fDevice;
    const std::array<double, 2> fPixelsPerMm;
    SavedStates<DcState> fStates;
    std::size_t fClipCorners = kMaxClipCorners;  // those the converter may still be given
    std::optional<XorRun> fRun;                  // the gradient painted by XOR being played
    std::optional<std::vector<Polygon>> fCut;    // what its clipping paths are cut to: nothing, then its shape
    std::vector<Polygon> fShape;                 // its shape, gathered
    std::size_t fUnpairedBefore = 0;             // where the last search for a run stopped
    enum class Path { None, Making, Waiting } fPath = Path::None;
    std::unordered_set<std::uint32_t> fBrushes, fPens, fNullPens, fFonts, fTurnedFonts, fSymbolFonts;
    std::unordered_map<std::uint32_t, Hatch> fHatches;
    std::uint32_t fAdded = 0, fDropped = 0;
};

// Calls `visit` with the offset, type and size of each whole record before the end of the
// file; returns where the walk ended. A broken record ends it, left for the converter to report.
template <class Visit>
std::size_t WalkRecords(const MetafileReader& r, Visit visit) {
    std::size_t at = 0;
    for (std::optional<std::size_t> size; (size = RecordSizeAt(r, at)); at += *size) visit(at, r.Word32(at), *size);
    return at;
}

}  // namespace

std::string PlayableEmf(const MetafileReader& r) {
    std::string out;
    std::uint32_t records = r.Word32(kHeaderRecordsField);
    PixelBudget budget;
    // The slot after those the header states.
    const std::uint32_t spareSlot = r.Word16(kHeaderHandlesField);
    // The header's bounds in device pixels, and the reference device's pixels a millimetre
    // (its micrometres where the header holds them).
    const std::array<double, 4> device{double(r.Int32(8)), double(r.Int32(12)), double(r.Int32(16)) + 1,
                                       double(r.Int32(20)) + 1};
    const bool micrometres = r.Word32(4) >= kHeaderWithMicrometres && r.Int32(100) > 0 && r.Int32(104) > 0;
    const auto perMm = [&](std::size_t pixels, std::size_t mm, std::size_t um) {
        const double size = micrometres ? r.Int32(um) / 1000.0 : double(r.Int32(mm));
        return size > 0 ? r.Int32(pixels) / size : 0;
    };
    EmfRewriter rewriter(r, spareSlot, device, {perMm(72, 80, 100), perMm(76, 84, 104)});
    const std::size_t end = WalkRecords(r, [&](std::size_t at, std::uint32_t type, std::size_t size) {
        std::optional<std::string> record = Redrawn(r, at, type, size, budget);
        if (record && record->empty()) {
            --records;
        } else {
            out += rewriter.Rewritten(record ? std::move(*record) : r.Slice(at, size), at, type, size);
        }
    });
    out += r.Slice(end, r.Size() - end);
    // The stated length grows by what the bitmaps and the records added grew, whatever follows it.
    SetLe(out, kHeaderBytesField, static_cast<std::uint32_t>(r.Word32(kHeaderBytesField) + out.size() - r.Size()), 4);
    SetLe(out, kHeaderRecordsField, records + rewriter.RecordsAdded() - rewriter.RecordsDropped(), 4);
    if (rewriter.RecordsAdded() > 0) SetLe(out, kHeaderHandlesField, std::min<std::uint32_t>(spareSlot + 1, 0xFFFF), 2);
    return out;
}

bool FillsByAlternateRule(const MetafileReader& r) {
    constexpr std::uint32_t kSetPolyFillMode = 19, kWinding = 2;
    bool winding = false;
    WalkRecords(r, [&](std::size_t at, std::uint32_t type, std::size_t size) {
        winding = winding || (type == kSetPolyFillMode && size >= kRecordHeader + 4 && r.Word32(at + kRecordHeader) == kWinding);
    });
    return !winding;
}

}  // namespace kv::print
