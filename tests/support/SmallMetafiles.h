// tests/support/SmallMetafiles.h
//
// Writes small Windows metafiles for a test: a picture whose top left quarter is red on
// white, as a placeable WMF, a WMF that only sets its window, or an EMF, each stating the
// size in pixels it should be drawn at. The WMF window may lie anywhere on the plane and
// run upwards (a negative extent), and the quarter may be a rectangle or a bitmap, as
// drawing programs write them.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>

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

// A device-independent bitmap of 2 x 2 red pixels (rows of 24-bit BGR padded to 4 bytes).
inline std::string RedDib() {
    std::string dib;
    for (std::uint32_t v : {40u, 2u, 2u}) PutLe(dib, v, 4);
    PutLe(dib, 1, 2);   // planes
    PutLe(dib, 24, 2);  // bits a pixel
    for (std::uint32_t v : {0u, 16u, 0u, 0u, 0u, 0u}) PutLe(dib, v, 4);  // uncompressed, 16 bytes
    for (int row = 0; row < 2; ++row) dib += std::string("\x00\x00\xFF\x00\x00\xFF\x00\x00", 8);
    return dib;
}

// The window of a WMF in logical units: its origin and its extent, which is negative
// along an axis that runs the other way.
struct WmfWindow {
    int x = 0, y = 0, width = 0, height = 0;
};
enum class WmfFill { Rectangle, Bitmap };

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
                        RedDib());
    const std::string records[] = {WmfRecord(0x020B, {U(w.y), U(w.x)}),
                                   WmfRecord(0x020C, {U(w.height), U(w.width)}), quarter, WmfRecord(0x0000, {})};
    std::string body;
    std::size_t largest = 0;
    for (const std::string& r : records) body += r, largest = std::max(largest, r.size() / 2);
    std::string header;
    PutLe(header, 1, 2);       // in memory
    PutLe(header, 9, 2);       // header words
    PutLe(header, 0x0300, 2);  // version
    PutLe(header, static_cast<std::uint32_t>((18 + body.size()) / 2), 4);
    PutLe(header, 1, 2);  // objects
    PutLe(header, static_cast<std::uint32_t>(largest), 4);
    PutLe(header, 0, 2);
    return header + body;
}

inline std::string PlainWmf(int w, int h) { return PlainWmf(WmfWindow{0, 0, w, h}); }

// A placeable WMF of `w` x `h` pixels at 96 dots per inch; its logical units are ten
// times finer, so only the header tells the size.
inline std::string PlaceableWmf(int w, int h) {
    std::string header;
    PutLe(header, 0x9AC6CDD7, 4);
    PutLe(header, 0, 2);
    for (int v : {0, 0, w * 10, h * 10}) PutLe(header, static_cast<std::uint32_t>(v), 2);
    PutLe(header, 960, 2);  // units per inch
    PutLe(header, 0, 4);
    unsigned sum = 0;
    for (std::size_t i = 0; i < header.size(); i += 2)
        sum ^= static_cast<unsigned char>(header[i]) | static_cast<unsigned char>(header[i + 1]) << 8;
    PutLe(header, sum, 2);
    return header + PlainWmf(w * 10, h * 10);
}

inline std::string EmfRecord(std::uint32_t type, std::initializer_list<std::uint32_t> fields, const std::string& tail = "") {
    std::string r;
    PutLe(r, type, 4);
    PutLe(r, static_cast<std::uint32_t>(8 + 4 * fields.size() + tail.size()), 4);
    for (std::uint32_t f : fields) PutLe(r, f, 4);
    return r + tail;
}

// The reference device of an EMF: its size in pixels, whole millimetres and micrometres.
// A header written without micrometres is 88 bytes long.
struct EmfDevice {
    std::uint32_t pixels = 1000, millimetres = 250, micrometres = 250000;
    bool writesMicrometres = false;
};

// An EMF of `w` x `h` pixels on that device, drawn by `records` (the red quarter when empty).
inline std::string Emf(int w, int h, const EmfDevice& device = {}, std::string records = "") {
    if (records.empty())
        records = EmfRecord(39, {1, 0, 0x000000FF, 0}) +  // brush 1: solid red
                  EmfRecord(37, {1}) +                       // selected
                  EmfRecord(43, {0, 0, U(w / 2), U(h / 2)});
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

}  // namespace kv::test
