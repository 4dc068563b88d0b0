// Ranges and finds of the document layer.
//
//   Find.Execute ──story text of the search span──▶ pattern (wildcards or plain) ──▶ range := found
//   Range edits ──WordEdit.cpp──▶ the range then covers the new text (or stands behind a break)
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cwctype>

#include <locale.h>
#include <wctype.h>

#include "platform/office/WordDocument.h"
#include "platform/office/WordState.h"

namespace kv::word {

namespace {

// The lower bound is applied last, so it wins when the bounds cross: Clamp(5, 0, -1) gives 0.
int Clamp(int value, int lo, int hi) { return std::max(lo, std::min(value, hi)); }

// Whether the character that byte `i` of the UTF-8 text belongs to is a letter, a digit or
// "_", by Unicode's classes: a non-breaking space, a typographic quote or dash, an ellipsis
// or a currency sign ends a word as a space does, while "ä" or "Ж" is part of it.
bool IsWordChar(const std::string& text, int i) {
    // Made once, on the first call, and kept for the life of the process. Passing it to iswalnum_l
    // makes the answer independent of the locale the program itself has set.
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    // Callers pass any byte index, often the last byte of the character before a match, so the
    // loop first steps back over continuation bytes to the lead byte. Three steps are enough, as a
    // UTF-8 character has at most four bytes.
    std::size_t at = static_cast<std::size_t>(i);
    while (at > 0 && static_cast<std::size_t>(i) - at < 3 && (byte(at) & 0xC0) == 0x80) --at;
    const unsigned char lead = byte(at);
    if (lead < 0x80) return std::isalnum(lead) || lead == '_';
    // For "Ж" (D0 96) the lead gives length 2, the mask 0x7F >> 2 keeps 0x10, and the next byte
    // adds its low six bits: 0x10 << 6 | 0x16 is 0x416.
    const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    char32_t code = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        if (at + k >= text.size() || (byte(at + k) & 0xC0) != 0x80) return true;  // broken: a letter
        code = (code << 6) | (byte(at + k) & 0x3F);
    }
    // A broken sequence, or a system without the locale, counts as a letter as before.
    return length == 1 || !unicode || iswalnum_l(static_cast<wint_t>(code), unicode);
}

// ---- Patterns

struct Token {
    // One takes a single byte and Many any run of bytes, even none. WordStart and WordEnd only
    // test the place between two bytes and take nothing. Only a Literal uses `c`.
    enum Kind { Literal, One, Many, WordStart, WordEnd } kind;
    char c = 0;
};

// Without wildcards every byte stands for itself, the backslash too. With them a backslash makes
// the next byte literal, so a\* finds "a*", while a lone backslash at the very end stays a literal
// backslash.
std::vector<Token> Compile(const std::string& pattern, bool wildcards) {
    std::vector<Token> out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (!wildcards) out.push_back({Token::Literal, c});
        else if (c == '\\' && i + 1 < pattern.size()) out.push_back({Token::Literal, pattern[++i]});
        else if (c == '*') out.push_back({Token::Many});
        else if (c == '?') out.push_back({Token::One});
        else if (c == '<') out.push_back({Token::WordStart});
        else if (c == '>') out.push_back({Token::WordEnd});
        else out.push_back({Token::Literal, c});
    }
    return out;
}

// Holds the text by reference, so the string must outlive the matcher and stay unchanged while it
// is used.
class Matcher {
public:
    Matcher(const std::string& text, std::vector<Token> tokens, bool matchCase)
        : fText(text), fTokens(std::move(tokens)), fCase(matchCase) {}

    // The end of a match of tokens [t..] at `at`, or -1; "*" takes as little as it can.
    int Match(std::size_t t, int at) const {
        const int n = static_cast<int>(fText.size());
        for (; t < fTokens.size(); ++t) {
            const Token& k = fTokens[t];
            switch (k.kind) {
                case Token::Literal:
                    if (at >= n || !Same(fText[static_cast<std::size_t>(at)], k.c)) return -1;
                    ++at;
                    break;
                case Token::One:
                    if (at >= n) return -1;
                    ++at;
                    break;
                case Token::WordStart:
                    if (!(at < n && IsWordChar(fText, at) && (at == 0 || !IsWordChar(fText, at - 1)))) return -1;
                    break;
                case Token::WordEnd:
                    if (!(at > 0 && IsWordChar(fText, at - 1) && (at == n || !IsWordChar(fText, at)))) return -1;
                    break;
                case Token::Many:
                    // Tries the shortest run first and lets the recursive call match all remaining
                    // tokens, so its answer is final. For a*c in "abcbc" from 0, the run "" fails
                    // on "b", then the run "b" succeeds and the end is 3. Reaching k2 == n lets
                    // the star take the whole rest of the text.
                    for (int k2 = at; k2 <= n; ++k2) {
                        const int end = Match(t + 1, k2);
                        if (end >= 0) return end;
                    }
                    return -1;
            }
        }
        return at;
    }

private:
    // The casts matter: std::tolower is undefined for negative values, which bytes of non-ASCII
    // text are where char is signed. Case is folded byte by byte, not by whole UTF-8 characters.
    bool Same(char a, char b) const {
        return fCase ? a == b
                     : std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    }
    const std::string& fText;
    std::vector<Token> fTokens;
    bool fCase;
};

// The lowest byte of the colour is red and comes first in the text: 255 becomes "FF0000" and
// 0xFF0000 becomes "0000FF". Bits above the lowest 24 are dropped.
std::string Hex(int color) {
    char out[8];
    std::snprintf(out, sizeof out, "%02X%02X%02X", color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    return out;
}

// Text put in at `at` (the range's start or end); the range grows to hold it.
void Insert(RangeState& s, int at, const std::string& text) {
    // Both ends are saved first because the edit moves every live range of the document, this one
    // included. Inserting "abc" at 5 answers 8, so the range ends 3 positions further on while its
    // start stays.
    const int start = s.start, end = s.end;
    const int added = ReplaceSpan(*s.doc, at, at, text) - at;
    s.start = start;
    s.end = end + added;
    s.found = false;
}

// Selection and copy buffer belong to the application, so members that need them go through here
// and raise once the document has lost its application.
Application& AppOf(const DocState& doc) {
    if (!doc.app) throw EWordError("The document is closed");
    return *doc.app;
}

}  // namespace

// ---- Find

bool Find::Execute(const std::string& findText, bool matchCase, bool matchWholeWord, bool matchWildcards,
                   bool matchSoundsLike, bool matchAllWordForms, bool forward, int wrap, bool format,
                   const std::string& replaceWith, int replace) {
    // Options that the search cannot honour raise instead of being ignored, so that a caller never
    // takes a plain forward search for the one it asked for.
    if (!forward || wrap != 0 || replace != 0 || matchSoundsLike || matchAllWordForms)
        throw EWordError("The document layer finds forward only, without wrapping, word forms or replacing");
    RangeState& r = *fRange;
    DocState& doc = *r.doc;
    const int length = doc.Length();
    int from = Clamp(r.start, 0, length), to = Clamp(r.end, from, length);
    // Three cases: a range left by a find continues behind it, an empty range searches from its
    // position to the document's end, and any other range is searched only inside itself. After a
    // find at 10 to 14 the next search starts at 14, so repeated calls walk through the document.
    if (r.found || from == to) {
        from = r.found ? to : from;
        to = length;
    }
    std::string text;
    AppendText(doc.body, 0, from, to, text);
    if (findText.empty()) return false;
    const Matcher matcher(text, Compile(findText, matchWildcards), matchCase);
    for (int at = 0; at < static_cast<int>(text.size()); ++at) {
        const int end = matcher.Match(0, at);
        // Drops both a failed match (-1) and an empty one, which a pattern such as "<" or "*"
        // alone gives. An empty find would leave the next search at the same position, and a
        // caller's loop would not end.
        if (end <= at) continue;
        // Wildcard patterns state their own word bounds with "<" and ">", so the flag has no
        // effect on them. The ends of the searched text count as word bounds.
        if (matchWholeWord && !matchWildcards &&
            ((at > 0 && IsWordChar(text, at - 1)) || (end < static_cast<int>(text.size()) && IsWordChar(text, end))))
            continue;
        // Offsets in the text are document positions counted from `from`, so adding it is all the
        // conversion needed.
        r.start = from + at;
        r.end = from + end;
        r.found = true;
        return true;
    }
    // A failed search leaves the range and its found mark as they were.
    return false;
}

// ---- Range

int Range::Start() const { return fState->start; }
int Range::End() const { return fState->end; }

// Keeps start <= end by pushing the end along: a range 5 to 9 given start 12 becomes 12 to 12,
// provided the document is that long. Clearing the found mark makes the next search look inside
// the range again.
void Range::SetStart(int position) {
    fState->start = Clamp(position, 0, fState->doc->Length());
    fState->end = std::max(fState->end, fState->start);
    fState->found = false;
}

// The mirror of SetStart: an end before the start pulls the start back, so 5 to 9 given end 3
// becomes 3 to 3.
void Range::SetEnd(int position) {
    fState->end = Clamp(position, 0, fState->doc->Length());
    fState->start = std::min(fState->start, fState->end);
    fState->found = false;
}

std::string Range::Text() const {
    std::string out;
    AppendText(fState->doc->body, 0, fState->start, fState->end, out);
    return out;
}

// ReplaceSpan answers only the end of the new text, so the clamped start is kept here and both
// ends are set after the edit has moved the live ranges.
void Range::SetText(const std::string& text) {
    RangeState& s = *fState;
    const int a = Clamp(s.start, 0, s.doc->Length());
    const int end = ReplaceSpan(*s.doc, a, s.end, text);
    s.start = a;
    s.end = end;
    s.found = false;
}

// The selection gets a range state of its own, so moving this range later does not move the
// selection.
void Range::Select() {
    Application& app = AppOf(*fState->doc);
    app.fSelection_ = fState->doc->NewRange(fState->start, fState->end);
}

void Range::Copy() {
    Application& app = AppOf(*fState->doc);
    app.fBuffer->clip = CopySpan(*fState->doc, fState->start, fState->end);
    app.fBuffer->full = true;
}

// Copying comes first: it takes the text before it is removed, and on a closed document it raises
// before anything is changed.
void Range::Cut() {
    Copy();
    SetText("");
}

// The buffer stays full afterwards, so the same clip can be pasted again. The range then covers
// what was pasted.
void Range::Paste() {
    Application& app = AppOf(*fState->doc);
    if (!app.fBuffer->full) throw EWordError("There is nothing to paste: the copy buffer is empty");
    const auto [start, end] = PasteClip(*fState->doc, fState->start, fState->end, app.fBuffer->clip);
    fState->start = start;
    fState->end = end;
    fState->found = false;
}

// Any direction other than kCollapseStart collapses to the end.
void Range::Collapse(int direction) {
    if (direction == kCollapseStart) fState->end = fState->start;
    else fState->start = fState->end;
    fState->found = false;
}

void Range::InsertBefore(const std::string& text) { Insert(*fState, fState->start, text); }

void Range::InsertAfter(const std::string& text) { Insert(*fState, fState->end, text); }

void Range::InsertBreak(int kind) {
    RangeState& s = *fState;
    DocState& doc = *s.doc;
    int at = 0;
    if (kind == kPageBreak || kind == kLineBreak) {
        at = ReplaceSpan(doc, s.start, s.end, kind == kPageBreak ? "\f" : "\v");
    } else if (kind == kSectionBreakContinuous) {
        // The range's own text goes first, so that only one position, `a`, is left to split at.
        const int a = ReplaceSpan(doc, s.start, s.end, "");
        const TablesChanging changing(doc.body, a);
        Spot spot = Locate(doc.body, a);
        // A copy, not a reference, because the block that holds this paragraph is replaced below
        // while its properties are still needed for the second half.
        const Para p = (*spot.container)[spot.index]->paragraph;
        std::vector<Inline> left, right;
        SplitInlines(p.inlines, spot.offset, true, left, right);
        Para first{p.pPr, left};
        // In WordprocessingML a section ends with the paragraph that carries its properties, so
        // the first half receives a copy of the document's own. The second half keeps the plain
        // paragraph properties.
        first.pPr = WithProperty(p.pPr, "w:pPr", "sectPr",
                                 WithProperty(doc.sectPr, "w:sectPr", "type", "<w:type w:val=\"continuous\"/>"));
        auto& blocks = *spot.container;
        blocks[spot.index] = NewParagraph(std::move(first));
        blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(spot.index) + 1,
                      NewParagraph(Para{p.pPr, right}));
        const int paragraphStart = a - spot.offset;
        // The split adds one paragraph mark. With a at 12, ranges at or behind 12 move to 13,
        // which is also where the second half begins and where this range ends up.
        doc.Edited(paragraphStart + spot.offset, paragraphStart + spot.offset, 1);
        at = a + 1;
    } else {
        throw EWordError("The document layer inserts page, line and continuous section breaks only");
    }
    s.start = s.end = at;
    s.found = false;
}

// Only the run at the range's start decides; mixed formatting further on is not looked at.
bool Range::Bold() const {
    DocState& doc = *fState->doc;
    Spot s = Locate(doc.body, fState->start);
    const Para& p = (*s.container)[s.index]->paragraph;
    return FontOf(doc, RunPropertiesAt(p, s.offset)).bold;
}

// Switching off writes an explicit zero rather than removing the element, because a style could
// otherwise still make the text bold.
void Range::SetBold(bool bold) {
    ChangeRuns(*fState->doc, fState->start, fState->end, [bold](const std::string& rPr) {
        return WithProperty(rPr, "w:rPr", "b", bold ? "<w:b/>" : "<w:b w:val=\"0\"/>");
    });
}

void Range::SetFontColor(int color) {
    const std::string xml = "<w:color w:val=\"" + Hex(color) + "\"/>";
    ChangeRuns(*fState->doc, fState->start, fState->end,
               [&xml](const std::string& rPr) { return WithProperty(rPr, "w:rPr", "color", xml); });
}

// The number is an index into the table of names, so the bounds check must come before the lookup;
// 3 gives "both", which is justified text.
void Range::SetAlignment(int alignment) {
    static const char* const kJustify[] = {"left", "center", "right", "both"};
    if (alignment < 0 || alignment > 3) throw EWordError("Unknown paragraph alignment " + std::to_string(alignment));
    const std::string xml = std::string("<w:jc w:val=\"") + kJustify[alignment] + "\"/>";
    ChangeParagraphs(*fState->doc, fState->start, fState->end,
                     [&xml](const std::string& pPr) { return WithProperty(pPr, "w:pPr", "jc", xml); });
}

// Counts from 1. The new range spans the whole paragraph with its mark, even where this range
// covers only part of it.
Range Range::Paragraph(int index) const {
    const auto spans = ParagraphSpans(*fState->doc, fState->start, fState->end);
    if (index < 1 || index > static_cast<int>(spans.size()))
        throw EWordError("The range has no paragraph " + std::to_string(index));
    const auto [start, end] = spans[static_cast<std::size_t>(index - 1)];
    return Range(fState->doc->NewRange(start, end));
}

int Range::ComputeStatistics(int statistic) const {
    DocState& doc = *fState->doc;
    const int a = fState->start, b = fState->end;
    // The end is exclusive, so the last position inside is b - 1. If page 2 starts at 50, a range
    // 10 to 50 is still on one page. An empty range counts as one page.
    if (statistic == kStatisticPages) return b > a ? PageOf(doc, b - 1) - PageOf(doc, a) + 1 : 1;
    if (statistic != kStatisticLines) throw EWordError("The document layer counts lines (1) and pages (2) only");
    // Rows of the tables the range touches count by their tallest cell; paragraphs outside
    // tables by their own lines at the page's text width.
    int lines = 0;
    int at = 0;
    for (const BlockPtr& block : doc.body) {
        const int len = Length(*block);
        // An empty range is treated as one position wide, so that it touches the block it stands
        // in. At position 10, a block 0 to 10 is not touched but the one starting at 10 is.
        const bool touches = at < b + (a == b ? 1 : 0) && at + len > a;
        if (touches && block->kind == Block::Kind::Paragraph) lines += LinesOf(doc, block->paragraph, -1);
        if (touches && block->kind == Block::Kind::Table) {
            int p = at;
            for (const RowData& row : block->table.rows) {
                const int rowLength = Length(row);
                if (p < b + (a == b ? 1 : 0) && p + rowLength > a) lines += RowLines(doc, block->table, row);
                p += rowLength;
            }
        }
        at += len;
    }
    return lines;
}

Tables Range::GetTables() const { return Tables(fState->doc, fState->start, fState->end); }

}  // namespace kv::word
