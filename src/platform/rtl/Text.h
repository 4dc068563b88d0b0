// src/platform/rtl/Text.h
//
// Text helpers over UTF-8 std::string. The system's algorithms count character
// positions from 1 and these helpers keep that counting in one place: Copy, Pos,
// PosEx, Delete and Insert take and give 1-based positions, 0 meaning "not found".
// Case changes and case-blind comparisons are ASCII-only, as identifiers of the
// system are compared lower-cased in ASCII. Number texts are read with the
// separators of a TFormatSettings, never with the process locale.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/FormatSettings.h"

namespace kv {

std::string LowerCase(const std::string& s);
std::string UpperCase(const std::string& s);
bool SameText(std::string_view a, std::string_view b);
// <0, 0 or >0 as `a` sorts before, with or after `b`, ignoring ASCII case.
int CompareText(std::string_view a, std::string_view b);

// `count` characters from the 1-based `index` on; an index below 1 counts as 1, and
// whatever lies past the end is simply not there.
std::string Copy(const std::string& s, int index, int count);
// 1-based position of the first `sub` in `s` at or after `offset`; 0 when there is none,
// when `sub` is empty or when `offset` is below 1.
int Pos(const std::string& sub, const std::string& s);
int PosEx(const std::string& sub, const std::string& s, int offset);
// 1-based position of the last `sub` in `s`; 0 when there is none or `sub` is empty.
int LastPos(const std::string& sub, const std::string& s);
// The text after the first `mark` in `s`; all of `s` when `mark` is not in it.
std::string AfterFirst(const std::string& s, const std::string& mark);
// Whether `s` is one or more ASCII digits (no sign, no blank).
bool IsDigits(std::string_view s);

// A whole number's digits (a row number, a record id) written into the object itself:
// for texts made on every row, where a string of their own would cost more than they do.
class TDigits {
public:
    explicit TDigits(long long number);
    std::string_view View() const { return {fDigits, static_cast<std::size_t>(fEnd - fDigits)}; }

private:
    char fDigits[24];
    char* fEnd;
};

// A plain decimal "[-]digits[<point>digits]": digits on both sides of a point, no sign
// but a leading minus, no blanks, no thousands separators. `SplitPlainDecimal` gives its
// parts, or false for any other text.
struct TDecimalParts {
    bool negative = false;
    std::string_view whole, fraction;  // the digits before and after the point
};
bool SplitPlainDecimal(std::string_view text, char point, TDecimalParts& parts);

// The length of a UTF-8 text in UTF-16 code units, as the system counts characters:
// a character beyond the basic plane counts twice.
int Utf16Length(std::string_view s);
// 1-based position of the last character of `s` that is one of `delimiters`; 0 when none is.
int LastDelimiter(const std::string& delimiters, const std::string& s);
// The first `count` characters of `s`, counted as UTF-8 sequences, so a cut never splits
// one (a column width counts characters, not bytes).
std::string LeftChars(const std::string& s, int count);
// The first characters of `s` that take at most `units` UTF-16 code units, as Utf16Length
// counts them (a width of the system's 16-bit characters): a character beyond the basic
// plane that would not fit whole is left out.
std::string LeftUtf16(const std::string& s, int units);
// Removes `count` characters from the 1-based `index` on (nothing outside the text).
void Delete(std::string& s, int index, int count);
// Puts `sub` before the 1-based `index` (at the end when `index` is past it).
void Insert(const std::string& sub, std::string& s, int index);

// Trimming removes blanks and control characters (everything up to the space).
std::string Trim(const std::string& s);
// What Trim would leave of `s`, without a copy.
std::string_view TrimmedView(std::string_view s);
std::string TrimLeft(const std::string& s);
std::string TrimRight(const std::string& s);
// Whether Trim would leave nothing of `s`.
bool IsBlankText(std::string_view s);

enum TReplaceFlags : unsigned { rfNone = 0, rfReplaceAll = 1, rfIgnoreCase = 2 };
inline TReplaceFlags operator|(TReplaceFlags a, TReplaceFlags b) { return TReplaceFlags(unsigned(a) | unsigned(b)); }
// The first (or every, left to right, without overlap) occurrence of `from` replaced by
// `to`; replaced text is not searched again. An empty `from` changes nothing.
std::string StringReplace(const std::string& s, const std::string& from, const std::string& to,
                          TReplaceFlags flags = rfNone);

std::string StringOfChar(char c, int count);
// `s` between `quote` characters, with each `quote` inside doubled.
std::string AnsiQuotedStr(const std::string& s, char quote);
std::string QuotedStr(const std::string& s);

std::string IntToStr(std::int64_t value);
// Decimal (optionally signed, leading blanks allowed) or hexadecimal with "$" or "0x".
// StrToInt raises EConvertError "'<s>' is not a valid integer value".
int StrToInt(const std::string& s);
std::int64_t StrToInt64(const std::string& s);
int StrToIntDef(const std::string& s, int fallback);
bool TryStrToInt(const std::string& s, int& value);
bool TryStrToInt64(const std::string& s, std::int64_t& value);

// Blanks, sign, digits with the settings' decimal separator, an optional exponent,
// blanks; no thousands separators. StrToFloat raises EConvertError
// "'<s>' is not a valid floating point value".
double StrToFloat(const std::string& s, const TFormatSettings& fs);
double StrToFloatDef(const std::string& s, double fallback, const TFormatSettings& fs);
bool TryStrToFloat(const std::string& s, double& value, const TFormatSettings& fs);
// A whole number such as a record id: written as an integer it is read exactly (a double
// keeps only 15 digits, an id may have 16); any other number is read as StrToFloat reads
// it and cut toward zero. Raises EConvertError as StrToFloat does, and for a number
// beyond the 64-bit range.
std::int64_t StrToWholeNumber(const std::string& s, const TFormatSettings& fs);

}  // namespace kv
