/*
 * Turns the bytes of a file into UTF-8 lines by pulling: ReadLine looks ahead through Peek, Peek
 * calls Refill once the decoded chunk is used up, and Refill reads raw bytes and decodes them. The
 * constructor settles the encoding before any of this and leaves the file at its first content
 * byte. fText and fPos hold the decoded chunk and the place in it, and each Refill replaces both.
 * fCarry takes unfinished UTF-16 bytes over to the next chunk.
 */
#include "platform/rtl/TextLineReader.h"

#include <cerrno>
#include <cstring>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exception.h"

namespace kv {

namespace {

constexpr std::size_t kChunk = 1 << 16;

struct Mark {
    const char* bytes;
    std::size_t size;
    TextLineReader::Encoding encoding;
};

const Mark kMarks[] = {{"\xEF\xBB\xBF", 3, TextLineReader::Encoding::Utf8},
                       {"\xFF\xFE", 2, TextLineReader::Encoding::Utf16LE},
                       {"\xFE\xFF", 2, TextLineReader::Encoding::Utf16BE}};

}  // namespace

TextLineReader::TextLineReader(const std::string& path) : fPath(path), fRaw(kChunk) {
    fFile = std::fopen(path.c_str(), "rb");
    if (!fFile) {
        // Copied at once, because building the message may change errno.
        const int code = errno;
        throw EInOutError(code, "Cannot open file \"" + path + "\": " + std::strerror(code));
    }
    try {
        SettleEncoding();
    } catch (...) {
        std::fclose(fFile);  // no destructor runs for a reader that was never made
        throw;
    }
}

void TextLineReader::SettleEncoding() {
    char head[3] = {};
    // A file shorter than three bytes gives a short count, which the size test below respects, so
    // the zeros in `head` are never taken for content.
    const std::size_t got = ReadRaw(head, sizeof head);
    for (const Mark& mark : kMarks)
        if (got >= mark.size && std::memcmp(head, mark.bytes, mark.size) == 0) {
            fEncoding = mark.encoding;
            std::fseek(fFile, static_cast<long>(mark.size), SEEK_SET);
            return;
        }
    fEncoding = WholeFileIsUtf8() ? Encoding::Utf8 : Encoding::Windows1252;
    // Going back also clears the end-of-file state the scan left behind.
    std::rewind(fFile);
}

TextLineReader::~TextLineReader() {
    if (fFile) std::fclose(fFile);
}

std::size_t TextLineReader::ReadRaw(char* into, std::size_t size) {
    const std::size_t got = std::fread(into, 1, size, fFile);
    // A short count alone is normal at the end of the file; only the stream's error flag tells a
    // failed read from it.
    if (got < size && std::ferror(fFile)) {
        const int code = errno;
        throw EInOutError(code, "Cannot read file \"" + fPath + "\": " + std::strerror(code));
    }
    return got;
}

// Line by line: a line end never cuts a UTF-8 sequence, so each line is judged whole.
bool TextLineReader::WholeFileIsUtf8() {
    std::rewind(fFile);
    std::string line;
    for (;;) {
        const std::size_t got = ReadRaw(fRaw.data(), fRaw.size());
        for (std::size_t i = 0; i < got; ++i) {
            // The line is gathered across chunks, so a sequence split by the end of a buffer is
            // still judged in one piece.
            line += fRaw[i];
            if (fRaw[i] != '\n') continue;
            if (!IsValidUtf8(line)) return false;
            line.clear();
        }
        // A short read means the end, and what is left is a last line without a line end. A file
        // that exactly fills its chunks gets here with a read of 0 bytes.
        if (got < fRaw.size()) return IsValidUtf8(line);
    }
}

void TextLineReader::DecodeUtf16(const char* bytes, std::size_t size) {
    fCarry.append(bytes, size);
    const bool little = fEncoding == Encoding::Utf16LE;
    auto unit = [&](std::size_t at) {
        const auto a = static_cast<unsigned char>(fCarry[at]), b = static_cast<unsigned char>(fCarry[at + 1]);
        return static_cast<char32_t>(little ? a | (b << 8) : (a << 8) | b);
    };
    std::size_t at = 0;
    // Stops before a single leftover byte, which stays in fCarry as the first half of the next
    // unit.
    for (; at + 2 <= fCarry.size(); at += 2) {
        char32_t code = unit(at);
        if (IsHighSurrogate(code)) {
            if (at + 4 > fCarry.size()) break;  // the pair's second half comes with the next chunk
            const char32_t low = unit(at + 2);
            if (IsLowSurrogate(low)) {
                code = SurrogatePairCode(code, low);
                at += 2;
            } else {
                // Only the unpaired first half is replaced; the unit after it is read on its own
                // in the next round.
                code = 0xFFFD;
            }
        } else if (IsLowSurrogate(code)) {
            code = 0xFFFD;
        }
        AppendUtf8(fText, code);
    }
    fCarry.erase(0, at);
}

bool TextLineReader::Refill() {
    fText.clear();
    fPos = 0;
    // A chunk can decode to nothing, for example a single byte of a UTF-16 file. Reading on until
    // there is text lets Peek index fText after a true result.
    while (fText.empty()) {
        const std::size_t got = ReadRaw(fRaw.data(), fRaw.size());
        if (got == 0) {
            if (!fCarry.empty()) AppendUtf8(fText, 0xFFFD);  // an odd byte at the end of a UTF-16 file
            fCarry.clear();
            return !fText.empty();
        }
        switch (fEncoding) {
        // A sequence cut at the chunk's end needs no carry here: ReadLine joins the bytes again
        // when it appends the next chunk to the line.
        case Encoding::Utf8: fText.assign(fRaw.data(), got); break;
        case Encoding::Windows1252: fText = AnsiToUtf8(std::string(fRaw.data(), got)); break;
        case Encoding::Utf16LE:
        case Encoding::Utf16BE: DecodeUtf16(fRaw.data(), got); break;
        }
    }
    return true;
}

int TextLineReader::Peek() {
    if (fPos == fText.size() && !Refill()) return EOF;
    // Returned as unsigned so that no byte of the text can equal the negative EOF.
    return static_cast<unsigned char>(fText[fPos]);
}

bool TextLineReader::ReadLine(std::string& line) {
    line.clear();
    // Tells the end of the file from an empty line. After "a\n" the next call stops here, so a
    // final line break yields no extra line.
    if (Peek() == EOF) return false;
    for (;;) {
        // Reached at the end of the file with text already gathered: a last line without a line
        // end still counts.
        if (Peek() == EOF) return true;
        const std::size_t end = fText.find_first_of("\r\n", fPos);
        if (end == std::string::npos) {
            line.append(fText, fPos, std::string::npos);
            fPos = fText.size();
            continue;
        }
        line.append(fText, fPos, end - fPos);
        fPos = end + 1;
        // Peek may refill here when CR is the last byte of a chunk, replacing fText and setting
        // fPos to 0. The line must therefore be appended before this, and the LF is then skipped
        // in the new chunk.
        if (fText[end] == '\r' && Peek() == '\n') ++fPos;
        return true;
    }
}

std::vector<std::string> ReadTextLines(const std::string& path) {
    TextLineReader reader(path);
    std::vector<std::string> lines;
    // The moved-from string can be used again because ReadLine clears it first.
    for (std::string line; reader.ReadLine(line);) lines.push_back(std::move(line));
    return lines;
}

}  // namespace kv
