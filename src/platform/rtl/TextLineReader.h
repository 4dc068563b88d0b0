// src/platform/rtl/TextLineReader.h
//
// The lines of a text file as UTF-8, whatever encoding the file was saved in:
//
//   byte-order mark (UTF-8, UTF-16 LE, UTF-16 BE) ──────────┐
//   no mark: every byte is well-formed UTF-8 ─▶ UTF-8 ───────┼─▶ decoded chunk ─▶ ReadLine
//            anything else ─▶ Windows-1252 ──────────────────┘
//
// Without a mark the whole file is looked at before its first line is handed out, so
// every line of one file is read in the same encoding; a file saved by an older program
// in the ANSI code page is told apart from the usual UTF-8 file by content alone. Memory
// stays at one buffer however large the file. Lines end in LF, CR LF or a lone CR.
// Every reader of a text file that people write by hand (data files, settings, lists,
// templates) reads it this way, so a file reads the same whichever of them takes it.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace kv {

class TextLineReader {
public:
    enum class Encoding { Utf8, Utf16LE, Utf16BE, Windows1252 };

    // Opens `path` and settles its encoding; raises EInOutError with the system's reason.
    explicit TextLineReader(const std::string& path);
    ~TextLineReader();
    TextLineReader(const TextLineReader&) = delete;
    TextLineReader& operator=(const TextLineReader&) = delete;

    // The next line without its line end; false at the end of the file. Raises
    // EInOutError when the file cannot be read.
    bool ReadLine(std::string& line);
    Encoding encoding() const { return fEncoding; }

private:
    // From the byte-order mark or the whole content; leaves the file at the first line.
    void SettleEncoding();
    // Reads and decodes the next chunk into fText; false at the end of the file.
    bool Refill();
    std::size_t ReadRaw(char* into, std::size_t size);
    bool WholeFileIsUtf8();
    void DecodeUtf16(const char* bytes, std::size_t size);
    int Peek();

    std::FILE* fFile = nullptr;
    std::string fPath;
    Encoding fEncoding = Encoding::Utf8;
    std::vector<char> fRaw;
    std::string fCarry;  // bytes of a UTF-16 unit or pair that the chunk cut off
    std::string fText;   // the decoded chunk
    std::size_t fPos = 0;
};

// Every line of `path` as TextLineReader reads them. Raises EInOutError as it does.
std::vector<std::string> ReadTextLines(const std::string& path);

}  // namespace kv
