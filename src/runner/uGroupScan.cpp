/*
 * Finds each record's bounds in one growable block, with offsets counted from fStart, where the
 * current record begins. At, RunEnd and QuotedEnd call More when the bytes run out; it slides the
 * record to the front of the block, so offsets stay good while pointers into the block do not.
 * Next therefore settles all bounds before it takes pointers for the value. fLine runs ahead
 * during the scan, while fRecordLine keeps the line a failure names.
 */
#include "runner/uGroupScan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exception.h"

namespace kv {

namespace {

constexpr std::size_t kNone = std::string::npos;

}  // namespace

TGroupScan::TGroupScan(const std::string& path, char separator, std::size_t blockBytes)
    : fName(std::filesystem::path(path).filename().string()),
      fSeparator(separator),
      fBlock(std::max<std::size_t>(blockBytes, 4)) {
    fFile = std::fopen(path.c_str(), "rb");
    if (!fFile) {
        // Kept at once, since building the message may change errno.
        const int code = errno;
        throw EInOutError(code, "Cannot open file \"" + path + "\": " + std::strerror(code));
    }
    fLineEnds[static_cast<unsigned char>('\n')] = fLineEnds[static_cast<unsigned char>('\r')] = true;
    std::copy(std::begin(fLineEnds), std::end(fLineEnds), fFieldEnds);
    fFieldEnds[static_cast<unsigned char>(separator)] = true;
    // The block holds at least 4 bytes, so the first read has room for the whole 3-byte mark.
    if (More() && fEnd >= 3 && std::memcmp(fBlock.data(), "\xEF\xBB\xBF", 3) == 0) fStart = 3;
}

TGroupScan::~TGroupScan() {
    if (fFile) std::fclose(fFile);
}

bool TGroupScan::More() {
    if (fAtEnd) return false;
    const std::size_t kept = fEnd - fStart;
    // Grows by the bytes dropped, so fBlockOffset + fStart still names the same place in the file.
    fBlockOffset += fStart;
    std::memmove(fBlock.data(), fBlock.data() + fStart, kept);
    fStart = 0;
    fEnd = kept;
    // Only a record that fills the block makes it grow: one of 10 MiB takes 4 MiB to 8, then 16.
    if (fEnd == fBlock.size()) fBlock.resize(fBlock.size() * 2);
    const std::size_t read = std::fread(fBlock.data() + fEnd, 1, fBlock.size() - fEnd, fFile);
    if (read == 0) {
        if (std::ferror(fFile)) {
            const int code = errno;
            throw EInOutError(code, "Cannot read file \"" + fName + "\": " + InOutErrorText(code));
        }
        fAtEnd = true;
        return false;
    }
    fEnd += read;
    return true;
}

int TGroupScan::At(std::size_t offset) {
    while (fStart + offset >= fEnd)
        if (!More()) return EOF;
    return static_cast<unsigned char>(fBlock[fStart + offset]);
}

std::size_t TGroupScan::RunEnd(std::size_t offset, const bool* stops) {
    for (;;) {
        const char* const block = fBlock.data();
        std::size_t at = fStart + offset;
        while (at < fEnd && !stops[static_cast<unsigned char>(block[at])]) ++at;
        offset = at - fStart;
        if (at < fEnd || !More()) return offset;
    }
}

// For "a""b" at offset 0 the quote at 2 is followed by another, so the search goes on from 4 and
// returns 5.
std::size_t TGroupScan::QuotedEnd(std::size_t offset) {
    for (std::size_t at = offset + 1;;) {
        const char* const from = fBlock.data() + fStart + at;
        const char* const end = fBlock.data() + fEnd;
        const auto* quote = static_cast<const char*>(std::memchr(from, '"', static_cast<std::size_t>(end - from)));
        // Counts just the stretch searched in this round, so no LF is counted twice after reading
        // on.
        fLine += std::count(from, quote ? quote : end, '\n');
        if (!quote) {
            at = fEnd - fStart;
            if (!More()) return kNone;
            continue;
        }
        at = static_cast<std::size_t>(quote - (fBlock.data() + fStart));
        if (At(at + 1) != '"') return at;
        at += 2;  // "" stands for one quote
    }
}

void TGroupScan::EndLine(std::size_t offset) {
    const int c = At(offset);
    if (c == EOF) {
        fStart += offset;
        return;
    }
    // At may read on here, so a CR LF split between two reads is still one line end. It may also
    // move fStart, which is why the sum is finished first.
    const std::size_t next = offset + (c == '\r' && At(offset + 1) == '\n' ? 2 : 1);
    fStart += next;
    ++fLine;
}

void TGroupScan::Fail(const std::string& what) const {
    throw Exception("Line " + std::to_string(fRecordLine) + " of " + fName + " " + what);
}

void TGroupScan::CheckUtf8(std::size_t size) {
    // Most data is ASCII, which is looked at eight bytes at a time.
    const char* const bytes = fBlock.data() + fStart;
    // Gathers the bits of all bytes; a high bit set anywhere means a byte that is not ASCII.
    std::uint64_t seen = 0;
    std::size_t at = 0;
    for (std::uint64_t word = 0; at + 8 <= size; at += 8) {
        std::memcpy(&word, bytes + at, 8);
        seen |= word;
    }
    for (; at < size; ++at) seen |= static_cast<unsigned char>(bytes[at]);
    if ((seen & 0x8080808080808080ull) == 0) return;
    fText.assign(bytes, size);
    if (!IsValidUtf8(fText)) Fail("is not UTF-8 text: save the file as UTF-8");
}

bool TGroupScan::SkipLine() {
    fRecordLine = fLine;
    if (At(0) == EOF) return false;
    // Quotes have no meaning here: the line ends at the first LF or CR, even inside a quoted
    // field.
    const std::size_t end = RunEnd(0, fLineEnds);
    CheckUtf8(end);
    EndLine(end);
    return true;
}

bool TGroupScan::Next(std::size_t columns, std::size_t group, Value& value) {
    // The last record's line end, then blank lines.
    for (int c = At(0); c == '\n' || c == '\r'; c = At(0)) EndLine(0);
    if (At(0) == EOF) return false;
    fRecordLine = fLine;
    fRecordOffset = fBlockOffset + fStart;
    std::size_t at = 0, fields = 0, groupStart = 0, groupEnd = 0, groupClose = kNone;
    // With ';' as separator and group 1, a;"b;c"x;d gives groupStart 2, groupClose 6 and groupEnd
    // 8, hence the value b;cx.
    for (;; ++at) {
        const std::size_t begin = at;
        std::size_t close = kNone;
        if (At(at) == '"') {
            close = QuotedEnd(at);
            if (close == kNone) {
                CheckUtf8(begin);  // the fields before were read whole
                Fail("has a quoted field that is never closed");
            }
            at = close + 1;
        }
        at = RunEnd(at, fFieldEnds);
        if (fields++ == group) {
            groupStart = begin;
            groupEnd = at;
            groupClose = close;
        }
        // EOF is negative and equals no separator, so the end of the file ends a record as a line
        // end does.
        if (At(at) != static_cast<unsigned char>(fSeparator)) break;
    }
    // Comes before the field count, so a record wrong in both ways is reported as not UTF-8. It
    // may also overwrite fText, so it must precede the unquoting below.
    CheckUtf8(at);
    if (fields != columns)
        Fail("has " + std::to_string(fields) + " fields where " + std::to_string(columns) + " are expected");
    const char* const record = fBlock.data() + fStart;
    value.quoted = groupClose != kNone;
    if (!value.quoted) {
        value.text = {record + groupStart, groupEnd - groupStart};
    } else {
        fText.clear();
        // A quote met before groupClose is the first of a pair, as a lone one would have closed
        // the field; the second is skipped.
        for (std::size_t i = groupStart + 1; i < groupClose; ++i) {
            fText += record[i];
            if (record[i] == '"') ++i;
        }
        fText.append(record + groupClose + 1, record + groupEnd);
        value.text = fText;
    }
    fStart += at;
    return true;
}

}  // namespace kv
