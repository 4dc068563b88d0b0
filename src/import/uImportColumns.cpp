/*
 * Cuts one column out of a line of delimited text, plain or quoted. Both getters append the
 * separator to the line, so the last column ends at a separator like the ones before it, and then
 * cut between neighbouring positions found by Boundaries. QuotedColumnValue builds on
 * GetQuotedColumn and strips whole UTF-8 characters from its ends.
 */
#include "import/uImportColumns.h"

#include <vector>

#include "platform/rtl/CodePage.h"

namespace kv {

namespace {

// Positions of the separators of `text` that `isBoundary` accepts.
template <typename Accept>
std::vector<std::size_t> Boundaries(const std::string& text, const std::string& separator, Accept isBoundary) {
    std::vector<std::size_t> at;
    // An empty separator matches at every position and the step would add zero, so the loop below
    // would not end.
    if (separator.empty()) return at;
    for (std::size_t p = text.find(separator); p != std::string::npos; p = text.find(separator, p + separator.size()))
        if (isBoundary(p)) at.push_back(p);
    return at;
}

// The length in bytes of the UTF-8 character that starts at `at`.
std::size_t CharLength(const std::string& text, std::size_t at) {
    std::size_t end = at + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    return end - at;
}

std::size_t LastCharStart(const std::string& text) {
    // The text must not be empty, or size() - 1 wraps around; QuotedColumnValue returns earlier
    // for an empty field.
    std::size_t at = text.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
}

}  // namespace

bool IsOneCharacter(const std::string& separator) {
    return IsValidUtf8(separator) && Utf8ToCodePoints(separator).size() == 1;
}

std::string GetPlainColumn(const std::string& line, int n, const std::string& separator) {
    const std::string text = line + separator;
    const auto at = Boundaries(text, separator, [](std::size_t) { return true; });
    if (n < 1 || static_cast<std::size_t>(n) > at.size()) return "";
    // For a;b;;d and n = 2 the separators stand at 1, 3, 4 and 6, so the column starts at 2 and is
    // 1 byte long.
    const std::size_t start = n == 1 ? 0 : at[n - 2] + separator.size();
    return text.substr(start, at[n - 1] - start);
}

std::string GetQuotedColumn(const std::string& line, int n, const std::string& separator) {
    // The added quote lets the separator after the last field pass the test for a quote behind it.
    const std::string text = line + separator + '"';
    const auto at = Boundaries(text, separator, [&](std::size_t p) {
        const std::size_t after = p + separator.size();
        return p > 0 && text[p - 1] == '"' && after < text.size() && text[after] == '"';
    });
    if (n < 1 || static_cast<std::size_t>(n) > at.size()) return "";
    const std::size_t start = n == 1 ? 0 : at[n - 2];
    return text.substr(start, at[n - 1] - start);
}

std::string UnquoteText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '"') {
            out += text[i++];
            continue;
        }
        std::size_t run = 0;
        for (; i < text.size() && text[i] == '"'; ++i) ++run;
        out.append(run / 2, '"');
    }
    return out;
}

std::string QuotedColumnValue(const std::string& line, int n, const std::string& separator) {
    const std::string field = GetQuotedColumn(line, n, separator);
    if (field.empty()) return "";
    // Past the first column the first character is the separator, not the quote: ;"b""c" loses the
    // ; and the closing quote, and UnquoteText then drops the opening quote as a run of one,
    // giving b"c.
    const std::size_t first = CharLength(field, 0), last = LastCharStart(field);
    return last <= first ? "" : UnquoteText(field.substr(first, last - first));
}

}  // namespace kv
