// src/reports/uOmbrinQuery_grid.cpp
//
// The grid sink: the row loop's steps write report rows into the caller's string grid,
// each row with a marker text in the grid's last column that says what the row is.
//
//   CallPrintFirstHeading ──▶ PrintFirstHeading: header rows of every active level
//   CallDisplayHeader(l)  ──▶ DisplayHeader: "[lS]"/"[skip]" before, caption row "[b][u][TP][ST]"
//   CallCopyNewValues     ──▶ CopyNewValuesToGrid: cells (wrapped, formatted), "[v][RC n RC]"
//   CallDisplayFooter(l)  ──▶ DisplayFooter: totals row "[b][T][ST]" (or into the header row)
//   CallDisplayGrandTotal ──▶ DisplayGrandTotal: "[b][GT]", the grand totals, "Grand Total"
//   end of the run        ──▶ UpdatePageSkip: "[skip]" every a8 rows, up to the grand total
//
// Markers that shade rows end with `colchar`, which alternates "o"/"e" after every data
// row, header, footer and grand total. Reading back: RegisterRow puts a grid row (its
// wrapped lines joined) into the evaluator; RefreshQuery recomputes or runs again.
#include <algorithm>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "reports/uOmbrinQuery.h"
#include "reports/uOmbrinQuery_codes.h"

namespace kv {

namespace {

using reportcodes::Code;
using reportcodes::IsNumeric;
using reportcodes::IsTrue;
using reportcodes::LevelActive;
using reportcodes::TotalOnTop;
using reportcodes::TypeLetter;

// A numeric cell or total is read from its first this many characters.
constexpr std::size_t kNumberTextLength = 20;

// Tells rows that can be read back from headings and totals. In the marker, "0" opens a row of
// wrapped lines, "1" continues one, and "[v]" is added by CopyNewValuesToGrid.
bool HoldsDataRow(const std::string& marker) {
    return marker.find('0') != std::string::npos || marker.find('1') != std::string::npos ||
           marker.find("[v]") != std::string::npos;
}

char FirstTrimmed(const std::string& marker) {
    const std::string trimmed = Trim(marker);
    return trimmed.empty() ? '\0' : trimmed[0];
}

}  // namespace

// ---- Small grid helpers

int TOmbrinQuery::MarkerCol() const { return fStringGrid->ColCount() - 1; }

// Adds to the marker instead of replacing it, since one row can collect several parts, such as
// "[v]" from the data row and a later "[skip]".
void TOmbrinQuery::AppendMarker(int row, const std::string& marker) {
    fStringGrid->SetCell(MarkerCol(), row, fStringGrid->Cell(MarkerCol(), row) + marker);
}

void TOmbrinQuery::AlternateColchar() { colchar = colchar == "o" ? "e" : "o"; }

int TOmbrinQuery::CaptionCol() {
    // Falls back to grid column 1, the first report column, when a12 names no column.
    const int column = GetColNo(Code(XTotal, "a12"));
    return column < 0 ? 1 : column;
}

double TOmbrinQuery::TextNumber(const std::string& text) const {
    return Number(Trim(text.substr(0, kNumberTextLength)));
}

// A cell that holds no number is logged under the calling method's name and counts as 0, so one
// bad value does not stop the whole report.
double TOmbrinQuery::CellNumber(const std::string& text, const std::string& method) {
    try {
        return TextNumber(text);
    } catch (const EConvertError& e) {
        LogError(method, e.Message());
        return 0;
    }
}

void TOmbrinQuery::TotalCaptionColour(const std::string& section, std::string& mark) {
    // The colour sits on the caption's own element, a4 for headers and a5 for footers. An fcolor
    // of "red" gives "[TC red TC]"; without one the marker gets nothing.
    const std::string colour = Trim(XTotal.child(section == "h" ? "a4" : "a5").attribute("fcolor").value());
    mark = colour.empty() ? "" : "[TC " + colour + " TC]";
}

std::string TOmbrinQuery::TotalCaptionColour(const std::string& section) {
    std::string mark;
    TotalCaptionColour(section, mark);
    return mark;
}

// ---- Data rows

void TOmbrinQuery::CopyNewValuesToGrid() {
    TGeneralFunctions& g = gf();
    g.DoDebug().Msg("Displaying columns");
    if (pivot < 0 || pivotchanged) ++TotPivotRows;
    // A pivot row whose keys stay continues in the row it began.
    if (pivot > 0 && !pivotchanged && LastActiveRow != 0) ActiveRow = LastActiveRow;
    TStringGrid& grid = *fStringGrid;
    // Taken after the pivot step above may have moved ActiveRow back, so that TakeOutRows starts
    // at the row really written.
    const int firstRow = ActiveRow;
    int rowsUsed = 1;
    bool content = false;
    for (int i = 0; i < static_cast<int>(Cols.size()); ++i) {
        const int c = i + 1;
        DoEvalExprSet("beforedisplaycol", "");
        ColData = Cols[i].get();
        const TColData& col = *ColData;
        if (col.displayexprn >= 0) g.DoDebug().Msg(col.columnname + "- evaluating dDisplay expression");
        const std::string& value = NewValues[i];
        std::string text;
        if (!IsNumeric(col)) {
            // Content is noted before the repeat check, so a row whose texts are all blanked as
            // repeats still counts as a row with data.
            content = content || !value.empty();
            // A repeated value is blanked only while no subtotal has been printed in between;
            // after one, the value is shown again so the new block can be read by itself.
            if (col.norepeat && OldValues[i] == value && !SubTotalPrinted) {
                grid.SetCell(c, ActiveRow, "");
            } else if (WordWrap && !col.hidden && !ForKvService) {
                // Each wrapped column may need a different number of lines, and the tallest one
                // decides how far ActiveRow moves at the end.
                rowsUsed = std::max(rowsUsed, SetWrappedCells(value, ActiveRow, c, col.width, col.displayexprn >= 0));
                text = value;
            } else {
                text = value;
                grid.SetCell(c, ActiveRow, text);
            }
            // The key lasts only until the next text column, which clears it; numeric columns
            // leave it alone. NumericCellText relies on this when it fills app_desc.
            if (col.columnname == "wkid")
                WorkItemKey = value;
            else
                WorkItemKey.clear();
        } else {
            text = NumericCellText(col, value, content);
            grid.SetCell(c, ActiveRow, text);
        }
        if (!ForKvService && i < HiColData.Count()) KeepWidestText(i, text);
    }
    if (PageSkipColNo > 0) AppendMarker(ActiveRow, "[" + grid.Cell(PageSkipColNo, ActiveRow) + "]");
    AppendMarker(ActiveRow, "[v][RC" + IntToStr(RecordNo) + "RC]");
    AlternateColchar();
    // Must be stored before ActiveRow moves past the wrapped lines, because a continuing pivot row
    // goes back to the first of them. With ActiveRow 7, three lines and changed pivot keys,
    // LastActiveRow is 7 and ActiveRow becomes 9.
    LastActiveRow = pivot < 1 || (!pivotchanged && rowsUsed == 1) ? 0 : ActiveRow;
    ActiveRow += rowsUsed - 1;
    // Runs after ActiveRow has been moved to the last wrapped line, so that TakeOutRows clears all
    // the lines this row used.
    if (!content) TakeOutRows(firstRow);
    if (IsTrue(XMaster, "a18")) AddRows(1);
}

std::string TOmbrinQuery::NumericCellText(const TColData& col, const std::string& value, bool& content) {
    TGeneralFunctions& g = gf();
    double number = CellNumber(value, "CopyNewValuesToGrid");
    // Judged on the stored number, before the factor and the rounding: 0.004 shown with two
    // decimals still keeps its row.
    content = content || number != 0;
    if (col.ZeroOff && number == 0) return "";
    if (col.SetFactor) number /= Factor;
    std::string text = FloatToStrF(number, TFloatFormat::ffFixed, 15, col.decimals, g.FormatSettings);
    text = FormatValue(text, col.decimals, col.applycomma);
    if (col.displayexprn >= 0) text = DisplayedNumber(col, text);
    if (col.columnname == "app_desc" && !col.hidden && !text.empty()) {
        // In a report with a wkid column, a row without a key shows no status text.
        if (WkidFound && WorkItemKey.empty()) return "";
        try {
            // FormatValue may have put commas into the text, and they must go before it can be
            // read as the number GetWFString takes. If that fails, the error is logged and the
            // formatted number stays in the cell.
            text = g.GetWFString(static_cast<int>(Number(g.RemoveCommas(text))));
        } catch (const EConvertError& e) {
            LogError("CopyNewValuesToGrid", e.Message());
        }
    }
    return text;
}

// The display expression sees the formatted text in the column's variable; a pivot value
// column ("p_v_…_key") shows it under its key's name as well, for this evaluation only.
std::string TOmbrinQuery::DisplayedNumber(const TColData& col, const std::string& text) {
    parser->SetVarValue(col.VIndex, 'n', text);
    if (!LowerCase(col.columnname).starts_with("p_v_"))
        return EvaluateDisplayExpression(col.displayexprn);
    // The key is what follows the last underscore: "p_v_amount_north" gives "north". The
    // variable's earlier value is kept and put back after the evaluation, since other expressions
    // may use that name.
    const std::string key = col.columnname.substr(col.columnname.rfind('_') + 1);
    const std::string saved = parser->GetVarValue(key);
    parser->RegisterVar(key, 'n', text);
    const std::string shown = EvaluateDisplayExpression(col.displayexprn);
    parser->RegisterVar(key, 'n', saved);
    return shown;
}

// Keeps the longest text of each column, counted in characters. An empty cell counts as one "W".
// With word wrap the text is first padded with "W" until it is as wide as the column, so ColData
// must still be the column being written.
void TOmbrinQuery::KeepWidestText(int i, const std::string& written) {
    std::string text = written.empty() ? "W" : written;
    if (WordWrap)
        while (fStringGrid->TextWidth(text) < ColData->width) text += "W";
    if (text.size() > Trim(HiColData[i]).size()) HiColData[i] = text;
}

// A row that shows nothing leaves no trace: its cells and marker go with it, and the
// grid keeps one spare row below the last row written.
void TOmbrinQuery::TakeOutRows(int firstRow) {
    TStringGrid& grid = *fStringGrid;
    for (int row = firstRow; row <= ActiveRow && row < grid.RowCount(); ++row)
        for (int c = 0; c < grid.ColCount(); ++c) grid.SetCell(c, row, "");
    ActiveRow = firstRow - 1;
    // With firstRow 5, ActiveRow goes back to 4 and the grid keeps 6 rows, the last one spare. At
    // least one row is left below the fixed ones.
    if (grid.RowCount() > grid.fixedRows) grid.SetRowCount(std::max(grid.fixedRows + 1, ActiveRow + 2));
}

// ---- Subtotal headers and footers

void TOmbrinQuery::DisplayHeader(int totcnt) {
    EvalAdvExprs("h");
    if (IsTrue(XTotal, "a12")) AppendMarker(ActiveRow, "[lS]");
    if (IsTrue(XTotal, "a7")) AppendMarker(ActiveRow, "[skip]");
    const std::string caption = HeaderCaption();
    if (!caption.empty()) WriteHeaderRow(totcnt, caption);
    DispAdvHeader();
}

std::string TOmbrinQuery::HeaderCaption() {
    const std::string caption = Code(XTotal, "a4");
    // Only a caption with "{" in it needs its placeholders replaced; any other text is used as it
    // stands.
    if (Trim(caption).empty() || caption.find('{') == std::string::npos) return caption;
    return RePlaceCaption("headercaption", caption);
}

void TOmbrinQuery::WriteHeaderRow(int level, const std::string& caption) {
    AddRows(1);
    fStringGrid->SetCell(CaptionCol(), ActiveRow, caption);
    AppendMarker(ActiveRow, "[b][u][TP][ST]" + TotalCaptionColour("h") + colchar);
    AlternateColchar();
    // When totals are shown on top, the header's row is remembered as "level=row", for example
    // "1=7", so that DisplayFooter can write the totals of that level into it later.
    if (totalontop) headrows.Add(IntToStr(level) + "=" + IntToStr(ActiveRow));
}

// Puts the first row's values into the evaluator before any caption is built, so the opening
// headers can refer to them. A level with a blank a4 still gets its advanced lines, but a caption
// that turns out empty after replacement skips the level altogether.
void TOmbrinQuery::PrintFirstHeading() {
    for (int i = 0; i < static_cast<int>(Cols.size()) && i < NewValues.Count(); ++i)
        parser->RegisterVar(ColNames[i], TypeLetter(*Cols[i]), NewValues[i]);
    for (int level = 0; level < static_cast<int>(XTotals.size()); ++level) {
        XTotal = XTotals[level]->TNode;
        if (!LevelActive(XTotal)) continue;
        // Set before WriteHeaderRow, which reads it to decide whether the row must be remembered.
        totalontop = TotalOnTop(XTotal);
        if (!Trim(Code(XTotal, "a4")).empty()) {
            const std::string caption = HeaderCaption();
            if (caption.empty()) continue;
            WriteHeaderRow(level, caption);
        }
        EvalAdvExprs("h");
        DispAdvHeader();
    }
}

// An empty caption from FooterCaption cancels the whole footer, advanced lines included. Otherwise
// each total goes to its own column, either in a new row or in the header row remembered for this
// level.
void TOmbrinQuery::DisplayFooter(int totcnt) {
    const std::string caption = FooterCaption(totcnt, false);
    if (caption.empty()) return;
    TStringGrid& grid = *fStringGrid;
    const int captionCol = CaptionCol();
    const std::string headRow = headrows.Values(IntToStr(totcnt));
    const TStringList& totals = *TotalsList.at(totcnt);
    for (int i = 0; i < static_cast<int>(Cols.size()) && i < totals.Count(); ++i) {
        const TColData& col = *Cols[i];
        if (!IsNumeric(col) || !col.displaytotal) continue;
        // The footer row is added at the first total to be shown, and TotalPrinted keeps later
        // columns from adding another. A level with no such column therefore gets no row.
        if (!TotalPrinted && !totalontop) AddRows(1);
        TotalPrinted = true;
        const std::string text = TotalText(col, totals[i], CellNumber(totals[i], "DisplayFooter"));
        if (totalontop) {
            if (!headRow.empty()) grid.SetCell(i + 1, StrToInt(headRow), text);
        } else {
            grid.SetCell(captionCol, ActiveRow, caption);
            grid.SetCell(i + 1, ActiveRow, text);
        }
    }
    if (totalontop) {
        DispAdvFooter();
        AlternateColchar();
    } else if (TotalPrinted) {
        // Written again after the loop because a total may share the caption's column. If the
        // caption column is 1 and the first column has a total, the total overwrites the caption
        // in the loop and this line brings the caption back.
        grid.SetCell(captionCol, ActiveRow, caption);
        AppendMarker(ActiveRow, "[b][T][ST]" + TotalCaptionColour("f") + colchar);
        DispAdvFooter();
        AlternateColchar();
    }
}

// Levels count from 0 but the expression sets from 1, so level 0 runs "beforeprintst 1". The
// footer is left out when the expressions set displaytotal to "F" or when the caption comes out as
// "0". TotalPrinted is reset here for the level about to be written.
std::string TOmbrinQuery::FooterCaption(int totcnt, bool forPage) {
    DoEvalExprSet("beforeprintst " + IntToStr(totcnt + 1), "");
    EvalAdvExprs("f");
    if (UpperCase(parser->GetVarValue("displaytotal")) == "F") return "";
    TotalPrinted = false;
    std::string caption = Code(XTotal, "a5");
    if (!Trim(caption).empty() && caption.find('{') != std::string::npos)
        caption = forPage ? HtmlCaption("footercaption", caption) : RePlaceCaption("footercaption", caption);
    return caption == "0" ? "" : caption;
}

std::string TOmbrinQuery::TotalText(const TColData& col, const std::string& stored, double number) {
    if (col.ZeroOff && number == 0) return "";
    // Without a factor the stored text is passed on unchanged, so the number is used only for the
    // zero test. A display expression receives the plain text, before any formatting.
    const std::string text = col.SetFactor ? FloatToStr(number / Factor, gf().FormatSettings) : stored;
    if (col.displayexprn < 0) return FormatValue(text, col.decimals, col.applycomma);
    parser->SetVarValue(col.VIndex, 'n', text);
    return EvaluateDisplayExpression(col.displayexprn);
}

// ---- Grand total

void TOmbrinQuery::DisplayGrandTotal() {
    if (!GrandTotalWanted()) return;
    TStringGrid& grid = *fStringGrid;
    // Sets the marker instead of adding to it, so whatever the row's marker held before is
    // replaced.
    grid.SetCell(MarkerCol(), ActiveRow, "[b][GT]" + colchar);
    AlternateColchar();
    for (int i = 0; i < static_cast<int>(Cols.size()) && i < Grandtotals.Count(); ++i) {
        const TColData& col = *Cols[i];
        if (!IsNumeric(col) || !col.displaytotal) continue;
        grid.SetCell(i + 1, ActiveRow, GrandTotalText(i, "DisplayGrandTotal"));
    }
    // Chosen after the totals are in place: if the first visible column already holds a total, the
    // words go to column 1 instead.
    const int captionCol = grid.Cell(FirstVisibleColNo, ActiveRow).empty() ? FirstVisibleColNo : 1;
    grid.SetCell(captionCol, ActiveRow, "Grand Total");
}

bool TOmbrinQuery::GrandTotalWanted() {
    const std::string shown = LowerCase(Code(XMaster, "a11"));
    if (shown.empty() || shown == "false") return false;
    // The expression set runs before the variable is read, so a report can still suppress its
    // grand total by setting displaytotal to "F".
    DoEvalExprSet("beforeprintgt", "");
    return UpperCase(parser->GetVarValue("displaytotal")) != "F";
}

std::string TOmbrinQuery::GrandTotalText(int i, const std::string& method) {
    const TColData& col = *Cols[i];
    // The variable gets the total divided by Factor and rounded to four places, whether or not the
    // column uses the factor. The column's SetFactor decides only which number is formatted: with
    // a total of 1234567 and a Factor of 1000, the cell shows 1234.567 or 1234567 before
    // formatting.
    const std::string quotient =
        FloatToStr(RoundHalfAway(CellNumber(Grandtotals[i], method) / Factor, 4), gf().FormatSettings);
    parser->RegisterVar(col.columnname, TypeLetter(col), quotient);
    std::string text = col.displayexprn < 0
                           ? FormatValue(col.SetFactor ? quotient : Grandtotals[i], col.decimals, col.applycomma)
                           : EvaluateDisplayExpression(col.displayexprn);
    if (col.ZeroOff) {
        try {
            if (StrToInt(text) == 0) text.clear();
        } catch (const EConvertError& e) {
            LogError(method, e.Message());
        }
    }
    return text;
}

// ---- Page breaks and clearing

void TOmbrinQuery::UpdatePageSkip() {
    if (!fStringGrid) return;
    TStringGrid& grid = *fStringGrid;
    const std::string linesPerPage = Code(XMaster, "a8");
    for (int row = grid.fixedRows + 1; row < grid.RowCount(); ++row) {
        // Stops at the grand total before the row above it could be marked, so this loop never
        // pushes the grand total onto a new page by itself.
        if (grid.Cell(MarkerCol(), row).find("[GT]") != std::string::npos) break;
        try {
            const int lines = StrToInt(linesPerPage);
            // The break goes on the last row of a page. With one fixed row and 3 lines, row 4 is
            // the first to match and row 3 gets the marker. The test for a positive count comes
            // first because the remainder by 0 is undefined.
            if (lines > 0 && (row - grid.fixedRows) % lines == 0) AppendMarker(row - 1, "[skip]");
        } catch (const EConvertError& e) {
            LogError("UpdatePageSkip", e.Message());
        }
    }
}

void TOmbrinQuery::ClearStringGrid() {
    if (!fStringGrid) return;
    TStringGrid& grid = *fStringGrid;
    // The fixed rows at the top keep their headings.
    for (int row = std::max(rfixedrow, 0); row < grid.RowCount(); ++row)
        for (int c = 0; c < grid.ColCount(); ++c) grid.SetCell(c, row, "");
    if (DirectPrint) grid.SetRowCount(grid.fixedRows + 1);
    const std::string colour = gf().IsService ? Code(XMaster, "a46") : gf().GridHead;
    // A session without a heading colour leaves the grid's own.
    if (!Trim(colour).empty()) {
        try {
            grid.fixedColor = ui::StringToColor(Trim(colour));
        } catch (const EConvertError& e) {
            LogError("ClearStringGrid", e.Message());
        }
    }
    // Shading starts from the same letter in each run.
    colchar = "o";
}

// ---- Reading rows back and running again

void TOmbrinQuery::RegisterRow(int ARow) {
    if (!fStringGrid) return;
    const TStringGrid& grid = *fStringGrid;
    // A negative row stands for the grid's current row.
    if (ARow < 0) ARow = grid.row;
    if (ARow >= grid.RowCount()) return;
    const int marker = MarkerCol();
    if (!HoldsDataRow(grid.Cell(marker, ARow))) return;
    int start = ARow;
    // A row starting with "1" is a later line of a wrapped row, so the search goes up to the line
    // that starts with "0". With markers "0", "1", "1" in rows 4 to 6, asking for row 6 steps to 5
    // and then to 4.
    if (FirstTrimmed(grid.Cell(marker, ARow)) == '1') {
        const auto continues = [&](int row) {
            const std::string& text = grid.Cell(marker, row);
            return !text.empty() && text[0] != '0';
        };
        while (start > 0 && continues(start - 1)) --start;
        if (start > 0 && grid.Cell(marker, start - 1).starts_with("0")) --start;
    }
    for (const auto& column : Cols) {
        const int c = GetColNo(column->columnname);
        if (c < 0 || c >= grid.ColCount()) continue;
        std::string text = grid.Cell(c, start);
        // The lines below are joined for as long as their markers start with "1". Blank ones are
        // skipped, since a column with short text does not fill all the lines of its row.
        for (int row = start + 1; row < grid.RowCount() && grid.Cell(marker, row).starts_with("1"); ++row)
            if (!Trim(grid.Cell(c, row)).empty()) text += grid.Cell(c, row);
        parser->SetVarValue(column->VIndex, TypeLetter(*column), Trim(text));
    }
}

// Without a screen there is no painting to suspend while the grid changes.
void TOmbrinQuery::RefreshQuery(bool OnlyCompute) {
    TotPivotRows = 0;
    RefQuery = true;
    if (HiddenRows) HiddenRows->Clear();
    RecordNo = 0;
    if (!fStringGrid) return;
    TStringGrid& grid = *fStringGrid;
    const int savedCol = grid.col, savedRow = grid.row;
    if (OnlyCompute) {
        // Leaves the evaluator holding the last data row it went through, which is why the
        // selected row is registered again below.
        RecomputeExpressionColumns();
        grid.col = savedCol;
        grid.row = savedRow;
        RegisterRow(grid.row);
        return;
    }
    if (HiColData.Count() > 0) {
        // The grid must be emptied and the pivot columns removed before the columns are created
        // and the queries run, or the old run would mix with the new one. The parameters are
        // assigned before RunQueries so that the queries use the current values.
        RestartGrid();
        ActiveRow = grid.fixedRows - 1;
        grid.SetRowCount(grid.fixedRows + 1);
        AssignParamValues();
        CallCreateColumns();
        RunQueries();
        CopyAgain(savedRow, savedCol);
    }
}

void TOmbrinQuery::CopyAgain(int savedRow, int savedCol) {
    TStringGrid& grid = *fStringGrid;
    CopyToGrid();
    // The new run may give fewer rows than before: a saved row of 40 in a grid that now has 12
    // becomes row 11.
    grid.row = std::min(savedRow, grid.RowCount() - 1);
    grid.col = savedCol;
    RegisterRow(grid.row);
    if (OnRefreshHeading) OnRefreshHeading();
    RefQuery = false;
}

void TOmbrinQuery::RestartGrid() {
    RunningGrpValue.clear();
    FirstFlag = true;
    ClearStringGrid();
    RemovePivotColumns();
    // The first row of the new run must not be compared with the last row of the old one, or its
    // texts could be blanked as repeats.
    OldValues.Clear();
}

// Only data rows take computed values: headers, footers and the grand total keep theirs.
void TOmbrinQuery::RecomputeExpressionColumns() {
    TStringGrid& grid = *fStringGrid;
    for (int row = 1; row < grid.RowCount(); ++row) {
        if (grid.Cell(MarkerCol(), row).find("[v]") == std::string::npos) continue;
        // The expressions read their operands from the evaluator, so each row's cells are loaded
        // into it before its computed columns are worked out.
        RegisterRow(row);
        for (int i = 0; i < static_cast<int>(Cols.size()); ++i) {
            const TColData& col = *Cols[i];
            if (col.exprid < 0) continue;
            std::string value = EvaluatePreparedExpr(col.exprid);
            if (IsNumeric(col)) value = Fixed(value, col.decimals);
            grid.SetCell(i + 1, row, value);
        }
    }
}

void TOmbrinQuery::DoHidecolumn(const std::string& columnname) {
    if (columnname.empty()) return;
    const int c = GetColNo(columnname);
    // A name that is not found, or a number beyond the column model, is ignored. The same number
    // serves both sides: Cols counts from 0, while report columns in the grid start at 1.
    if (c < 1 || c > static_cast<int>(Cols.size())) return;
    Cols[c - 1]->hidden = true;
    if (fStringGrid) fStringGrid->SetColWidth(c, -1);
}

// ---- Advanced lines of a level

void TOmbrinQuery::EvalAdvExprs(const std::string& section) {
    const pugi::xml_node expr = XTotal.child("adv").child("expr");
    if (!expr) return;
    const bool header = section == "h";
    const std::string opening = header ? "<header>" : "<footer>";
    const std::string closing1 = header ? "<footer>" : "</footer>";
    const std::string closing2 = header ? "</header>" : "<header>";
    if (!AdvList) AdvList = std::make_unique<TStringList>();
    TStringList lines;
    lines.SetText(expr.child_value());
    // Lines before any tag belong to both sections. For "x", "<header>", "a", "</header>",
    // "<footer>", "b", "</footer>", the header pass runs x and a, and the footer pass runs x and
    // b.
    bool keep = true;
    for (const std::string& line : lines.Items()) {
        const std::string tag = LowerCase(Trim(line));
        if (tag == opening)
            keep = true;
        else if (tag == closing1 || tag == closing2)
            keep = false;
        else if (keep)
            AdvList->Add(line);
    }
    parser->EvalExps(AdvList.get());
    // The list is a member used by both sections and every level, so it is emptied after each
    // evaluation; otherwise old expressions would run again.
    AdvList->Clear();
}

void TOmbrinQuery::DispAdvHeader() { DispAdvLines("header", "DispAdvHeader", "[b][TP][ST]", "h"); }
void TOmbrinQuery::DispAdvFooter() { DispAdvLines("footer", "DispAdvFooter", "[b][T][ST]", "f"); }

void TOmbrinQuery::DispAdvLines(const char* child, const std::string& trace, const std::string& marker,
                                const std::string& section) {
    const pugi::xml_node lines = XTotal.child("adv").child(child);
    if (!lines) return;
    // The lines come first, so the marker goes to the row that is active once they are written.
    // The shading letter is used but not changed here; DisplayFooter changes it only after this
    // call, which gives the advanced footer the letter of its totals row.
    CallDispAdvLine(lines);
    gf().DoDebug().Msg(trace);
    if (fStringGrid) AppendMarker(ActiveRow, marker + TotalCaptionColour(section) + colchar);
}

}  // namespace kv
