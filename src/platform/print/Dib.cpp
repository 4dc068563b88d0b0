#include "platform/print/Dib.h"

#include <cstdlib>
#include <vector>

namespace kv::print {

namespace {

constexpr std::uint32_t kCoreHeader = 12, kInfoHeader = 40, kBitFields = 3;

// Refuses a bitmap too large to be taken into memory; its rows are counted from here on.
std::size_t CheckedRows(const MetafileReader& r, const DibHeader& h) {
    const long long rows = std::llabs(h.height);
    if (h.width <= 0 || rows == 0 || h.width > kMaxSide || rows > kMaxSide || h.width * rows > kMaxPixels)
        r.Fail("its bitmap of " + std::to_string(h.width) + " x " + std::to_string(rows) + " pixels cannot be drawn");
    return static_cast<std::size_t>(rows);
}

// The rows being painted: every pixel starts with alpha 0, what the bitmap leaves alone.
class BgraCanvas {
public:
    BgraCanvas(std::size_t width, std::size_t rows, DibKey key)
        : fWidth(width), fRows(rows), fKey(key), fPixels(width * rows * 4, '\0') {}
    bool Inside(std::size_t y) const { return y < fRows; }
    // A pixel outside the bitmap, where run lengths may point, is dropped.
    void Paint(std::size_t x, std::size_t y, std::uint32_t bgr) {
        if (x >= fWidth || y >= fRows) return;
        if (Keyed(fKey, bgr)) return;
        SetLe(fPixels, (y * fWidth + x) * 4, bgr | 0xFF000000u, 4);
    }
    std::string Take() { return std::move(fPixels); }

private:
    std::size_t fWidth, fRows;
    DibKey fKey;
    std::string fPixels;
};

// Plays the codes of a run-length bitmap, painting each pixel they paint, bottom row first.
// Pixels that an end of line, a jump or the end of the bitmap passes over stay unpainted,
// as the device leaves them; codes cut short by the end of the data end the bitmap.
template <class PaintIndex>
void PlayRunLengths(const std::string& bits, bool fourBits, BgraCanvas& canvas, PaintIndex paint) {
    const auto nibbleOrByte = [&](unsigned value, unsigned i) { return fourBits ? (i % 2 ? value & 0xF : value >> 4) : value; };
    const auto byte = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(bits[at])); };
    std::size_t x = 0, y = 0, at = 0;
    while (at + 2 <= bits.size() && canvas.Inside(y)) {
        const unsigned count = byte(at), value = byte(at + 1);
        at += 2;
        if (count > 0) {  // `count` pixels of one index, or of two by turns
            for (unsigned i = 0; i < count; ++i) paint(x++, y, nibbleOrByte(value, i));
        } else if (value == 0) {  // end of line
            x = 0, ++y;
        } else if (value == 1) {  // end of bitmap
            return;
        } else if (value == 2) {  // jump right and up
            if (at + 2 > bits.size()) return;
            x += byte(at), y += byte(at + 1), at += 2;
        } else {  // `value` pixels written out, padded to a whole word
            const std::size_t bytes = fourBits ? (value + 1) / 2 : value;
            if (at + bytes > bits.size()) return;
            for (unsigned i = 0; i < value; ++i) paint(x++, y, nibbleOrByte(byte(at + (fourBits ? i / 2 : i)), i));
            at += (bytes + 1) / 2 * 2;
        }
    }
}

// The pixel `x` of an uncompressed row: an index, or for 24 bits the colour itself.
std::uint32_t PlainPixel(const std::string& bits, std::size_t row, std::size_t x, unsigned bitCount) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bits[row + i])); };
    switch (bitCount) {
        case 1: return byte(x / 8) >> (7 - x % 8) & 1;
        case 4: return byte(x / 2) >> (x % 2 ? 0 : 4) & 0xF;
        case 8: return byte(x);
        default: return byte(x * 3) | byte(x * 3 + 1) << 8 | byte(x * 3 + 2) << 16;
    }
}

}  // namespace

DibHeader DibHeader::Read(const MetafileReader& r, std::size_t at) {
    DibHeader h;
    h.size = r.Word32(at);
    if (h.size == kCoreHeader) {
        h.width = r.Word16(at + 4);
        h.height = r.Word16(at + 6);
        h.bitCount = r.Word16(at + 10);
        return h;
    }
    if (h.size < kInfoHeader) return h;
    h.width = r.Int32(at + 4);
    h.height = r.Int32(at + 8);
    h.bitCount = r.Word16(at + 14);
    h.compression = r.Word32(at + 16);
    h.imageSize = r.Word32(at + 20);
    h.coloursUsed = r.Word32(at + 32);
    return h;
}

std::size_t DibHeader::ColourEntries() const {
    if (coloursUsed != 0) return coloursUsed;
    return bitCount <= 8 ? std::size_t(1) << bitCount : 0;
}

std::size_t DibHeader::ColourEntryBytes(std::size_t colourBytes) const {
    return size == kCoreHeader && colourBytes == 4 ? 3 : colourBytes;
}

std::size_t DibHeader::InfoBytes(std::size_t colourBytes) const {
    const std::size_t masks = compression == kBitFields && size == kInfoHeader ? 12 : 0;
    return size + masks + ColourEntries() * ColourEntryBytes(colourBytes);
}

void PixelBudget::Spend(const MetafileReader& r, long long pixels) {
    fSpent += pixels;
    if (fSpent > kMaxPicturePixels)
        r.Fail("its bitmaps have more than " + std::to_string(kMaxPicturePixels) + " pixels in all");
}

DibHeader CheckedDib(const MetafileReader& r, std::size_t at, std::size_t end, std::optional<std::size_t> bitsSize,
                     std::size_t colourBytes, PixelBudget& budget) {
    if (at > end || end - at < kCoreHeader) r.Fail("its record is too short for its bitmap");
    const DibHeader h = DibHeader::Read(r, at);
    if (h.size != kCoreHeader && h.size < kInfoHeader)
        r.Fail("its bitmap has a header of " + std::to_string(h.size) + " bytes");
    if (h.size > end - at) r.Fail("its record is too short for its bitmap");
    const unsigned b = h.bitCount;
    if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32)
        r.Fail("its bitmap has " + std::to_string(b) + " bits a pixel");
    const std::size_t rows = CheckedRows(r, h), info = h.InfoBytes(colourBytes);
    if (info > end - at) r.Fail("its bitmap's colours lie beyond its record");
    const std::size_t bits = bitsSize ? *bitsSize : end - at - info;
    // Compressed bits are as long as the header says, or fill their place; plain ones
    // (bit fields too) are whole rows.
    const bool plain = h.compression == kBiRgb || h.compression == kBitFields;
    const std::size_t image = plain ? h.RowBytes() * rows : h.imageSize != 0 ? h.imageSize : bits;
    if (image == 0 || image > bits) r.Fail("its bitmap ends too early");
    budget.Spend(r, h.width * static_cast<long long>(rows));
    return h;
}

std::optional<std::string> BgraRows(const MetafileReader& r, std::size_t headerAt, std::size_t bitsAt,
                                    std::size_t bitsSize, DibKey key) {
    const DibHeader h = DibHeader::Read(r, headerAt);
    const bool runLengths = (h.compression == kBiRle8 && h.bitCount == 8) || (h.compression == kBiRle4 && h.bitCount == 4);
    const bool plain = h.compression == kBiRgb && (h.bitCount == 1 || h.bitCount == 4 || h.bitCount == 8 || h.bitCount == 24);
    if (h.size < kInfoHeader || !(plain || (runLengths && h.height > 0))) return std::nullopt;
    const std::size_t rows = CheckedRows(r, h), width = static_cast<std::size_t>(h.width);
    std::vector<std::uint32_t> colours;
    if (h.bitCount <= 8)
        for (std::size_t i = 0; i < std::min<std::size_t>(h.ColourEntries(), 256); ++i)
            colours.push_back(r.Word32(headerAt + h.size + 4 * i) & 0xFFFFFF);
    // An index the table lacks is drawn black.
    const auto colour = [&](std::uint32_t index) { return index < colours.size() ? colours[index] : 0; };
    const std::string bits = r.Slice(bitsAt, bitsSize);
    BgraCanvas canvas(width, rows, key);
    if (runLengths) {
        PlayRunLengths(bits, h.bitCount == 4, canvas,
                       [&](std::size_t x, std::size_t y, unsigned index) { canvas.Paint(x, y, colour(index)); });
        return canvas.Take();
    }
    if (bits.size() / h.RowBytes() < rows) r.Fail("its bitmap ends too early");
    for (std::size_t y = 0; y < rows; ++y)
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint32_t pixel = PlainPixel(bits, y * h.RowBytes(), x, h.bitCount);
            canvas.Paint(x, y, h.bitCount == 24 ? pixel : colour(pixel));
        }
    return canvas.Take();
}

std::string TurnedUpright(const MetafileReader& r, std::size_t at, std::size_t end, std::size_t colourBytes,
                          PixelBudget& budget) {
    const DibHeader h = CheckedDib(r, at, end, std::nullopt, colourBytes, budget);
    if (h.height >= 0) return r.Slice(at, end - at);
    if (h.compression != kBiRgb && h.compression != kBitFields) r.Fail("its compressed bitmap runs top-down");
    const std::size_t rows = static_cast<std::size_t>(-h.height), rowBytes = h.RowBytes();
    const std::size_t bitsAt = at + h.InfoBytes(colourBytes);
    std::string dib = r.Slice(at, bitsAt - at);
    SetLe(dib, 8, static_cast<std::uint32_t>(rows), 4);
    for (std::size_t y = rows; y-- > 0;) dib += r.Slice(bitsAt + y * rowBytes, rowBytes);
    return dib + r.Slice(bitsAt + rows * rowBytes, end - bitsAt - rows * rowBytes);
}

}  // namespace kv::print
