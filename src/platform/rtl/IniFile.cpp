/*
 * Reads and writes single keys of a settings file, working on its list of lines. Both methods read
 * the file afresh, find the section's range of lines with FindSection and look for the key inside
 * it. Nothing is cached between calls, so a read sees what another program has saved meanwhile.
 * WriteString changes or adds one entry, then replaces the whole file.
 */
#include "platform/rtl/IniFile.h"

#include <optional>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "platform/rtl/TextLineReader.h"

namespace kv {

namespace {

// A file that cannot be read holds no settings, as a missing one.
std::vector<std::string> ReadLines(const std::string& path) {
    // Only EInOutError is taken as "no settings"; another exception still reaches the caller.
    try {
        return ReadTextLines(path);
    } catch (const EInOutError&) {
        return {};
    }
}

// The section name of a "[name]" line.
std::optional<std::string> SectionOf(const std::string& line) {
    std::string t = Trim(line);
    // The size check keeps a lone "[" from counting as both brackets. The name is returned in
    // lower case, ready for FindSection to compare.
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') return LowerCase(Trim(t.substr(1, t.size() - 2)));
    return std::nullopt;
}

bool IsKey(const std::string& line, const std::string& ident) {
    // Only the first "=" separates key and value, so a value may hold more of them. A line without
    // "=" is never a key.
    std::size_t eq = line.find('=');
    return eq != std::string::npos && LowerCase(Trim(line.substr(0, eq))) == LowerCase(Trim(ident));
}

// Where `section`'s lines run: [begin, end); begin is npos when there is no such section.
std::pair<std::size_t, std::size_t> FindSection(const std::vector<std::string>& lines, const std::string& section) {
    const std::string wanted = LowerCase(Trim(section));
    std::size_t begin = std::string::npos;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto name = SectionOf(lines[i]);
        if (!name) continue;
        // The next section line, whatever its name, ends the range. Of two sections with the same
        // name, only the first is used.
        if (begin != std::string::npos) return {begin, i};
        if (*name == wanted) begin = i + 1;
    }
    return {begin, lines.size()};
}

}  // namespace

std::string TIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                 const std::string& Default) const {
    const auto lines = ReadLines(fPath);
    auto [begin, end] = FindSection(lines, Section);
    if (begin == std::string::npos) return Default;
    for (std::size_t i = begin; i < end; ++i)
        if (IsKey(lines[i], Ident)) return Trim(lines[i].substr(lines[i].find('=') + 1));
    return Default;
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) const {
    auto lines = ReadLines(fPath);
    // The value is written as given, but blanks at its ends are lost when ReadString trims it.
    const std::string entry = Trim(Ident) + "=" + Value;
    auto [begin, end] = FindSection(lines, Section);
    if (begin == std::string::npos) {
        lines.push_back("[" + Trim(Section) + "]");
        lines.push_back(entry);
    } else {
        std::size_t at = end;
        for (std::size_t i = begin; i < end; ++i)
            if (IsKey(lines[i], Ident)) at = i;
        // A found key lies below end, so equality means that there was none.
        if (at == end) {
            // A new key goes after the section's last non-blank line.
            while (at > begin && Trim(lines[at - 1]).empty()) --at;
            // With the lines "[a]", "x=1", "", "[b]" the range is 1 to 3, and the entry goes in at
            // 2, before the blank line.
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
        } else {
            lines[at] = entry;
        }
    }
    std::string content;
    for (const auto& line : lines) content += line + "\r\n";
    WriteFileAtomically(fPath, content);
}

}  // namespace kv
