// src/platform/print/Dib.h
//
// The device-independent bitmaps inside metafile records, made plain for the libraries
// that draw the metafiles:
//
//   header + colours + bits (indexed, 24-bit, RLE8, RLE4) ──BgraRows──▶ 32-bit rows whose
//       alpha is 0 where the bitmap paints nothing: what run lengths skip, or its key colour
//   packed DIB whose rows run top-down (negative height) ──TurnedUpright──▶ rows bottom-up
//
// Every bitmap a record carries is checked by CheckedDib before anything reads its rows,
// ours or the library's: a record too short for its header, a header of a size the
// library does not know, a depth the device does not know, a row or image of no bytes, a
// colour table or rows beyond the record, or more pixels than the picture may expand to
// in all (PixelBudget), and the picture is refused with the error that names it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/print/MetafileBytes.h"

namespace kv::print {

constexpr std::uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2;

// The fields of a BITMAPINFOHEADER (or a larger header that begins like it).
struct DibHeader {
    std::uint32_t size = 0;
    long long width = 0, height = 0;
    unsigned bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t imageSize = 0;
    std::uint32_t coloursUsed = 0;

    // Reads the header at `at`: a BITMAPINFOHEADER or larger, or the old 12-byte header,
    // whose fields are 16 bits wide and which has no compression; a header of another size
    // has only its size.
    static DibHeader Read(const MetafileReader& r, std::size_t at);
    std::size_t RowBytes() const { return (static_cast<std::size_t>(width) * bitCount + 31) / 32 * 4; }
    // Entries of four bytes between the header and the bits.
    std::size_t ColourEntries() const;
    // The bytes of one colour entry where a record gives them in `colourBytes` (the old
    // header's colours take three where others take four).
    std::size_t ColourEntryBytes(std::size_t colourBytes) const;
    // The header, its bit field masks and its colour table of entries of `colourBytes`
    // (the old header's colours take three).
    std::size_t InfoBytes(std::size_t colourBytes) const;
};

// The pixels the bitmaps of one picture have been allowed so far.
class PixelBudget {
public:
    // Fails when `pixels` more would pass kMaxPicturePixels.
    void Spend(const MetafileReader& r, long long pixels);

private:
    long long fSpent = 0;
};

// The header of the bitmap at `at`, checked: its info must end by `end`, and its bits, the
// `bitsSize` bytes it is given (when unstated, all that follows its info up to `end`), must
// hold its rows. Its pixels are spent from `budget`.
DibHeader CheckedDib(const MetafileReader& r, std::size_t at, std::size_t end, std::optional<std::size_t> bitsSize,
                     std::size_t colourBytes, PixelBudget& budget);

// Which pixels of an uncompressed bitmap leave the picture beneath them as it is: a
// bitmap drawn by AND lets its white show nothing, one drawn by OR its black.
enum class DibKey { None, White, Black };

constexpr std::uint32_t kSrcAnd = 0x008800C6, kSrcPaint = 0x00EE0086;

// The key of a bitmap drawn by the raster operation `operation`.
constexpr DibKey KeyOf(std::uint32_t operation) {
    return operation == kSrcAnd ? DibKey::White : operation == kSrcPaint ? DibKey::Black : DibKey::None;
}

// Whether a pixel of colour `rgb` (in either byte order) leaves the picture beneath it.
constexpr bool Keyed(DibKey key, std::uint32_t rgb) {
    return (key == DibKey::White && rgb == 0xFFFFFF) || (key == DibKey::Black && rgb == 0);
}

// The bitmap whose header is at `headerAt` and whose bits are the `bitsSize` bytes at `bitsAt`
// as 32-bit rows (blue, green, red, alpha), in the order the bitmap stores them. Nothing
// when the bitmap is of a kind not read here (16 or 32 bits a pixel, bit fields, JPEG,
// a run-length bitmap that runs top-down).
std::optional<std::string> BgraRows(const MetafileReader& r, std::size_t headerAt, std::size_t bitsAt,
                                    std::size_t bitsSize, DibKey key);

// The packed DIB that fills the bytes from `at` to `end` with its rows bottom-up, turned
// when they run top-down; its colour table has entries of `colourBytes` (4 for colours,
// 2 for indices into the palette). A compressed top-down bitmap, or one CheckedDib refuses,
// fails.
std::string TurnedUpright(const MetafileReader& r, std::size_t at, std::size_t end, std::size_t colourBytes,
                          PixelBudget& budget);

}  // namespace kv::print
