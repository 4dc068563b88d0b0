// src/session/uCompress.h
//
// The compressed form of stored definitions, cache files, report templates and
// transaction packets: four bytes holding the uncompressed length (low 32 bits,
// little-endian), then one zlib stream (RFC 1950) made at the default level.
//
//   file or stream ──deflate──▶ [length][zlib stream] ──inflate──▶ exactly `length` bytes
//
// The file operations never raise: a caller checks the output file. A failed
// file operation leaves no partly written output behind and writes one line to
// the error log when it was given one. The stream operations raise every error.
#pragma once
#include <memory>
#include <string>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Stream.h"
#include "session/uDoDebug.h"

namespace kv {

class EZCompressionError : public Exception {
public:
    using Exception::Exception;
};

class EZDecompressionError : public Exception {
public:
    using Exception::Exception;
};

class TCompress {
public:
    explicit TCompress(TDoDebug* log = nullptr) : fLog(log) {}

    void CompressFile(const std::string& inFile, const std::string& OutFile);
    void DecompressFile(const std::string& inFile, const std::string& OutFile);

    // The compressed form of the whole of `inFile`, whatever its position; the
    // result is positioned at its end.
    std::unique_ptr<TMemoryStream> CompressStream(TMemoryStream& inFile);
    std::unique_ptr<TStringStream> CompressStream(TStringStream& inFile);
    // Reads the compressed form from `inFile`'s current position; the result's text is
    // UTF-8 with `utfdecode`, else the ANSI code page.
    std::unique_ptr<TStringStream> DecompressStream(TStringStream& inFile, bool utfdecode);

private:
    void LogFailure(const std::string& method, const std::string& message);
    TDoDebug* fLog;
};

}  // namespace kv
