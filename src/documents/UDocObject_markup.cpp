// Sending the working text's first line: converted to the renderer's markup, kept in
// the sent lines and printed. Where the renderer reports that its page is about to end
// inside a growing table, the next row is preceded by a carried-forward and a
// brought-down total line.
//
//   first line ──LineToMarkup──▶ lstTemp, PR->PrintString ──SendTotal──▶ "{TableEnd}row",
//                                                                         "{TableStart}row"
//   character format changes ──▶ "{/FontEnd}{/FontStart FontName = ..; FontSize = ..; FontColour = ..}",
//                                "{/UnderLineStart}", "{/BoldStart}", "{/ItalicStart}" and their ends
//   "|" ──▶ "{/TCol} "   tab ──▶ two blanks   "</name>" ──▶ "{/NAME}"   (the template's own text only)
//   characters written from values ──▶ text: "|" and "</name>" stay, "{" becomes "("
#include "documents/UDocObject.h"
#include "documents/UPrintReport.h"
#include "documents/uDosObject.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// `marker` in the format of `row`'s first character, followed by the row and a line break.
ui::RichText MarkedRowLine(const std::string& marker, const ui::RichText& row) {
    ui::RichText line;
    line.AddLine(marker, row.LineCount() > 0 ? row.FormatAt(0, 0) : ui::CharFormat{});
    line.Paste({0, static_cast<int>(marker.size())}, row);
    line.AddLine("");
    return line;
}

// A character of a value as the renderer prints it as text. The markup has no escape for
// "{", which opens a command there, so a value's "{" prints as "("; "|", "</" and the
// rest print as they are.
std::string ValueCharAsText(char c) {
    if (c == '{') return "(";
    if (c == '\t') return "  ";
    return std::string(1, c);
}

}  // namespace

void Tprintdocument::OutputLine() {
    const std::string markup = LineToMarkup();
    RichEdit->DeleteLines(0, 1);
    StartNewLine();
    lstTemp.Add(markup);
    PR->PrintString(markup);
    if (!PR->SendTotal || SendingTotalLines || !AutoGrow || RichEdit->LineCount() == 0) return;
    const std::string next = LowerCase(RichEdit->Line(0));
    if (next.find("{tr-end}") == std::string::npos || next.find("{tableend}") != std::string::npos) return;
    // The page breaks inside the table: its totals so far close this page and open the next.
    const ui::RichText row = RichEdit->Copy({0, 0}, {0, static_cast<int>(next.size())});
    RichEdit->Paste({0, 0}, MarkedRowLine("{TableStart}", row));
    RichEdit->Paste({0, 0}, MarkedRowLine("{TableEnd}", row));
    SendingTotalLines = true;
}

void Tprintdocument::MarkStyle(std::string& out, bool has, const char* style, std::string& oldStyle,
                               std::string& newStyle, bool& open, const char* startCommand, const char* endCommand) {
    if (!has) {
        if (open) out += endCommand;
        open = false;
        newStyle = oldStyle = "Normal";
        return;
    }
    newStyle = style;
    if (newStyle != oldStyle) {
        out += open ? endCommand : startCommand;
        open = !open;
    }
    oldStyle = newStyle;
}

bool Tprintdocument::InValue(std::size_t at) const {
    for (const auto& [from, to] : fValueSpans)
        if (at >= from && at < to) return true;
    return false;
}

std::string Tprintdocument::LineToMarkup() {
    const std::string& line = RichEdit->Line(0);
    if (PrintType != "D") return line;
    if (line.empty()) return "{/NewLine}";
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const ui::CharFormat& format = RichEdit->FormatAt(0, static_cast<int>(i));
        fnt = format.AsFont();
        if (fnt.name != Rfnt.name || fnt.color != Rfnt.color || fnt.size != Rfnt.size) {
            out += "{/FontEnd}{/FontStart FontName = " + fnt.name + "; FontSize = " + IntToStr(fnt.size) +
                   "; FontColour = " + fnt.color + "}";
            Rfnt = fnt;
        }
        MarkStyle(out, format.underline, "UnderLine", OldUnderLine, NewUnderLine, UnderLineStart, "{/UnderLineStart}",
                  "{/UnderLineEnd}");
        MarkStyle(out, format.bold, "Bold", OldBold, NewBold, BoldStart, "{/BoldStart}", "{/BoldEnd}");
        MarkStyle(out, format.italic, "Italic", OldItalic, NewItalic, ItalicStart, "{/ItalicStart}", "{/ItalicEnd}");
        const char c = line[i];
        if (InValue(i)) {
            out += ValueCharAsText(c);
        } else if (c == '|') {
            out += "{/TCol} ";
        } else if (c == '\t') {
            out += "  ";
        } else if (c == '<' && i + 1 < line.size() && line[i + 1] == '/') {
            const std::size_t close = line.find('>', i);
            const std::size_t end = close == std::string::npos ? line.size() : close;
            out += "{/" + UpperCase(line.substr(i + 2, end - i - 2)) + "}";
            i = end;
        } else {
            out += c;
        }
    }
    return out;
}

void Tprintdocument::SaveSentLines() { WriteFileAtomically(DosPrintFilePath(gf(), FormName), lstTemp.Text()); }

}  // namespace kv
