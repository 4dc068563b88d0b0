#include "platform/print/EmfPlayable.h"

#include <optional>

#include "platform/print/Dib.h"

namespace kv::print {

namespace {

constexpr std::uint32_t kEof = 14;
constexpr std::size_t kRecordHeader = 8, kInfoHeader = 40;
constexpr std::size_t kHeaderBytesField = 48, kHeaderRecordsField = 52;
constexpr std::uint32_t kRgbColours = 0, kPaletteColours = 1;

// A record that draws one bitmap: the bytes before its bitmap, and where it states the
// bitmap's header, the raster operation (when it has one) and the colour usage.
struct BitmapRecord {
    std::uint32_t type;
    std::size_t fixedBytes, headerField;
    std::optional<std::size_t> operationField;
    std::size_t usageField;
};
constexpr BitmapRecord kBitmapRecords[] = {
    {76, 100, 84, 40, 80},            // BITBLT
    {77, 108, 84, 40, 80},            // STRETCHBLT
    {80, 76, 48, std::nullopt, 64},   // SETDIBITSTODEVICE
    {81, 80, 48, 68, 64},             // STRETCHDIBITS
    {114, 108, 84, std::nullopt, 80}, // ALPHABLEND
    {116, 108, 84, std::nullopt, 80}, // TRANSPARENTBLT
};

// The record at `at` with its bitmap as plain 32-bit rows, when it needs them; nothing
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
        if (header.compression != kBiRle8 && header.compression != kBiRle4 && key == DibKey::None) return std::nullopt;
        const std::optional<std::string> rows = BgraRows(r, at + headerOffset, at + bitsOffset, bitsSize, key);
        if (!rows) return std::nullopt;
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

}  // namespace

std::string PlayableEmf(const MetafileReader& r) {
    std::string out;
    std::uint32_t records = r.Word32(kHeaderRecordsField);
    PixelBudget budget;
    std::size_t at = 0;
    while (at + kRecordHeader <= r.Size()) {
        const std::uint32_t type = r.Word32(at), size = r.Word32(at + 4);
        // A broken record is left for the converter to report.
        if (size < kRecordHeader || size % 4 != 0 || size > r.Size() - at || type == kEof) break;
        const std::optional<std::string> redrawn = Redrawn(r, at, type, size, budget);
        out += redrawn ? *redrawn : r.Slice(at, size);
        if (redrawn && redrawn->empty()) --records;
        at += size;
    }
    out += r.Slice(at, r.Size() - at);
    // The stated length grows by what the bitmaps grew, whatever follows it.
    SetLe(out, kHeaderBytesField, static_cast<std::uint32_t>(r.Word32(kHeaderBytesField) + out.size() - r.Size()), 4);
    SetLe(out, kHeaderRecordsField, records, 4);
    return out;
}

}  // namespace kv::print
