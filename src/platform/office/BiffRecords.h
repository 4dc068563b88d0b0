// src/platform/office/BiffRecords.h
//
// The records of an .xls workbook stream, one after the other from an offset:
//
//   stream (CompoundFile) ─▶ window of bytes read ahead ─▶ record: type, length, body
//
// The stream is read a window at a time, so a walk over a large sheet costs one read of
// the file per window and not one per record. A record whose body runs past the stream
// raises a kv::Exception with the reason (without a prefix).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/office/CompoundFile.h"

namespace kv::office {

// Record types both walks of the workbook stream meet: its globals and a sheet's
// substream each run from a BOF to an EOF, and a BOUNDSHEET names each sheet.
constexpr std::uint16_t kBiffBof = 0x0809, kBiffEof = 0x000A, kBiffBoundSheet = 0x0085;

class BiffRecords {
public:
    BiffRecords(CompoundFile& file, const DirectoryEntry& stream);

    // The next record is the one at `offset` of the stream.
    void Seek(std::uint64_t offset) { fNext = offset; }
    // Moves to the next record; false at the end of the stream.
    bool Next();
    std::uint16_t Type() const { return fType; }
    std::uint64_t Offset() const { return fAt; }
    // The body of the record moved to; valid until the next move.
    std::string_view Body();

private:
    std::string_view Bytes(std::uint64_t at, std::size_t length);

    CompoundFile& fFile;
    StreamPlace fPlace;
    std::uint64_t fSize;
    std::uint64_t fNext = 0, fAt = 0;
    std::uint16_t fType = 0, fLength = 0;
    std::string fWindow;
    std::uint64_t fWindowAt = 0;
};

}  // namespace kv::office
