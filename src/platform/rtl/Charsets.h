// src/platform/rtl/Charsets.h
//
// Text that Windows programs wrote in a code page other than the system's own: a font's
// character set (the number a metafile's or an RTF file's font carries) names the code
// page its bytes are in; iconv turns them into UTF-8.
//
//   font charset ──WindowsCharsetCodePage──▶ code page name ──CodePageDecoder──▶ UTF-8
#pragma once
#include <iconv.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kv {

// The iconv name of a Windows character set's code page; Windows-1252 for the ANSI and
// default sets, the symbol set and those it does not know.
const char* WindowsCharsetCodePage(unsigned charset);

// Keeps one converter per code page. A byte the code page does not define, or a
// character cut short, becomes U+FFFD; a code page iconv does not know is read as
// Windows-1252. Not thread-safe: one decoder per reader.
// `bytes` in the character set of that iconv name ("WINDOWS-1252", "UTF-16", …) as UTF-8,
// each byte the set does not define (or a character cut short) written U+FFFD; nothing
// when the set is unknown.
std::optional<std::string> CharsetToUtf8(std::string_view bytes, const std::string& charset);

class CodePageDecoder {
public:
    CodePageDecoder() = default;
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;
    ~CodePageDecoder();

    std::string ToUtf8(std::string_view bytes, const std::string& codePage);

private:
    std::unordered_map<std::string, iconv_t> fConverters;
};

}  // namespace kv
