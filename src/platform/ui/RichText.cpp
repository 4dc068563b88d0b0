/*
 * Holds formatted text as rows in which each byte of text has a matching number that points into
 * fFormats, the text's own list of distinct formats. Edits must change text and formats together,
 * or later lookups and cuts go wrong. Numbers mean nothing in another RichText, so Copy, Paste and
 * AddLines pass rows through RowOf, which translates them with Intern. Positions are line and
 * column from 0, and the end of a range is excluded.
 */
#include "platform/ui/RichText.h"

#include <algorithm>
#include <unordered_map>

#include "platform/rtl/TextFile.h"

namespace kv::ui {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Strikeout and charset are not set and keep Font's defaults; the colour becomes text that
// StringToColor can read.
Font CharFormat::AsFont() const {
    Font font;
    font.name = name;
    font.size = size;
    font.color = ColorToString(color);
    font.style.bold = bold;
    font.style.italic = italic;
    font.style.underline = underline;
    return font;
}

// Equal formats share one number: the first format gets 0, the next different one 1, and a repeat
// of the first gets 0 again.
std::uint16_t RichText::Intern(const CharFormat& format) {
    for (std::size_t i = 0; i < fFormats.size(); ++i)
        if (fFormats[i] == format) return static_cast<std::uint16_t>(i);
    fFormats.push_back(format);
    return static_cast<std::uint16_t>(fFormats.size() - 1);
}

const CharFormat& RichText::FormatAt(int line, int col) const {
    static const CharFormat kDefault;
    const Row& row = fLines.at(line);
    // An empty line has no character to ask, so it borrows the text's first format.
    if (row.formats.empty()) return fFormats.empty() ? kDefault : fFormats.front();
    // A column past the end gives the format of the last character.
    return fFormats[row.formats[std::clamp<std::size_t>(col, 0, row.formats.size() - 1)]];
}

// The last line gets a break too, which SetText reads back without adding a line.
std::string RichText::Text() const {
    std::string text;
    for (const Row& row : fLines) text += row.text + "\n";
    return text;
}

bool RichText::Blank() const {
    return std::all_of(fLines.begin(), fLines.end(), [](const Row& row) {
        return row.text.find_first_not_of(" \t") == std::string::npos;
    });
}

void RichText::SetText(const std::string& text, const CharFormat& format) {
    Clear();
    std::size_t from = 0;
    // Handles \r\n, \r and \n alike: "a\r\n\nb" gives three lines, "a\n" just one, since a break
    // at the end opens no further line.
    while (from < text.size()) {
        std::size_t end = text.find_first_of("\r\n", from);
        if (end == std::string::npos) end = text.size();
        AddLine(text.substr(from, end - from), format);
        from = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
}

void RichText::Load(const std::string& content) {
    Clear();
    if (content.rfind("{\\rtf", 0) == 0) {
        ReadRtf(content, *this);
        // A document's last paragraph mark ends its last line rather than opening one.
        if (!fLines.empty() && fLines.back().text.empty()) fLines.pop_back();
    } else {
        SetText(content);
    }
}

void RichText::LoadFromFile(const std::string& path) { Load(ReadWholeFile(path)); }

std::optional<Pos> RichText::Find(const std::string& text, Pos from) const {
    if (text.empty()) return std::nullopt;
    for (int line = std::max(from.line, 0); line < LineCount(); ++line) {
        const std::string& hay = fLines[line].text;
        const auto it = std::search(hay.begin() + std::min<std::size_t>(line == from.line ? from.col : 0, hay.size()),
                                    hay.end(), text.begin(), text.end(),
                                    [](char a, char b) { return Lower(a) == Lower(b); });
        if (it != hay.end()) return Pos{line, static_cast<int>(it - hay.begin())};
    }
    return std::nullopt;
}

RichText::Row RichText::RowOf(const RichText& from, int line, int first, int last) {
    const Row& source = from.fLines[line];
    Row row;
    row.text = source.text.substr(first, last - first);
    // Remembers numbers already translated, so Intern searches the list once per distinct format.
    std::unordered_map<std::uint16_t, std::uint16_t> mapped;
    for (int i = first; i < last; ++i) {
        const std::uint16_t index = source.formats[i];
        auto it = mapped.find(index);
        if (it == mapped.end()) it = mapped.emplace(index, Intern(from.fFormats[index])).first;
        row.formats.push_back(it->second);
    }
    return row;
}

RichText RichText::Copy(Pos from, Pos to) const {
    RichText piece;
    for (int line = from.line; line <= to.line && line < LineCount(); ++line) {
        const int size = static_cast<int>(fLines[line].text.size());
        // For the lines "Hello" and "World", copying {0, 2} to {1, 3} gives "llo" and "Wor".
        const int first = line == from.line ? std::min(from.col, size) : 0;
        const int last = line == to.line ? std::clamp(to.col, first, size) : size;
        piece.fLines.push_back(piece.RowOf(*this, line, first, last));
    }
    return piece;
}

void RichText::Delete(Pos from, Pos to) {
    if (from.line >= LineCount()) return;
    to.line = std::min(to.line, LineCount() - 1);
    if (from.col == 0 && from.line > 0 && to.line == LineCount() - 1 &&
        to.col >= static_cast<int>(fLines[to.line].text.size())) {
        // Whole lines up to the end: they go with the line break before them.
        fLines.erase(fLines.begin() + from.line, fLines.end());
        return;
    }
    Row& first = fLines[from.line];
    Row& last = fLines[to.line];
    const std::size_t cut = std::min<std::size_t>(to.col, last.text.size());
    // Saved before the cut below, because first and last can be the same row: "Hello" from 1 to 3
    // keeps "lo" and ends as "Hlo".
    std::string tail = last.text.substr(cut);
    std::vector<std::uint16_t> tailFormats(last.formats.begin() + cut, last.formats.end());
    first.text.resize(std::min<std::size_t>(from.col, first.text.size()));
    first.formats.resize(first.text.size());
    first.text += tail;
    first.formats.insert(first.formats.end(), tailFormats.begin(), tailFormats.end());
    fLines.erase(fLines.begin() + from.line + 1, fLines.begin() + to.line + 1);
}

void RichText::Paste(Pos at, const RichText& piece) {
    if (piece.fLines.empty()) return;
    if (at.line >= LineCount()) {
        AddLines(piece);
        return;
    }
    Row& target = fLines[at.line];
    const std::size_t col = std::min<std::size_t>(at.col, target.text.size());
    // The part behind the insertion point moves to the end of the last pasted row: "x" and "y"
    // pasted into "Hello" at 2 give "Hex" and "yllo".
    Row after;
    after.text = target.text.substr(col);
    after.formats.assign(target.formats.begin() + col, target.formats.end());
    target.text.resize(col);
    target.formats.resize(col);
    std::vector<Row> rows;
    for (int i = 0; i < piece.LineCount(); ++i)
        rows.push_back(RowOf(piece, i, 0, static_cast<int>(piece.fLines[i].text.size())));
    Row& head = fLines[at.line];
    head.text += rows.front().text;
    head.formats.insert(head.formats.end(), rows.front().formats.begin(), rows.front().formats.end());
    if (rows.size() == 1) {
        head.text += after.text;
        head.formats.insert(head.formats.end(), after.formats.begin(), after.formats.end());
        return;
    }
    rows.back().text += after.text;
    rows.back().formats.insert(rows.back().formats.end(), after.formats.begin(), after.formats.end());
    // Row 0 is already part of head. The insert comes last because it can invalidate head.
    fLines.insert(fLines.begin() + at.line + 1, std::make_move_iterator(rows.begin() + 1),
                  std::make_move_iterator(rows.end()));
}

void RichText::Replace(int line, int col, int length, const std::string& text) {
    Row& row = fLines.at(line);
    const std::size_t at = std::min<std::size_t>(col, row.text.size());
    const std::size_t count = std::min<std::size_t>(length, row.text.size() - at);
    // New text takes the format of the first character replaced, or of the last one when col is at
    // the end, so this is read before the erase below.
    const std::uint16_t format = !row.formats.empty() ? row.formats[std::min(at, row.formats.size() - 1)]
                                                      : Intern(FormatAt(line, 0));
    row.text.replace(at, count, text);
    row.formats.erase(row.formats.begin() + at, row.formats.begin() + at + count);
    row.formats.insert(row.formats.begin() + at, text.size(), format);
}

void RichText::SetBold(int line, int col, int length, bool bold) {
    Row& row = fLines.at(line);
    for (int i = col; i < col + length && i < static_cast<int>(row.formats.size()); ++i) {
        // A copy is changed, not the entry itself, which other characters may share.
        CharFormat format = fFormats[row.formats[i]];
        format.bold = bold;
        row.formats[i] = Intern(format);
    }
}

void RichText::AddLine(const std::string& text, const CharFormat& format) {
    fLines.push_back(Row{text, std::vector<std::uint16_t>(text.size(), Intern(format))});
}

void RichText::AddLines(const RichText& lines) {
    for (int i = 0; i < lines.LineCount(); ++i)
        fLines.push_back(RowOf(lines, i, 0, static_cast<int>(lines.fLines[i].text.size())));
}

void RichText::DeleteLines(int first, int count) {
    // first is clamped before count, whose limit depends on it: of 5 lines, first 3 and count 10
    // delete 2.
    first = std::clamp(first, 0, LineCount());
    count = std::clamp(count, 0, LineCount() - first);
    fLines.erase(fLines.begin() + first, fLines.begin() + first + count);
}

Pos RichText::End() const {
    return fLines.empty() ? Pos{} : Pos{LineCount() - 1, static_cast<int>(fLines.back().text.size())};
}

// After the last line there is no next one, so the end of the text is returned.
Pos RichText::NextLine(int line) const { return line + 1 < LineCount() ? Pos{line + 1, 0} : End(); }

// Adds to the last line; the text is not split, so line breaks go through AppendLineBreak.
void RichText::AppendRun(const std::string& text, const CharFormat& format) {
    if (fLines.empty()) fLines.emplace_back();
    Row& row = fLines.back();
    row.text += text;
    row.formats.insert(row.formats.end(), text.size(), Intern(format));
}

// On an empty text this makes two lines, the one just ended and the one now open.
void RichText::AppendLineBreak() {
    if (fLines.empty()) fLines.emplace_back();
    fLines.emplace_back();
}

}  // namespace kv::ui
