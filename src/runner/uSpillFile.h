// src/runner/uSpillFile.h
//
// An unnamed temporary file that values move to when memory would not hold them: written
// once from the front, read back at any offset, gone when closed (also after a crash).
//
//   Append(bytes) ──buffered──▶ file ──ReadAt(offset, size)──▶ bytes
//
// Not thread-safe: the owner serialises its calls.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kv {

class TSpillFile {
public:
    // Raises EInOutError with the system's reason when no file can be made.
    TSpillFile();
    ~TSpillFile();
    TSpillFile(const TSpillFile&) = delete;
    TSpillFile& operator=(const TSpillFile&) = delete;

    void Append(std::string_view bytes);
    // Everything appended reaches the file, so that it can be read back.
    void Flush();
    // `size` bytes from `offset` of what was flushed; raises when they are not all there.
    void ReadAt(std::uint64_t offset, char* into, std::size_t size) const;
    std::uint64_t Size() const { return fWritten + fPending.size(); }

private:
    std::FILE* fFile;
    std::uint64_t fWritten = 0;
    std::string fPending;
};

}  // namespace kv
