/*
 * Keeps bytes in a string and moves one position through them, shared by reading and writing.
 * TStringStream converts its text to the stored encoding on the way in and back to UTF-8 on the
 * way out.
 */
#include "platform/rtl/Stream.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/CodePage.h"

namespace kv {

// A position beyond the end is allowed; Read then answers 0.
void TMemoryStream::SetPosition(std::int64_t position) { fPosition = std::max<std::int64_t>(0, position); }

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
    if (fPosition >= Size()) return 0;
    std::size_t n = std::min<std::size_t>(count, static_cast<std::size_t>(Size() - fPosition));
    std::memcpy(buffer, fBytes.data() + fPosition, n);
    fPosition += static_cast<std::int64_t>(n);
    return n;
}

void TMemoryStream::ReadBuffer(void* buffer, std::size_t count) {
    // On a short read the bytes left have already been copied and the position moved before the
    // error is raised.
    if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

void TMemoryStream::Write(const void* buffer, std::size_t count) {
    // Writing nothing after a seek past the end does not lengthen the stream.
    if (count == 0) return;
    // Writing past the end (after a seek) fills the gap with zero bytes, as files do.
    std::size_t end = static_cast<std::size_t>(fPosition) + count;
    if (end > fBytes.size()) fBytes.resize(end, '\0');
    std::memcpy(fBytes.data() + fPosition, buffer, count);
    fPosition = static_cast<std::int64_t>(end);
}

void TMemoryStream::Clear() {
    fBytes.clear();
    fPosition = 0;
}

TStringStream::TStringStream(const std::string& text, TTextEncoding encoding) : fEncoding(encoding) {
    Write(encoding == TTextEncoding::Ansi ? Utf8ToAnsi(text) : text);
    SetPosition(0);
}

std::string TStringStream::DataString() const {
    return fEncoding == TTextEncoding::Ansi ? AnsiToUtf8(Bytes()) : Bytes();
}

}  // namespace kv
