// The interpreter of the print markup: a line is read character by character, words
// are measured and placed, commands in braces change the font, the brush, the margins
// and the position, draw lines and boxes, collect sections and run the tables.
//
//   line ──MeasureLine (line height)──▶ sections collect │ words ──OutputWord──▶ canvas
//                                                       │ "{...}" ──ExecuteCommand
#include <algorithm>
#include <cmath>
#include <optional>

#include "documents/UPrintReport.h"
#include "documents/UPrintReport_args.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace printargs {

// Splits at the first blank only, so "{/TD Value=a b}" gives the name "/TD", raw "Value=a b" and
// upper "VALUE=A B". The first character is dropped unchecked. The closing brace may be absent,
// because CommandEnd lets an unclosed command run to the end of its line.
Command ParseCommand(const std::string& text) {
    std::string inner = text.substr(1);
    if (!inner.empty() && inner.back() == '}') inner.pop_back();
    const std::size_t blank = inner.find(' ');
    Command command;
    command.name = UpperCase(Trim(inner.substr(0, blank)));
    command.raw = blank == std::string::npos ? "" : inner.substr(blank + 1);
    command.upper = UpperCase(command.raw);
    return command;
}

// Tells a missing key (nullopt) from a key with no "=" after it (an empty string), so callers can
// leave a setting alone when it was not given. In "FONTNAME=ARIAL;FONTSIZE=12" the key FONTSIZE is
// found at 15 and its "=" at 23; with no ";" after that, the rest, "12", is the value.
std::optional<std::string> Value(const std::string& lookIn, const std::string& takeFrom, const std::string& key,
                                 bool trim) {
    const std::size_t at = lookIn.find(key);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t equals = lookIn.find('=', at + key.size());
    if (equals == std::string::npos) return std::string();
    const std::size_t end = lookIn.find(';', equals + 1);
    const std::string value = takeFrom.substr(equals + 1, end == std::string::npos ? std::string::npos : end - equals - 1);
    return trim ? Trim(value) : value;
}

// Settings are applied one after another, so when a bad size or colour throws, those already set
// stay on the font.
void ApplyFont(ui::Font& font, const std::string& lookIn, const std::string& takeFrom, bool withStyle) {
    if (auto name = Value(lookIn, takeFrom, "FONTNAME")) font.name = *name;
    if (auto size = Value(lookIn, takeFrom, "FONTSIZE")) font.size = StrToInt(*size);
    // Templates write the key as "FontColour", the markup's own lines as "FontColor".
    auto color = Value(lookIn, takeFrom, "FONTCOLOR");
    // A second lookup is needed because "FONTCOLOR" is not a prefix of "FONTCOLOUR" and so cannot
    // match it.
    if (!color) color = Value(lookIn, takeFrom, "FONTCOLOUR");
    if (color) {
        ui::StringToColor(*color);  // an unknown colour fails here, in the layout pass too
        font.color = *color;
    }
    if (!withStyle) return;
    // The style is replaced as a whole: a style word that is not listed is switched off, not kept
    // from before.
    if (auto style = Value(lookIn, takeFrom, "FONTSTYLE")) font.style = StyleOf(*style);
}

ui::FontStyle StyleOf(const std::string& words) {
    const std::string upper = UpperCase(words);
    auto has = [&](const char* word) { return upper.find(word) != std::string::npos; };
    return {has("FSBOLD"), has("FSITALIC"), has("FSUNDERLINE"), has("FSSTRIKOUT")};
}

// With the default rounding mode 2.5 gives 2 and 3.5 gives 4.
int Round(double value) { return static_cast<int>(std::nearbyint(value)); }

// Expects `open` to lie inside a non-empty line. MeasureLine, MarkupReader and CollectInSection
// all use it, so they agree on where a command stops.
std::size_t CommandEnd(const std::string& line, std::size_t open) {
    const std::size_t close = line.find('}', open);
    return close == std::string::npos ? line.size() - 1 : close;
}

void CollectInSection(const std::string& text, std::size_t& i, std::string& section, const char* endWord,
                      bool lineBreaks, const std::function<void(const std::string&)>& execute) {
    if (text[i] == '{') {
        const std::size_t close = CommandEnd(text, i);
        const std::string command = text.substr(i, close - i + 1);
        // The closing command is stored before it runs, so the section is complete, its end
        // command included, when `execute` acts on it.
        section += command;
        if (UpperCase(command).find(endWord) != std::string::npos) execute(command);
        i = close;
        return;
    }
    section += text[i];
    // Only a plain last character adds the break; a line whose last item is a command returned
    // above and gets none.
    if (lineBreaks && i + 1 == text.size()) section += "{/NewLine}";
}

// "Total {/BOLDSTART}42" as a markup line hands out "Total ", then an empty word, the command,
// "42" and the line end, and a last empty word. Word handlers must therefore accept empty text, as
// OutputWord does.
void MarkupReader::Read(const std::string& text) const {
    const bool inLine = static_cast<bool>(lineEnd);
    std::string pending;
    auto flush = [&] {
        word(pending);
        pending.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (section && section(text, i)) continue;
        const char c = text[i];
        if (c == '{') {
            // The text before a command has to go out first, or it would be placed with the font
            // or position that the command sets.
            flush();
            const std::size_t close = CommandEnd(text, i);
            command(text.substr(i, close - i + 1));
            i = close;
            continue;
        }
        const bool tab = inLine && c == '\t';
        pending += tab ? std::string("  ") : std::string(1, c);
        // The line end runs only when the last character is plain text outside a section. A line
        // closing with a command leaves the position where it is, so the next line continues
        // there.
        if (inLine && i + 1 == text.size()) {
            flush();
            lineEnd();
        } else if (c == ' ' || tab) {
            flush();
        }
    }
    // Hands out a last word with no blank after it, which is how a collected section text may end.
    flush();
}

}  // namespace printargs

using namespace printargs;

// Swaps the canvas font for the measurement and puts it back, so it can be called between drawing
// steps.
int TPrintReport::FontHeightOf(const ui::Font& font) {
    const ui::Font saved = fCanvas->Font;
    fCanvas->Font = font;
    const int height = fCanvas->TextHeight("h");
    fCanvas->Font = saved;
    return height;
}

// Plays the font commands ahead of the real reading to find the tallest font that has plain
// characters under it. A font set with no text after it does not count, and a line without text
// takes the height of the font it starts with.
void TPrintReport::MeasureLine(const std::string& line) {
    const ui::Font saved = fCanvas->Font;
    int height = FontHeightOf(saved);
    std::optional<int> tallest;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '{') {
            const std::size_t close = CommandEnd(line, i);
            const std::string command = line.substr(i, close - i + 1);
            const std::string upper = UpperCase(command);
            if (upper.find("FONTSTART") != std::string::npos && upper.find("TCOL") == std::string::npos) {
                const Command parsed = ParseCommand(command);
                ApplyFont(fCanvas->Font, parsed.upper, parsed.upper, false);
                height = FontHeightOf(fCanvas->Font);
            }
            i = close;
        } else {
            tallest = std::max(tallest.value_or(0), height);
        }
    }
    MaxFontHeight = tallest.value_or(FontHeightOf(saved));
    // The font changes were only a trial; the commands make them again when the line is read.
    fCanvas->Font = saved;
}

void TPrintReport::ProcessLine(const std::string& line) {
    MeasureLine(Trim(line));
    if (NewPg && !HeaderString.empty()) PageStart();
    // Must come before the reader: ParseCommand would name such a command "/PAGENO=5", which
    // ExecuteCommand does not match with "/PAGENO". The whole line is consumed here, even while a
    // section is being collected.
    if (UpperCase(line).find("/PAGENO=") != std::string::npos) {
        ChangePgno(line);
        return;
    }
    MarkupReader reader;
    // The flags are looked at afresh for each position, since a start or end command may switch
    // collecting on or off in mid-line. If several are set, the first in this order takes the
    // text.
    reader.section = [this](const std::string& text, std::size_t& i) {
        std::string* section = Header ? &HeaderString
                               : PageFooter ? &FooterString
                               : ReportFooter ? &RepFooterString
                               : TableHeader ? &THString
                                             : nullptr;
        if (!section) return false;
        const char* endWord = section == &HeaderString   ? "PHEND"
                              : section == &FooterString ? "PFEND"
                              : section == &RepFooterString ? "RFEND"
                                                            : "THEND";
        // Table header text gets line breaks only while ColIndex is 0; the other sections always
        // keep them.
        CollectInSection(text, i, *section, endWord, section != &THString || ColIndex == 0,
                         [this](const std::string& command) { ExecuteCommand(command); });
        return true;
    };
    reader.word = [this](const std::string& word) { OutputWord(word); };
    reader.command = [this](const std::string& command) { ExecuteCommand(command); };
    reader.lineEnd = [this] { NewLine(); };
    reader.Read(line);
}

void TPrintReport::OutputWord(const std::string& word) {
    if (word.empty()) return;
    FontHeight = FontHeightOf(fCanvas->Font);
    MaxFontHeight = FontHeight;
    PrevFontHeight = std::max(PrevFontHeight, FontHeight);
    const int width = fCanvas->TextWidth(word);
    // The width includes the word's trailing blank. At XPos 480 with a right margin of 500, a word
    // 30 wide would reach 510 and so starts a new line.
    if (FWordWrap && XPos + width > FRightMargin) NewLine();
    if (PrintToCanvas) fCanvas->TextOut(XPos, YPos, word);
    // The position advances whether or not anything is drawn, so the layout pass wraps by the same
    // arithmetic as the render pass.
    XPos += width;
    LastYPos = YPos;
}

void TPrintReport::TextAt(int x, int y, const std::string& text) {
    // A text wider than its space can give a negative x when aligned; it then starts at the left
    // margin.
    if (x < 0) x = FLeftMargin;
    if (PrintToCanvas) fCanvas->TextOut(x, y, text);
    RaiseRowHeight();
    XPos += fCanvas->TextWidth(text);
}

void TPrintReport::DrawLine(int x1, int y1, int x2, int y2) {
    if (!PrintToCanvas) return;
    fCanvas->PenWidth = LineWidth;
    fCanvas->Line(x1, y1, x2, y2);
}

void TPrintReport::NewLine() {
    XPos = FLeftMargin;
    YPos += MaxFontHeight;
    // The render pass never breaks here: the spool already holds the layout's breaks.
    if (!PrintToCanvas && !fMeasuring && YPos > FBottomMargin - MaxFontHeight) {
        PageBreak();
        LinesPrinted = 0;
    }
    ++LinesPrinted;
}

void TPrintReport::SkipLine() {
    XPos = FLeftMargin;
    YPos += 2 * FontHeight;
    if (!fMeasuring && YPos > FBottomMargin) PageBreak();
}

namespace {

// Reverses EntryOf: "120,340" becomes x 120 and y 340. The pending line and box lists keep their
// start points in this form.
TPoint PointOf(const std::string& entry) {
    const std::size_t comma = entry.find(',');
    return {StrToInt(entry.substr(0, comma)), StrToInt(entry.substr(comma + 1))};
}

std::string EntryOf(int x, int y) { return IntToStr(x) + "," + IntToStr(y); }

}  // namespace

// Names are compared upper-cased and with their slash; an unknown command changes nothing but
// LineWidth, which goes back to 1 at each command.
void TPrintReport::ExecuteCommand(const std::string& text) {
    LineWidth = 1;
    const Command c = ParseCommand(text);
    ui::Font& font = fCanvas->Font;
    const std::string& n = c.name;
    auto thickness = [&] {
        if (auto value = Value(c.upper, c.upper, "THICKNESS")) StrToInt(*value);
    };
    if (n == "/FONTSTART") {
        ApplyFont(font, c.upper, c.upper, false);
    } else if (n == "/BOLDSTART" || n == "/BOLDEND") {
        font.style.bold = n == "/BOLDSTART";
    } else if (n == "/ITALICSTART" || n == "/ITALICEND") {
        font.style.italic = n == "/ITALICSTART";
    } else if (n == "/UNDERLINESTART" || n == "/UNDERLINEEND") {
        font.style.underline = n == "/UNDERLINESTART";
    } else if (n == "/COLOURSTART") {
        // The colour is the first seven characters after the blank, the brace included.
        const std::size_t blank = text.find(' ');
        const ui::TColor colour =
            ui::StringToColor(Trim(Copy(blank == std::string::npos ? "" : text.substr(blank + 1), 1, 7)));
        // Only one earlier colour is remembered, so a second start before the end replaces it.
        PrevColor = IntToStr(fCanvas->BrushColor);
        fCanvas->BrushColor = colour;
    } else if (n == "/COLOUREND") {
        // White is used when PrevColor holds no number.
        fCanvas->BrushColor = StrToIntDef(PrevColor, ui::clWhite);
    } else if (n == "/NEWLINE") {
        NewLine();
    } else if (n == "/SKIPLINE") {
        SkipLine();
    } else if (n == "/NEWPAGE") {
        if (PrintToCanvas) {
            PageBreak();
        } else {
            // The layout pass only moves to the top and starts the page; the render pass goes
            // through PageBreak instead.
            XPos = FLeftMargin;
            YPos = FTopMargin;
            PageStart();
        }
    } else if (n == "/ALIGN") {
        const std::string align = Value(c.upper, c.upper, "").value_or("");
        // Found in the upper-cased text but taken from the raw one, so the printed value keeps its
        // case.
        const std::string value = Value(c.upper, c.raw, "VALUE").value_or("");
        const int width = fCanvas->TextWidth(value);
        // With PgWidth 800, a left margin of 50 and a text 100 wide, RIGHT starts at 690 and
        // CENTER at 400. Another alignment prints nothing.
        if (align == "LEFT")
            TextAt(FLeftMargin, YPos, value);
        else if (align == "RIGHT")
            TextAt(PgWidth + FLeftMargin - width - 60, YPos, value);
        else if (align == "CENTER")
            TextAt(PgWidth / 2 + FLeftMargin - width / 2, YPos, value);
    } else if (n == "/LEFTMARGIN" || n == "/RIGHTMARGIN" || n == "/TOPMARGIN" || n == "/BOTTOMMARGIN") {
        // The second character of the name, L, R, T or B, tells ApplyMargin which margin is meant.
        ApplyMargin(n[1], static_cast<float>(StrToFloat(Value(c.upper, c.upper, "VALUE").value_or(""),
                                                        gf().FormatSettings)));
    } else if (n == "/HLINESTART") {
        thickness();
        HLineList.Add(EntryOf(XPos, YPos));
    } else if (n == "/HLINEEND") {
        // The oldest pending start is closed first, so overlapping lines pair up in the order they
        // were opened.
        HLine = PointOf(HLineList[0]);
        HLineList.Delete(0);
        DrawLine(HLine.x, HLine.y, XPos, YPos);
    } else if (n == "/VLINESTART") {
        thickness();
        VLineList.Add(EntryOf(XPos, YPos));
    } else if (n == "/VLINEEND") {
        Vline = PointOf(VLineList[0]);
        VLineList.Delete(0);
        // Uses the start's x at both ends, which keeps the line vertical, and reaches
        // PrevFontHeight below the current position.
        DrawLine(Vline.x, Vline.y, Vline.x, YPos + PrevFontHeight);
    } else if (n == "/BOXSTART") {
        thickness();
        BoxList.Add(EntryOf(XPos, YPos));
    } else if (n == "/BOXEND") {
        // Searches from the newest start back for one left of the current position. With starts at
        // x 10 and 200 and XPos 150, the box from 10 is closed and the one from 200 stays pending.
        // The entry is removed in the layout pass too.
        for (int i = BoxList.Count() - 1; i >= 0; --i) {
            Box = PointOf(BoxList[i]);
            if (Box.x >= XPos) continue;
            if (PrintToCanvas) fCanvas->Rectangle(Box.x, Box.y, XPos, YPos);
            BoxList.Delete(i);
            break;
        }
    } else if (n == "/PHSTART") {
        Header = true;
    } else if (n == "/PHEND") {
        Header = false;
    } else if (n == "/PFSTART") {
        PageFooter = true;
        // Unlike PageFooter, which marks collecting and ends at PFEND, this flag stays set
        // afterwards.
        PgFooter = true;
    } else if (n == "/PFEND") {
        PageFooter = false;
    } else if (n == "/RFSTART") {
        ReportFooter = true;
    } else if (n == "/RFEND") {
        ReportFooter = false;
        // Measured only now, when RepFooterString holds the entire section and the flag no longer
        // diverts text into it.
        MeasureReportFooter();
    } else if (n == "/THSTART") {
        TableHeaderStart(c.upper);
    } else if (n == "/TCOL") {
        ColumnCommand(c.raw);
    } else if (n == "/TCOLEND") {
        ColumnEndCommand(c.raw);
    } else if (n == "/THEND") {
        TableHeader = false;
    } else if (n == "/TABLESTART") {
        TableStartCommand(c.upper);
    } else if (n == "/TRSTART") {
        RowStart();
    } else if (n == "/TD") {
        CellCommand(c.raw);
    } else if (n == "/TREND") {
        RowEnd(c.raw);
    } else if (n == "/TABLEEND") {
        Table = false;
    } else if (n == "/REPORTEND") {
        ReportEnd();
    } else if (n == "/ENDOFFILE") {
        EndOfFile();
    } else if (n == "/PAGENO") {
        PageNumberCommand();
    }
}

}  // namespace kv
