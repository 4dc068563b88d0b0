/*
 * Searches, cuts, trims, quotes and converts strings held as bytes, turning 1-based positions into
 * std::string offsets on the way in and back on the way out. Two helpers settle the edge cases of
 * cutting: ClipRange for ranges counted in bytes, LeadingCharsEnd for cuts counted in whole UTF-8
 * characters. Number reading is layered: TryStrToInt64 and TryStrToFloat parse and answer false on
 * failure, and the other integer and float readers narrow the range, throw EConvertError or put in
 * a fallback around them. Delete and Insert change the caller's string in place, while TrimmedView
 * and SplitPlainDecimal give views into the caller's text.
 */
#include "platform/rtl/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/rtl/Exception.h"

namespace kv {

namespace {

char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
// The cast matters where char is signed: the bytes of a non-ASCII UTF-8 character would be
// negative there and would pass as blanks.
bool IsBlankChar(char c) { return static_cast<unsigned char>(c) <= ' '; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
// The UTF-16 code units of the character a UTF-8 sequence starting with `lead` holds.
int Utf16Units(unsigned char lead) { return lead >= 0xF0 ? 2 : 1; }

// The byte length of the longest start of `s` whose characters, each weighing
// `weight(its first byte)`, weigh at most `budget` together; never inside a character.
template <class Weight>
std::size_t LeadingCharsEnd(const std::string& s, int budget, Weight weight) {
    std::size_t end = 0;
    // The weight is taken off before the test, so a character that overdraws the budget ends the
    // loop uncounted, and a zero or negative budget gives 0. With 3 UTF-16 units, a one-unit
    // character leaves 2, a two-unit one leaves 0, and the next one stops the loop.
    while (end < s.size() && (budget -= weight(static_cast<unsigned char>(s[end]))) >= 0) {
        ++end;
        while (end < s.size() && IsUtf8Continuation(s[end])) ++end;
    }
    return end;
}

// Zero-based start and length of the 1-based range [index, index + count) clipped to `size`.
bool ClipRange(std::size_t size, int index, int count, std::size_t& start, std::size_t& length) {
    // Raising the index does not shorten the count: Copy(s, -1, 3) gives the first three bytes,
    // not one.
    if (index < 1) index = 1;
    if (count <= 0 || static_cast<std::size_t>(index) > size) return false;
    start = static_cast<std::size_t>(index - 1);
    // Taking the smaller of two lengths avoids computing index + count, which could overflow an
    // int when a caller passes a huge count for "the rest". Size 5, index 4, count 10 gives start
    // 3 and length 2.
    length = std::min<std::size_t>(static_cast<std::size_t>(count), size - start);
    return true;
}

std::size_t FindFrom(const std::string& s, const std::string& sub, std::size_t from, bool ignoreCase) {
    if (!ignoreCase) return s.find(sub, from);
    // The min keeps the start iterator inside the string; std::string::find accepts an offset past
    // the end, iterator arithmetic does not.
    auto it = std::search(s.begin() + static_cast<std::ptrdiff_t>(std::min(from, s.size())), s.end(), sub.begin(),
                          sub.end(), [](char a, char b) { return LowerChar(a) == LowerChar(b); });
    return it == s.end() ? std::string::npos : static_cast<std::size_t>(it - s.begin());
}

}  // namespace

std::string LowerCase(const std::string& s) {
    std::string out = s;
    std::transform(out.begin(), out.end(), out.begin(), LowerChar);
    return out;
}

std::string UpperCase(const std::string& s) {
    std::string out = s;
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : char(c); });
    return out;
}

int CompareText(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Held as unsigned so that bytes of 0x80 and above sort after ASCII whether or not char is
        // signed.
        unsigned char x = LowerChar(a[i]), y = LowerChar(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // With an equal common part the shorter text sorts first: "ab" comes before "ABC".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Folding ASCII case never changes a length, so texts of different length are refused without
// looking at a character.
bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareText(a, b) == 0; }

std::string Copy(const std::string& s, int index, int count) {
    std::size_t start, length;
    return ClipRange(s.size(), index, count, start, length) ? s.substr(start, length) : std::string();
}

int Pos(const std::string& sub, const std::string& s) { return PosEx(sub, s, 1); }

int PosEx(const std::string& sub, const std::string& s, int offset) {
    // An offset past the last byte also gives 0, so nothing is ever found in an empty `s`.
    if (sub.empty() || offset < 1 || static_cast<std::size_t>(offset) > s.size()) return 0;
    std::size_t at = s.find(sub, static_cast<std::size_t>(offset - 1));
    return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

std::string LeftChars(const std::string& s, int count) {
    return s.substr(0, LeadingCharsEnd(s, count, [](unsigned char) { return 1; }));
}

std::string LeftUtf16(const std::string& s, int units) { return s.substr(0, LeadingCharsEnd(s, units, Utf16Units)); }

int LastPos(const std::string& sub, const std::string& s) {
    // An empty `sub` is ruled out first because rfind would report it as found at the end of `s`.
    std::size_t at = sub.empty() ? std::string::npos : s.rfind(sub);
    return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

std::string AfterFirst(const std::string& s, const std::string& mark) {
    const std::size_t at = mark.empty() ? std::string::npos : s.find(mark);
    return at == std::string::npos ? s : s.substr(at + mark.size());
}

// A plain loop: a search for the first character outside a set tries each character
// against the whole set, and numbers of every imported field pass through here.
bool IsDigits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The 24 bytes hold the longest value, 20 characters with its minus. to_chars writes no
// terminating zero, so fEnd is the only mark of where the digits stop.
TDigits::TDigits(long long number) : fEnd(std::to_chars(fDigits, fDigits + sizeof fDigits, number).ptr) {}

// The parts are filled in even when the answer is false, so they mean something only after true.
// With '.' as the point, "-12.50" gives negative, "12" and "50", while "12." and ".5" fail because
// one side has no digits.
bool SplitPlainDecimal(std::string_view text, char point, TDecimalParts& parts) {
    parts.negative = !text.empty() && text[0] == '-';
    if (parts.negative) text.remove_prefix(1);
    const std::size_t at = text.find(point);
    parts.whole = text.substr(0, at);
    parts.fraction = at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
    return IsDigits(parts.whole) && (at == std::string_view::npos || IsDigits(parts.fraction));
}

int Utf16Length(std::string_view s) {
    int units = 0;
    // Continuation bytes add nothing, so each character is counted once, at its lead byte.
    for (const char c : s)
        if (!IsUtf8Continuation(c)) units += Utf16Units(static_cast<unsigned char>(c));
    return units;
}

int LastDelimiter(const std::string& delimiters, const std::string& s) {
    std::size_t at = delimiters.empty() ? std::string::npos : s.find_last_of(delimiters);
    return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

void Delete(std::string& s, int index, int count) {
    std::size_t start, length;
    // Index is tested here because ClipRange would raise a value below 1 to 1 and remove text from
    // the start; Delete leaves the string alone instead.
    if (index >= 1 && ClipRange(s.size(), index, count, start, length)) s.erase(start, length);
}

void Insert(const std::string& sub, std::string& s, int index) {
    std::size_t at = index < 1 ? 0 : std::min(s.size(), static_cast<std::size_t>(index - 1));
    s.insert(at, sub);
}

std::string TrimLeft(const std::string& s) {
    auto it = std::find_if_not(s.begin(), s.end(), IsBlankChar);
    return std::string(it, s.end());
}

std::string TrimRight(const std::string& s) {
    auto it = std::find_if_not(s.rbegin(), s.rend(), IsBlankChar);
    // base() of a reverse iterator points just past the character it refers to, which is the end
    // of the text to keep. An all-blank text gives begin() and so an empty result.
    return std::string(s.begin(), it.base());
}

bool IsBlankText(std::string_view s) { return std::all_of(s.begin(), s.end(), IsBlankChar); }

std::string Trim(const std::string& s) { return std::string(TrimmedView(s)); }

std::string_view TrimmedView(std::string_view s) {
    while (!s.empty() && IsBlankChar(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlankChar(s.back())) s.remove_suffix(1);
    return s;
}

std::string StringReplace(const std::string& s, const std::string& from, const std::string& to,
                          TReplaceFlags flags) {
    // An empty `from` would match without moving `done` forward, and replacing all would never
    // end.
    if (from.empty()) return s;
    std::string out;
    std::size_t done = 0;
    for (std::size_t at = FindFrom(s, from, 0, flags & rfIgnoreCase); at != std::string::npos;
         at = FindFrom(s, from, done, flags & rfIgnoreCase)) {
        // `done` marks the end of the last match in `s`, so the search runs over the source and
        // never over inserted text. Replacing every "aa" in "aaa" by "b" takes the first two
        // letters, then copies the last one: "ba".
        out.append(s, done, at - done).append(to);
        done = at + from.size();
        if (!(flags & rfReplaceAll)) break;
    }
    return out.append(s, done, std::string::npos);
}

std::string StringOfChar(char c, int count) { return count > 0 ? std::string(static_cast<std::size_t>(count), c) : ""; }

std::string AnsiQuotedStr(const std::string& s, char quote) {
    const std::string q(1, quote);
    // With a single quote as `quote`, O'Brien becomes 'O''Brien'.
    return q + StringReplace(s, q, q + q, rfReplaceAll) + q;
}

std::string QuotedStr(const std::string& s) { return AnsiQuotedStr(s, '\''); }

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

// Spaces are skipped only in front; one after the digits makes the text invalid. `value` is
// written only on success.
bool TryStrToInt64(const std::string& s, std::int64_t& value) {
    std::size_t i = s.find_first_not_of(' ');
    if (i == std::string::npos) return false;
    bool negative = s[i] == '-';
    // The sign is taken before the base prefix, so "-$10" reads as -16.
    if (s[i] == '-' || s[i] == '+') ++i;
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16, ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16, i += 2;
    }
    // Read the magnitude unsigned so that the lowest value keeps its sign.
    std::uint64_t magnitude = 0;
    const char* first = s.data() + i;
    const char* last = s.data() + s.size();
    auto [end, ec] = std::from_chars(first, last, magnitude, base);
    // Parsing must use up the whole text: "12a" stops at the letter, a lone sign or prefix has no
    // digits, and a second sign is refused because from_chars takes none for an unsigned number.
    // Too many digits for 64 bits come back as an error code.
    if (ec != std::errc() || end != last || first == last) return false;
    // The negative side reaches one further: 9223372036854775808 is accepted with a minus and
    // refused without.
    const std::uint64_t limit = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    if (magnitude > limit) return false;
    // Negated while still unsigned, where wrapping is defined; negating the lowest value as a
    // signed number would overflow.
    value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

bool TryStrToInt(const std::string& s, int& value) {
    std::int64_t wide;
    if (!TryStrToInt64(s, wide) || wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(wide);
    return true;
}

std::int64_t StrToInt64(const std::string& s) {
    std::int64_t value;
    if (!TryStrToInt64(s, value)) throw EConvertError("'" + s + "' is not a valid integer value");
    return value;
}

int StrToInt(const std::string& s) {
    int value;
    if (!TryStrToInt(s, value)) throw EConvertError("'" + s + "' is not a valid integer value");
    return value;
}

int StrToIntDef(const std::string& s, int fallback) {
    int value;
    return TryStrToInt(s, value) ? value : fallback;
}

// Checks the shape of the text by hand first, then lets from_chars convert the part between the
// blanks. `value` stays untouched on failure.
bool TryStrToFloat(const std::string& s, double& value, const TFormatSettings& fs) {
    std::size_t i = 0, n = s.size();
    while (i < n && s[i] == ' ') ++i;
    const std::size_t start = i;
    if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
    // Digits on both sides of the separator are counted together, so "5." and ".5" pass while a
    // lone separator fails.
    int digits = 0;
    for (; i < n && IsDigit(s[i]); ++i) ++digits;
    std::size_t separator = std::string::npos;
    if (i < n && s[i] == fs.DecimalSeparator) {
        separator = i;
        for (++i; i < n && IsDigit(s[i]); ++i) ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
        int expDigits = 0;
        for (; i < n && IsDigit(s[i]); ++i) ++expDigits;
        if (expDigits == 0) return false;
    }
    // Marks the end of the number before trailing blanks are skipped, since from_chars has to stop
    // exactly there.
    const std::size_t end = i;
    while (i < n && s[i] == ' ') ++i;
    if (i != n) return false;
    // from_chars knows no locale and no leading '+': only such a text is rewritten first.
    std::string plain;
    const char* first = s.data() + start;
    const char* last = s.data() + end;
    if (*first == '+' || (separator != std::string::npos && fs.DecimalSeparator != '.')) {
        const bool plus = *first == '+';
        plain.assign(first + plus, last);
        // The separator's offset counts from the start of `s`, so the leading blanks and a dropped
        // plus come off: in " +1,5" it is 3 - 1 - 1 = 1, the comma of "1,5".
        if (separator != std::string::npos) plain[separator - start - plus] = '.';
        first = plain.data();
        last = first + plain.size();
    }
    double parsed = 0;
    auto [stop, ec] = std::from_chars(first, last, parsed);
    // A well-formed number can still fail here when it does not fit a double, such as "1e999".
    if (ec != std::errc() || stop != last) return false;
    value = parsed;
    return true;
}

double StrToFloat(const std::string& s, const TFormatSettings& fs) {
    double value;
    if (!TryStrToFloat(s, value, fs)) throw EConvertError("'" + s + "' is not a valid floating point value");
    return value;
}

std::int64_t StrToWholeNumber(const std::string& s, const TFormatSettings& fs) {
    std::int64_t whole = 0;
    // Trimmed first because TryStrToInt64 refuses blanks after the digits. An integer too large
    // for 64 bits falls through to the float path and is refused by the range test there.
    if (TryStrToInt64(Trim(s), whole)) return whole;
    const double value = StrToFloat(s, fs);
    // 2^63 itself is out of range: the cast would be undefined.
    if (!(std::fabs(value) < 9223372036854775808.0)) throw EConvertError("'" + s + "' is not a valid integer value");
    // The cast drops the fraction: "2.9" gives 2 and "-2.7" gives -2.
    return static_cast<std::int64_t>(value);
}

double StrToFloatDef(const std::string& s, double fallback, const TFormatSettings& fs) {
    double value;
    return TryStrToFloat(s, value, fs) ? value : fallback;
}

}  // namespace kv
