#include "platform/print/WmfPlayable.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "platform/print/Dib.h"
#include "platform/print/SavedStates.h"
#include "platform/print/WmfMapping.h"

namespace kv::print {

namespace {

constexpr std::size_t kPlaceableBytes = 22, kHeaderBytes = 18, kRecordHeader = 6;
constexpr unsigned kEof = 0x0000, kSaveDc = 0x001E, kRestoreDc = 0x0127, kSetTextAlign = 0x012E, kSetRop2 = 0x0104;
constexpr unsigned kCopyPen = 13;  // the ROP2 mode a device context starts with
constexpr unsigned kSetBkMode = 0x0102, kSetBkColour = 0x0201, kSetTextColour = 0x0209;
constexpr unsigned kOpaque = 2;  // the background mode a device context starts with
constexpr unsigned kSelectObject = 0x012D, kSelectPalette = 0x0234, kDeleteObject = 0x01F0;
constexpr unsigned kDibStretchBlt = 0x0B41, kPatBlt = 0x061D;
constexpr std::uint32_t kOneWordRecordWords = 4, kTwoWordRecordWords = 5, kPatBltWords = 9;
constexpr unsigned kPaletteIndices = 1, kDibCreatePatternBrush = 0x0142;
constexpr std::size_t kPatternDibAt = 10;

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
    {kDibStretchBlt, 26, std::nullopt, true},
    {0x0F43, 28, 10},                  // STRETCHDIB
    {0x0D33, 24, 6},                   // SETDIBTODEV
    {kDibCreatePatternBrush, kPatternDibAt, 8},  // whatever its style
};

// A DIBSTRETCHBLT of no bitmap fills its destination with the brush, as PATBLT does. libwmf
// reads its fields without the word reserved among them, and then a bitmap that is not
// there (for seconds when that word is not 0); it is played as that PATBLT.
std::string PatternBlit(const MetafileReader& r, std::size_t at) {
    std::string record;
    PutLe(record, kPatBltWords, 4);
    PutLe(record, kPatBlt, 2);
    return record + r.Slice(at + 6, 4) +  // the raster operation
           r.Slice(at + 20, 8);           // the destination's height, width, top and left
}

// A record with its bitmap checked and its rows bottom-up. A blit carries no bitmap at
// all when the record is as long as the high byte of its function says, plus its own header.
std::string WithPlayableBitmap(const MetafileReader& r, std::size_t at, std::size_t end, unsigned function,
                               PixelBudget& budget) {
    for (const BitmapRecord& b : kBitmapRecords) {
        if (b.function != function) continue;
        if (b.blit && (end - at) / 2 == (function >> 8) + 3)
            return function == kDibStretchBlt ? PatternBlit(r, at) : r.Slice(at, end - at);
        const std::size_t colourBytes = b.usageAt && r.Word16(at + *b.usageAt) == kPaletteIndices ? 2 : 4;
        const std::string dib = TurnedUpright(r, at + b.dibAt, end, colourBytes, budget);
        return r.Slice(at, b.dibAt) + dib;
    }
    return r.Slice(at, end - at);
}

// A monochrome pattern brush made from a bitmap, whose colours are the text and background
// colours; one whose colours are palette indices is left as it is.
constexpr unsigned kBsPattern = 3;
bool IsTwoColourPattern(const MetafileReader& r, std::size_t at, unsigned function) {
    return function == kDibCreatePatternBrush && r.Word16(at + 6) == kBsPattern && r.Word16(at + 8) != kPaletteIndices &&
           DibHeader::Read(r, at + kPatternDibAt).bitCount == 1;
}

// The colours of the monochrome bitmap of the record `record` made black and white.
void MadeBlackAndWhite(const MetafileReader& r, std::size_t at, std::string& record) {
    const DibHeader h = DibHeader::Read(r, at + kPatternDibAt);
    const std::size_t entryBytes = h.ColourEntryBytes(4);
    for (std::size_t i = 0; i < std::min<std::size_t>(h.ColourEntries(), 2); ++i)
        SetLe(record, kPatternDibAt + h.size + i * entryBytes, i == 0 ? 0x000000u : 0xFFFFFFu, 3);
}

// How many records `records` holds.
std::size_t RecordsIn(const std::string& records) {
    const std::string name;
    const MetafileReader reader(records, name, "WMF");
    std::size_t count = 0;
    for (std::size_t at = 0; at + kRecordHeader <= records.size(); ++count)
        at += std::max<std::size_t>(std::size_t(reader.Word32(at)) * 2, kRecordHeader);
    return count;
}

// The four-word record of `function` with one parameter.
std::string OneWordRecord(unsigned function, unsigned parameter) {
    std::string record;
    PutLe(record, kOneWordRecordWords, 4);
    PutLe(record, function, 2);
    PutLe(record, parameter, 2);
    return record;
}

// The five-word record of `function` with a colour (COLORREF, red in its low byte).
std::string ColourRecord(unsigned function, std::uint32_t colour) {
    std::string record;
    PutLe(record, kTwoWordRecordWords, 4);
    PutLe(record, function, 2);
    PutLe(record, colour, 4);
    return record;
}

// What an object is to a device context: the pen, brush, font and palette selected stay
// in it (a selected region is only copied as its clip).
enum Kind : std::size_t { kPen, kBrush, kFont, kPalette, kHeldKinds, kRegion = kHeldKinds };

// The records that make an object, which takes the lowest free slot of the file's table.
// libwmf keeps no object for a pattern brush of the old bitmap format.
struct ObjectRecord {
    unsigned function;
    Kind kind;
    bool played;
};
constexpr ObjectRecord kObjectRecords[] = {
    {0x02FA, kPen, true},      // CREATEPENINDIRECT
    {0x02FC, kBrush, true},    // CREATEBRUSHINDIRECT
    {kDibCreatePatternBrush, kBrush, true},
    {0x01F9, kBrush, false},   // CREATEPATTERNBRUSH
    {0x02FB, kFont, true},     // CREATEFONTINDIRECT
    {0x00F7, kPalette, true},  // CREATEPALETTE
    {0x06FF, kRegion, true},   // CREATEREGION
};

// The records that name objects by their slots, and where in the record the slots are.
struct ObjectUse {
    unsigned function;
    std::size_t slotsAt[2];  // 0: none
};
constexpr ObjectUse kObjectUses[] = {
    {kSelectObject, {6, 0}}, {kSelectPalette, {6, 0}}, {kDeleteObject, {6, 0}},
    {0x012C, {6, 0}},  // SELECTCLIPREGION
    {0x0228, {6, 8}},  // FILLREGION: the region, the brush
    {0x0429, {6, 8}},  // FRAMEREGION
    {0x012A, {6, 0}},  // INVERTREGION
    {0x012B, {6, 0}},  // PAINTREGION
};

// What a device context holds that SaveDC puts aside: the text alignment, the ROP2 mode,
// the background mode and colour, the text colour, the slot (libwmf's) of the object of
// each kind selected (none while it is a stock object), and the mapping.
struct DcState {
    unsigned alignment = 0, rop2 = kCopyPen, backgroundMode = kOpaque;
    std::uint32_t background = 0xFFFFFF, textColour = 0x000000;
    std::array<std::optional<unsigned>, kHeldKinds> selected;
    WmfMapping mapping;
};

// The states, and whether any of them holds an object.
class DcStates : public SavedStates<DcState> {
public:
    // Whether any state holds libwmf's object in `slot`.
    bool Holds(unsigned slot, Kind kind) const {
        if (kind >= kHeldKinds) return false;
        if (Current().selected[kind] == slot) return true;
        return std::any_of(Saved().begin(), Saved().end(), [&](const DcState& s) { return s.selected[kind] == slot; });
    }
};

// The objects by the file's slots, played in slots of libwmf's. GDI keeps an object that
// is deleted while a device context holds it until the last one lets go of it, while the
// file's slot is free at once for the next object made; libwmf frees the slot and draws
// with whatever is made in it next. So libwmf's slot of such an object stays taken, its
// deletion put off, for as long as a state holds it.
class ObjectSlots {
public:
    // The object made takes the file's lowest free slot, and libwmf's lowest free one;
    // returns libwmf's, or nothing for an object it keeps none for.
    std::optional<unsigned> Make(const MetafileReader& r, Kind kind, bool played) {
        const std::size_t file = Lowest(fFile, [](const FileSlot& f) { return !f.taken; });
        fFile[file] = {true, std::nullopt};
        if (!played) return std::nullopt;
        const std::size_t slot = Lowest(fPlayed, [](const PlayedSlot& p) { return !p.taken; });
        if (slot >= kMaxSlots) r.Fail("it holds more than " + std::to_string(kMaxSlots) + " objects at once");
        fPlayed[slot] = {true, false, kind};
        fFile[file].played = static_cast<unsigned>(slot);
        return static_cast<unsigned>(slot);
    }
    // libwmf's slot of the object in the file's `slot`; nothing when it holds none libwmf keeps.
    std::optional<unsigned> Played(unsigned slot) const {
        return slot < fFile.size() ? fFile[slot].played : std::nullopt;
    }
    Kind KindOf(unsigned played) const { return fPlayed[played].kind; }
    // Deletes the object in the file's `slot`: libwmf's slot to delete it in now, or
    // nothing while a state holds it.
    std::optional<unsigned> Delete(unsigned slot, const DcStates& states) {
        const std::optional<unsigned> played = Played(slot);
        if (slot < fFile.size()) fFile[slot] = {};
        if (!played) return std::nullopt;
        if (states.Holds(*played, fPlayed[*played].kind)) {
            fPlayed[*played].deleted = true;
            return std::nullopt;
        }
        fPlayed[*played] = {};
        return played;
    }
    // Deletes the deleted objects that no state holds any longer; their slots of libwmf.
    std::vector<unsigned> Released(const DcStates& states) {
        std::vector<unsigned> released;
        for (unsigned slot = 0; slot < fPlayed.size(); ++slot) {
            if (!fPlayed[slot].deleted || states.Holds(slot, fPlayed[slot].kind)) continue;
            fPlayed[slot] = {};
            released.push_back(slot);
        }
        return released;
    }
    // The slots libwmf has needed at most.
    std::size_t Needed() const { return fPlayed.size(); }

private:
    static constexpr std::size_t kMaxSlots = 0xFFFF;  // the header's count has 16 bits
    struct FileSlot {
        bool taken = false;
        std::optional<unsigned> played;
    };
    struct PlayedSlot {
        bool taken = false, deleted = false;
        Kind kind = kPen;
    };
    template <class Slot, class Free>
    static std::size_t Lowest(std::vector<Slot>& slots, Free free) {
        const std::size_t at = static_cast<std::size_t>(std::find_if(slots.begin(), slots.end(), free) - slots.begin());
        if (at == slots.size()) slots.emplace_back();
        return at;
    }
    std::vector<FileSlot> fFile;
    std::vector<PlayedSlot> fPlayed;
};

// Follows the device context's states and the objects through the records that make,
// select and delete objects and save and restore the state, rewriting them for libwmf.
class DcTracker {
public:
    DcTracker(const MetafileReader& r, const WmfFrame& frame) : fReader(r) {
        fStates.Current().mapping = WmfMapping(frame);
    }

    // The records that start libwmf in the mapping of the player's device context.
    std::string Begun() { return Added(fStates.Current().mapping.Played()); }

    // The records libwmf is to play for the file's `record` at `at`: it, its objects named
    // by libwmf's slots, and what follows it (the alignment and ROP2 mode in force, deletions put off
    // until now); nothing when it names no object that libwmf keeps. A record too short
    // for its parameters is left for libwmf to report.
    std::string Rewritten(std::string record, std::size_t at, unsigned function) {
        const bool hasParameter = record.size() > kRecordHeader;
        for (const ObjectRecord& o : kObjectRecords)
            if (o.function == function) return record + Made(o);
        for (const ObjectUse& u : kObjectUses)
            if (u.function == function) return Named(std::move(record), at, u);
        const WmfMapping before = fStates.Current().mapping;
        if (WmfMapping::Sets(function))
            return fStates.Current().mapping.Follow(fReader, at, function, record.size()) ? Remapped(before) : record;
        if (function == kSetTextAlign && hasParameter) fStates.Current().alignment = fReader.Word16(at + kRecordHeader);
        if (function == kSetRop2 && hasParameter) fStates.Current().rop2 = fReader.Word16(at + kRecordHeader);
        if (function == kSetBkMode && hasParameter) fStates.Current().backgroundMode = fReader.Word16(at + kRecordHeader);
        const bool hasColour = record.size() >= kRecordHeader + 4;
        if (function == kSetBkColour && hasColour) fStates.Current().background = fReader.Word32(at + kRecordHeader);
        if (function == kSetTextColour && hasColour) fStates.Current().textColour = fReader.Word32(at + kRecordHeader);
        if (function == kSaveDc) fStates.Save();
        if (function == kRestoreDc && hasParameter) fStates.Restore(fReader.Int16(at + kRecordHeader));
        if (function == kSaveDc || function == kRestoreDc)
            return record + Added(StateInForce()) + Released() + Remapped(before);
        return record;
    }
    std::uint32_t LargestAdded() const { return fAdded ? kTwoWordRecordWords : 0; }
    std::size_t ObjectsNeeded() const { return fObjects.Needed(); }
    // The plane's shift in force, once after each change.
    std::optional<std::array<double, 2>> ShiftChanged() {
        const std::array<double, 2> shift = fStates.Current().mapping.Shift();
        if (shift == fShift) return std::nullopt;
        return fShift = shift;
    }

private:
    // libwmf selects the object it makes, where GDI does not: the one selected before is
    // selected again; with a stock one selected, the new one is held as libwmf holds it.
    std::string Made(const ObjectRecord& o) {
        const std::optional<unsigned> slot = fObjects.Make(fReader, o.kind, o.played);
        if (!slot || o.kind >= kHeldKinds) return "";
        std::optional<unsigned>& selected = fStates.Current().selected[o.kind];
        if (!selected) {
            selected = slot;
            return "";
        }
        return Added(OneWordRecord(o.kind == kPalette ? kSelectPalette : kSelectObject, *selected));
    }
    std::string Named(std::string record, std::size_t at, const ObjectUse& u) {
        if (record.size() < std::max(u.slotsAt[0], u.slotsAt[1]) + 2) return record;
        if (u.function == kDeleteObject) return Deleted(fReader.Word16(at + kRecordHeader));
        std::optional<unsigned> played[2];
        for (int i = 0; i < 2 && u.slotsAt[i]; ++i) {
            played[i] = fObjects.Played(fReader.Word16(at + u.slotsAt[i]));
            if (!played[i]) return "";
            SetLe(record, u.slotsAt[i], *played[i], 2);
        }
        const Kind kind = fObjects.KindOf(*played[0]);
        if ((u.function == kSelectObject || u.function == kSelectPalette) && kind < kHeldKinds) {
            fStates.Current().selected[kind] = played[0];
            return record + Released();
        }
        return record;
    }
    std::string Deleted(unsigned fileSlot) {
        const std::optional<unsigned> slot = fObjects.Delete(fileSlot, fStates);
        return slot ? OneWordRecord(kDeleteObject, *slot) : "";
    }
    std::string Released() {
        std::string records;
        for (unsigned slot : fObjects.Released(fStates)) records += Added(OneWordRecord(kDeleteObject, slot));
        return records;
    }
    // libwmf opens the state that SaveDC leaves with the default text alignment, ROP2 mode,
    // background mode and colour and text colour, where GDI keeps the ones in force: they are
    // set again after each save and restore.
    std::string StateInForce() {
        const DcState& state = fStates.Current();
        return OneWordRecord(kSetTextAlign, state.alignment) + OneWordRecord(kSetRop2, state.rop2) +
               OneWordRecord(kSetBkMode, state.backgroundMode) + ColourRecord(kSetBkColour, state.background) +
               ColourRecord(kSetTextColour, state.textColour);
    }
    // libwmf plays the mapping (WmfMapping) in MM_ANISOTROPIC, by records of the scale
    // alone, and keeps one viewport extent for all its states: the records the mapping
    // left `before` needs, after a record that sets it or restores a state.
    std::string Remapped(const WmfMapping& before) { return Added(fStates.Current().mapping.PlayedSince(before)); }
    std::string Added(std::string record) {
        fAdded = fAdded || !record.empty();
        return record;
    }

    const MetafileReader& fReader;
    DcStates fStates;
    ObjectSlots fObjects;
    bool fAdded = false;
    std::optional<std::array<double, 2>> fShift;
};

}  // namespace

PlayableWmf PlayableWmfOf(const MetafileReader& r, const WmfFrame& frame) {
    const std::size_t headerAt = r.Word32(0) == kWmfPlaceableKey ? kPlaceableBytes : 0;
    PlayableWmf playable{r.Slice(0, headerAt + kHeaderBytes), {}, {}};
    std::string& out = playable.bytes;
    PixelBudget budget;
    DcTracker tracker(r, frame);
    std::size_t played = 0;
    // A shift counts from the record after those that set it.
    const auto play = [&](const std::string& records) {
        out += records;
        played += RecordsIn(records);
        if (const auto shift = tracker.ShiftChanged()) playable.shifts.push_back({played, *shift});
    };
    play(tracker.Begun());
    std::size_t at = headerAt + kHeaderBytes;
    while (at + kRecordHeader <= r.Size()) {
        const std::size_t bytes = std::size_t(r.Word32(at)) * 2;
        const unsigned function = r.Word16(at + 4);
        // A broken record is left for libwmf to report.
        if (bytes < kRecordHeader || bytes > r.Size() - at || function == kEof) break;
        std::string record = WithPlayableBitmap(r, at, at + bytes, function, budget);
        if (IsTwoColourPattern(r, at, function)) {
            MadeBlackAndWhite(r, at, record);
            playable.twoColourPatterns.push_back(out.size() + kPatternDibAt);  // the record goes first
        }
        play(tracker.Rewritten(std::move(record), at, function));
        at += bytes;
    }
    out += r.Slice(at, r.Size() - at);
    // The stated size, in words, changes by the records added and left out, whatever
    // follows the file's end.
    const long long grown = static_cast<long long>(out.size()) - static_cast<long long>(r.Size());
    SetLe(out, headerAt + 6, static_cast<std::uint32_t>(r.Word32(headerAt + 6) + grown / 2), 4);
    const std::size_t objects = std::max<std::size_t>(r.Word16(headerAt + 10), tracker.ObjectsNeeded());
    SetLe(out, headerAt + 10, static_cast<std::uint32_t>(objects), 2);
    SetLe(out, headerAt + 12, std::max(r.Word32(headerAt + 12), tracker.LargestAdded()), 4);
    return playable;
}

}  // namespace kv::print
