/*
 * Reads a file through one buffer, in which fPos to fEnd are the bytes not yet taken. Get, Peek
 * and the two field readers call Refill once that range is empty, so fields, line ends and doubled
 * quotes may straddle two chunks. ReadRecord picks the field reader by a field's first byte, and
 * the byte that ended a field decides whether another follows. fLine runs ahead with the reading,
 * while fRecordLine keeps the start for error texts.
 */
#include "platform/rtl/CsvReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/rtl/CodePage.h"

namespace kv {

namespace {

constexpr std::size_t kChunk = 1 << 20;

}  // namespace

CsvReader::CsvReader(const std::string& path, char separator)
    : fName(std::filesystem::path(path).filename().string()), fSeparator(separator), fBuffer(kChunk) {
    fFile = std::fopen(path.c_str(), "rb");
    if (!fFile) {
        const int code = errno;
        throw EInOutError(code, "Cannot open file \"" + path + "\": " + std::strerror(code));
    }
    // The mark can only stand at the file's start, so it is looked for once, in the first chunk.
    if (Refill() && fEnd >= 3 && std::memcmp(fBuffer.data(), "\xEF\xBB\xBF", 3) == 0) fPos = 3;
}

CsvReader::~CsvReader() {
    if (fFile) std::fclose(fFile);
}

// Overwrites the whole buffer, so it may be called only when every byte in it has been taken.
// Bytes that arrive before a read error are still handed out; the error is raised when a read
// gives nothing.
bool CsvReader::Refill() {
    fPos = 0;
    fEnd = std::fread(fBuffer.data(), 1, fBuffer.size(), fFile);
    if (fEnd == 0 && std::ferror(fFile)) {
        const int code = errno;
        throw EInOutError(code, "Cannot read file \"" + fName + "\": " + InOutErrorText(code));
    }
    return fEnd > 0;
}

void CsvReader::Seek(std::uint64_t offset, std::int64_t line) {
    if (fseeko(fFile, static_cast<off_t>(offset), SEEK_SET) != 0) {
        const int code = errno;
        throw EInOutError(code, "Cannot read file \"" + fName + "\": " + InOutErrorText(code));
    }
    // Emptying the buffer makes the next read fetch from the new offset instead of serving old
    // bytes.
    fPos = fEnd = 0;
    fLine = line;
}

int CsvReader::Get() {
    if (fPos == fEnd && !Refill()) return EOF;
    // The cast keeps byte 0xFF at 255, apart from EOF, which is negative.
    return static_cast<unsigned char>(fBuffer[fPos++]);
}

int CsvReader::Peek() {
    if (fPos == fEnd && !Refill()) return EOF;
    return static_cast<unsigned char>(fBuffer[fPos]);
}

void CsvReader::EndLine(int c) {
    // CR LF counts as one line; a lone CR leaves the next byte unread.
    if (c == '\r' && Peek() == '\n') Get();
    ++fLine;
}

void CsvReader::Fail(const std::string& what) const {
    throw Exception("Line " + std::to_string(fRecordLine) + " of " + fName + " " + what);
}

void CsvReader::CheckUtf8(const std::string& text) const {
    if (!IsValidUtf8(text)) Fail("is not UTF-8 text: save the file as UTF-8");
}

// A blank line is a line here: it returns true with an empty text. So does a last line without a
// line end return its text.
bool CsvReader::ReadLine(std::string& line) {
    line.clear();
    fRecordLine = fLine;
    int c = Get();
    if (c == EOF) return false;
    for (; c != EOF; c = Get()) {
        if (c == '\n' || c == '\r') {
            EndLine(c);
            break;
        }
        line += static_cast<char>(c);
    }
    CheckUtf8(line);
    return true;
}

int CsvReader::TakeUnquoted(std::string& text) {
    // Whole runs of ordinary bytes are copied at once: a large file is mostly such runs.
    for (;;) {
        if (fPos == fEnd && !Refill()) return EOF;
        const char* begin = fBuffer.data() + fPos;
        const char* end = fBuffer.data() + fEnd;
        const char* stop = begin;
        while (stop != end && *stop != fSeparator && *stop != '\n' && *stop != '\r') ++stop;
        text.append(begin, stop);
        fPos += static_cast<std::size_t>(stop - begin);
        // The stop byte is still in the buffer, so Get returns it without a refill.
        if (stop != end) return Get();
    }
}

void CsvReader::TakeQuoted(std::string& text) {
    for (;;) {
        if (fPos == fEnd && !Refill()) Fail("has a quoted field that is never closed");
        const char* begin = fBuffer.data() + fPos;
        const char* end = fBuffer.data() + fEnd;
        const char* quote = static_cast<const char*>(std::memchr(begin, '"', static_cast<std::size_t>(end - begin)));
        if (!quote) quote = end;
        // Line breaks inside the quotes are counted here, because they never pass through EndLine.
        fLine += std::count(begin, quote, '\n');
        text.append(begin, quote);
        fPos += static_cast<std::size_t>(quote - begin);
        if (quote == end) continue;
        ++fPos;
        // Two quotes in a row stand for one, and the field goes on; any other byte stays unread
        // for TakeUnquoted.
        if (Peek() != '"') return;  // the closing quote
        text += static_cast<char>(Get());
    }
}

bool CsvReader::ReadRecord(std::vector<CsvField>& fields) {
    // The fields of the previous record are reused, so their buffers are not made anew per record.
    std::size_t count = 0;
    auto next = [&]() -> CsvField& {
        if (count == fields.size()) fields.emplace_back();
        CsvField& f = fields[count++];
        f.text.clear();
        f.quoted = false;
        return f;
    };
    int c = Get();
    while (c == '\n' || c == '\r') {  // blank lines
        EndLine(c);
        c = Get();
    }
    if (c == EOF) {
        fields.clear();
        return false;
    }
    fRecordLine = fLine;
    // On each round c is the first byte of a field, already consumed. A separator, line end or EOF
    // there means an empty field, so "a," at the end of a line gives two fields.
    for (;;) {
        CsvField& field = next();
        if (c == '"') {
            field.quoted = true;
            TakeQuoted(field.text);
            c = TakeUnquoted(field.text);
        } else if (c != EOF && c != fSeparator && c != '\n' && c != '\r') {
            field.text += static_cast<char>(c);
            c = TakeUnquoted(field.text);
        }
        CheckUtf8(field.text);
        if (c != fSeparator) break;
        c = Get();
    }
    if (c != EOF) EndLine(c);
    // Drops fields left over from a longer previous record.
    fields.resize(count);
    return true;
}

}  // namespace kv
