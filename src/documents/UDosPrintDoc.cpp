// The tag markup writer: received lines routed by their sections, the page breaks with
// their footers, headers and printer commands, and the end of the document.
#include "documents/UDosPrintDoc.h"

#include <vector>

#include "documents/uPrintBatch.h"
#include "platform/print/Printer.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

const char* const kFormFeed = "\f";
const char* const kEndOfFile = "</ENDOFFILE>";

// The printer's byte for a character code; a code past one byte as the code page has it.
std::string CodeChar(int code) {
    if (code >= 0 && code <= 0xFF) return std::string(1, static_cast<char>(code));
    std::string utf8;
    AppendUtf8(utf8, static_cast<char32_t>(code));
    return Utf8ToAnsi(utf8);
}

// A command line: items at single blanks up to the first empty one, "#" and a code
// standing for that character, joined without blanks.
std::string CommandText(const std::string& line) {
    std::string text;
    std::size_t from = 0;
    while (from <= line.size()) {
        std::size_t blank = line.find(' ', from);
        if (blank == std::string::npos) blank = line.size();
        const std::string item = Trim(line.substr(from, blank - from));
        if (item.empty()) break;
        text += item[0] == '#' ? CodeChar(StrToInt(item.substr(1, 9))) : Utf8ToAnsi(item);
        from = blank + 1;
    }
    return text;
}

bool BeginsWithEsc(const std::string& line) { return !line.empty() && line[0] == '\x1b'; }

}  // namespace

TDosPrintDoc::TDosPrintDoc(TDBManager* dbMan) : TDosPrint(dbMan) {}

// ---- received lines ----

void TDosPrintDoc::PrintString(const std::string& Str) {
    TempStrList.Add(Str);
    ExecuteTags(Str);
    if (StartDirectiveFound) {
        StartDirectiveFound = false;
        return;
    }
    if (PgHeader) {
        PHStrList.Add(Str);
        AddPrintLine(Str);
    } else if (PgFooter) {
        PFStrList.Add(Str);
    } else if (TabHeader) {
        THStrList.Add(Str);
        AddPrintLine(Str);
    } else if (TabFooter) {
        TFStrList.Add(Str);
        AddPrintLine(Str);
    } else if (PgNoTagFound) {
        PgNoTagFound = false;
        if (!PgNoWritten) {
            AddPageNumberLine();
            ++LinesPrinted;
            PgNoWritten = true;
        } else {
            AddPrintLine(Str);
        }
    } else if (RepFooter) {
        RFStrList.Add(Str);
    } else {
        AddPrintLine(Str);
    }
    if (SendTotal)
        BreakWithFootersAndHeaders();
    else if (Table && LinesPerPage - PFStrList.Count() - TFStrList.Count() - 6 < LinesPrinted)
        SendTotal = true;
}

void TDosPrintDoc::AddPrintLine(const std::string& utf8) {
    PrintPgStrList.Add(Utf8ToAnsi(utf8));
    ++LinesPrinted;
}

void TDosPrintDoc::AddCounted(const TStringList& lines) {
    for (const std::string& line : lines.Items()) AddPrintLine(line);
}

void TDosPrintDoc::AddPageNumberLine() {
    ++PgNo;
    PrintPgStrList.Add("Page No " + IntToStr(PgNo));
}

// ---- tags ----

// The first "</" starts the first tag; every ">" ends a piece, read as a tag from its
// start: its name up to the first blank, its arguments after it.
void TDosPrintDoc::ExecuteTags(const std::string& line) {
    std::size_t from = line.find("</");
    if (from == std::string::npos) return;
    for (std::size_t close; (close = line.find('>', from)) != std::string::npos; from = close + 1) {
        const std::string piece = line.substr(from, close - from);
        const std::size_t blank = piece.find(' ');
        ExecuteTag(UpperCase(Trim(piece.substr(0, blank))), blank == std::string::npos ? "" : piece.substr(blank + 1));
    }
}

void TDosPrintDoc::ExecuteTag(const std::string& name, const std::string& args) {
    struct Section {
        const char* start;
        const char* end;
        bool TDosPrintDoc::*flag;
    };
    static const Section sections[] = {{"</PHSTART", "</PHEND", &TDosPrintDoc::PgHeader},
                                       {"</PFSTART", "</PFEND", &TDosPrintDoc::PgFooter},
                                       {"</THSTART", "</THEND", &TDosPrintDoc::TabHeader},
                                       {"</TFSTART", "</TFEND", &TDosPrintDoc::TabFooter},
                                       {"</RFSTART", "</RFEND", &TDosPrintDoc::RepFooter}};
    for (const Section& section : sections) {
        if (name == section.start || name == section.end) {
            this->*section.flag = name == section.start;
            StartDirectiveFound = true;
            return;
        }
    }
    if (name == "</PAGENO") {
        PgNoTagFound = true;
        WritePgNo = true;
        return;
    }
    if (name == "</TABLESTART") {
        Table = true;
    } else if (name == "</TABLEEND") {
        Table = false;
        AddCounted(TFStrList);
        AddCounted(PFStrList);
    } else if (name == "</NEWPAGE") {
        PageBreak();
    } else if (name == "</NOPAGESKIP") {
        PageSkip = false;
    } else if (name == "</LINESPERPAGE") {
        PageLength(args);
    } else {
        return;
    }
    StartDirectiveFound = true;
}

// "n[,z|Z<feed>[,z|Z<feed>]]": the page length in lines, then the reverse ("z") and
// forward ("Z") paper feeds in 216ths of an inch.
void TDosPrintDoc::PageLength(const std::string& args) {
    std::vector<std::string> items;
    const std::string text = Trim(args);
    for (std::size_t from = 0;;) {
        const std::size_t comma = text.find(',', from);
        items.push_back(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    const int n = StrToInt(Trim(items[0]));
    LinesPerPage = n;
    PrintPgStrList.Add("\x1b" "C" + CodeChar(n));
    forcount = revcount = 0;
    for (std::size_t i = 1; i <= 2 && i < items.size(); ++i) {
        const std::string item = Trim(items[i]);
        if (item.empty()) continue;
        if (item[0] != 'z' && item[0] != 'Z') continue;
        if (i == 1) zerodir = true;
        const std::string amount = Trim(item.substr(1));
        if (amount.empty()) continue;
        (item[0] == 'z' ? revcount : forcount) = StrToInt(amount);
    }
    if (zerodir) PrintPgStrList.Add("\x1b" "j" + CodeChar(revcount));
}

void TDosPrintDoc::RevPos() { PrintPgStrList.Add("\x1b" "J" + CodeChar(forcount)); }

// ---- commands and pages ----

bool TDosPrintDoc::ProcessCommand(const std::string& evnt) {
    if (!Commands) return false;
    const std::string wanted = LowerCase(Trim(evnt));
    bool inside = false, added = false;
    for (const std::string& line : Commands->Items()) {
        const std::string test = LowerCase(Trim(line));
        if (test == "{commandend}") break;
        if (!test.empty() && test[0] == '<') {
            inside = test == wanted;
            continue;
        }
        if (!inside || test.empty()) continue;
        PrintPgStrList.Add(CommandText(Trim(line)));
        added = true;
    }
    return added;
}

void TDosPrintDoc::PageBreak() {
    deltill = -1;
    if (PageSkip) {
        ProcessCommand("<pageend>");
        if (suppressNewPage) {
            PrintPgStrList.Add("");
        } else {
            PrintPgStrList.Add(kFormFeed);
            deltill = PrintPgStrList.Count();
            ProcessCommand("<pagestart>");
        }
    }
    oldLinesPrinted = LinesPrinted;
    LinesPrinted = 0;
    PgNoWritten = false;
}

void TDosPrintDoc::BreakWithFootersAndHeaders() {
    AddCounted(TFStrList);
    AddCounted(PFStrList);
    PageBreak();
    AddCounted(PHStrList);
    // The page stays marked as without its number: a page-number tag on it is served too.
    if (WritePgNo && !PgNoWritten) AddPageNumberLine();
    if (Table) AddCounted(THStrList);
    SendTotal = false;
}

// ---- the end of the document ----

void TDosPrintDoc::StartPrint() {
    EndReportFooter();
    for (int i = 0; i < PrintPgStrList.Count(); ++i)
        if (PrintPgStrList[i] == kEndOfFile) PrintPgStrList[i].clear();
    FinalPageBreak();
    SaveOutput();
}

// Trailing command lines (they begin with ESC) are removed from the end back to the
// line `stopAt`, until another line is met.
void TDosPrintDoc::RemoveTrailingCommandLines(int stopAt) {
    for (int i = PrintPgStrList.Count() - 1; i >= stopAt && BeginsWithEsc(PrintPgStrList[i]); --i)
        PrintPgStrList.Delete(i);
}

void TDosPrintDoc::EndReportFooter() {
    const bool endsWithEof = TempStrList.Count() > 0 && TempStrList[TempStrList.Count() - 1] == kEndOfFile;
    if (RFStrList.Count() == 0) {
        if (endsWithEof && PrintPgStrList.Count() > 0) PrintPgStrList.Delete(PrintPgStrList.Count() - 1);
        return;
    }
    if (oldLinesPrinted == 0) oldLinesPrinted = LinesPrinted;
    if (endsWithEof) {
        TempStrList.Delete(TempStrList.Count() - 1);
        if (PrintPgStrList.Count() > 0) PrintPgStrList.Delete(PrintPgStrList.Count() - 1);
        if (TempStrList.Count() > 0 && UpperCase(Trim(TempStrList[TempStrList.Count() - 1])) == "</NEWPAGE>") {
            TempStrList.Delete(TempStrList.Count() - 1);
            // The break taken back: its "<pagestart>" commands, then the form feed (or the
            // empty line standing for it). A break that added neither leaves the text alone.
            RemoveTrailingCommandLines(0);
            const int last = PrintPgStrList.Count() - 1;
            if (last >= 0 && (PrintPgStrList[last] == kFormFeed || PrintPgStrList[last].empty()))
                PrintPgStrList.Delete(last);
        }
    }
    if (RFStrList.Count() + oldLinesPrinted < LinesPerPage) {
        AddCounted(RFStrList);
        AddCounted(PFStrList);
    } else {
        BreakWithFootersAndHeaders();
        AddCounted(RFStrList);
    }
}

void TDosPrintDoc::FinalPageBreak() {
    const bool commands = Commands && Commands->Count() > 0;
    const int count = PrintPgStrList.Count();
    if (!commands) {
        if (count == 0 || PrintPgStrList[count - 1] != kFormFeed) PageBreak();
        return;
    }
    RemoveTrailingCommandLines(1);
    const int last = PrintPgStrList.Count() - 1;
    if (last >= 0 && PrintPgStrList[last] == kFormFeed) return;
    PageBreak();
    // The last break's "<pagestart>" commands open no page. Without a form feed there is
    // nothing of that break to take back.
    if (deltill < 0) return;
    while (PrintPgStrList.Count() > deltill) PrintPgStrList.Delete(PrintPgStrList.Count() - 1);
}

std::string TDosPrintDoc::Content(const TStringList& lines, bool convert) const {
    std::string content;
    for (const std::string& line : lines.Items()) content += (convert ? Utf8ToAnsi(line) : line) + "\r\n";
    return content;
}

void TDosPrintDoc::SaveOutput() {
    const std::string folder = gf().StartPath;
    if (gf().IsService) {
        WriteFileAtomically(FileInFolder(folder, DosPrintFile), Content(PrintPgStrList, false));
        return;
    }
    WriteFileAtomically(folder + "DPFile1.txt", Content(TempStrList, true));
    int number = 0;
    const std::string file = CreateNumberedPrintFile(folder, Content(PrintPgStrList, false), number);
    const std::string batch = PrepareBatchFile(number);
    PrintJobId.clear();
    if (batch.empty()) return;
    if (batch == kNetworkPrintBatch)
        PrintJobId = print::SendRawJob(file, fNetworkShare, fNetworkHost, RunCommand);
    else
        PrintJobId = print::SendRawJob(file, Printer.queue, "", RunCommand);
}

std::string TDosPrintDoc::PrepareBatchFile(int number) {
    const std::string folder = gf().StartPath;
    const std::string printFile = "DPfile" + IntToStr(number) + ".txt";
    TStringList local = LoadPrintBatch(folder, kLocalPrintBatch);
    const std::size_t arrow = local[1].find('>');
    const bool target = arrow != std::string::npos && !Trim(local[1].substr(arrow + 1)).empty();
    local[1] = "type " + printFile + (target ? " " + local[1].substr(arrow) : " >prn");
    WriteFileAtomically(folder + kLocalPrintBatch, local.Text());
    return RouteToNetworkPrinter(folder, printFile, fNetworkHost, fNetworkShare);
}

}  // namespace kv
