// src/platform/print/MetafileBytes.h
//
// The little-endian fields of a metafile, read with bounds checked and written in place.
// A field beyond the data ends the reading with ui::EInvalidGraphic naming the picture:
//
//   bytes ──Reader{name, kind}──▶ Word16/Word32/Int16/Int32 at an offset   (too short: Fail)
//   text  ──PutLe / SetLe──▶ fields appended or overwritten
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ui/Graphic.h"

namespace kv::print {

// A picture or bitmap larger than this on a side, or in all, is refused before memory is
// taken for it.
constexpr int kMaxSide = 20000;
constexpr long long kMaxPixels = 40'000'000;
// The pixels all bitmaps of one picture may expand to together: each bitmap is taken into
// memory once more by the library that plays it, so many bitmaps within the limit of one
// would still take many times its memory.
constexpr long long kMaxPicturePixels = 100'000'000;

// The first four bytes of a WMF that a placeable header of 22 bytes precedes.
constexpr std::uint32_t kWmfPlaceableKey = 0x9AC6CDD7;

class MetafileReader {
public:
    // `kind` ("WMF", "EMF") and `name` only name the picture in errors.
    MetafileReader(const std::string& bytes, const std::string& name, const char* kind)
        : fBytes(bytes), fName(name), fKind(kind) {}
    unsigned Word16(std::size_t at) const { return Byte(at) | Byte(at + 1) << 8; }
    std::uint32_t Word32(std::size_t at) const { return Word16(at) | static_cast<std::uint32_t>(Word16(at + 2)) << 16; }
    int Int16(std::size_t at) const { return static_cast<std::int16_t>(Word16(at)); }
    long long Int32(std::size_t at) const { return static_cast<std::int32_t>(Word32(at)); }
    std::size_t Size() const { return fBytes.size(); }
    const std::string& Bytes() const { return fBytes; }
    // The `size` bytes from `at`, all of which must be there.
    std::string Slice(std::size_t at, std::size_t size) const {
        if (at > fBytes.size() || size > fBytes.size() - at) Fail("it ends too early");
        return fBytes.substr(at, size);
    }
    [[noreturn]] void Fail(const std::string& why) const {
        throw ui::EInvalidGraphic("The " + std::string(fKind) + " picture " + fName + " cannot be read: " + why);
    }

private:
    unsigned Byte(std::size_t at) const {
        if (at >= fBytes.size()) Fail("it ends too early");
        return static_cast<unsigned char>(fBytes[at]);
    }
    const std::string& fBytes;
    const std::string& fName;
    const char* fKind;
};

inline void PutLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

// Overwrites a field that the caller knows to be inside `out`.
inline void SetLe(std::string& out, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

}  // namespace kv::print
