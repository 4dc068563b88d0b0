/*
 * Steps through length-prefixed records of a stream: Next reads a four-byte header and works out
 * where the following record starts, Body hands out the rest, and both fetch through Bytes and its
 * one shared window.
 */
#include "platform/office/BiffRecords.h"

#include <algorithm>

#include "platform/rtl/Exception.h"

namespace kv::office {

namespace {

constexpr std::size_t kWindowSize = 1 << 16;

}  // namespace

BiffRecords::BiffRecords(CompoundFile& file, const DirectoryEntry& stream)
    : fFile(file), fPlace(file.Place(stream)), fSize(stream.size) {}

bool BiffRecords::Next() {
    if (fNext + 4 > fSize) return false;
    fAt = fNext;
    const std::string_view header = Bytes(fAt, 4);
    fType = U16(header, 0);
    fLength = U16(header, 2);
    fNext = fAt + 4 + fLength;
    return true;
}

std::string_view BiffRecords::Body() {
    // Next accepts a record whose body is cut off; only asking for that body raises.
    if (fAt + 4 + fLength > fSize) throw Exception("a record runs past its workbook stream");
    return Bytes(fAt + 4, fLength);
}

std::string_view BiffRecords::Bytes(std::uint64_t at, std::size_t length) {
    // A refill replaces the window, so views handed out earlier become invalid.
    if (at < fWindowAt || at + length > fWindowAt + fWindow.size()) {
        fWindowAt = at;
        fWindow = fFile.ReadStream(fPlace, at, static_cast<std::size_t>(std::min<std::uint64_t>(
                                                    std::max(length, kWindowSize), fSize - at)));
    }
    return std::string_view(fWindow).substr(at - fWindowAt, length);
}

}  // namespace kv::office
