/*
 * Reads a sector-based container file and maps its streams to file offsets. The constructor checks
 * the header, then loads the allocation table and after it the directory, which is itself a chain
 * in that table. From then on Find picks an entry, Place turns its chain into a list of offsets,
 * and ReadStream copies bytes through that list. Chain does the link following for full and mini
 * sectors alike, and Read is the one place that takes bytes from the file, so its bounds check
 * covers each access.
 */
#include "platform/office/CompoundFile.h"

#include <algorithm>
#include <cctype>

#include "platform/rtl/Exception.h"

namespace kv::office {

namespace {

// Table values above this are markers and not sectors; Chain stops at whichever of them it meets.
constexpr std::uint32_t kLastRegularSector = 0xFFFFFFFA;
constexpr std::size_t kHeaderFatEntries = 109;
constexpr std::size_t kDirectoryEntrySize = 128;

[[noreturn]] void Unreadable(const std::string& why) { throw Exception(why); }

}  // namespace

CompoundFile::CompoundFile(const std::string& path) : fIn(path, std::ios::binary) {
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
    // A mini sector smaller than a sector, both powers of two, never straddles two sectors, which
    // MiniPlace relies on when it gives each one a single offset.
    if (miniShift == 0 || miniShift >= shift) Unreadable("its mini sector size is not valid");
    fMiniSectorSize = std::size_t{1} << miniShift;
    fMiniCutoff = U32(header, 0x38);
    fMiniFatStart = U32(header, 0x3C);
    // The table must be complete before the directory is read, because ReadDirectory follows its
    // chain through fFat.
    ReadFat(header);
    ReadDirectory(U32(header, 0x30));
}

// Walks the sibling links from the root's child with a stack of its own and compares each name, so
// the sort order of the tree does not matter. The child links of entries met are not followed, so
// streams inside nested storages are not found. The pointer refers into fDirectory.
const DirectoryEntry* CompoundFile::Find(const std::string& name) const {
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

StreamPlace CompoundFile::Place(const DirectoryEntry& stream) {
    if (stream.size < fMiniCutoff) return MiniPlace(stream);
    StreamPlace place{{}, fSectorSize};
    for (std::uint32_t sector : Chain(fFat, stream.start, fSectorCount)) place.offsets.push_back(SectorOffset(sector));
    // A chain may be longer than the stream needs but not shorter: 5000 bytes in 512-byte sectors
    // need 10 of them. ReadStream can then find an offset for every byte below the stream's size.
    if (place.offsets.size() * fSectorSize < stream.size) Unreadable("its workbook stream is shorter than it says");
    return place;
}

std::string CompoundFile::ReadStream(const StreamPlace& place, std::uint64_t offset, std::size_t length) {
    std::string bytes;
    while (bytes.size() < length) {
        const std::uint64_t index = offset / place.unit;
        if (index >= place.offsets.size()) Unreadable("a record runs past its workbook stream");
        const std::size_t within = offset % place.unit;
        // Sectors that follow each other in the file are read at once.
        std::size_t take = std::min(length - bytes.size(), place.unit - within);
        // With 512-byte units, offset 1000 and length 100, the first unit gives 24 bytes. If the
        // next unit follows directly in the file, take grows to 100 and one read is enough;
        // otherwise the other 76 bytes come from a second read.
        for (std::uint64_t next = index + 1; take < length - bytes.size() && next < place.offsets.size() &&
                                             place.offsets[next] == place.offsets[next - 1] + place.unit;
             ++next)
            take = std::min(length - bytes.size(), take + place.unit);
        bytes += Read(place.offsets[index] + within, take);
        offset += take;
    }
    return bytes;
}

std::uint64_t CompoundFile::SectorOffset(std::uint32_t sector) const {
    // Sector 0 starts one sector size into the file, at 512 or 4096. The number is widened first,
    // since the product can exceed 32 bits.
    return (std::uint64_t{sector} + 1) * fSectorSize;
}

std::string CompoundFile::Read(std::uint64_t offset, std::size_t length) {
    // Tested before the buffer is made, so a damaged length costs no memory.
    if (offset + length > fFileSize) Unreadable("it is shorter than its header says");
    std::string bytes(length, '\0');
    fIn.seekg(static_cast<std::streamoff>(offset));
    if (!fIn.read(bytes.data(), static_cast<std::streamsize>(length))) Unreadable("it cannot be read");
    return bytes;
}

std::string CompoundFile::Sector(std::uint32_t sector) {
    if (sector > kLastRegularSector || sector >= fSectorCount) Unreadable("a sector number is out of range");
    return Read(SectorOffset(sector), fSectorSize);
}

// The FAT sectors are listed in the header and then in a chain of DIFAT sectors, each
// ending with the next one's number.
void CompoundFile::ReadFat(const std::string& header) {
    const std::uint32_t fatSectors = U32(header, 0x2C);
    if (fatSectors > fSectorCount) Unreadable("its allocation table is larger than the file");
    std::vector<std::uint32_t> fatList;
    for (std::size_t i = 0; i < kHeaderFatEntries && fatList.size() < fatSectors; ++i)
        fatList.push_back(U32(header, 0x4C + 4 * i));
    std::uint32_t difat = U32(header, 0x44);
    // With 300 table sectors the header names 109, the first listing sector 127 and the second the
    // last 64. With 109 or fewer the loop is not entered and the link in the header is never
    // followed.
    for (std::size_t hops = 0; fatList.size() < fatSectors; ++hops) {
        if (hops > fSectorCount) Unreadable("its allocation table list loops");
        const std::string sector = Sector(difat);
        for (std::size_t at = 0; at + 4 < fSectorSize && fatList.size() < fatSectors; at += 4)
            fatList.push_back(U32(sector, at));
        difat = U32(sector, fSectorSize - 4);
    }
    // The order of the list matters: entries are appended so that fFat[n] belongs to sector n.
    // With 512-byte sectors each table sector holds 128 entries, so sector 130 is entry 2 of the
    // second one.
    for (std::uint32_t fatSector : fatList) {
        const std::string sector = Sector(fatSector);
        for (std::size_t at = 0; at < fSectorSize; at += 4) fFat.push_back(U32(sector, at));
    }
}

// The chain from `start` through an allocation table whose first `units` entries name
// sectors that exist: one beyond them, or a chain longer than them (a loop), is damage.
std::vector<std::uint32_t> CompoundFile::Chain(const std::vector<std::uint32_t>& table, std::uint32_t start,
                                               std::uint64_t units) {
    std::vector<std::uint32_t> chain;
    // A start that is already a marker gives an empty chain. With table[5] = 6 and table[6] a
    // marker, a start of 5 gives 5, 6.
    for (std::uint32_t sector = start; sector <= kLastRegularSector; sector = table[sector]) {
        if (sector >= table.size() || sector >= units || chain.size() >= units)
            Unreadable("a chain of sectors is damaged");
        chain.push_back(sector);
    }
    return chain;
}

// The mini FAT is a chain of sectors of its own; the mini stream is the root entry's
// chain, of which only the root's size counts: a mini sector must lie within it.
StreamPlace CompoundFile::MiniPlace(const DirectoryEntry& stream) {
    std::vector<std::uint32_t> miniFat;
    for (std::uint32_t sector : Chain(fFat, fMiniFatStart, fSectorCount)) {
        const std::string bytes = Sector(sector);
        for (std::size_t at = 0; at < fSectorSize; at += 4) miniFat.push_back(U32(bytes, at));
    }
    const DirectoryEntry& root = fDirectory[0];
    const std::vector<std::uint32_t> miniStream = Chain(fFat, root.start, fSectorCount);
    // Together with the limit passed to Chain below, this keeps the index into miniStream within
    // range.
    if (miniStream.size() * fSectorSize < root.size) Unreadable("its mini stream is shorter than it says");
    StreamPlace place{{}, fMiniSectorSize};
    // Dividing rounds down, so a mini sector only partly inside the root's size is refused.
    for (std::uint32_t mini : Chain(miniFat, stream.start, root.size / fMiniSectorSize)) {
        const std::uint64_t at = std::uint64_t{mini} * fMiniSectorSize;
        // With sizes 512 and 64, mini sector 10 starts at byte 640 of the mini stream, which is
        // 128 bytes into the second sector of the root's chain.
        place.offsets.push_back(SectorOffset(miniStream[at / fSectorSize]) + at % fSectorSize);
    }
    if (place.offsets.size() * fMiniSectorSize < stream.size) Unreadable("its workbook stream is shorter than it says");
    return place;
}

void CompoundFile::ReadDirectory(std::uint32_t start) {
    // Entries are kept in file order, unused ones too, because left, right and child are indexes
    // into this list.
    for (std::uint32_t sectorNumber : Chain(fFat, start, fSectorCount)) {
        const std::string sector = Sector(sectorNumber);
        for (std::size_t at = 0; at + kDirectoryEntrySize <= fSectorSize; at += kDirectoryEntrySize) {
            DirectoryEntry entry;
            const std::size_t nameBytes = std::min<std::size_t>(U16(sector, at + 0x40), 64);
            // The byte count includes a closing two-byte zero, which the + 3 leaves out:
            // "Workbook" has a count of 18 and the loop ends after its 8 letters. A count of 0
            // gives an empty name.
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
    // Find and MiniPlace use entry 0 as the root without checking again.
    if (fDirectory.empty() || fDirectory[0].type != 5) Unreadable("it has no root storage");
}

// The reference points into the file's directory, so it is valid only as long as the CompoundFile.
const DirectoryEntry& WorkbookStream(const CompoundFile& file) {
    const DirectoryEntry* stream = file.Find("workbook");
    if (!stream) stream = file.Find("book");  // the name in workbooks of the version before
    if (!stream) Unreadable("it has no workbook stream");
    return *stream;
}

}  // namespace kv::office
