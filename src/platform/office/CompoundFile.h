// src/platform/office/CompoundFile.h
//
// The streams of a compound file (the container of an .xls workbook), read in place:
//
//   header ─▶ FAT (through the DIFAT) ─▶ directory ─▶ a stream's sectors
//   a stream under the header's cut-off: mini FAT ─▶ mini stream (the root entry's
//   sectors) ─▶ its mini sectors
//
// Every sector number, chain and length is checked against the file's size, so a
// damaged file ends in a kv::Exception whose message is the reason (without a prefix),
// never in a read outside the file or a loop.
#pragma once
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace kv::office {

constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

// Little-endian numbers in a sector or a record.
inline std::uint16_t U16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}
inline std::uint32_t U32(std::string_view bytes, std::size_t at) {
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
    explicit CompoundFile(const std::string& path);

    // The stream of that name (lower-cased) among the root storage's children, or null.
    const DirectoryEntry* Find(const std::string& name) const;

    // A stream under the cut-off lives in mini sectors of the mini stream, a larger one in
    // sectors of its own.
    StreamPlace Place(const DirectoryEntry& stream);

    // `length` bytes at `offset` of a stream that lies there.
    std::string ReadStream(const StreamPlace& place, std::uint64_t offset, std::size_t length);

private:
    std::uint64_t SectorOffset(std::uint32_t sector) const;
    std::string Read(std::uint64_t offset, std::size_t length);
    std::string Sector(std::uint32_t sector);
    void ReadFat(const std::string& header);
    static std::vector<std::uint32_t> Chain(const std::vector<std::uint32_t>& table, std::uint32_t start,
                                            std::uint64_t units);
    StreamPlace MiniPlace(const DirectoryEntry& stream);
    void ReadDirectory(std::uint32_t start);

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

// The workbook stream ("Workbook", or "Book" in workbooks of the version before); raises
// when there is none.
const DirectoryEntry& WorkbookStream(const CompoundFile& file);

}  // namespace kv::office
