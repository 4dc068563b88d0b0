/*
 * Compresses and restores files and memory streams in one format: a 4-byte length of the original
 * data, then a zlib stream. DeflateAll and InflateExactly see their data only through read and
 * write callbacks, so both kinds of source share them; a read that returns 0 means the end of the
 * input. The file methods catch Exception and pass its text to the log, while the stream methods
 * let errors reach the caller.
 */
#include "session/uCompress.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <zlib.h>

namespace kv {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

using ReadFn = std::function<std::size_t(char*, std::size_t)>;
using WriteFn = std::function<void(const char*, std::size_t)>;

// Little-endian whatever the machine's own order: 70000 (0x11170) becomes 70 11 01 00.
void PutLength(std::uint64_t size, char out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
}

std::uint32_t GetLength(const unsigned char in[4]) {
    return std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 |
           std::uint32_t(in[3]) << 24;
}

// Deflates everything `read` yields into `write` as one zlib stream.
void DeflateAll(const ReadFn& read, const WriteFn& write) {
    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) throw EZCompressionError("Compression error");
    // Frees zlib's state on every way out, including an exception from a callback.
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, deflateEnd);
    std::string in(kChunk, '\0'), out(kChunk, '\0');
    int flush = Z_NO_FLUSH;
    while (flush != Z_FINISH) {
        std::size_t n = read(in.data(), in.size());
        // Only an empty read ends the stream, so a short read is harmless. Empty input still goes
        // through one Z_FINISH round and gives a complete zlib stream.
        flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            // Z_BUF_ERROR is let through: when the last output filled the buffer exactly, the
            // extra round may find nothing left to do and return it.
            if (deflate(&z, flush) == Z_STREAM_ERROR) throw EZCompressionError("Compression error");
            write(out.data(), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
}

// Inflates the zlib stream that `read` yields and writes exactly `length` bytes.
// A damaged stream raises EZDecompressionError; data that ends early, EReadError.
void InflateExactly(std::uint32_t length, const ReadFn& read, const WriteFn& write) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw EZDecompressionError("Decompression error");
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, inflateEnd);
    std::string in(kChunk, '\0'), out(kChunk, '\0');
    std::uint32_t left = length;
    bool eof = false;
    // With a length of 0 nothing is read or written.
    while (left > 0) {
        // Refills only once zlib has used up the previous chunk, since next_in still points into
        // that buffer.
        if (z.avail_in == 0 && !eof) {
            std::size_t n = read(in.data(), in.size());
            eof = n == 0;
            z.next_in = reinterpret_cast<Bytef*>(in.data());
            z.avail_in = static_cast<uInt>(n);
        }
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        // Capping the room at what is left keeps the output from passing the promised length: for
        // 100000 bytes, full buffers of 65536 would be followed by one of at most 34464.
        z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), left));
        int rc = inflate(&z, Z_NO_FLUSH);
        // Z_BUF_ERROR only says that no progress was possible, as happens once the input has run
        // out; the check at the end of the loop decides whether that is fatal.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            throw EZDecompressionError(z.msg ? std::string("Decompression error: ") + z.msg
                                             : std::string("Decompression error"));
        std::size_t produced = static_cast<std::size_t>(z.next_out - reinterpret_cast<Bytef*>(out.data()));
        write(out.data(), produced);
        left -= static_cast<std::uint32_t>(produced);
        // The stream ended, or the input did and nothing more comes out: fewer bytes than promised.
        if (left > 0 && (rc == Z_STREAM_END || (eof && produced == 0))) throw EReadError();
    }
}

// The callback holds a reference, so the stream must outlive it.
ReadFn StreamReader(TMemoryStream& s) {
    return [&s](char* buffer, std::size_t n) { return s.Read(buffer, n); };
}

WriteFn StreamWriter(TMemoryStream& s) {
    return [&s](const char* buffer, std::size_t n) { s.Write(buffer, n); };
}

// The length of the whole of `in`, then its zlib stream, whatever `in`'s position was.
void CompressInto(TMemoryStream& in, TMemoryStream& out) {
    char length[4];
    PutLength(static_cast<std::uint64_t>(in.Size()), length);
    out.Write(length, 4);
    // The rewind makes the data read match the length just written, which covers the whole stream.
    in.SetPosition(0);
    DeflateAll(StreamReader(in), StreamWriter(out));
}

// A C file that is closed when it goes out of scope; Close() reports a failed close.
class File {
public:
    File(const std::string& path, const char* mode) : fFile(std::fopen(path.c_str(), mode)) {
        if (!fFile) throw EInOutError(errno ? errno : EIO);
    }
    ~File() {
        if (fFile) std::fclose(fFile);
    }
    ReadFn Reader() {
        return [this](char* buffer, std::size_t n) {
            std::size_t got = std::fread(buffer, 1, n, fFile);
            // A short count can mean the end of the file or a failure, and ferror tells them
            // apart.
            if (got < n && std::ferror(fFile)) throw EInOutError(errno ? errno : EIO);
            return got;
        };
    }
    WriteFn Writer() {
        return [this](const char* buffer, std::size_t n) {
            if (n && std::fwrite(buffer, 1, n, fFile) != n) throw EInOutError(errno ? errno : EIO);
        };
    }
    void Close() {
        std::FILE* f = fFile;
        // Cleared before fclose so that the destructor does not close the same file again when
        // this raises. Buffered data may be written only at the close, so a full disk can first
        // show here.
        fFile = nullptr;
        if (std::fclose(f) != 0) throw EInOutError(errno ? errno : EIO);
    }

private:
    std::FILE* fFile;
};

// Append mode creates a missing file but leaves the content of an existing one alone, and it
// raises when the path cannot be opened for writing.
void MakeSureExists(const std::string& path) { File(path, "ab").Close(); }

// Runs `fill` on `path` created anew; when it fails, the partial file is removed
// before the error goes on, so no caller ever finds half an output.
void WriteAnew(const std::string& path, const std::function<void(File&)>& fill) {
    try {
        File out(path, "wb");
        fill(out);
        out.Close();
    } catch (...) {
        std::error_code ec;
        // By now unwinding has closed the file. The error_code form keeps a failed removal from
        // replacing the error being passed on.
        std::filesystem::remove(path, ec);
        throw;
    }
}

}  // namespace

void TCompress::LogFailure(const std::string& method, const std::string& message) {
    if (!fLog) return;
    try {
        fLog->Log("\\uCompress\\" + method + " - " + message);
    } catch (const Exception&) {
        // The file operations never raise, not even when the error log cannot be written.
    }
}

void TCompress::CompressFile(const std::string& inFile, const std::string& OutFile) {
    std::error_code ec;
    // A missing input ends the call before OutFile is touched, and nothing is logged.
    if (!std::filesystem::exists(inFile, ec)) return;
    try {
        MakeSureExists(OutFile);
        File in(inFile, "rb");
        std::uint64_t size = std::filesystem::file_size(inFile, ec);
        if (ec) throw EInOutError(ec.value());
        WriteAnew(OutFile, [&](File& out) {
            char length[4];
            PutLength(size, length);
            out.Writer()(length, 4);
            DeflateAll(in.Reader(), out.Writer());
        });
    } catch (const Exception& e) {
        LogFailure("CompressFile", e.what());
    }
}

void TCompress::DecompressFile(const std::string& inFile, const std::string& OutFile) {
    try {
        MakeSureExists(OutFile);
        File in(inFile, "rb");
        unsigned char length[4];
        // Checked before WriteAnew truncates OutFile, so an input too short to hold the length
        // leaves existing output as it was. The next read continues right after these four bytes,
        // where the zlib stream starts.
        if (in.Reader()(reinterpret_cast<char*>(length), 4) != 4) throw EReadError();
        WriteAnew(OutFile, [&](File& out) { InflateExactly(GetLength(length), in.Reader(), out.Writer()); });
    } catch (const Exception& e) {
        LogFailure("DecompressFile", e.what());
    }
}

std::unique_ptr<TMemoryStream> TCompress::CompressStream(TMemoryStream& inFile) {
    auto result = std::make_unique<TMemoryStream>();
    CompressInto(inFile, *result);
    return result;
}

std::unique_ptr<TStringStream> TCompress::CompressStream(TStringStream& inFile) {
    auto result = std::make_unique<TStringStream>(inFile.Encoding());
    CompressInto(inFile, *result);
    return result;
}

// Reads from the current position, unlike CompressStream, which rewinds first. The input is taken
// in chunks, so inFile may end up past the end of the zlib stream. The utfdecode flag only selects
// the encoding given to the result; the bytes written are the same either way.
std::unique_ptr<TStringStream> TCompress::DecompressStream(TStringStream& inFile, bool utfdecode) {
    unsigned char length[4];
    inFile.ReadBuffer(length, 4);
    auto result = std::make_unique<TStringStream>(utfdecode ? TTextEncoding::Utf8 : TTextEncoding::Ansi);
    InflateExactly(GetLength(length), StreamReader(inFile), StreamWriter(*result));
    return result;
}

}  // namespace kv
