// src/platform/ui/RichText.h
//
// A rich text held as data: lines of characters, each character with its own format
// (font name, size, colour, bold, italic, underline). It stands where a screen
// program keeps a hidden rich-edit control as a text buffer: callers find text
// without regard to case, copy a stretch (the copy is their clipboard), delete it,
// paste a copy elsewhere and overwrite a stretch with plain text, which takes the
// format of the first character it replaces.
//
//   RTF file ──ReadRtf (RtfReader.cpp)──▶ RichText ◀──SetText── plain text
//   Find ─▶ Pos{line, col} ─▶ Copy / Delete / Paste / Replace / SetBold ─▶ Line, FormatAt
//
// Positions count bytes of the UTF-8 text from 0; a line holds no line break. Formats
// are kept once in a table of the buffer and referred to by each character.
#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Colors.h"
#include "platform/ui/Font.h"

namespace kv::ui {

struct CharFormat {
    std::string name = "Arial";
    int size = 10;  // points
    TColor color = clBlack;
    bool bold = false, italic = false, underline = false;
    bool operator==(const CharFormat&) const = default;
    // As a font of the canvas: its colour written as StringToColor reads it.
    Font AsFont() const;
};

struct Pos {
    int line = 0, col = 0;
};

class RichText {
public:
    RichText() = default;

    int LineCount() const { return static_cast<int>(fLines.size()); }
    const std::string& Line(int index) const { return fLines.at(index).text; }
    const CharFormat& FormatAt(int line, int col) const;
    std::string Text() const;  // the lines, each ended by "\n"
    bool Blank() const;        // nothing but blanks, tabs and line breaks

    // Plain text in one format; "\r\n", "\r" and "\n" end lines, a last line break
    // does not start an empty line.
    void SetText(const std::string& text, const CharFormat& format = {});
    // An RTF document (begins with "{\rtf") read by ReadRtf, any other text as plain text.
    void Load(const std::string& content);
    void LoadFromFile(const std::string& path);
    void Clear() { fLines.clear(); }

    // Without regard to case (ASCII), at or after `from`, within one line.
    std::optional<Pos> Find(const std::string& text, Pos from = {}) const;

    // The stretch from `from` up to `to` (excluded) as a piece: n lines for n - 1 line
    // breaks, so a stretch ending with a line break ends with an empty line.
    RichText Copy(Pos from, Pos to) const;
    void Delete(Pos from, Pos to);
    // A piece at `at`: its first line joins the text before `at`, its last the text after it.
    void Paste(Pos at, const RichText& piece);
    // Overwrites `length` bytes of a line with plain text in the format of the first
    // byte replaced (of the byte before `col`, or the line's default, when nothing is).
    void Replace(int line, int col, int length, const std::string& text);
    void SetBold(int line, int col, int length, bool bold);
    // Whole lines: appended, or deleted with their line breaks.
    void AddLine(const std::string& text, const CharFormat& format = {});
    void AddLines(const RichText& lines);
    void DeleteLines(int first, int count);
    Pos End() const;                 // after the last character
    Pos NextLine(int line) const;    // the start of the next line, or End() after the last

    // Reading RTF builds the buffer a run of text at a time.
    void AppendRun(const std::string& text, const CharFormat& format);
    void AppendLineBreak();

private:
    struct Row {
        std::string text;
        std::vector<std::uint16_t> formats;  // one per byte, an index of fFormats
    };
    std::uint16_t Intern(const CharFormat& format);
    Row RowOf(const RichText& from, int line, int first, int last);

    std::deque<Row> fLines;
    std::vector<CharFormat> fFormats;
};

// Reads an RTF document into `out` (appending): groups scope formatting; font and
// colour tables; \b \i \ul (\ulnone) with optional 0, \plain, \pard, \fs (half points),
// \cf, \f, \par, \line, \page, \sect, \tab, \'hh and bytes above 0x7F (in the code page of
// the font's \fcharset, else of \ansicpg, else Windows-1252), \uN with \ucN fallback
// characters skipped (surrogate pairs joined), the typographic symbol words; a table's
// cells end with a tab and its rows with a line break; ignorable {\* ...} destinations,
// the style sheet, the info group, pictures (\bin data too), page headers, footers and
// footnotes skipped; nothing after the document's outer group is read.
void ReadRtf(const std::string& rtf, RichText& out);

}  // namespace kv::ui
