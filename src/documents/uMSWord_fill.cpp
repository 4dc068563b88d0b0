// The document run of the Word documents: the template copied into a new document,
// its tables listed, its placeholders replaced in document order with grid tables
// filled row by row over as many pages as the rows need, and the result saved, shown
// or printed.
//
//   Init ──template──Copy──▶ buffer ──Paste──▶ new document; settings from the evaluator;
//        MaketableList (once per template: grids, their column names, total row, fixed height)
//   ReplaceFields ──find "~*>"──▶ grid field? FillFixedTable : value written in place
//   FillFixedTable ──rows SRow..ERow──▶ brought-down row | total row | data row | blank (full)
//        ──rows left?──▶ footer block "~footer*~footerend" emptied ──▶ page break + buffer pasted
//   EndPrint ──▶ printed | saved as SaveFile (service) | saved as PrvFile and shown ──▶ ClearObjs
#include "documents/uMSWord.h"

#include "expr/UOmbrinEVAL.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Dialogs.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// The list has to open and close with a comma, so that whole numbers are matched: in ",1,12," the
// number 2 is not found, because ",2," does not occur. An entry with a rectangle such as "2(2 1 10
// 4)" does not match either, and MaketableList reads it separately.
bool Listed(const std::string& list, int number) {
    return list.find("," + std::to_string(number) + ",") != std::string::npos;
}

// LastDelimiter counts from one and gives 0 when there is no delimiter, so its result is also the
// zero-based index just behind the delimiter. A path without a folder comes back whole.
std::string FileNameOf(const std::string& path) { return path.substr(static_cast<std::size_t>(LastDelimiter("/\\", path))); }

// The placeholder name of a cell's text, or "" when the cell holds none.
std::string PlaceholderIn(const std::string& cellText) {
    const std::string text = Trim(cellText);
    // "~ Amount " gives "amount" and "~#Total" gives "#total". The lower case lets the name match
    // the names ReplaceFields looks up.
    return !text.empty() && text[0] == '~' ? LowerCase(Trim(text.substr(1))) : "";
}

// Searches forward with wildcards on and stops at the end instead of wrapping round. A hit moves
// the range itself onto the found text, so callers read and overwrite the match through the same
// range.
bool FindNext(word::Range& range, const std::string& pattern) {
    return range.GetFind().Execute(pattern, false, false, true, false, false, true, 0, false, "", 0);
}

}  // namespace

// Shared ending of a failed step: the message is shown, kept in PrintJobException and logged
// before ClearObjects shuts Word down. The caller must not touch its ranges or tables afterwards,
// because QuitWord has released them.
void TMSWord::StepFailed(const std::string& traceText, const std::string& logText, const std::string& message,
                         bool datedLog) {
    // A service run has no user to close a message box, which would block the run.
    if (!gf().IsService) ui::ShowMessage(message);
    PrintJobException = message;
    const std::string dated = DateTimeToStr(Now(), gf().FormatSettings) + "\\" + gf().AppName + "\\" + gf().username +
                              traceText + message;
    Trace(dated);
    Log(datedLog ? dated : gf().Kvp_logstr + logText + message);
    if (ClearObjects) ClearObjects();
}

// ---- The whole run

void TMSWord::FillDoc(const std::string& DocName, bool PrintMode) {
    try {
        Filename.clear();
        // Set before Word is started, so that StepFailed can release Word from the first step on.
        ClearObjects = [this] { ClearObjs(); };
        Trace("Linking to MS Word");
        ShowProgress("Loading MS Word");
        NewApplication();
        Trace("Word OLE object created");
        Doc = DocName;
        SetFileNames(DocName);
        // A step that returns false has already reported its error and cleared the objects through
        // StepFailed, so leaving here is enough.
        if (!Init(DocName)) return;
        ShowProgress("Filling values");
        Trace("Filling values");
        if (!(AutoGrow ? ReplaceFieldsAG() : ReplaceFields())) return;
        if (!EndPrint(PrintMode)) return;
        ShowProgress("Done");
        if (ClearObjects) ClearObjects();
        ClearFields();
    } catch (const std::exception& e) {
        // Nothing reaches the caller; the message stays for it to read.
        PrintJobException = e.what();
        // The log prefix comes through gf(), so the line is logged only when the session objects
        // exist. Word is released either way.
        if (dbm && dbm->gf) Log(gf().Kvp_logstr + "\\uMSWord\\FillDoc - " + e.what());
        ClearObjs();
    }
}

word::Application& TMSWord::NewApplication() {
    wordapp = std::make_unique<word::Application>();
    wordapp->Viewer = Viewer ? Viewer : [this](const std::string& file) { gf().ShellExecute_WithInfo(file); };
    wordapp->Printer = print::DefaultPrinter(gf().LocalProps);
    wordapp->RunCommand = RunCommand;
    wordapp->Conversions = fTemplates;
    return *wordapp;
}

// Filename is filled only when a save name is given outside a mail, and EndPrint later shows the
// document only while Filename is empty. Without a save name, session count 7 and template
// "inv.doc" give "Prv7inv.doc" in the start folder, which keeps the previews of different counts
// apart.
void TMSWord::SetFileNames(const std::string& DocName) {
    if (ForMail) {
        PrvFile = !SaveFile.empty() ? SaveFile : gf().StartPath + FileNameOf(DocName);
    } else if (!SaveFile.empty()) {
        PrvFile = Filename = SaveFile;
    } else {
        PrvFile = gf().StartPath + "Prv" + std::to_string(gf().SesCount) + FileNameOf(DocName);
    }
}

// Has to run before MaketableList, which reads fGrids and fNewPageGrids.
void TMSWord::ReadPrintSettings() {
    NoCommas = Var("nocommas");
    if (!NoCommas.empty()) NoCommas = "," + NoCommas + ",";
    PrintBD = LowerCase(Var("PrintBDTotal")) == "t";
    BDCaption = Var("bdcaption");
    CFCaption = Var("cfcaption");
    const std::string capCol = Var("TotalCaptionColumn");
    // -1 stands for no caption column; the code that writes captions tests for CapCol >= 0.
    CapCol = capCol.empty() ? -1 : StrToInt(capCol);
    // With no grid tables named this becomes ",,", the value IsTableField takes as "no grids".
    fGrids = "," + GridTables + ",";
    fNewPageGrids = "," + StartGridTablesNewPage + ",";
}

void TMSWord::CopyTemplateIntoNewDocument(const std::string& DocName) {
    wordapp->GetDocuments().Open(DocName);
    // The copy stays in the buffer for the whole run, because AddTemplatePage pastes it again for
    // each further page. Copying anything else in between would put the wrong content on those
    // pages.
    ActiveDocument().Content().Copy();
    ActiveDocument().Close();
    wordapp->GetDocuments().Add();
    DocRange = ActiveDocument().GetRange();
    // Pasting replaces what the range covers, so the range is first reduced to a point.
    DocRange->Collapse(word::kCollapseStart);
    DocRange->Paste();
    DocRange->Collapse(word::kCollapseEnd);
}

void TMSWord::StartPageCount() {
    flist.clear();
    totcols.Clear();
    PageNo = 1;
    // Added after the list is cleared, so that a page number placeholder has its value on the
    // first page.
    AddToList("pageno", 1, "c", "1", 0);
    TableNumber = 1;
    CanCreateGridInNewPage = false;
}

bool TMSWord::Init(const std::string& DocName) {
    PrintJobException.clear();
    ShowProgress("Initializing.");
    Trace("Initializing");
    bool ok = true;
    try {
        if (SD) FillFromStoreData();
        else FillFromGrid();
        wordapp->SetVisible(false);
        AutoQuit = true;
        // The order from here matters: the tables are counted in the new document, MaketableList
        // needs that count and the settings, and RemoveEmptyRows corrects the rows just listed.
        CopyTemplateIntoNewDocument(DocName);
        ReadPrintSettings();
        SelectRange = ActiveDocument().GetRange();
        TableCount = SelectRange->GetTables().Count();
        MaketableList();
        RemoveEmptyRows();
        StartPageCount();
    } catch (const std::exception& e) {
        ok = false;
        StepFailed("\\uMSWord\\Init- ", "\\uMSWord\\Init - ", e.what(), false);
    }
    Trace("Initializing over");
    return ok;
}

// ---- Tables of the template

void TMSWord::MaketableList() {
    Trace("\\\\UMSWord\\MaketableList Starts");
    STIndex = -1;
    // A template already listed in an earlier run is reused, with STIndex at its first table. For
    // a template without tables STIndex stays -1, and IsTableField then answers no.
    for (std::size_t i = 0; i < TableList.size(); ++i)
        if (TableList[i]->Doc == Doc) {
            STIndex = static_cast<int>(i);
            break;
        }
    if (STIndex >= 0 || TableCount == 0) return;
    ShowProgress("Preparing for first time use");
    STIndex = static_cast<int>(TableList.size());
    for (int i = 1; i <= TableCount; ++i) {
        const word::Table table = SelectRange->GetTables().Item(i);
        auto t = std::make_unique<TPrintTable>();
        t->Doc = Doc;
        t->TableNo = i;
        t->RowCount = table.GetRows().Count();
        t->Grid = Listed(fGrids, i);
        t->StartGridInNewPage = Listed(fNewPageGrids, i);
        t->ERow = t->RowCount;
        t->ECol = table.ColumnsCount();
        const std::string rectangle = "," + std::to_string(i) + "(";
        // For ",2(2 1 10 4)," table 2 is a grid from row 2, column 1 to row 10, column 4. Such a
        // table is marked Partial, while a plain number makes the grid reach to the last row and
        // column.
        const std::size_t at = fGrids.find(rectangle);
        const std::size_t close = at == std::string::npos ? at : fGrids.find(')', at);
        if (!t->Grid && close != std::string::npos) {
            const std::string numbers = fGrids.substr(at + rectangle.size(), close - at - rectangle.size());
            t->SRow = StrToInt(Trim(gf().GetNthString(numbers, 1, ' ')));
            t->SCol = StrToInt(Trim(gf().GetNthString(numbers, 2, ' ')));
            t->ERow = StrToInt(Trim(gf().GetNthString(numbers, 3, ' ')));
            t->ECol = StrToInt(Trim(gf().GetNthString(numbers, 4, ' ')));
            t->Grid = t->Partial = true;
            t->StartGridInNewPage = Listed(fNewPageGrids, i);
        }
        // The O fields keep the template's values, since filling a page changes ERow and TotalRow
        // and the next page has to start from the originals.
        t->OERow = t->ERow;
        if (t->Grid) {
            // Height rule 2 is Word's exact row height. In such a table text that wraps does not
            // push the rows down, so FillFixedTable makes room by deleting rows.
            t->Fixed = table.GetRows().Item(2).HeightRule() == 2;
            for (int r = t->SRow; r <= t->ERow; ++r) {
                // Decided once per row, so the first row with a placeholder supplies all its names
                // and later rows add none. Cells without a placeholder are skipped, and
                // FillFixedTable throws when there are fewer names than grid columns.
                const bool templateRow = t->Cols.Count() == 0;
                for (int c = t->SCol; c <= t->ECol; ++c) {
                    const std::string name = PlaceholderIn(table.GetCell(r, c).GetRange().Text());
                    if (name.empty()) continue;
                    if (templateRow) t->Cols.Add(name);
                    // A name beginning with "#" marks the total row; if several rows have one, the
                    // last counts.
                    if (name[0] == '#') t->TotalRow = r;
                }
            }
        }
        t->OTotalRow = t->TotalRow;
        t->OTextRows = t->TextRows;
        TableList.push_back(std::move(t));
    }
    Trace("\\\\UMSWord\\MaketableList Ends");
}

// ---- Placeholders

bool TMSWord::ReplaceFields() {
    PrintJobException.clear();
    Trace(">>Replacing fields");
    try {
        // Pages that FillFixedTable appends lie behind the search position, so this same loop
        // finds and fills their placeholders too. It ends when no page is added and no placeholder
        // is left.
        while (FindNext(*SelectRange, "~*>")) {
            const std::string name = LowerCase(Trim(SelectRange->Text().substr(1)));
            if (IsTableField(name)) {
                mytable = SelectRange->GetTables().Item(1);
                InTable = true;
                FillFixedTable(name);
            } else {
                InTable = false;
                const std::string value = GetPlaceholderValue(name);
                Trace(name + " = " + value);
                SetRangeText(*SelectRange, value);
            }
        }
        return true;
    } catch (const std::exception& e) {
        StepFailed("\\uMSWord\\ReplaceFields- ", "\\uMSWord\\ReplaceFields - ", e.what(), false);
        ClearFields();
        return false;
    }
}

void TMSWord::SetRangeText(word::Range& range, const std::string& text) {
    range.SetText(text);
    // The search goes on behind the written value, so a "~" inside it is not taken for a
    // placeholder.
    range.Collapse(word::kCollapseEnd);
}

bool TMSWord::IsTableField(const std::string& name) {
    if (SelectRange->GetTables().Count() == 0 || fGrids == ",," || STIndex < 0) return false;
    // The name decides, not the position in the document, so a grid pasted again on a later page
    // finds the same entry. PrintTable is set here for FillFixedTable and DeleteRowsBelow.
    for (std::size_t i = static_cast<std::size_t>(STIndex); i < TableList.size(); ++i)
        if (TableList[i]->Doc == Doc && TableList[i]->Cols.IndexOf(name) >= 0) {
            PrintTable = TableList[i].get();
            return true;
        }
    return false;
}

std::string TMSWord::CellText(int row, int column) const { return mytable->GetCell(row, column).GetRange().Text(); }

void TMSWord::SetCell(int row, int column, const std::string& text) {
    word::Range cell = mytable->GetCell(row, column).GetRange();
    cell.SetText(text);
}

// ---- Grid tables

void TMSWord::FillFixedTable(const std::string& name) {
    TPrintTable& t = *PrintTable;
    // An earlier page may have deleted rows and moved these numbers, while the pasted page has the
    // template's full set again.
    t.ERow = t.OERow;
    t.TextRows = t.OTextRows;
    t.TotalRow = t.OTotalRow;
    // Measured while the row still holds its placeholders; the growth of each filled row is
    // counted against it.
    const int baseLines = t.Fixed ? mytable->GetRows().Item(t.SRow).GetRange().ComputeStatistics(word::kStatisticLines) : 0;
    bool firstRow = true, full = false;
    fFirstDataRow = 0;
    // The loop head does not advance r, because a row that turns out not to fit is gone through a
    // second time.
    for (int r = t.SRow; r <= t.ERow;) {
        if (Listed(t.TextRows, r)) {
            ++r;
            continue;
        }
        // Without a total row there is nothing to bring down: the data starts at once.
        if (firstRow && PrintBD && PageNo > 1 && t.TotalRow > 0) {
            firstRow = false;
            // totcols still holds the totals of the page before, one entry per grid column, and
            // they take up the first row of this page.
            for (int c = t.SCol; c <= t.ECol; ++c)
                SetCell(r, c, c - t.SCol < totcols.Count() ? totcols[c - t.SCol] : "");
            if (CapCol >= 0 && !BDCaption.empty()) SetCell(r, CapCol, BDCaption);
            ++r;
            continue;
        }
        firstRow = false;
        if (r == t.TotalRow) {
            totcols.Clear();
            // Each column gets an entry, even without a total, so that the index c - SCol stays
            // right when the next page brings the totals down.
            for (int c = t.SCol; c <= t.ECol; ++c) totcols.Add("");
            for (int c = t.SCol; c <= t.ECol; ++c) {
                const std::string field = PlaceholderIn(CellText(r, c));
                if (field.empty()) continue;
                const std::string value = GetPlaceholderValue(field);
                Trace("Row = " + std::to_string(r) + " " + field + " = " + value);
                SetCell(r, c, value);
                totcols[c - t.SCol] = value;
            }
            ++r;
            continue;
        }
        if (!full) {
            // Remembered for DeleteRowsBelow, which must not send the first data row of a page on
            // to the next one.
            if (fFirstDataRow == 0) fFirstDataRow = r;
            for (int c = t.SCol; c <= t.ECol; ++c) {
                if (c - t.SCol >= t.Cols.Count())
                    throw Exception("The placeholder row of table " + std::to_string(t.TableNo) + " has " +
                                    std::to_string(t.Cols.Count()) + " placeholders for " +
                                    std::to_string(t.ECol - t.SCol + 1) + " grid columns");
                const std::string field = t.Cols[c - t.SCol];
                if (field.empty()) continue;
                const std::string value = GetPlaceholderValue(field);
                Trace("Row = " + std::to_string(r) + " " + field + " = " + value);
                SetCell(r, c, value);
            }
            if (t.Fixed) {
                // If the row had 4 lines with its placeholders and has 6 with its values, grown is
                // 2 and two rows below have to go.
                const int grown =
                    mytable->GetRows().Item(r).GetRange().ComputeStatistics(word::kStatisticLines) - baseLines;
                if (grown > 0 && DeleteRowsBelow(r, grown)) {
                    full = true;
                    continue;  // this row is handled again, as a row of a full table
                }
            }
            ++r;
            continue;
        }
        // Once the table is full, the remaining rows are emptied, beginning with the one whose
        // values were just handed back. A total row further down is still filled.
        for (int c = t.SCol; c <= t.ECol; ++c) SetCell(r, c, "");
        ++r;
    }
    if (AllRowsPrinted()) return;
    RemoveFooterBlock();
    AddTemplatePage();
}

// Returns true when the row does not fit and its values were handed back. With the total in row
// 10, row 8 growing by 1 line deletes row 9 and the total moves to row 9; growing by 2 would
// delete the total itself, so the row goes to the next page.
bool TMSWord::DeleteRowsBelow(int row, int lines) {
    TPrintTable& t = *PrintTable;
    if (row + lines > t.ERow || (t.TotalRow > 0 && t.TotalRow <= row + lines)) {
        // A row that no page could hold stays, overflowing, rather than open pages forever.
        if (row == fFirstDataRow) return false;
        // The values of this row go to the next page.
        for (int i = 0; i < t.Cols.Count(); ++i) {
            auto it = flist.find(t.Cols[i]);
            // Lowering the use count makes the next page read the same data row again.
            if (it != flist.end() && it->second > 0) --it->second;
        }
        return true;
    }
    for (int k = 0; k < lines; ++k) {
        // The rows below move up after each deletion, so the next one to delete is again row + 1.
        // The check above ensures that the total row is not among them.
        mytable->GetRows().Item(row + 1).Delete();
        if (t.TotalRow > 0) --t.TotalRow;
        --t.ERow;
    }
    return false;
}

bool TMSWord::AllRowsPrinted() const {
    // A field whose use count is 0 does not hold the run open; one that was started but has rows
    // left does.
    for (const auto& [name, uses] : flist)
        if (uses > 0 && uses < RowCountOf(name)) return false;
    return true;
}

void TMSWord::RemoveFooterBlock() {
    // The footer block belongs on the last page only.
    FootRange = ActiveDocument().GetRange();
    if (!FindNext(*FootRange, "~footer*~footerend")) return;
    // The collection closes up after each deletion, so the next table is again the first.
    for (int n = FootRange->GetTables().Count(); n > 0; --n) FootRange->GetTables().Item(1).Delete();
    FootRange->SetText("");
}

void TMSWord::AddTemplatePage() {
    DocRange = ActiveDocument().GetRange();
    DocRange->Collapse(word::kCollapseEnd);
    DocRange->InsertBreak(word::kPageBreak);
    DocRange->Paste();
    // Raised before the search reaches the new page: its page number placeholder then shows the
    // new number, and FillFixedTable sees that it may bring totals down.
    ++PageNo;
    AddToList("pageno", 1, "c", std::to_string(PageNo), 0);
}

// ---- Output and release

bool TMSWord::EndPrint(bool PrintMode) {
    PrintJobException.clear();
    HideProgress();
    try {
        if (PrintMode) {
            if (ShowPrintDialog) {
                wordapp->ShowDialog(word::kPrintDialog);
                wordapp->SetVisible(false);
            } else {
                // Printed in the foreground, since Word is closed soon after and would otherwise
                // cut off the job.
                ActiveDocument().PrintOut(false, false, 0);
            }
            return true;
        }
        if (gf().IsService) {
            ActiveDocument().SaveAs(SaveFile);
        } else {
            // Protected before it is saved, so that the preview file keeps the protection.
            if (PreviewReadOnly) ActiveDocument().Protect(word::kProtectFormFields);
            ActiveDocument().SaveAs(PrvFile);
        }
        ActiveDocument().Close();
        if (!gf().IsService && !ForMail && Filename.empty()) {
            // The closed file is opened again read-only, so what the user sees is the saved
            // preview.
            wordapp->GetDocuments().Open(PrvFile, false, true);
            wordapp->SetVisible(true);
            // Without this QuitWord would close Word, and the preview with it, at the end of
            // FillDoc.
            AutoQuit = false;
        }
        return true;
    } catch (const std::exception& e) {
        StepFailed("\\uMSWord\\EndPrint- ", "", e.what(), true);
        ClearFields();
        return false;
    }
}

void TMSWord::ClearObjs() {
    try {
        // An error here is only logged, so that Word is still released below.
        if (wordapp) wordapp->ClearBuffer();
    } catch (const std::exception& e) {
        Errstr = e.what();
        Log("\\uMSWord\\ClearObjs - " + Errstr);
        Trace("Error while clearing clipboard");
    }
    QuitWord();
    HideProgress();
}

void TMSWord::QuitWord() {
    if (!wordapp) return;
    // References into the document are dropped before the application they belong to.
    fResultDoc = nullptr;
    fResultUnwritten = false;
    DocRange.reset();
    FootRange.reset();
    SelectRange.reset();
    mytable.reset();
    // 0 closes Word without saving changes. When AutoQuit is off, only the reference is given up
    // and Word stays open for the user.
    if (AutoQuit) wordapp->Quit(0);
    wordapp.reset();
}

}  // namespace kv
