// tests/support/NotepadText.h
//
// A text as Notepad saves it under each of its encodings, lines ended by CR LF: the
// files users write by hand for the system to read (settings, lists, templates).
//
//   "café\n€ 5" ──▶ UTF-8 | UTF-8 with BOM | ANSI (Windows-1252) | Unicode (UTF-16 LE) |
//                   Unicode big endian (UTF-16 BE), each "café\r\n€ 5\r\n" in its bytes
#pragma once
#include <string>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Text.h"

namespace kv::test {

struct NotepadFile {
    std::string encoding, bytes;
};

// `text` is UTF-8 of characters that Windows-1252 has; "\n" ends its lines.
inline std::vector<NotepadFile> NotepadSaves(const std::string& text) {
    const std::string crlf = StringReplace(text, "\n", "\r\n", rfReplaceAll);
    auto utf16 = [&](bool little) {
        std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
        for (const char32_t code : Utf8ToCodePoints(crlf)) {
            const char high = static_cast<char>(code >> 8), low = static_cast<char>(code & 0xFF);
            bytes += little ? std::string{low, high} : std::string{high, low};
        }
        return bytes;
    };
    return {{"UTF-8", crlf},
            {"UTF-8 with BOM", "\xEF\xBB\xBF" + crlf},
            {"ANSI", Utf8ToAnsi(crlf)},
            {"Unicode", utf16(true)},
            {"Unicode big endian", utf16(false)}};
}

}  // namespace kv::test
