/*
 * Moves text between UTF-8, Unicode code points and single Windows-1252 bytes. DecodeUtf8At is the
 * one strict reader, and each function that takes UTF-8 walks the text with it and picks its own
 * answer to a byte that starts no sequence: refuse, U+FFFD, "?" or the Windows-1252 character.
 * AppendUtf8 is the matching writer. No state is kept between calls.
 */
#include "platform/rtl/CodePage.h"


#include <cerrno>
#include <memory>

namespace kv {

namespace {

// Windows-1252 0x80..0x9F; 0 marks the five codes the page leaves undefined.
const char32_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// A code the page leaves undefined stays its own number, so 0x81 gives U+0081 while 0x80 gives
// U+20AC.
char32_t AnsiCharToCode(unsigned char c) {
    if (c >= 0x80 && c < 0xA0 && kHighControls[c - 0x80] != 0) return kHighControls[c - 0x80];
    return c;
}

// Codes below 0x80 return before the table is searched, so code 0 never matches one of its 0
// marks.
char CodeToAnsiChar(char32_t code) {
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<char>(code);
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] == code) return static_cast<char>(0x80 + i);
    return '?';
}

// Decodes one UTF-8 sequence at `i`; answers false (and leaves `i`) when there is none.
bool DecodeUtf8At(const std::string& s, std::size_t& i, char32_t& code) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    // F5..FF and C0, C1 lead no sequence: they would only start codes past U+10FFFF or overlong ones.
    int extra = lead >= 0xF0 && lead < 0xF5   ? 3
                : lead >= 0xE0 && lead < 0xF0 ? 2
                : lead >= 0xC2 && lead < 0xE0 ? 1
                                              : -1;
    if (lead < 0x80) {
        code = lead;
        ++i;
        return true;
    }
    // The sequence's last byte is at i + extra, so that index must lie inside the text before
    // anything is read there.
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) return false;
    // The mask keeps the lead's payload: 5, 4 or 3 bits for 1, 2 or 3 further bytes. E2 82 AC
    // starts as 2, grows to 0x82 and ends as 0x20AC.
    char32_t value = lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80) return false;
        value = (value << 6) | (next & 0x3F);
    }
    static const char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    // Each length must need its bytes: E0 80 80 yields 0, below 0x800, and is refused as overlong.
    if (value < kMin[extra] || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) return false;
    code = value;
    i += extra + 1;
    return true;
}

}  // namespace

// The code is not checked: a surrogate half would come out as three bytes that IsValidUtf8
// refuses.
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool IsValidUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t code;
        if (!DecodeUtf8At(text, i, code)) return false;
    }
    return true;
}

std::string WithBadUtf8Replaced(const std::string& text) {
    if (IsValidUtf8(text)) return text;
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t from = i;
        char32_t code;
        if (DecodeUtf8At(text, i, code)) {
            out.append(text, from, i - from);
        } else {
            AppendUtf8(out, 0xFFFD);
            // Only one byte is passed over, so a good character right after it survives: E2 41
            // becomes U+FFFD and "A", and a cut-off E2 82 becomes two U+FFFD.
            ++i;
        }
    }
    return out;
}

// Mixed text is read byte by byte where it must be: a lone E9 becomes U+00E9, and decoding resumes
// at the next byte.
std::u32string Utf8ToCodePoints(const std::string& text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        char32_t code;
        if (!DecodeUtf8At(text, i, code)) code = AnsiCharToCode(static_cast<unsigned char>(text[i++]));
        out += code;
    }
    return out;
}

std::string CodePointsToUtf8(const std::u32string& codes) {
    std::string out;
    for (char32_t code : codes) AppendUtf8(out, code);
    return out;
}

std::string Utf8ToAnsi(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        char32_t code;
        if (DecodeUtf8At(text, i, code)) {
            out += CodeToAnsiChar(code);
        } else {
            out += '?';
            ++i;
        }
    }
    return out;
}

// "?" is also the answer for a missing character, so ASCII is accepted first; otherwise the
// question mark itself would count as missing.
bool IsAnsiChar(char32_t code) { return code < 0x80 || CodeToAnsiChar(code) != '?'; }

std::string AnsiToUtf8(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) AppendUtf8(out, AnsiCharToCode(c));
    return out;
}

}  // namespace kv
