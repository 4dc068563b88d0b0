#include "platform/print/EmfPlayable.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "platform/print/Dib.h"
#include "platform/print/SavedStates.h"

namespace kv::print {

namespace {

constexpr std::uint32_t kEof = 14;
constexpr std::size_t kRecordHeader = 8, kInfoHeader = 40;
constexpr std::size_t kHeaderBytesField = 48, kHeaderRecordsField = 52, kHeaderHandlesField = 56;
constexpr std::uint32_t kRgbColours = 0, kPaletteColours = 1;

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
// of the colours of its table.
bool NeedsRows(const BitmapRecord& b, const DibHeader& header, DibKey key) {
    return header.compression == kBiRle8 || header.compression == kBiRle4 || key != DibKey::None ||
           (b.pattern && header.bitCount == 1);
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
        if (!NeedsRows(b, header, key)) return std::nullopt;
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

constexpr std::uint32_t kSetBkColor = 25, kSaveDc = 33, kRestoreDc = 34;
constexpr std::uint32_t kRectangle = 43, kCreateBrushIndirect = 39, kSelectObject = 37, kDeleteObject = 40;
constexpr std::uint32_t kNullPen = 0x80000008, kSolidBrush = 0;
constexpr std::uint32_t kWhite = 0xFFFFFF;  // the background colour a device context starts with

// Where text records state their options and the box they paint with ETO_OPAQUE.
constexpr std::uint32_t kExtTextOutA = 83, kExtTextOutW = 84, kEtoOpaque = 0x2;
constexpr std::size_t kTextOptionsField = 52, kTextBoxField = 56, kTextFixedBytes = 76;

// The background colour through SETBKCOLOR, SAVEDC and RESTOREDC.
void Follow(SavedStates<std::uint32_t>& background, const MetafileReader& r, std::size_t at, std::uint32_t type,
            std::size_t size) {
    if (type == kSaveDc) background.Save();
    if (size < kRecordHeader + 4) return;
    if (type == kSetBkColor) background.Current() = r.Word32(at + kRecordHeader);
    if (type == kRestoreDc) background.Restore(r.Int32(at + kRecordHeader));
}

constexpr std::uint32_t kBoxRecords = 7;

std::string Record(std::uint32_t type, std::initializer_list<std::uint32_t> fields) {
    std::string record;
    PutLe(record, type, 4);
    PutLe(record, static_cast<std::uint32_t>(kRecordHeader + 4 * fields.size()), 4);
    for (std::uint32_t f : fields) PutLe(record, f, 4);
    return record;
}

// The records that paint the box of a text record drawn with ETO_OPAQUE in the background
// colour, as the device does before the text and the converter does not: a rectangle with
// a brush of that colour made in `slot` and no pen, in a state of their own: kBoxRecords
// records, or nothing for another record or an empty box.
std::string OpaqueBox(const MetafileReader& r, std::size_t at, std::uint32_t type, std::size_t size, std::uint32_t colour,
                      std::uint32_t slot) {
    if ((type != kExtTextOutA && type != kExtTextOutW) || size < kTextFixedBytes) return {};
    if (!(r.Word32(at + kTextOptionsField) & kEtoOpaque)) return {};
    const std::size_t box = at + kTextBoxField;
    if (r.Int32(box) >= r.Int32(box + 8) || r.Int32(box + 4) >= r.Int32(box + 12)) return {};
    return Record(kSaveDc, {}) + Record(kCreateBrushIndirect, {slot, kSolidBrush, colour, 0}) +
           Record(kSelectObject, {slot}) + Record(kSelectObject, {kNullPen}) +
           Record(kRectangle, {r.Word32(box), r.Word32(box + 4), r.Word32(box + 8), r.Word32(box + 12)}) +
           Record(kRestoreDc, {static_cast<std::uint32_t>(-1)}) + Record(kDeleteObject, {slot});
}

}  // namespace

std::string PlayableEmf(const MetafileReader& r) {
    std::string out;
    std::uint32_t records = r.Word32(kHeaderRecordsField);
    PixelBudget budget;
    SavedStates<std::uint32_t> background(kWhite);
    // The slot after those the header states, for the brushes of opaque boxes.
    const std::uint32_t boxSlot = r.Word16(kHeaderHandlesField);
    bool boxed = false;
    std::size_t at = 0;
    while (at + kRecordHeader <= r.Size()) {
        const std::uint32_t type = r.Word32(at), size = r.Word32(at + 4);
        // A broken record is left for the converter to report.
        if (size < kRecordHeader || size % 4 != 0 || size > r.Size() - at || type == kEof) break;
        Follow(background, r, at, type, size);
        const std::string box = OpaqueBox(r, at, type, size, background.Current(), boxSlot);
        if (!box.empty()) out += box, records += kBoxRecords, boxed = true;
        const std::optional<std::string> redrawn = Redrawn(r, at, type, size, budget);
        out += redrawn ? *redrawn : r.Slice(at, size);
        if (redrawn && redrawn->empty()) --records;
        at += size;
    }
    out += r.Slice(at, r.Size() - at);
    // The stated length grows by what the bitmaps and boxes added, whatever follows it.
    SetLe(out, kHeaderBytesField, static_cast<std::uint32_t>(r.Word32(kHeaderBytesField) + out.size() - r.Size()), 4);
    SetLe(out, kHeaderRecordsField, records, 4);
    if (boxed) SetLe(out, kHeaderHandlesField, std::min<std::uint32_t>(boxSlot + 1, 0xFFFF), 2);
    return out;
}

}  // namespace kv::print
