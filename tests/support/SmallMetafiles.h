// tests/support/SmallMetafiles.h
//
// Writes small Windows metafiles for a test: a picture whose left half is a red
// rectangle on white, as a placeable WMF, a WMF that only sets its window extent, or an
// EMF, each stating the size in pixels it should be drawn at.
#pragma once
#include <cstdint>
#include <string>

namespace kv::test {

inline void PutLe(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

// One WMF record: its size in words, its function and its 16-bit parameters.
inline std::string WmfRecord(unsigned function, std::initializer_list<std::uint32_t> words) {
    std::string r;
    PutLe(r, static_cast<std::uint32_t>(3 + words.size()), 4);
    PutLe(r, function, 2);
    for (std::uint32_t w : words) PutLe(r, w, 2);
    return r;
}

// Logical units: a window of `w` x `h`, the left half filled red.
inline std::string WmfBody(int w, int h) {
    std::string records = WmfRecord(0x020B, {0, 0}) + WmfRecord(0x020C, {std::uint32_t(h), std::uint32_t(w)}) +
                          WmfRecord(0x02FC, {0, 0x00FF, 0x0000, 0}) +  // solid brush, COLORREF red
                          WmfRecord(0x012D, {0}) +
                          WmfRecord(0x041B, {std::uint32_t(h), std::uint32_t(w / 2), 0, 0}) +  // bottom right top left
                          WmfRecord(0x0000, {});
    std::string header;
    PutLe(header, 1, 2);       // in memory
    PutLe(header, 9, 2);       // header words
    PutLe(header, 0x0300, 2);  // version
    PutLe(header, static_cast<std::uint32_t>((18 + records.size()) / 2), 4);
    PutLe(header, 1, 2);  // objects
    PutLe(header, 7, 4);  // largest record in words
    PutLe(header, 0, 2);
    return header + records;
}

// A WMF of `w` x `h` pixels that sets only its window extent.
inline std::string PlainWmf(int w, int h) { return WmfBody(w, h); }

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
    return header + WmfBody(w * 10, h * 10);
}

inline std::string EmfRecord(std::uint32_t type, std::initializer_list<std::uint32_t> fields) {
    std::string r;
    PutLe(r, type, 4);
    PutLe(r, static_cast<std::uint32_t>(8 + 4 * fields.size()), 4);
    for (std::uint32_t f : fields) PutLe(r, f, 4);
    return r;
}

// An EMF of `w` x `h` pixels on a reference device of 4 pixels a millimetre.
inline std::string Emf(int w, int h) {
    const std::string records = EmfRecord(39, {1, 0, 0x000000FF, 0}) +  // brush 1: solid red
                                EmfRecord(37, {1}) +                       // selected
                                EmfRecord(43, {0, 0, std::uint32_t(w / 2), std::uint32_t(h)}) +
                                EmfRecord(14, {0, 16, 20});  // end of file
    const std::uint32_t total = 88 + static_cast<std::uint32_t>(records.size());
    std::string header = EmfRecord(1, {0, 0, std::uint32_t(w - 1), std::uint32_t(h - 1),  // bounds, pixels
                                       0, 0, std::uint32_t(w * 25), std::uint32_t(h * 25),  // frame, 0.01 mm
                                       0x464D4520, 0x10000, total, 5, 2, 0, 0, 0,
                                       1000, 1000,    // reference device: pixels
                                       250, 250});    // and millimetres
    return header + records;
}

}  // namespace kv::test
