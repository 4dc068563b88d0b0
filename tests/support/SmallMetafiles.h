// tests/support/SmallMetafiles.h
//
// Writes small Windows metafiles for a test: a picture whose top left quarter is red on
// white, as a placeable WMF, a WMF that only sets its window, or an EMF, each stating the
// size in pixels it should be drawn at. The WMF window may lie anywhere on the plane and
// run upwards (a negative extent), and the quarter may be a rectangle or a bitmap, as
// drawing programs write them. Further: a WMF of a line of text after records that save and
// restore the device's state, bitmaps that run top-down, and EMF bitmap records
// (stretched, compressed with run lengths) over a picture of one colour; WMF shapes, lines
// and text in colours of their own, and bitmap records that combine with what is beneath;
// hatched brushes, background and ROP2 modes, PATBLT, and text in a character set; WMF
// objects made, selected and deleted by their slots, and pattern brushes whose bitmap may
// be damaged; pies, chords and regions painted, and underlined, struck-out or turned text;
// the records of a WMF's mapping (its mode, window and viewport); EMF text on an opaque box,
// EMF pattern and hatched brushes over shapes, EMF world transforms and clipping regions.
#pragma once
#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::test {

inline void PutLe(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

// One WMF record: its size in words, its function and its 16-bit parameters.
inline std::string WmfRecord(unsigned function, std::initializer_list<std::uint32_t> words, const std::string& tail = "") {
    std::string r;
    PutLe(r, static_cast<std::uint32_t>(3 + words.size() + tail.size() / 2), 4);
    PutLe(r, function, 2);
    for (std::uint32_t w : words) PutLe(r, w, 2);
    return r + tail;
}

// A device-independent bitmap of 2 x 2 pixels (rows of 24-bit BGR padded to 4 bytes), red
// all over; or, stored top row first (a negative height), with its top row red and its
// bottom row white.
enum class DibRows { BottomUp, TopDown };
inline std::string RedDib(DibRows rows = DibRows::BottomUp) {
    const bool topDown = rows == DibRows::TopDown;
    std::string dib;
    for (std::uint32_t v : {40u, 2u, topDown ? static_cast<std::uint32_t>(-2) : 2u}) PutLe(dib, v, 4);
    PutLe(dib, 1, 2);   // planes
    PutLe(dib, 24, 2);  // bits a pixel
    for (std::uint32_t v : {0u, 16u, 0u, 0u, 0u, 0u}) PutLe(dib, v, 4);  // uncompressed, 16 bytes
    dib += std::string("\x00\x00\xFF\x00\x00\xFF\x00\x00", 8);
    dib += topDown ? std::string("\xFF\xFF\xFF\xFF\xFF\xFF\x00\x00", 8) : std::string("\x00\x00\xFF\x00\x00\xFF\x00\x00", 8);
    return dib;
}

// A WMF in memory of these records and its end, stating `objects` slots for its objects.
inline std::string Wmf(std::vector<std::string> records, unsigned objects = 1) {
    records.push_back(WmfRecord(0x0000, {}));
    std::string body;
    std::size_t largest = 0;
    for (const std::string& r : records) body += r, largest = std::max(largest, r.size() / 2);
    std::string header;
    PutLe(header, 1, 2);       // in memory
    PutLe(header, 9, 2);       // header words
    PutLe(header, 0x0300, 2);  // version
    PutLe(header, static_cast<std::uint32_t>((18 + body.size()) / 2), 4);
    PutLe(header, objects, 2);
    PutLe(header, static_cast<std::uint32_t>(largest), 4);
    PutLe(header, 0, 2);
    return header + body;
}

// The window of a WMF in logical units: its origin and its extent, which is negative
// along an axis that runs the other way.
struct WmfWindow {
    int x = 0, y = 0, width = 0, height = 0;
};
enum class WmfFill { Rectangle, Bitmap, TopDownBitmap };

inline std::uint32_t U(int v) { return static_cast<std::uint32_t>(v); }

// A WMF that sets only its window, whose pixels are the window's extent.
inline std::string PlainWmf(const WmfWindow& w, WmfFill fill = WmfFill::Rectangle) {
    const int left = w.x, top = w.y, right = w.x + w.width / 2, bottom = w.y + w.height / 2;
    const std::string quarter =
        fill == WmfFill::Rectangle
            ? WmfRecord(0x02FC, {0, 0x00FF, 0x0000, 0}) +  // solid brush, COLORREF red
                  WmfRecord(0x012D, {0}) + WmfRecord(0x041B, {U(bottom), U(right), U(top), U(left)})
            : WmfRecord(0x0F43, {0x0020, 0x00CC, 0, 2, 2, 0, 0,  // copy the whole 2 x 2 bitmap
                                 U(bottom - top), U(right - left), U(top), U(left)},
                        RedDib(fill == WmfFill::TopDownBitmap ? DibRows::TopDown : DibRows::BottomUp));
    return Wmf({WmfRecord(0x020B, {U(w.y), U(w.x)}), WmfRecord(0x020C, {U(w.height), U(w.width)}), quarter});
}

inline std::string PlainWmf(int w, int h) { return PlainWmf(WmfWindow{0, 0, w, h}); }

// Where the bitmap of a PlainWmf begins: after the header, the window's two records and
// the bitmap record's fields.
constexpr std::size_t kPlainWmfBitmapAt = 18 + 10 + 10 + 28;

// A PlainWmf of 40 x 20 whose top-down bitmap states run-length compression, which a
// top-down bitmap cannot have.
inline std::string CompressedTopDownWmf() {
    std::string wmf = PlainWmf({0, 0, 40, 20}, WmfFill::TopDownBitmap);
    wmf[kPlainWmfBitmapAt + 16] = 1;
    return wmf;
}

// A PlainWmf of 40 x 20 whose top-down bitmap states 0 bits a pixel, so its rows have no
// bytes, as in a damaged file.
inline std::string ZeroBitTopDownWmf() {
    std::string wmf = PlainWmf({0, 0, 40, 20}, WmfFill::TopDownBitmap);
    wmf[kPlainWmfBitmapAt + 14] = 0;
    return wmf;
}

// `wmf` behind a placeable header whose box runs from `left`, `top` to `right`, `bottom` in
// logical units, of which `unitsPerInch` make an inch.
inline std::string Placeable(const std::string& wmf, int right, int bottom, int unitsPerInch, int left = 0, int top = 0) {
    std::string header;
    PutLe(header, 0x9AC6CDD7, 4);
    PutLe(header, 0, 2);
    for (int v : {left, top, right, bottom}) PutLe(header, static_cast<std::uint32_t>(v), 2);
    PutLe(header, U(unitsPerInch), 2);
    PutLe(header, 0, 4);
    unsigned sum = 0;
    for (std::size_t i = 0; i < header.size(); i += 2)
        sum ^= static_cast<unsigned char>(header[i]) | static_cast<unsigned char>(header[i + 1]) << 8;
    PutLe(header, sum, 2);
    return header + wmf;
}

// A placeable WMF of `w` x `h` pixels at 96 dots per inch; its logical units are ten
// times finer, so only the header tells the size.
inline std::string PlaceableWmf(int w, int h) { return Placeable(PlainWmf(w * 10, h * 10), w * 10, h * 10, 960); }

// A font of Arial 40 units high, made the one object of the WMF, and the text "HH" written
// at `x`, `y` in it: by TextOut, or by ExtTextOut stating each character's advance (29
// units, about the font's own), as office programs write text.
inline std::string WmfFontOf(const std::string& face, int height, unsigned charset) {
    std::string name = face + '\0';
    if (name.size() % 2) name.push_back('\0');
    return WmfRecord(0x02FB, {U(-height), 0, 0, 0, 400, 0, charset << 8, 0, 0}, name);
}
inline std::string ArialOf(int height, unsigned charset = 0) { return WmfFontOf("Arial", height, charset); }
inline std::string ArialOf40(unsigned charset = 0) { return ArialOf(40, charset); }
enum class WmfTextOut { Plain, Spaced };
inline std::string TextOutHH(int x, int y, WmfTextOut how = WmfTextOut::Plain) {
    if (how == WmfTextOut::Spaced) return WmfRecord(0x0A32, {U(y), U(x), 2, 0}, std::string("HH\x1D\0\x1D\0", 6));
    std::string text = "HH";
    PutLe(text, U(y), 2);
    PutLe(text, U(x), 2);
    return WmfRecord(0x0521, {2}, text);
}

// A WMF of 200 x 150 pixels whose text "HH", 40 units high in Arial, is written at `x`, 100
// after `state`: records that set the text alignment and save and restore the state.
inline std::string WmfWithText(const std::vector<std::string>& state, int x = 20, WmfTextOut how = WmfTextOut::Plain) {
    std::vector<std::string> records = {WmfRecord(0x020B, {0, 0}), WmfRecord(0x020C, {150, 200}), ArialOf40(),
                                        WmfRecord(0x012D, {0})};
    records.insert(records.end(), state.begin(), state.end());
    records.push_back(TextOutHH(x, 100, how));
    return Wmf(records);
}
inline std::string SetTextAlign(unsigned alignment) { return WmfRecord(0x012E, {alignment}); }
inline std::string SaveDc() { return WmfRecord(0x001E, {}); }
inline std::string RestoreDc(int which) { return WmfRecord(0x0127, {U(which)}); }

// A WMF of `w` x `h` pixels, its window, drawn by `records`.
inline std::string WmfDrawing(int w, int h, std::vector<std::string> records, unsigned objects = 1) {
    records.insert(records.begin(), {WmfRecord(0x020B, {0, 0}), WmfRecord(0x020C, {U(h), U(w)})});
    return Wmf(records, objects);
}

// A place on a WMF's window.
struct WmfPlace {
    int x = 0, y = 0, width = 0, height = 0;
};

// The two words of a colour (0x00RRGGBB) as WMF records state it: green and red, then blue.
inline std::uint32_t ColourLow(std::uint32_t rgb) { return (rgb >> 16 & 0xFF) | (rgb & 0xFF00); }
inline std::uint32_t ColourHigh(std::uint32_t rgb) { return rgb & 0xFF; }

// The records that make a solid brush or a solid pen `width` units wide of colour `rgb`
// (taking the lowest free slot), select the object in a slot, and delete it.
inline std::string SolidBrush(std::uint32_t rgb) { return WmfRecord(0x02FC, {0, ColourLow(rgb), ColourHigh(rgb), 0}); }
inline std::string SolidPen(std::uint32_t rgb, int width) {
    return WmfRecord(0x02FA, {0, U(width), 0, ColourLow(rgb), ColourHigh(rgb)});
}
inline std::string SelectObject(unsigned slot) { return WmfRecord(0x012D, {slot}); }
inline std::string DeleteObject(unsigned slot) { return WmfRecord(0x01F0, {slot}); }

// `drawing` drawn with a solid brush, or a solid pen `width` units wide, of colour `rgb`:
// made the one object of the WMF while it draws.
inline std::string WithBrush(std::uint32_t rgb, const std::string& drawing) {
    return SolidBrush(rgb) + SelectObject(0) + drawing + DeleteObject(0);
}
inline std::string WithPen(std::uint32_t rgb, int width, const std::string& drawing) {
    return SolidPen(rgb, width) + SelectObject(0) + drawing + DeleteObject(0);
}

// Shapes over a place, and a line, as the drawing records of a WMF.
inline std::string WmfRectangle(const WmfPlace& p) {
    return WmfRecord(0x041B, {U(p.y + p.height), U(p.x + p.width), U(p.y), U(p.x)});
}
inline std::string WmfEllipse(const WmfPlace& p) {
    return WmfRecord(0x0418, {U(p.y + p.height), U(p.x + p.width), U(p.y), U(p.x)});
}
inline std::string WmfPolygon(const WmfPlace& p) {  // its corners
    return WmfRecord(0x0324, {4, U(p.x), U(p.y), U(p.x + p.width), U(p.y), U(p.x + p.width), U(p.y + p.height), U(p.x),
                              U(p.y + p.height)});
}
inline std::string WmfPolyPolygon(const WmfPlace& p) {  // its corners, as one polygon of several
    return WmfRecord(0x0538, {1, 4, U(p.x), U(p.y), U(p.x + p.width), U(p.y), U(p.x + p.width), U(p.y + p.height),
                              U(p.x), U(p.y + p.height)});
}
inline std::string WmfLine(int fromX, int fromY, int toX, int toY) {
    return WmfRecord(0x0214, {U(fromY), U(fromX)}) + WmfRecord(0x0213, {U(toY), U(toX)});
}

// The text "HH", 40 units high in Arial, in colour `rgb`, written at `x`, `y`.
inline std::string WmfText(std::uint32_t rgb, int x, int y) {
    return WmfRecord(0x0209, {ColourLow(rgb), ColourHigh(rgb)}) + ArialOf40() + WmfRecord(0x012D, {0}) + TextOutHH(x, y) +
           WmfRecord(0x01F0, {0});
}

// `drawing` drawn with a hatched brush (HS_ style `hatch`) of colour `rgb`, made the one
// object of the WMF while it draws.
inline std::string WithHatch(unsigned hatch, std::uint32_t rgb, const std::string& drawing) {
    return WmfRecord(0x02FC, {2, ColourLow(rgb), ColourHigh(rgb), hatch}) + SelectObject(0) + drawing + DeleteObject(0);
}

// The background mode (1 transparent, 2 opaque) and colour, and the ROP2 mode (7 XOR, 13 copy).
inline std::string SetBkMode(unsigned mode) { return WmfRecord(0x0102, {mode}); }
inline std::string SetBkColour(std::uint32_t rgb) { return WmfRecord(0x0201, {ColourLow(rgb), ColourHigh(rgb)}); }
inline std::string SetRop2(unsigned mode) { return WmfRecord(0x0104, {mode}); }

// PATBLT of a place by the raster operation `operation`.
inline std::string WmfPatBlt(std::uint32_t operation, const WmfPlace& p) {
    return WmfRecord(0x061D, {operation & 0xFFFF, operation >> 16, U(p.height), U(p.width), U(p.y), U(p.x)});
}

// An ellipse's part between two points on its box's sides (PIE: its centre joined; CHORD:
// the ends joined), from `from` counter-clockwise to `to`.
enum class WmfArc : unsigned { Pie = 0x081A, Chord = 0x0830 };
inline std::string WmfArcOf(WmfArc kind, const WmfPlace& p, int fromX, int fromY, int toX, int toY) {
    return WmfRecord(static_cast<unsigned>(kind),
                     {U(toY), U(toX), U(fromY), U(fromX), U(p.y + p.height), U(p.x + p.width), U(p.y), U(p.x)});
}

// A region of the one rectangle `p` (CREATEREGION), which takes the lowest free slot, and
// the region in `slot` painted with the brush selected (PAINTREGION).
inline std::string WmfRegion(const WmfPlace& p) {
    const int left = p.x, top = p.y, right = p.x + p.width, bottom = p.y + p.height;
    return WmfRecord(0x06FF, {0, 6, 0, 0, 34, 1, 2, U(left), U(top), U(right), U(bottom),  // one scan of two sides
                              2, U(top), U(bottom), U(left), U(right), 2});
}
inline std::string PaintRegion(unsigned slot) { return WmfRecord(0x012B, {slot}); }

// The text colour.
inline std::string SetTextColour(std::uint32_t rgb) { return WmfRecord(0x0209, {ColourLow(rgb), ColourHigh(rgb)}); }

// A font of Arial 40 units high, underlined or struck out, its baseline turned by
// `escapement` tenths of a degree, made the one object of the WMF and selected, and the
// text "HH" written at `x`, `y` in it, black on a transparent background.
inline std::string DecoratedTextHH(bool underline, bool strikeOut, int escapement, int x, int y) {
    return SetBkMode(1) +
           WmfRecord(0x02FB, {U(-40), 0, U(escapement), U(escapement), 400, (underline ? 1u : 0u) << 8, strikeOut ? 1u : 0u, 0, 0},
                     std::string("Arial\0", 6)) +
           WmfRecord(0x012D, {0}) + TextOutHH(x, y) + WmfRecord(0x01F0, {0});
}

// `bytes` written at `x`, `y` in Arial (or `face`) 40 units high of the character set `charset`, black.
inline std::string WmfTextIn(unsigned charset, const std::string& bytes, int x, int y, const std::string& face = "Arial") {
    std::string text = bytes;
    if (text.size() % 2) text.push_back('\0');
    PutLe(text, U(y), 2);
    PutLe(text, U(x), 2);
    return WmfFontOf(face, 40, charset) + WmfRecord(0x012D, {0}) + WmfRecord(0x0521, {U(int(bytes.size()))}, text) + WmfRecord(0x01F0, {0});
}

// The records of a WMF's mapping: the mapping mode (1 MM_TEXT … 8 MM_ANISOTROPIC), the
// window's and the viewport's origins and extents set or moved, and an extent scaled by
// `xNum` / `xDenom` and `yNum` / `yDenom`.
inline std::string SetMapMode(unsigned mode) { return WmfRecord(0x0103, {mode}); }
inline std::string SetWindowOrg(int x, int y) { return WmfRecord(0x020B, {U(y), U(x)}); }
inline std::string SetWindowExt(int x, int y) { return WmfRecord(0x020C, {U(y), U(x)}); }
inline std::string SetViewportOrg(int x, int y) { return WmfRecord(0x020D, {U(y), U(x)}); }
inline std::string SetViewportExt(int x, int y) { return WmfRecord(0x020E, {U(y), U(x)}); }
inline std::string OffsetWindowOrg(int x, int y) { return WmfRecord(0x020F, {U(y), U(x)}); }
inline std::string OffsetViewportOrg(int x, int y) { return WmfRecord(0x0211, {U(y), U(x)}); }
inline std::string ScaleWindowExt(int xNum, int xDenom, int yNum, int yDenom) {
    return WmfRecord(0x0410, {U(yDenom), U(yNum), U(xDenom), U(xNum)});
}
inline std::string ScaleViewportExt(int xNum, int xDenom, int yNum, int yDenom) {
    return WmfRecord(0x0412, {U(yDenom), U(yNum), U(xDenom), U(xNum)});
}

inline std::string EmfRecord(std::uint32_t type, std::initializer_list<std::uint32_t> fields, const std::string& tail = "") {
    std::string r;
    PutLe(r, type, 4);
    PutLe(r, static_cast<std::uint32_t>(8 + 4 * fields.size() + tail.size()), 4);
    for (std::uint32_t f : fields) PutLe(r, f, 4);
    return r + tail;
}

// A place on an EMF's plane.
struct EmfPlace {
    int x = 0, y = 0, width = 0, height = 0;
};

// The place filled with a colour (0x00BBGGRR).
inline std::string EmfFill(std::uint32_t colour, const EmfPlace& p) {
    return EmfRecord(39, {1, 0, colour, 0}) +  // brush 1: solid
           EmfRecord(37, {1}) +                // selected
           EmfRecord(43, {U(p.x), U(p.y), U(p.x + p.width), U(p.y + p.height)});
}

// The header of a bitmap of `width` x `height` pixels whose `bitsSize` bytes of bits are
// compressed by `compression` (0 none, 1 RLE8, 2 RLE4), and its colours (0x00RRGGBB).
inline std::string DibInfo(int width, int height, unsigned bitCount, unsigned compression, std::size_t bitsSize,
                           const std::vector<std::uint32_t>& colours) {
    std::string info;
    for (int v : {40, width, height}) PutLe(info, U(v), 4);
    PutLe(info, 1, 2);  // planes
    PutLe(info, bitCount, 2);
    for (std::size_t v : {std::size_t(compression), bitsSize, std::size_t(0), std::size_t(0), colours.size(), std::size_t(0)})
        PutLe(info, static_cast<std::uint32_t>(v), 4);
    for (std::uint32_t c : colours) PutLe(info, c, 4);
    return info;
}

// The 32-bit field at `at` of a bitmap's header.
inline std::uint32_t DibField(const std::string& info, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(info[at + i]);
    return v;
}

// A record that stretches the bitmap (`info` followed by `bits`) over a place, combining
// it with what is there by `operation` (copying it by default).
inline std::string EmfStretchedBitmap(const std::string& info, const std::string& bits, const EmfPlace& to,
                                      std::uint32_t operation = 0x00CC0020) {
    const std::uint32_t width = DibField(info, 4), height = DibField(info, 8);
    const std::uint32_t atInfo = 80, atBits = atInfo + static_cast<std::uint32_t>(info.size());
    return EmfRecord(81,
                     {U(to.x), U(to.y), U(to.x + to.width - 1), U(to.y + to.height - 1),  // bounds
                      U(to.x), U(to.y), 0, 0, width, height, atInfo, U(int(info.size())), atBits,
                      U(int(bits.size())), 0, operation, U(to.width), U(to.height)},
                     info + bits);
}

// The bitmap over a place by ALPHABLEND (`type` 114), `how` its blend function (0x01000000:
// its own alpha, premultiplied; constant alpha in 0x00FF0000), or by TRANSPARENTBLT (116),
// `how` the colour (0x00BBGGRR) whose pixels leave what lies beneath.
enum class EmfBlt : std::uint32_t { AlphaBlend = 114, Transparent = 116 };
inline std::string EmfBlended(EmfBlt type, const std::string& info, const std::string& bits, const EmfPlace& to,
                              std::uint32_t how) {
    const std::uint32_t width = DibField(info, 4), height = DibField(info, 8);
    const std::uint32_t atInfo = 108, atBits = atInfo + static_cast<std::uint32_t>(info.size());
    return EmfRecord(static_cast<std::uint32_t>(type),
                     {U(to.x), U(to.y), U(to.x + to.width - 1), U(to.y + to.height - 1),  // bounds
                      U(to.x), U(to.y), U(to.width), U(to.height), how, 0, 0,
                      0x3F800000, 0, 0, 0x3F800000, 0, 0,  // the source's transform: none
                      0, 0, atInfo, U(int(info.size())), atBits, U(int(bits.size())), width, height},
                     info + bits);
}

// The WMF record (STRETCHDIB) that does the same, its bitmap's colours given as colours.
inline std::string WmfStretchedBitmap(const std::string& info, const std::string& bits, const WmfPlace& to,
                                      std::uint32_t operation = 0x00CC0020) {
    return WmfRecord(0x0F43,
                     {operation & 0xFFFF, operation >> 16, 0, DibField(info, 8), DibField(info, 4), 0, 0, U(to.height),
                      U(to.width), U(to.y), U(to.x)},
                     info + bits);
}

// The reference device of an EMF: its size in pixels, whole millimetres and micrometres.
// A header written without micrometres is 88 bytes long.
struct EmfDevice {
    std::uint32_t pixels = 1000, millimetres = 250, micrometres = 250000;
    bool writesMicrometres = false;
};

// An EMF of `w` x `h` pixels on that device, drawn by `records` (the red quarter when empty).
inline std::string Emf(int w, int h, const EmfDevice& device = {}, std::string records = "") {
    if (records.empty()) records = EmfFill(0x000000FF, {0, 0, w / 2, h / 2});
    records += EmfRecord(14, {0, 16, 20});  // end of file
    // The frame in hundredths of a millimetre, as exact as the device's micrometres allow.
    const auto frame = [&](int pixels) {
        return static_cast<std::uint32_t>(double(pixels) * device.micrometres / device.pixels / 10 + 0.5);
    };
    std::string micrometres;  // and the fields before them
    if (device.writesMicrometres)
        for (std::uint32_t v : {0u, 0u, 0u, device.micrometres, device.micrometres}) PutLe(micrometres, v, 4);
    const std::uint32_t total = 88 + static_cast<std::uint32_t>(micrometres.size() + records.size());
    const std::string header = EmfRecord(1,
                                         {0, 0, U(w - 1), U(h - 1),  // bounds, pixels
                                          0, 0, frame(w), frame(h),  // frame, 0.01 mm
                                          0x464D4520, 0x10000, total, 5, 2, 0, 0, 0, device.pixels, device.pixels,
                                          device.millimetres, device.millimetres},
                                         micrometres);
    return header + records;
}

// The background colour of an EMF, and a font of Arial (or `face`) `height` units high of the
// character set `charset` made in slot 1 and selected.
inline std::string EmfBkColour(std::uint32_t colour) { return EmfRecord(25, {colour}); }
inline std::string EmfFont(const std::string& face, int height, unsigned charset) {
    std::string font;
    for (int v : {-height, 0, 0, 0, 400}) PutLe(font, U(v), 4);
    PutLe(font, charset << 24, 4);  // italic, underline, strike-out, character set
    PutLe(font, 0, 4);              // precisions, quality, pitch
    for (char c : face) PutLe(font, static_cast<unsigned char>(c), 2);
    font.resize(320, '\0');  // the face's 32 characters, the full name, the style, the script
    return EmfRecord(82, {1}, font) + EmfRecord(37, {1});
}
inline std::string EmfArial(int height) { return EmfFont("Arial", height, 0); }

// EXTTEXTOUTW of `text` (UTF-16, or ASCII) at `x`, `y` with the options `options` (2: ETO_OPAQUE) and
// the box `box`, as GDI writes it, and each character's advance where given; no text at all
// paints the box alone, as programs fill a rectangle fast.
inline std::string EmfTextOut(const std::u16string& text, int x, int y, std::uint32_t options, const EmfPlace& box,
                              const std::vector<int>& advances = {}) {
    std::string characters;
    for (char16_t c : text) PutLe(characters, c, 2);
    characters.resize((characters.size() + 3) / 4 * 4, '\0');
    const std::uint32_t dxAt = advances.empty() ? 0 : 76 + static_cast<std::uint32_t>(characters.size());
    for (int dx : advances) PutLe(characters, U(dx), 4);
    return EmfRecord(84, {0, 0, U(-1), U(-1), 1, 0, 0,  // bounds, compatible graphics mode, scales
                          U(x), U(y), U(int(text.size())), text.empty() ? 0u : 76u, options, U(box.x), U(box.y),
                          U(box.x + box.width), U(box.y + box.height), dxAt},
                     characters);
}
inline std::string EmfTextOut(const std::string& text, int x, int y, std::uint32_t options, const EmfPlace& box) {
    return EmfTextOut(std::u16string(text.begin(), text.end()), x, y, options, box);
}

// EXTSELECTCLIPRGN of a region of these places, in device units, combined with the
// clipping region by `mode` (1 RGN_AND, 5 RGN_COPY); RGN_COPY of no places clips no more.
inline std::string EmfClipRegion(const std::vector<EmfPlace>& places, unsigned mode) {
    if (places.empty()) return EmfRecord(75, {0, mode});
    std::string region;
    const auto count = static_cast<std::uint32_t>(places.size());
    for (std::uint32_t v : {32u, 1u, count, 16 * count, 0u, 0u, 0u, 0u}) PutLe(region, v, 4);  // bounds not read
    for (const EmfPlace& p : places)
        for (int v : {p.x, p.y, p.x + p.width, p.y + p.height}) PutLe(region, U(v), 4);
    return EmfRecord(75, {static_cast<std::uint32_t>(region.size()), mode}, region);
}

// A brush of the pattern of the bitmap `info` + `bits` (CREATEDIBPATTERNBRUSHPT, its colours
// given as colours) made in slot 1 and selected, and no pen (the stock NULL_PEN) selected.
inline std::string EmfPatternBrush(const std::string& info, const std::string& bits) {
    const auto infoSize = static_cast<std::uint32_t>(info.size());
    return EmfRecord(94, {1, 0, 32, infoSize, 32 + infoSize, static_cast<std::uint32_t>(bits.size())}, info + bits) +
           EmfRecord(37, {1}) + EmfRecord(37, {0x80000008});
}

// A hatched brush (HS_ style `hatch`) of `colour` made in slot 2 and selected, and the
// background mode (1 transparent, 2 opaque).
inline std::string EmfHatchedBrush(unsigned hatch, std::uint32_t colour) {
    return EmfRecord(39, {2, 2, colour, hatch}) + EmfRecord(37, {2});
}
inline std::string EmfBkMode(unsigned mode) { return EmfRecord(18, {mode}); }

// The world transform set (SETWORLDTRANSFORM), or modified (MODIFYWORLDTRANSFORM, `mode` 2
// multiplying it on the left, 3 on the right), by x' = x m11 + y m21 + dx, y' = x m12 + y m22 + dy.
struct EmfXform {
    float m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};
inline std::string EmfWorldTransform(const EmfXform& x, std::optional<unsigned> mode = std::nullopt) {
    std::string fields;
    for (float v : {x.m11, x.m12, x.m21, x.m22, x.dx, x.dy}) PutLe(fields, std::bit_cast<std::uint32_t>(v), 4);
    if (mode) PutLe(fields, *mode, 4);
    return EmfRecord(mode ? 36 : 35, {}, fields);
}

// Shapes over a place as the drawing records of an EMF; the polygon is POLYGON16 of its corners.
inline std::string EmfRectangle(const EmfPlace& p) { return EmfRecord(43, {U(p.x), U(p.y), U(p.x + p.width), U(p.y + p.height)}); }
inline std::string EmfEllipse(const EmfPlace& p) { return EmfRecord(42, {U(p.x), U(p.y), U(p.x + p.width), U(p.y + p.height)}); }
inline std::string EmfCorners(const EmfPlace& p) {  // clockwise from the top left, 16 bits each
    std::string corners;
    for (int v : {p.x, p.y, p.x + p.width, p.y, p.x + p.width, p.y + p.height, p.x, p.y + p.height}) PutLe(corners, U(v), 2);
    return corners;
}
inline std::string EmfPolygon(const EmfPlace& p) {
    return EmfRecord(86, {U(p.x), U(p.y), U(p.x + p.width), U(p.y + p.height), 4}, EmfCorners(p));
}
// POLYPOLYGON16 of the corners of each place, the first place holding the others.
inline std::string EmfPolyPolygon(const std::vector<EmfPlace>& places) {
    std::string counts, corners;
    for (const EmfPlace& p : places) PutLe(counts, 4, 4), corners += EmfCorners(p);
    const EmfPlace& outer = places.front();
    return EmfRecord(91, {U(outer.x), U(outer.y), U(outer.x + outer.width), U(outer.y + outer.height),
                          U(int(places.size())), U(int(4 * places.size()))},
                     counts + corners);
}

// A brush of the pattern of `dib` (DIBCREATEPATTERNBRUSH) in the style `style`, its colours
// given as colours, made the one object of a WMF of 40 x 20 pixels that fills its top left
// quarter with it. With RedDib() the file is 132 bytes long.
inline std::string WmfPatternBrush(const std::string& dib, unsigned style = 5) {
    return WmfRecord(0x0142, {style, 0}, dib);
}
inline std::string PatternBrushWmf(const std::string& dib, unsigned style = 5) {
    return WmfDrawing(40, 20, {WmfPatternBrush(dib, style), WmfRecord(0x012D, {0}), WmfRectangle({0, 0, 20, 10})});
}

// `dib` with the field of `bytes` bytes at `at` of its header set to `value`, as in a damaged file.
inline std::string WithDibField(std::string dib, std::size_t at, std::uint32_t value, int bytes = 4) {
    for (int i = 0; i < bytes; ++i) dib[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
    return dib;
}

}  // namespace kv::test
