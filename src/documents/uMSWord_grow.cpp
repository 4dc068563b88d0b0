// Growing grids: a grid of the template holds a header, one placeholder row and an
// optional total row, and gets one table row per data row. When the grid runs onto a
// further page and a page-head table is named, the page is closed with its totals and
// the grid goes on behind a page break under a copy of the page head.
//
//   ReplaceFieldsAG ──find "~*>"──▶ grid field? FillTable : value written in place
//   FillTable ──rows before the last row──▶ [brought-down row] data rows ──▶ placeholder row deleted
//             ──ran onto a new page (page head named)──▶ row handed back, totals + "cfcaption",
//               page break, page head, a fresh copy of the grid and the rest ──▶ found again there
//   FillTotalRow ──"~#name" cells──▶ running totals (kept for the next page's brought-down row)
//
// The placeholder row is remembered by its position, never looked for by its text, and
// the search goes on behind a finished grid: a "~" in a written value is never taken
// for a placeholder.
#include "documents/uMSWord.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

bool FindNext(word::Range& range, const std::string& pattern) {
    return range.GetFind().Execute(pattern, false, false, true, false, false, true, 0, false, "", 0);
}

}  // namespace

bool TMSWord::ReplaceFieldsAG() {
    InTable = false;
    PrintJobException.clear();
    Trace("Replacing fields - Autogrow");
    fPageMark = 0;
    try {
        while (FindNext(*SelectRange, "~*>")) {
            const std::string name = LowerCase(Trim(SelectRange->Text().substr(1)));
            if (IsTableField(name)) {
                InTable = true;
                mytable = SelectRange->GetTables().Item(1);
                if (PrintTable->TableNo != TableNumber) {
                    TableNumber = PrintTable->TableNo;
                    if (PrintTable->StartGridInNewPage && CanCreateGridInNewPage) {
                        StartGridOnNewPage();
                        mytable = SelectRange->GetTables().Item(1);
                    }
                }
                PrintedPageHeadTable = false;
                fPageMark = wordapp->PagesCount();
                FillTable();
                continue;
            }
            InTable = false;
            const std::string value = GetPlaceholderValue(name);
            Trace(name + " = " + value);
            SelectRange->Select();
            const int page = wordapp->GetSelection().Information(word::kInfoActiveEndPageNumber);
            SetRangeText(*SelectRange, value);
            // Only behind a grid: before the first one there is no later page to head.
            if (!PageHeadTable.empty() && fPageMark > 0 && fPageMark < page && !PrintedPageHeadTable) CreatePageHead();
        }
        return true;
    } catch (const std::exception& e) {
        StepFailed("\\uMSWord\\ReplaceFieldsAG- ", "", e.what(), true);
        ClearFields();
        return false;
    }
}

// The row of mytable that holds the start of the search range.
int TMSWord::RowOfSearch() const {
    const int at = SelectRange->Start();
    const word::Rows rows = mytable->GetRows();
    for (int r = 1; r <= rows.Count(); ++r) {
        const word::Range row = rows.Item(r).GetRange();
        if (at >= row.Start() && at < row.End()) return r;
    }
    throw Exception("The placeholder " + SelectRange->Text() + " lies in no row of its table");
}

void TMSWord::SearchFrom(int position) {
    SelectRange = ActiveDocument().GetRange();
    SelectRange->SetStart(position);
    SelectRange->Collapse(word::kCollapseStart);
}

void TMSWord::NextPageNo() {
    ++PageNo;
    AddToList("pageno", 1, "c", std::to_string(PageNo), 0);
}

void TMSWord::FillTable() {
    Trace(" ");
    Trace("\\\\UMSWord\\FillTable Starts");
    TPrintTable& t = *PrintTable;
    const int columns = t.Cols.Count();
    const std::string first = t.Cols[0];
    const int rows = RowCountOf(first);
    if (rows == 0) {
        Trace("\\\\UMSword\\ReplaceSelection Starts ");
        const int last = std::min(t.RowCount, mytable->GetRows().Count());
        for (int r = 1; r <= last; ++r) {
            Trace("StartRow = " + std::to_string(r));
            for (int c = 1; c <= columns; ++c) SetCell(r, c, "");
        }
        Trace("\\\\UMSword\\ReplaceSelection Ends ");
        Trace(" ");
        SearchFrom(mytable->GetRange().End());
        return;
    }
    const int written = UsedCount(first);
    const int basePages = mytable->GetRange().ComputeStatistics(word::kStatisticPages);
    int insRow = mytable->GetRows().Count();
    int placeholderRow = RowOfSearch();
    // A new page, should the grid run onto one, takes a fresh copy of the grid and the rest.
    if (!PageHeadTable.empty()) CopyLastRowToEnd();
    t.TotalRow = t.OTotalRow;
    const int broughtDown = AddBroughtDownRow(insRow);
    if (broughtDown != insRow && placeholderRow >= insRow) ++placeholderRow;
    insRow = broughtDown;
    PrintedPageHeadTable = false;
    bool complete = false;
    for (int next = written + 1; next <= rows; ++next) {
        mytable->GetRows().Add(mytable->GetRows().Item(insRow));
        if (placeholderRow >= insRow) ++placeholderRow;
        CanCreateGridInNewPage = true;
        Trace(" ");
        Trace("\\\\UMSword\\ReplaceSelection Starts ");
        Trace("StartRow = " + std::to_string(next));
        Trace("InsRow =" + std::to_string(insRow));
        for (int c = 1; c <= columns; ++c) SetCell(insRow, c, GetPlaceholderValue(t.Cols[c - 1]));
        Trace("\\\\UMSword\\ReplaceSelection Ends");
        if (!PageHeadTable.empty() && mytable->GetRange().ComputeStatistics(word::kStatisticPages) > basePages &&
            next > written + 1) {
            // The row went onto the next page: it is handed back and opens that page instead.
            mytable->GetRows().Item(insRow).Delete();
            if (placeholderRow > insRow) --placeholderRow;
            for (int c = 0; c < columns; ++c)
                if (auto it = flist.find(t.Cols[c]); it != flist.end() && it->second > 0) --it->second;
            break;
        }
        ++insRow;
        if (t.TotalRow > 0) ++t.TotalRow;
        complete = next == rows;
    }
    mytable->GetRows().Item(placeholderRow).Delete();
    if (t.TotalRow > placeholderRow) --t.TotalRow;
    FillTotalRow(complete);
    if (complete) SearchFrom(mytable->GetRange().End());
    else CreateNewPageAg();
    Trace("\\\\UMSWord\\FillTable Ends");
    Trace(" ");
}

bool TMSWord::FillTotalRow(bool complete) {
    TPrintTable& t = *PrintTable;
    if (t.TotalRow == 0) return complete;
    totcols.Clear();
    for (int i = 1; i <= t.Cols.Count(); ++i) {
        totcols.Add("");
        const std::string text = Trim(CellText(t.TotalRow, i));
        if (text.empty() || text[0] != '~') continue;
        const std::string name = LowerCase(Trim(text.substr(1)));
        if (!name.empty() && name[0] != '#') continue;
        const std::string value = GetPlaceholderValue(name);
        Trace("Row = " + std::to_string(t.TotalRow) + " " + name + " = " + value);
        SetCell(t.TotalRow, i, value);
        totcols[i - 1] = value;
    }
    const std::string capCol = Var("TotalCaptionColumn");
    if (!capCol.empty() && !Var("cfcaption").empty() && !complete) SetCell(t.TotalRow, StrToInt(capCol), CFCaption);
    return complete;
}

int TMSWord::AddBroughtDownRow(int row) {
    TPrintTable& t = *PrintTable;
    if (PageNo <= 1 || t.TotalRow == 0 || !PrintBD) return row;
    mytable->GetRows().Add(mytable->GetRows().Item(row));
    const int cells = mytable->ColumnsCount();
    for (int c = 1; c <= totcols.Count() && c <= cells; ++c) SetCell(row, c, totcols[c - 1]);
    if (CapCol >= 0 && !BDCaption.empty()) SetCell(row, CapCol, BDCaption);
    ++t.TotalRow;
    return row + 1;
}

// The grid as the template has it (the placeholder row is still there) and everything
// behind it go to the copy buffer, for the page the grid may run onto.
void TMSWord::CopyLastRowToEnd() {
    word::Range rest = ActiveDocument().GetRange();
    rest.SetStart(mytable->GetRange().Start());
    rest.Copy();
    rest.Collapse(word::kCollapseEnd);
}

// Copies the page-head table into the copy buffer; a table that cannot be copied is
// logged and the step goes on with what the buffer holds.
static bool CopyPageHead(word::Document& doc, const std::string& number, const std::function<void(const std::string&)>& log,
                         const std::string& logText) {
    try {
        doc.GetRange().GetTables().Item(StrToInt(Trim(number))).GetRange().Copy();
        return true;
    } catch (const std::exception& e) {
        log(logText + e.what());
        return false;
    }
}

void TMSWord::CreateNewPageAg() {
    // The rest of the document moves with the grid to the next page (it is in the buffer).
    const int gridEnd = mytable->GetRange().End();
    word::Range rest = ActiveDocument().GetRange();
    rest.SetStart(gridEnd);
    rest.SetText("");
    word::Range at = ActiveDocument().GetRange();
    at.SetStart(gridEnd);
    at.Collapse(word::kCollapseStart);
    at.InsertBreak(word::kPageBreak);
    const int pageStart = at.Start();
    at.Paste();
    word::Range grid = at;  // kept up to date by the document while the head goes in before it
    CopyPageHead(ActiveDocument(), PageHeadTable, [this](const std::string& l) { Log(gf().Kvp_logstr + l); },
                 "\\uMSWord\\CreateNewPageAg - ");
    word::Range head = ActiveDocument().GetRange();
    head.SetStart(pageStart);
    head.Collapse(word::kCollapseStart);
    head.Paste();
    PrintedPageHeadTable = true;
    CanCreateGridInNewPage = false;
    NextPageNo();
    SearchFrom(grid.Start());
}

void TMSWord::StartGridOnNewPage() {
    const int tableStart = mytable->GetRange().Start();
    word::Range at = ActiveDocument().GetRange();
    at.SetStart(std::max(0, tableStart - 1));
    at.Collapse(word::kCollapseStart);
    at.InsertBreak(word::kPageBreak);
    if (!PageHeadTable.empty()) {
        if (CopyPageHead(ActiveDocument(), PageHeadTable, [this](const std::string& l) { Log(gf().Kvp_logstr + l); },
                         "\\uMSWord\\CreateNewPageAg - "))
            at.Paste();
        PrintedPageHeadTable = true;
    }
    // The grid's placeholder is found again where the grid now stands.
    SearchFrom(mytable->GetRange().Start());
    FindNext(*SelectRange, "~*>");
    NextPageNo();
}

void TMSWord::CreatePageHead() {
    word::Range at = SelectRange->Paragraph(1);
    at.Collapse(word::kCollapseStart);
    // Copied, not cut: the first page keeps its own head.
    if (CopyPageHead(ActiveDocument(), PageHeadTable, [this](const std::string& l) { Log(gf().Kvp_logstr + l); },
                     "\\uMSWord\\CreatePageHead - "))
        at.Paste();
    PrintedPageHeadTable = true;
    NextPageNo();
}

void TMSWord::RemoveEmptyRows() {
    if (!AutoGrow || STIndex < 0) return;
    for (std::size_t i = static_cast<std::size_t>(STIndex); i < TableList.size(); ++i) {
        TPrintTable& t = *TableList[i];
        if (t.Doc != Doc || !t.Grid) continue;
        const word::Table table = SelectRange->GetTables().Item(t.TableNo);
        // The listing counted the rows of the template; once they are gone from it, the
        // rows it names (total row, last grid row) move up with them. A list made for an
        // earlier document already holds the counts without them.
        const bool listedHere = t.RowCount == table.GetRows().Count();
        for (int r = table.GetRows().Count(); r >= 1 && table.GetRows().Count() > 1; --r) {
            const int cells = std::min(t.ECol, table.ColumnsCount());
            bool empty = true;
            for (int c = t.SCol; c <= cells && empty; ++c)
                empty = Trim(table.GetCell(r, c).GetRange().Text()).empty();
            if (!empty) continue;
            table.GetRows().Item(r).Delete();
            if (!listedHere) continue;
            --t.RowCount;
            if (r < t.TotalRow) --t.TotalRow;
            if (r < t.OTotalRow) --t.OTotalRow;
            if (r <= t.ERow) --t.ERow;
            if (r <= t.OERow) --t.OERow;
        }
    }
}

}  // namespace kv
