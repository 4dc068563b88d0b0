#include "platform/print/WmfPlayable.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/print/Dib.h"

namespace kv::print {

namespace {

constexpr std::size_t kPlaceableBytes = 22, kHeaderBytes = 18, kRecordHeader = 6;
constexpr unsigned kEof = 0x0000, kSaveDc = 0x001E, kRestoreDc = 0x0127, kSetTextAlign = 0x012E;
constexpr std::uint32_t kSetTextAlignWords = 4;

// Where the bitmap of a record that carries one begins, and how its colours are given.
// libwmf reads each bitmap as its header states, whatever the record's length: a header
// of a size it does not know, or a record too short for its bitmap, keeps it reading for
// seconds or for ever.
struct BitmapRecord {
    unsigned function;
    std::size_t dibAt;
    std::optional<std::size_t> usageAt;  // the colour usage field; without one, colours
    bool blit = false;                   // may carry no bitmap at all
};
constexpr BitmapRecord kBitmapRecords[] = {
    {0x0940, 22, std::nullopt, true},  // DIBBITBLT
    {0x0B41, 26, std::nullopt, true},  // DIBSTRETCHBLT
    {0x0F43, 28, 10},                  // STRETCHDIB
    {0x0D33, 24, 6},                   // SETDIBTODEV
    {0x0142, 10, 8},                   // DIBCREATEPATTERNBRUSH, whatever its style
};
constexpr unsigned kPaletteIndices = 1;

// A record with its bitmap checked and its rows bottom-up. A blit carries no bitmap at
// all when the record is as long as the high byte of its function says, plus its own header.
std::string Upright(const MetafileReader& r, std::size_t at, std::size_t end, unsigned function, PixelBudget& budget) {
    for (const BitmapRecord& b : kBitmapRecords) {
        if (b.function != function) continue;
        if (b.blit && (end - at) / 2 == (function >> 8) + 3) break;
        const std::size_t colourBytes = b.usageAt && r.Word16(at + *b.usageAt) == kPaletteIndices ? 2 : 4;
        return r.Slice(at, b.dibAt) + TurnedUpright(r, at + b.dibAt, end, colourBytes, budget);
    }
    return r.Slice(at, end - at);
}

// The text alignment in force and the ones that SaveDC put aside, innermost last.
class AlignmentStack {
public:
    void Set(unsigned alignment) { fCurrent = alignment; }
    void Save() { fSaved.push_back(fCurrent); }
    // A negative `which` goes back that many states, a positive one to the state saved
    // that many SaveDCs deep; one the stack does not hold changes nothing, as it fails
    // on the device.
    void Restore(int which) {
        const long long depth = which < 0 ? static_cast<long long>(fSaved.size()) + which : which - 1;
        if (which == 0 || depth < 0 || depth >= static_cast<long long>(fSaved.size())) return;
        fCurrent = fSaved[static_cast<std::size_t>(depth)];
        fSaved.resize(static_cast<std::size_t>(depth));
    }
    std::string Record() const {
        std::string record;
        PutLe(record, kSetTextAlignWords, 4);
        PutLe(record, kSetTextAlign, 2);
        PutLe(record, fCurrent, 2);
        return record;
    }

private:
    unsigned fCurrent = 0;
    std::vector<unsigned> fSaved;
};

}  // namespace

std::string PlayableWmf(const MetafileReader& r) {
    const std::size_t headerAt = r.Word32(0) == kWmfPlaceableKey ? kPlaceableBytes : 0;
    std::string out = r.Slice(0, headerAt + kHeaderBytes);
    std::uint32_t largest = r.Word32(headerAt + 12);
    AlignmentStack alignment;
    PixelBudget budget;
    std::size_t at = headerAt + kHeaderBytes;
    while (at + kRecordHeader <= r.Size()) {
        const std::size_t bytes = std::size_t(r.Word32(at)) * 2;
        const unsigned function = r.Word16(at + 4);
        // A broken record is left for libwmf to report.
        if (bytes < kRecordHeader || bytes > r.Size() - at || function == kEof) break;
        out += Upright(r, at, at + bytes, function, budget);
        const bool hasParameter = bytes > kRecordHeader;
        if (function == kSetTextAlign && hasParameter) alignment.Set(r.Word16(at + kRecordHeader));
        if (function == kSaveDc) alignment.Save();
        if (function == kRestoreDc && hasParameter) alignment.Restore(r.Int16(at + kRecordHeader));
        if (function == kSaveDc || function == kRestoreDc) {
            out += alignment.Record();
            largest = std::max(largest, kSetTextAlignWords);
        }
        at += bytes;
    }
    out += r.Slice(at, r.Size() - at);
    // The stated size, in words, grows by the records added, whatever follows the file's end.
    SetLe(out, headerAt + 6, static_cast<std::uint32_t>(r.Word32(headerAt + 6) + (out.size() - r.Size()) / 2), 4);
    SetLe(out, headerAt + 12, largest, 4);
    return out;
}

}  // namespace kv::print
