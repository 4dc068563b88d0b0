// src/platform/rtl/Stream.h
//
// In-memory byte streams: a buffer with a current position, read and written
// from there. `TStringStream` adds the text view of its bytes in the encoding it
// was made with (UTF-8, or the ANSI code page of older stored texts).
//
//   Write ──▶ bytes at Position ──▶ Read / ReadBuffer (short read: EReadError)
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/rtl/Exception.h"

namespace kv {

class EStreamError : public Exception {
public:
    using Exception::Exception;
};

class EReadError : public EStreamError {
public:
    EReadError() : EStreamError("Stream read error") {}
};

class EWriteError : public EStreamError {
public:
    EWriteError() : EStreamError("Stream write error") {}
};

class TMemoryStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string bytes) : fBytes(std::move(bytes)) {}
    virtual ~TMemoryStream() = default;

    std::int64_t Size() const { return static_cast<std::int64_t>(fBytes.size()); }
    std::int64_t Position() const { return fPosition; }
    void SetPosition(std::int64_t position);

    // Reads up to `count` bytes; answers how many were read.
    std::size_t Read(void* buffer, std::size_t count);
    // Reads exactly `count` bytes or raises EReadError.
    void ReadBuffer(void* buffer, std::size_t count);
    void Write(const void* buffer, std::size_t count);
    void Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }
    void Clear();

    const std::string& Bytes() const { return fBytes; }

private:
    std::string fBytes;
    std::int64_t fPosition = 0;
};

enum class TTextEncoding { Utf8, Ansi };

class TStringStream : public TMemoryStream {
public:
    explicit TStringStream(TTextEncoding encoding = TTextEncoding::Utf8) : fEncoding(encoding) {}
    // A stream holding `text` (UTF-8) in the given encoding, positioned at 0.
    TStringStream(const std::string& text, TTextEncoding encoding);

    TTextEncoding Encoding() const { return fEncoding; }
    // The whole content as UTF-8 text.
    std::string DataString() const;

private:
    TTextEncoding fEncoding;
};

}  // namespace kv
