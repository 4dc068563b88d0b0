// src/platform/rtl/Charsets.h
//
// Text that Windows programs wrote in a code page other than the system's own: a font's
// character set (the number a metafile's or an RTF file's font carries) names the code
// page its bytes are in; iconv turns them into UTF-8.
//
//   font charset ──WindowsCharsetCodePage──▶ code page name ──CodePageDecoder──▶ UTF-8
//   symbol set (2) byte ──SymbolFontCharacter──▶ the sign the font draws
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

// The character a symbol font (character set 2) draws for `code`. The Symbol face's
// letters and signs are those of its own table; its bytes the table leaves out, and every
// byte of another symbol face (Wingdings, …), keep their place in the private use area at
// U+F000 + byte, where office programs hold them and where such fonts have their glyphs.
char32_t SymbolFontCharacter(unsigned char code, bool symbolFace);

// Whether a font of the symbol set is the Symbol face itself.
bool IsSymbolFace(std::string_view fontName);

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
