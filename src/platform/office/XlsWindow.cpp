// Which sheet of an .xls workbook was active when it was saved. The .xls library reads
// the cells but not the workbook's window settings, so this reads them itself:
//
//   compound file: header ─▶ FAT (through the DIFAT) ─▶ directory ─▶ "Workbook" stream
//                  a stream under the header's cut-off: mini FAT ─▶ mini stream (the root
//                  entry's sectors) ─▶ its mini sectors
//   workbook stream: BOF, … WINDOW1 (itabCur: the active tab) … BOUNDSHEET × n … EOF
//
// Only the workbook's global records are walked, record header by record header, and
// every sector number, chain and length is checked against the file's size, so a damaged
// file ends in a reason, never in a read outside the file or a loop.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <vector>

#include "platform/office/SheetReaders.h"
#include "platform/rtl/Exception.h"

namespace kv::office {

namespace {

constexpr std::uint32_t kLastRegularSector = 0xFFFFFFFA;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::size_t kHeaderFatEntries = 109;
constexpr std::size_t kDirectoryEntrySize = 128;
constexpr std::uint16_t kBof = 0x0809, kEof = 0x000A, kWindow1 = 0x003D, kBoundSheet = 0x0085;

[[noreturn]] void Unreadable(const std::string& why) { throw Exception(why); }

std::uint16_t U16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t U32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(U16(bytes, at)) | static_cast<std::uint32_t>(U16(bytes, at + 2)) << 16;
}

// Where a stream lies in the file: the file offset of each of its sectors, or mini
// sectors, in order.
struct StreamPlace {
    std::vector<std::uint64_t> offsets;
    std::size_t unit = 0;
};

struct DirectoryEntry {
    std::string name;  // ASCII letters only, lower-cased; others as '?'
    std::uint8_t type = 0;
    std::uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
    std::uint32_t start = 0;
    std::uint64_t size = 0;
};

class CompoundFile {
public:
    explicit CompoundFile(const std::string& path) : fIn(path, std::ios::binary) {
        if (!fIn) Unreadable("the file cannot be opened");
        fIn.seekg(0, std::ios::end);
        fFileSize = static_cast<std::uint64_t>(fIn.tellg());
        const std::string header = Read(0, 512);
        if (header.compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) != 0) Unreadable("it is no compound file");
        const std::uint16_t shift = U16(header, 0x1E);
        if (shift != 9 && shift != 12) Unreadable("its sector size is not valid");
        fSectorSize = std::size_t{1} << shift;
        fSectorCount = fFileSize / fSectorSize;  // the header takes the place of sector -1
        const std::uint16_t miniShift = U16(header, 0x20);
        if (miniShift == 0 || miniShift >= shift) Unreadable("its mini sector size is not valid");
        fMiniSectorSize = std::size_t{1} << miniShift;
        fMiniCutoff = U32(header, 0x38);
        fMiniFatStart = U32(header, 0x3C);
        ReadFat(header);
        ReadDirectory(U32(header, 0x30));
    }

    // The stream of that name (lower-cased) among the root storage's children, or null.
    const DirectoryEntry* Find(const std::string& name) const {
        std::vector<std::uint32_t> pending{fDirectory.at(0).child};
        for (std::size_t visited = 0; !pending.empty(); ++visited) {
            const std::uint32_t id = pending.back();
            pending.pop_back();
            if (id == kNoStream) continue;
            if (id >= fDirectory.size() || visited > fDirectory.size()) Unreadable("its directory is damaged");
            const DirectoryEntry& entry = fDirectory[id];
            if (entry.type == 2 && entry.name == name) return &entry;
            pending.push_back(entry.left);
            pending.push_back(entry.right);
        }
        return nullptr;
    }

    // A stream under the cut-off lives in mini sectors of the mini stream, a larger one in
    // sectors of its own.
    StreamPlace Place(const DirectoryEntry& stream) {
        if (stream.size < fMiniCutoff) return MiniPlace(stream);
        StreamPlace place{{}, fSectorSize};
        for (std::uint32_t sector : Chain(fFat, stream.start, fSectorCount))
            place.offsets.push_back(SectorOffset(sector));
        if (place.offsets.size() * fSectorSize < stream.size) Unreadable("its workbook stream is shorter than it says");
        return place;
    }

    // `length` bytes at `offset` of a stream that lies there.
    std::string ReadStream(const StreamPlace& place, std::uint64_t offset, std::size_t length) {
        std::string bytes;
        while (bytes.size() < length) {
            const std::uint64_t index = offset / place.unit;
            if (index >= place.offsets.size()) Unreadable("a record runs past its workbook stream");
            const std::size_t within = offset % place.unit;
            const std::size_t take = std::min(length - bytes.size(), place.unit - within);
            bytes += Read(place.offsets[index] + within, take);
            offset += take;
        }
        return bytes;
    }

private:
    std::uint64_t SectorOffset(std::uint32_t sector) const { return (std::uint64_t{sector} + 1) * fSectorSize; }

    std::string Read(std::uint64_t offset, std::size_t length) {
        if (offset + length > fFileSize) Unreadable("it is shorter than its header says");
        std::string bytes(length, '\0');
        fIn.seekg(static_cast<std::streamoff>(offset));
        if (!fIn.read(bytes.data(), static_cast<std::streamsize>(length))) Unreadable("it cannot be read");
        return bytes;
    }

    std::string Sector(std::uint32_t sector) {
        if (sector > kLastRegularSector || sector >= fSectorCount) Unreadable("a sector number is out of range");
        return Read(SectorOffset(sector), fSectorSize);
    }

    // The FAT sectors are listed in the header and then in a chain of DIFAT sectors, each
    // ending with the next one's number.
    void ReadFat(const std::string& header) {
        const std::uint32_t fatSectors = U32(header, 0x2C);
        if (fatSectors > fSectorCount) Unreadable("its allocation table is larger than the file");
        std::vector<std::uint32_t> fatList;
        for (std::size_t i = 0; i < kHeaderFatEntries && fatList.size() < fatSectors; ++i)
            fatList.push_back(U32(header, 0x4C + 4 * i));
        std::uint32_t difat = U32(header, 0x44);
        for (std::size_t hops = 0; fatList.size() < fatSectors; ++hops) {
            if (hops > fSectorCount) Unreadable("its allocation table list loops");
            const std::string sector = Sector(difat);
            for (std::size_t at = 0; at + 4 < fSectorSize && fatList.size() < fatSectors; at += 4)
                fatList.push_back(U32(sector, at));
            difat = U32(sector, fSectorSize - 4);
        }
        for (std::uint32_t fatSector : fatList) {
            const std::string sector = Sector(fatSector);
            for (std::size_t at = 0; at < fSectorSize; at += 4) fFat.push_back(U32(sector, at));
        }
    }

    // The chain from `start` through an allocation table whose first `units` entries name
    // sectors that exist: one beyond them, or a chain longer than them (a loop), is damage.
    static std::vector<std::uint32_t> Chain(const std::vector<std::uint32_t>& table, std::uint32_t start,
                                            std::uint64_t units) {
        std::vector<std::uint32_t> chain;
        for (std::uint32_t sector = start; sector <= kLastRegularSector; sector = table[sector]) {
            if (sector >= table.size() || sector >= units || chain.size() >= units)
                Unreadable("a chain of sectors is damaged");
            chain.push_back(sector);
        }
        return chain;
    }

    // The mini FAT is a chain of sectors of its own; the mini stream is the root entry's
    // chain, of which only the root's size counts: a mini sector must lie within it.
    StreamPlace MiniPlace(const DirectoryEntry& stream) {
        std::vector<std::uint32_t> miniFat;
        for (std::uint32_t sector : Chain(fFat, fMiniFatStart, fSectorCount)) {
            const std::string bytes = Sector(sector);
            for (std::size_t at = 0; at < fSectorSize; at += 4) miniFat.push_back(U32(bytes, at));
        }
        const DirectoryEntry& root = fDirectory[0];
        const std::vector<std::uint32_t> miniStream = Chain(fFat, root.start, fSectorCount);
        if (miniStream.size() * fSectorSize < root.size) Unreadable("its mini stream is shorter than it says");
        StreamPlace place{{}, fMiniSectorSize};
        for (std::uint32_t mini : Chain(miniFat, stream.start, root.size / fMiniSectorSize)) {
            const std::uint64_t at = std::uint64_t{mini} * fMiniSectorSize;
            place.offsets.push_back(SectorOffset(miniStream[at / fSectorSize]) + at % fSectorSize);
        }
        if (place.offsets.size() * fMiniSectorSize < stream.size)
            Unreadable("its workbook stream is shorter than it says");
        return place;
    }

    void ReadDirectory(std::uint32_t start) {
        for (std::uint32_t sectorNumber : Chain(fFat, start, fSectorCount)) {
            const std::string sector = Sector(sectorNumber);
            for (std::size_t at = 0; at + kDirectoryEntrySize <= fSectorSize; at += kDirectoryEntrySize) {
                DirectoryEntry entry;
                const std::size_t nameBytes = std::min<std::size_t>(U16(sector, at + 0x40), 64);
                for (std::size_t i = 0; i + 3 < nameBytes; i += 2) {
                    const std::uint16_t c = U16(sector, at + i);
                    entry.name += c < 0x80 ? static_cast<char>(std::tolower(c)) : '?';
                }
                entry.type = static_cast<std::uint8_t>(sector[at + 0x42]);
                entry.left = U32(sector, at + 0x44);
                entry.right = U32(sector, at + 0x48);
                entry.child = U32(sector, at + 0x4C);
                entry.start = U32(sector, at + 0x74);
                entry.size = U32(sector, at + 0x78);  // the high half is not used by 512-byte sectors
                if (fSectorSize == 4096) entry.size |= std::uint64_t{U32(sector, at + 0x7C)} << 32;
                fDirectory.push_back(entry);
            }
        }
        if (fDirectory.empty() || fDirectory[0].type != 5) Unreadable("it has no root storage");
    }

    std::ifstream fIn;
    std::uint64_t fFileSize = 0;
    std::size_t fSectorSize = 512;
    std::uint64_t fSectorCount = 0;
    std::size_t fMiniSectorSize = 64;
    std::uint32_t fMiniCutoff = 4096;
    std::uint32_t fMiniFatStart = kNoStream;
    std::vector<std::uint32_t> fFat;
    std::vector<DirectoryEntry> fDirectory;
};

XlsWindow ReadGlobals(CompoundFile& file, const DirectoryEntry& stream) {
    const StreamPlace place = file.Place(stream);
    XlsWindow window;
    bool haveWindow = false;
    for (std::uint64_t at = 0; at + 4 <= stream.size;) {
        const std::string header = file.ReadStream(place, at, 4);
        const std::uint16_t type = U16(header, 0), length = U16(header, 2);
        if (at == 0 && type != kBof) Unreadable("its workbook stream does not begin with a BOF record");
        if (type == kEof) break;
        if (type == kWindow1 && !haveWindow && length >= 12) {
            window.active = U16(file.ReadStream(place, at + 4, 12), 10);
            haveWindow = true;
        }
        if (type == kBoundSheet) ++window.sheets;
        at += 4 + length;
    }
    if (!haveWindow) Unreadable("it has no WINDOW1 record");
    if (window.active >= window.sheets) Unreadable("its active tab " + std::to_string(window.active) + " is no sheet");
    return window;
}

}  // namespace

XlsWindow ReadXlsWindow(const std::string& path) {
    CompoundFile file(path);
    const DirectoryEntry* stream = file.Find("workbook");
    if (!stream) stream = file.Find("book");  // the name in workbooks of the version before
    if (!stream) Unreadable("it has no workbook stream");
    return ReadGlobals(file, *stream);
}

}  // namespace kv::office
