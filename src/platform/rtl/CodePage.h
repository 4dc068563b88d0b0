// src/platform/rtl/CodePage.h
//
// Text in the system is UTF-8. Older stored forms (cipher texts, compressed texts
// written without UTF-8) hold the ANSI code page of the platform they came from,
// Windows-1252; these helpers convert between the two and between UTF-8 and
// character codes (Unicode code points).
#pragma once
#include <optional>
#include <string>

namespace kv {

// Characters that Windows-1252 lacks become "?"; so do bytes that are not UTF-8.
std::string Utf8ToAnsi(const std::string& text);
// Whether Windows-1252 has the character.
bool IsAnsiChar(char32_t code);
std::string AnsiToUtf8(const std::string& bytes);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or codes past U+10FFFF).
bool IsValidUtf8(const std::string& text);
// `text` with each byte that is not part of a well-formed UTF-8 sequence written as
// U+FFFD, the replacement character: what a UTF-8 column can always store.
std::string WithBadUtf8Replaced(const std::string& text);

// Bytes that are not UTF-8 are taken as single Windows-1252 characters.
std::u32string Utf8ToCodePoints(const std::string& text);
std::string CodePointsToUtf8(const std::u32string& codes);
// The halves of a UTF-16 surrogate pair, and the character a pair stands for.
constexpr bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
constexpr bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }
constexpr char32_t SurrogatePairCode(char32_t high, char32_t low) { return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00); }
// Appends the UTF-8 form of one character code.
void AppendUtf8(std::string& out, char32_t code);

}  // namespace kv
