/*
 * Collects appended bytes in memory and moves them to the temporary file in large writes, while
 * reads go straight to the file descriptor and so reach only what Flush has handed over.
 */
#include "runner/uSpillFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/rtl/Exception.h"

namespace kv {

namespace {

constexpr std::size_t kWriteBytes = 1 << 20;

[[noreturn]] void Failed(const char* what) {
    const int code = errno;
    throw EInOutError(code, std::string(what) + " a temporary file: " + std::strerror(code));
}

}  // namespace

TSpillFile::TSpillFile() : fFile(std::tmpfile()) {
    if (!fFile) Failed("Cannot create");
}

TSpillFile::~TSpillFile() { std::fclose(fFile); }

void TSpillFile::Append(std::string_view bytes) {
    fPending.append(bytes);
    if (fPending.size() >= kWriteBytes) Flush();
}

void TSpillFile::Flush() {
    if (fPending.empty()) return;
    // pread does not see stdio's own buffer, so fflush must succeed before fWritten lets ReadAt
    // reach these bytes.
    if (std::fwrite(fPending.data(), 1, fPending.size(), fFile) != fPending.size() || std::fflush(fFile) != 0)
        Failed("Cannot write");
    fWritten += fPending.size();
    fPending.clear();
}

void TSpillFile::ReadAt(std::uint64_t offset, char* into, std::size_t size) const {
    if (offset + size > fWritten) {
        errno = EIO;
        Failed("Cannot read past the end of");
    }
    // pread leaves the file position alone, so later writes still land at the end.
    if (pread(fileno(fFile), into, size, static_cast<off_t>(offset)) != static_cast<ssize_t>(size)) Failed("Cannot read");
}

}  // namespace kv
