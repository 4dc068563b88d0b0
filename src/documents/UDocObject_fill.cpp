// The fill of the print-form template: the template's command block, page-length line
// and sections are taken out, its tables expanded to one row line per row with a total
// line at the end, and the field loop replaces one placeholder of the first working line
// at a time, sending every line that has none left to the renderer.
//
//   template ──LoadCommands──▶ commands        ──MoveSection PH/PF/RF──▶ working text
//   working text ──ExpandTables──▶ "</TRStart>row{TR-End}" × rows, "{tableend}row", "</TableEnd>"
//   Replaceinline: GetField ──name──▶ table state │ GetFieldvalue / TotalText ──▶ Replacevalue
//
// Total lines: a table whose rows are all printed ends with its grand total ("TOTAL"); one
// that is not ends a page with a carried-forward total and starts the next with a
// brought-down one ("TOTAL C/F", "TOTAL B/D"). Sums are of the rows printed so far.
#include <algorithm>
#include <typeinfo>

#include "documents/UDocObject.h"
#include "documents/UDosPrintDoc.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Dialogs.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// Matched as lower-case beginnings of a placeholder's name, so "{LinesPerPage = 60}" counts as
// well as the bare word. "tableend" and "tr-end" are not here because the field loop handles them
// itself.
constexpr const char* kLayoutCommands[] = {
    "newpage",  "pageno",     "phstart",   "phend",        "pfstart",      "pfend",  "rfstart",
    "rfend",    "thstart",    "thend",     "boxstart",     "boxend",       "hlinestart", "hlineend",
    "vlinestart", "vlineend", "linesperpage", "nopageskip", "zerotear", "tablestart"};

bool IsLayoutCommand(const std::string& name) {
    const std::string lower = LowerCase(name);
    return std::any_of(std::begin(kLayoutCommands), std::end(kLayoutCommands),
                       [&](const char* command) { return lower.rfind(command, 0) == 0; });
}

bool StartsWithText(const std::string& text, const std::string& prefix) {
    return SameText(LeftChars(text, static_cast<int>(prefix.size())), prefix);
}

// The piece of a copied stretch as whole lines: without the empty line its last line break leaves.
ui::RichText WholeLines(ui::RichText piece) {
    // A copy that ends at the start of the following line carries an empty last line. A piece of
    // one line is kept even when it is empty.
    if (piece.LineCount() > 1 && piece.Line(piece.LineCount() - 1).empty()) piece.DeleteLines(piece.LineCount() - 1, 1);
    return piece;
}

}  // namespace

void Tprintdocument::Message(const std::string& text) const { ui::ShowMessage(text); }

// ---- Taking the template apart

void Tprintdocument::LoadCommands() {
    // Cleared before the search, so a template without a command block leaves no commands from an
    // earlier fill. The copy and the deletion both run to the start of the line after
    // "{commandend}", so the rest of that line goes too. When the end marker is missing, the
    // template stays as it was.
    commands.Clear();
    const auto start = TmpRichEdit->Find("{commandstart}");
    if (!start) return;
    const auto end = TmpRichEdit->Find("{commandend}", *start);
    if (!end) return Message("{commandend} not found.");
    const ui::Pos after = TmpRichEdit->NextLine(end->line);
    const ui::RichText block = WholeLines(TmpRichEdit->Copy(*start, after));
    for (int i = 0; i < block.LineCount(); ++i) commands.Add(block.Line(i));
    TmpRichEdit->Delete(*start, after);
}

// Takes the text from the placeholder to the end of its line and puts it at the head of the
// working text. The line break stays in the template, so the line itself remains there with
// whatever stood before the placeholder.
void Tprintdocument::MoveLinesPerPage() {
    const auto start = TmpRichEdit->Find("{linesperpage");
    if (!start) return;
    const ui::Pos lineEnd{start->line, static_cast<int>(TmpRichEdit->Line(start->line).size())};
    ui::RichText command = TmpRichEdit->Copy(*start, lineEnd);
    TmpRichEdit->Delete(*start, lineEnd);
    if (RichEdit->LineCount() == 0) return RichEdit->AddLines(command);
    // The empty line gives the pasted command its own line break, so it does not run into the line
    // that was first until now.
    command.AddLine("");
    RichEdit->Paste({0, 0}, command);
}

// Appends the section, markers included, to the working text and cuts it out of the template; what
// is left there after the calls for PH, PF and RF is the body. The start marker is searched
// without its closing brace, so it may carry further text. A missing section is skipped silently,
// a missing end marker is reported and nothing is moved.
void Tprintdocument::MoveSection(const std::string& name) {
    const auto start = TmpRichEdit->Find("{" + name + "Start");
    if (!start) return;
    const auto end = TmpRichEdit->Find("{" + name + "End}", *start);
    if (!end) return Message("{" + name + "End} not found.");
    const ui::Pos after = TmpRichEdit->NextLine(end->line);
    RichEdit->AddLines(WholeLines(TmpRichEdit->Copy(*start, after)));
    TmpRichEdit->Delete(*start, after);
}

// ---- Tables

void Tprintdocument::ExpandTables() {
    ui::Pos from{};
    while (const auto start = RichEdit->Find("{TABLESTART", from)) {
        const int next = ExpandTableAt(start->line);
        if (next < 0) return;
        // The search goes on behind the expanded table, so its own start marker is not found
        // again.
        from = {next, 0};
    }
}

// Expands the table whose start marker is on startLine and returns the line after its
// "</TableEnd>", or -1 when the row line or the end marker is missing, which stops the expansion
// of later tables too. The line below the start marker is the pattern for the rows and for the
// total line.
int Tprintdocument::ExpandTableAt(int startLine) {
    const int rowLine = startLine + 1;
    if (rowLine >= RichEdit->LineCount()) return -1;
    if (PrintType == "D") RichEdit->Replace(rowLine, 0, 0, "</TRStart>");
    // Both row marks are set before the row is copied, so each copied row and the total line carry
    // them.
    RichEdit->Replace(rowLine, static_cast<int>(RichEdit->Line(rowLine).size()), 0, "{TR-End}");
    const std::string row = RichEdit->Line(rowLine);
    clipstring = RichEdit->Copy({rowLine, 0}, {rowLine, static_cast<int>(row.size())});
    MarkGridFields(row);
    ui::RichText rowWithBreak = clipstring;
    rowWithBreak.AddLine("");
    if (AutoGrow) {
        const auto end = RichEdit->Find("{TableEnd}", {rowLine, 0});
        if (!end) return -1;
        const std::string first = Trim(PlaceholderName(row, row.find('{')));
        const auto rows = std::count_if(Fieldlist.begin(), Fieldlist.end(),
                                        [&](const auto& rec) { return UpperCase(rec->Fieldname) == UpperCase(first); });
        // Removes everything up to the end marker, the pattern row included, which brings the
        // marker to the start of rowLine. Pasting the rows there then pushes it down to endLine.
        RichEdit->Delete({rowLine, 0}, *end);
        const int endLine = rowLine + static_cast<int>(rows);
        for (long i = 0; i < rows; ++i) RichEdit->Paste({rowLine, 0}, rowWithBreak);
        const int marker = static_cast<int>(std::string("{TableEnd}").size());
        // Text behind the end marker is dropped, because the total line consists of the marker and
        // a copy of the row.
        RichEdit->Delete({endLine, marker}, {endLine, static_cast<int>(RichEdit->Line(endLine).size())});
        RichEdit->Paste({endLine, marker}, clipstring);
        AppendEndMark(endLine);
        return endLine + 2;
    }
    int line = rowLine + 1;
    for (; line < RichEdit->LineCount(); ++line) {
        // The marker is ten characters long, so it is recognized only when it stands at the very
        // start of the line.
        const std::string head = StringReplace(LeftChars(RichEdit->Line(line), 10), "\t", " ", rfReplaceAll);
        if (UpperCase(Trim(head)) == "{TABLEEND}") break;
        RichEdit->DeleteLines(line, 1);
        RichEdit->Paste({line, 0}, rowWithBreak);
    }
    if (line >= RichEdit->LineCount()) return -1;
    RichEdit->Replace(line, 0, 10, "{tableend}");
    RichEdit->Paste({line, static_cast<int>(RichEdit->Line(line).size())}, clipstring);
    AppendEndMark(line);
    return line + 2;
}

// A line "</TableEnd>" after `line`, in the format of the row line.
void Tprintdocument::AppendEndMark(int line) {
    // The empty first line makes the paste break the line, so the mark lands on line + 1. Both
    // callers count on this when they return the line after it.
    ui::RichText end;
    end.AddLine("");
    end.AddLine("</TableEnd>", clipstring.LineCount() > 0 ? clipstring.FormatAt(0, 0) : ui::CharFormat{});
    RichEdit->Paste({line, static_cast<int>(RichEdit->Line(line).size())}, end);
}

// Returns the placeholder with its braces, or the rest of the line when no brace closes it. The
// result is a view into `line` and must not be used once that text changes.
std::string_view Tprintdocument::Placeholder(std::string_view line, std::size_t open) {
    const std::size_t close = line.find('}', open);
    return line.substr(open, close == std::string_view::npos ? close : close + 1 - open);
}

std::string Tprintdocument::PlaceholderName(const std::string& line, std::size_t open) {
    if (open == std::string::npos) return "";
    const std::size_t close = line.find('}', open);
    return line.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

// Fields named in a table row are read row by row instead of once. The dash at the end of a name
// belongs to the placeholder, not to the field, and is taken off before comparing.
void Tprintdocument::MarkGridFields(const std::string& row) {
    for (std::size_t open = row.find('{'); open != std::string::npos; open = row.find('{', open + 1)) {
        std::string name = Trim(PlaceholderName(row, open));
        if (!name.empty() && name.back() == '-') name.pop_back();
        for (const auto& rec : Fieldlist)
            if (SameText(rec->Fieldname, name)) rec->singular = false;
    }
}

// ---- The field loop

void Tprintdocument::PrepareDoc() {
    LoadCommands();
    auto* dos = dynamic_cast<TDosPrintDoc*>(PR);
    if (dos) {
        // The renderer receives a pointer to the list, so the commands have to be loaded before
        // the report start is processed.
        dos->Commands = &commands;
        dos->ProcessCommand("<reportstart>");
    }
    SkipIsAllRowsPrinted = false;
    PrintingTable = false;
    SendingTotalLines = false;
    fnt = ui::Font{};
    Rfnt = ui::Font{};
    BoldStart = ItalicStart = UnderLineStart = false;
    OldBold = NewBold = OldItalic = NewItalic = OldUnderLine = NewUnderLine = PrintStatus = "Normal";
    TableNo = 0;
    PrintingTableNo = 1;
    lstTemp.Clear();
    // Has to run while the template still holds its unexpanded row lines: long values are wrapped
    // to the placeholder widths found there, and ExpandTables later counts the records that
    // result.
    PrepareFieldList();
    TableRowList.Clear();
    FieldNames.Clear();
    TableNoList.Clear();
    PrintedTables.clear();
    PrintTotal.clear();

    RichEdit->Clear();
    MoveLinesPerPage();
    for (const char* section : {"PH", "PF", "RF"}) MoveSection(section);
    Trace("Replacing print fields");
    if (!RichEdit->Blank()) {
        // The sections are filled and sent in a pass of their own before the body. The pass uses
        // up the working text; the table count then restarts, so the body's first table is number
        // 1.
        RunPass();
        PrintStatus = "Normal";
        TableNo = 0;
    }
    RichEdit->Clear();
    RichEdit->AddLines(*TmpRichEdit);
    clipstring.Clear();
    RunPass();
    while (RichEdit->LineCount() > 0) OutputLine();

    // The exact class is compared, so a renderer derived from TPrintReport gets the second form.
    PR->PrintString(typeid(*PR) == typeid(TPrintReport) ? "{/ENDOFFILE}" : "</ENDOFFILE>");
    if (dos) dos->ProcessCommand("<reportend>");
    MainRichEdit->SetText(lstTemp.Text());
    if (!Print && DosPrint) SaveSentLines();
}

// The scan position and the value spans are columns of the first working line, so they must be
// reset whenever that line is removed.
void Tprintdocument::StartNewLine() {
    fScanFrom = 0;
    fValueSpans.clear();
}

void Tprintdocument::RunPass() {
    StartNewLine();
    ExpandTables();
    Replaceinline(1);
}

bool Tprintdocument::TablePrinted(int table) const {
    // The commas on both sides keep numbers apart: with "11," in the list, table 1 is looked up as
    // ",1," in ",11," and not found.
    return ("," + PrintedTables).find("," + IntToStr(table) + ",") != std::string::npos;
}

// PrintStatus decides what a field placeholder becomes. "{TableStart}" sets PrintTable, or
// PrintBDTotal on a brought-down line; "{TableEnd}" sets PrintGTotal or PrintCFTotal for the row
// copy behind it; "{TR-End}" closes that line and moves to PrintedGTotal, PrintedCFTotal or back
// to PrintTable. The order of the markers within a line therefore matters.
bool Tprintdocument::Replaceinline(int TableRow) {
    FirstTableField = false;
    TotalCaptionColumn.clear();
    for (std::string name = GetField(); !name.empty(); name = GetField()) {
        Fname = name;
        // The default for placeholders without a record, which are then fitted as text.
        // GetFieldvalue and TotalText change it when they find data.
        DataType = "c";
        bool adjust = true;
        if (Fname.back() == '-') {
            Fname.pop_back();
            adjust = false;
        }
        const std::string lower = LowerCase(Fname);
        if (Fname == "TableStart") {
            PrintingTable = true;
            // The brought-down line that OutputLine inserts has a "{TableStart}" of its own but
            // belongs to the same table, so it must not raise the number.
            if (!SendingTotalLines) ++TableNo;
            Replacevalue(Fname, "", "", adjust);
            PrintStatus = SendingTotalLines ? "PrintBDTotal" : "PrintTable";
            FirstTableField = true;
            TotalCaptionColumn.clear();
            if (static_cast<int>(PrintTotal.size()) < TableNo) PrintTotal.append(TableNo - PrintTotal.size(), 'F');
        } else if (lower == "tableend") {
            PrintingTable = false;
            // Nothing has been replaced since the marker was found, so this finds it again and
            // StartPos stays on it.
            GetField();
            if (!TablePrinted(TableNo)) {
                if (IsAllRowsPrinted(TableNo)) {
                    PrintStatus = "PrintGTotal";
                    PrintedTables += IntToStr(TableNo) + ",";
                    // With SingleTablePrint only the table of this number gets values, so
                    // finishing one table opens the next.
                    ++PrintingTableNo;
                } else {
                    PrintStatus = "PrintCFTotal";
                }
            }
            Replacevalue(Fname, "", "", adjust);
        } else if (lower == "tr-end") {
            Replacevalue(Fname, "", "", adjust);
            if (PrintStatus == "PrintGTotal") {
                PrintStatus = "PrintedGTotal";
            } else if (PrintStatus == "PrintCFTotal") {
                PrintStatus = "PrintedCFTotal";
            } else if (PrintStatus == "PrintBDTotal") {
                FirstTableField = true;
                // Both total lines are done; OutputLine may insert a new pair at the next page
                // break.
                SendingTotalLines = false;
                PrintStatus = "PrintTable";
            }
        } else {
            std::string style;
            if (PrintStatus == "PrintTable" && TablePrinted(TableNo)) {
                value.clear();
            } else if (PrintStatus == "PrintGTotal" || PrintStatus == "PrintCFTotal" || PrintStatus == "PrintBDTotal") {
                value = TotalText(Fname, PrintStatus == "PrintGTotal" ? "G" : PrintStatus == "PrintCFTotal" ? "C" : "B");
                style = "b";
            } else if (PrintStatus == "PrintedCFTotal" && PrintInstruction == "onlytext") {
                value.clear();
            } else {
                GetFieldvalue(Fname, TableRow);
            }
            Trace(Fname + "[" + IntToStr(TableRow) + "] = " + value);
            Replacevalue(Fname, value, style, adjust);
        }
    }
    return true;
}

// Moves StartPos to the next placeholder and returns its name. Lines with none left are sent on
// the way, so an empty working text after the last name means that everything has gone to the
// renderer.
std::string Tprintdocument::GetField() {
    while (RichEdit->LineCount() > 0) {
        const std::string& line = RichEdit->Line(0);
        // Scanning resumes behind the last written value, so a brace inside a value is not taken
        // for a placeholder.
        const std::size_t open = line.find('{', std::min<std::size_t>(fScanFrom, line.size()));
        if (open == std::string::npos) {
            if (PrintingTable && AutoSize && UpperCase(Trim(line)) == "</TABLESTART>") {
                RichEdit->DeleteLines(0, 1);
                StartNewLine();
            } else {
                OutputLine();
            }
            continue;
        }
        StartPos = static_cast<int>(open);
        const std::string name = Trim(PlaceholderName(line, open));
        // A start marker may carry further text; it is reduced to the one spelling that
        // Replaceinline compares with.
        return StartsWithText(name, "tablestart") ? "TableStart" : name;
    }
    return "";
}

std::string Tprintdocument::oldGetField() {
    if (RichEdit->LineCount() == 0) return "";
    const std::string text = RichEdit->Text();
    const std::size_t open = text.find('{');
    if (open == std::string::npos || text.find('}', open) == std::string::npos) return "";
    const std::string name = PlaceholderName(text, open);
    return StartsWithText(name, "tablestart") ? "TableStart" : name;
}

int Tprintdocument::FieldIndex(const std::string& name) const {
    for (int i = 0; i < FieldNames.Count(); ++i)
        if (SameText(FieldNames[i], name)) return i;
    return -1;
}

// Reads the field's next row and moves its counter on. FieldNames, TableRowList and TableNoList
// run in parallel, and TableRowList holds the row to read next: a table field first reads row 1
// and stores 2, then reads row 2 and stores 3. A singular field stays at row 1 and is filed under
// table 0.
bool Tprintdocument::GetFieldvalue(const std::string& name, int TableRow) {
    value.clear();
    if (IsLayoutCommand(name)) return false;
    const auto any = std::find_if(Fieldlist.begin(), Fieldlist.end(),
                                  [&](const auto& rec) { return SameText(rec->Fieldname, name); });
    const bool singular = any != Fieldlist.end() && (*any)->singular;
    if (!(singular || !SingleTablePrint || PrintingTableNo == TableNo)) return false;
    const int index = FieldIndex(name);
    const int row = index < 0 ? 1 : StrToInt(TableRowList[index]);
    Recptr = FindRecord(name, row);
    // Returning here leaves the counter where it is, so surplus rows of a fixed-height table print
    // empty without counting as printed.
    if (!Recptr) return false;
    DataType = LowerCase(LeftChars(Recptr->Fieldtype, 1));
    value = DataType == "c" && SameText(Recptr->value, "null") ? "" : Recptr->value;
    if (index < 0) {
        FieldNames.Add(name);
        TableRowList.Add(singular ? "1" : "2");
        TableNoList.Add(singular ? "0" : IntToStr(TableNo));
    } else if (!singular) {
        TableRowList[index] = IntToStr(row + 1);
    }
    if (PrintStatus == "PrintTable") {
        const std::string& type = Recptr->Fieldtype;
        // The second letter of the type marks a column to be summed and thereby gives its table a
        // total; a small "t" as third letter marks the column that takes the total's caption. Both
        // tests depend on case.
        if (type.size() >= 2 && type[1] == 'T' && TableNo >= 1) {
            if (static_cast<int>(PrintTotal.size()) < TableNo) PrintTotal.append(TableNo - PrintTotal.size(), 'F');
            PrintTotal[TableNo - 1] = 'T';
        }
        if (type.size() >= 3 && type[2] == 't') TotalCaptionColumn = name;
    }
    return true;
}

int Tprintdocument::MaxRow(const std::string& name) const {
    int highest = 0;
    for (const auto& rec : Fieldlist)
        if (SameText(rec->Fieldname, name)) {
            if (rec->singular) return 1;
            highest = std::max(highest, rec->rowno);
        }
    return highest;
}

// A table is finished when each field fetched for it has reached its highest row. The counter
// names the next row, so 4 with a highest row of 3 is finished and 3 is not. A table from which no
// field was fetched counts as unfinished.
bool Tprintdocument::IsAllRowsPrinted(int table) {
    if (table == 0) return true;
    bool found = false;
    for (int i = 0; i < FieldNames.Count(); ++i) {
        if (StrToInt(TableNoList[i]) != table) continue;
        found = true;
        if (StrToInt(TableRowList[i]) - 1 < MaxRow(FieldNames[i])) return false;
    }
    return found;
}

std::string Tprintdocument::TotalText(const std::string& name, const std::string& kind) {
    const bool totalled = TableNo >= 1 && TableNo <= static_cast<int>(PrintTotal.size()) && PrintTotal[TableNo - 1] == 'T';
    if (!totalled || (SingleTablePrint && PrintingTableNo != TableNo)) return "";
    // Without a caption column the caption goes into the first field of the total line; clearing
    // the flag keeps it from being repeated in the fields that follow.
    if (SameText(name, TotalCaptionColumn) || (FirstTableField && TotalCaptionColumn.empty())) {
        FirstTableField = false;
        return kind == "G" ? "TOTAL" : kind == "C" ? "TOTAL C/F" : "TOTAL B/D";
    }
    const int index = FieldIndex(name);
    if (index < 0) return "";
    const int next = StrToInt(TableRowList[index]);
    double sum = 0;
    const Tfieldrec* last = nullptr;
    for (const auto& rec : Fieldlist) {
        // The counter is one past the last printed row: at 4, rows 1 to 3 are summed. This is what
        // makes the carried-forward and brought-down totals agree, since no row is read between
        // them.
        if (!SameText(rec->Fieldname, name) || rec->rowno >= next) continue;
        if (UpperCase(LeftChars(rec->Fieldtype, 1)) != "N") break;
        if (rec->Fieldtype.size() < 2 || rec->Fieldtype[1] != 'T') continue;
        // An empty number counts as nothing, as the list keeps empty numbers empty.
        const std::string number = Trim(gf().RemoveCommas(rec->value));
        if (!number.empty()) sum += StrToFloat(number, gf().FormatSettings);
        last = rec.get();
    }
    DataType = "n";
    // A sum of zero prints as nothing. The width and decimals are those of the last record added.
    return sum == 0 || !last ? "" : FormatNumber(sum, last->Width, last->Decimals);
}

// Overwrites the placeholder at StartPos with a command, a row mark or a fitted value. It relies
// on GetField having set StartPos for the same first line.
void Tprintdocument::Replacevalue(const std::string& FName, const std::string& text, const std::string& printstyle,
                                  bool AdjustToWidth) {
    if (RichEdit->LineCount() == 0) return;
    const std::string& line = RichEdit->Line(0);
    // The placeholder's bytes are what the value overwrites; its characters are the
    // width the value is fitted to.
    const std::string_view placeholder = Placeholder(line, StartPos);
    const int bytes = static_cast<int>(placeholder.size());
    const int width = Utf16Length(placeholder);
    const std::string lower = LowerCase(FName);
    std::string written;
    bool isValue = false;
    // The table is already open in the renderer when a brought-down line comes, so its start
    // marker is removed instead of being sent as a second start command.
    if (lower.rfind("tablestart", 0) == 0 && SendingTotalLines) {
        written.clear();
    } else if (IsLayoutCommand(lower)) {
        // Taken from the line, not from FName, so that text after the command's name is kept.
        written = "</" + PlaceholderName(line, StartPos) + ">";
    } else if (lower == "tr-end") {
        written = PrintType == "D" ? "</TREnd>" : "";
    } else {
        isValue = true;
        if (printstyle == "b") RichEdit->SetBold(0, StartPos, bytes, true);
        written = text;
        const std::string trimmed = Trim(text);
        if (Utf16Length(trimmed) > width) {
            if (PrintStatus == "PrintCFTotal" && trimmed == "TOTAL C/F")
                written = "C/F";
            else if (PrintStatus == "PrintBDTotal" && trimmed == "TOTAL B/D")
                written = "B/D";
            else if (PrintStatus == "PrintGTotal" && trimmed == "TOTAL")
                written = "TOT";
            else if (DataType != "n")  // a number too wide shows as asterisks below
                written = LeftUtf16(trimmed, width);
        }
        // A placeholder ending in a dash is not padded. Text has still been cut to the width
        // above, but a number goes out whole, without asterisks.
        if (!AdjustToWidth) {
            written = Trim(written);
        } else if (DataType == "n") {
            written = Trim(written);
            // Numbers are set to the right and never cut, since a shortened number would read as a
            // different one. In "{Amount}", 8 wide, "1,234.50" just fits, while "12,345.50"
            // becomes eight asterisks.
            written = Utf16Length(written) > width ? std::string(width, '*') : gf().LeftPad(written, width, ' ');
        } else {
            written = gf().Pad(LeftUtf16(written, width), width, ' ');
        }
    }
    RichEdit->Replace(0, StartPos, bytes, written);
    fScanFrom = StartPos + static_cast<int>(written.size());
    // LineToMarkup prints the characters in these spans as text, not as markup. Replacement runs
    // from left to right, so spans recorded earlier in the line keep their columns.
    if (isValue) fValueSpans.emplace_back(StartPos, fScanFrom);
}

}  // namespace kv
