// src/reports/uOmbrinQuery_pivot.cpp
//
// Pivot (cross-tab) reports: the column named "pivot" (else "pivotcol") splits the
// columns into keys before it and value columns after it.
//
//   InitPivot ──▶ pivot index, LastDataCol, empty value lists, second heading row
//   per record ──▶ ReadPivotRow: keys ──changed?──▶ subtotals, new output row
//                 pivot value ──new?──▶ AddPivotColumns: a copy of every value column
//                                       (its variables, lists and the sink's column)
//                 value columns and their copies for this pivot value ──▶ sums, totals
//   refresh or reload ──▶ RemovePivotColumns: the copies go, the grid shrinks back
//
// A generated column has no SQL field: the reader fills its value, so its name only has
// to be unique ("p_v_" + its index + "_" + the source name).
#include <algorithm>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "reports/uOmbrinQuery.h"
#include "reports/uOmbrinQuery_codes.h"

namespace kv {

namespace {

using reportcodes::IsNumeric;

std::string GeneratedName(int index, const std::string& source) {
    return "p_v_" + std::string(index >= 10 ? "0" : "") + IntToStr(index) + "_" + source;
}

// Clears the list in place when it exists and creates it on first use, so pivotvals and valcols
// can be used without a null check after InitPivot.
void ResetList(std::unique_ptr<TStringList>& list) {
    if (list)
        list->Clear();
    else
        list = std::make_unique<TStringList>();
}

}  // namespace

// GetColNo counts from 1 and gives less than 1 for a name it does not find. The pivot index is
// kept from 0, with -1 for a report without a pivot column, and then paging and bPerfData stay as
// they were.
void TOmbrinQuery::InitPivot() {
    pivot = GetColNo("pivot");
    if (pivot < 1) pivot = GetColNo("pivotcol");
    if (pivot < 1) {
        pivot = -1;
        return;
    }
    --pivot;
    // A pivot row is gathered from several records, which the database's XML text cannot express,
    // so ExecuteQuery must take the ShowReport path.
    bPerfData = false;
    ResetList(pivotvals);
    ResetList(valcols);
    LastDataCol = static_cast<int>(Cols.size()) - 1;
    // A pivot column in last place has no value columns to copy, so it needs no second heading
    // row.
    if (pivot < LastDataCol) {
        if (fStringGrid) fStringGrid->SetRowCount(fStringGrid->RowCount() + 1);
        rfixedrow = 2;
    }
    // SQL paging cuts the result by record and could end a page in the middle of an output row.
    gf().IViewSQLPagination = false;
}

// The keys are read first because they set pivotchanged. Subtotals come before this record's
// amounts are added, so a group that has just ended does not include them. A record with an empty
// pivot value is skipped whole.
void TOmbrinQuery::ReadPivotRow() {
    pivotchanged = false;
    const std::string pv = ColumnValue(pivot + 1);
    if (pv.empty()) return;
    ReadPivotKeys();
    if (FirstFlag) CallPrintFirstHeading();
    if (pivotchanged) CheckSubTotals();
    AddPivotKeyTotals();
    NewValues[pivot] = pv;
    int first = pivotvals->IndexOf(pv);
    if (first < 0) {
        pivotvals->Add(pv);
        // Entry n of valcols is the index of the first copy made for entry n of pivotvals, so the
        // size is taken before the columns are added. With pivot 2 and LastDataCol 4, the first
        // value's copies are columns 5 and 6, the second's 7 and 8, and valcols holds 5 and 7.
        valcols->Add(IntToStr(static_cast<int>(Cols.size())));
        AddPivotColumns(pv);
        first = pivotvals->Count() - 1;
    }
    // A new output row starts with empty value cells, also under pivot values it may never meet.
    // This follows AddPivotColumns so that the "0" its new numeric columns start with is cleared
    // too.
    if (pivotchanged)
        for (int i = pivot + 1; i < static_cast<int>(Cols.size()); ++i) NewValues[i] = "";
    int g = StrToInt((*valcols)[first]);
    // The value goes to its source column a, which so sums over all pivot values of the row, and
    // to g, the copy that belongs to this pivot value.
    for (int a = pivot + 1; a <= LastDataCol; ++a, ++g) {
        const std::string v = ColumnValue(a + 1);
        AccumulatePivotValue(a, v);
        AccumulatePivotValue(g, v);
    }
}

// A numeric cell sums the records of its output row, an empty value counting as 0.
void TOmbrinQuery::AccumulatePivotValue(int index, const std::string& value) {
    const TColData& c = *Cols[index];
    if (!IsNumeric(c)) {
        // Text cannot be summed, so the last record of the output row wins.
        NewValues[index] = value;
        return;
    }
    NewValues[index] = FloatToStr(Number(NewValues[index]) + Number(value), gf().FormatSettings);
    AddToColumnTotals(c, index, value);
}

void TOmbrinQuery::ReadPivotKeys() {
    for (int i = 0; i < pivot; ++i) {
        NewValues[i] = ColumnValue(i + 1);
        // The loop does not stop at the first difference, because NewValues needs the keys that
        // follow as well.
        if (NewValues[i] != OldValues[i]) pivotchanged = true;
    }
}

void TOmbrinQuery::AddPivotKeyTotals() {
    for (int i = 0; i < pivot; ++i) {
        const std::string value = ColumnValue(i + 1);
        // A key repeats on each record of its output row, so it is totalled only on the record
        // that opens the row: a key amount of 100 over three records adds 100, not 300.
        if (pivotchanged) AddToColumnTotals(*Cols[i], i, value);
    }
}

void TOmbrinQuery::AddToColumnTotals(const TColData& col, int index, const std::string& value) {
    if (!IsNumeric(col) || !col.displaytotal || value.empty()) return;
    const double amount = Number(Fixed(value, col.decimals));
    Grandtotals[index] = FloatToStr(Number(Grandtotals[index]) + amount, gf().FormatSettings);
    if (!GroupQuery) parser->RegisterVar("Tot" + col.columnname, 'n', Grandtotals[index]);
    // The list at k belongs to level k + 1, so a column named qty has its grand total in Totqty
    // and its first level in Tot1qty. A level shorter than the index has no cell for this column
    // and is passed over.
    for (std::size_t k = 0; k < TotalsList.size(); ++k) {
        TStringList& level = *TotalsList[k];
        if (index >= level.Count()) continue;
        level[index] = FloatToStr(Number(level[index]) + amount, gf().FormatSettings);
        parser->RegisterVar("Tot" + IntToStr(static_cast<int>(k) + 1) + col.columnname, 'n', level[index]);
    }
}

void TOmbrinQuery::AddPivotColumns(const std::string& pivotValue) {
    const bool oneValueColumn = LastDataCol - pivot == 1;
    // The bound is LastDataCol because Cols grows inside the loop and copies must not be copied
    // again. The references source and previous survive the push_back, since Cols holds pointers
    // to the columns.
    for (int s = pivot + 1; s <= LastDataCol; ++s) {
        const TColData& source = *Cols[s];
        const TColData& previous = *Cols.back();
        auto column = std::make_unique<TColData>(source);
        TColData& c = *column;
        const int index = static_cast<int>(Cols.size());
        c.columnname = GeneratedName(index, source.columnname);
        c.columnno = index + 1;
        c.pvcolno = s;
        c.hidden = false;
        c.QuerySQLName.clear();
        if (!oneValueColumn) {
            // The new value is already in pivotvals, so group numbers start at 1 and all copies
            // for one value share a number.
            c.groupno = pivotvals->Count();
            c.groupheading = pivotValue;
        } else if (const auto caret = pivotValue.find('^'); caret != std::string::npos) {
            // A value such as "North^Jan" gives the group heading "North" and the column heading
            // "Jan". The group number rises only when the heading differs from the column before,
            // so neighbours "North^Jan" and "North^Feb" share one group.
            c.groupheading = pivotValue.substr(0, caret);
            c.ColumnHeading = pivotValue.substr(caret + 1);
            c.groupno = previous.groupno + (previous.groupheading != c.groupheading ? 1 : 0);
        } else {
            c.groupno = 0;
            c.ColumnHeading = pivotValue;
        }
        RegisterColumnVariables(c, true);
        AlignmentList.Add(c.alignment);
        HiColData.Add("");
        if (source.RunningTotal) RunningTotals.Add(IntToStr(s + 1));
        const std::string start = IsNumeric(c) ? "0" : "";
        OldValues.Add(start);
        NewValues.Add(start);
        Grandtotals.Add(start);
        for (auto& level : TotalsList) level->Add("0");
        Cols.push_back(std::move(column));
        ColNames.Add(c.columnname);
        // AddCol takes heading and width from Cols.back(), so the column must already be in place.
        CallAddCol();
    }
}

void TOmbrinQuery::RemovePivotColumns() {
    if (LastDataCol == -1) return;
    // Working from the end keeps the indexes of the remaining columns valid. The variables are
    // unregistered first, while the column object still exists.
    while (static_cast<int>(Cols.size()) > LastDataCol + 1) {
        const int index = static_cast<int>(Cols.size()) - 1;
        RegisterColumnVariables(*Cols[index], false);
        if (index < ColNames.Count()) ColNames.Delete(index);
        if (index < AlignmentList.Count()) AlignmentList.Delete(index);
        if (index < HiColData.Count()) HiColData.Delete(index);
        Cols.pop_back();
    }
    ResetList(pivotvals);
    ResetList(valcols);
    if (!fStringGrid) return;
    TStringGrid& grid = *fStringGrid;
    grid.SetColCount(static_cast<int>(Cols.size()) + 2);
    grid.SetColWidth(MarkerCol(), -1);
    for (int row = 0; row < grid.fixedRows; ++row) grid.SetCell(MarkerCol(), row, "[b][l]");
    ActiveRow = grid.fixedRows - 1;
}

void TOmbrinQuery::AddCol() {
    TStringGrid& grid = *fStringGrid;
    int depth = 0;
    for (const auto& column : Cols)
        depth = std::max(depth, static_cast<int>(std::count(column->ColumnHeading.begin(), column->ColumnHeading.end(), '~')));
    // The marker column stays last: its position is read before and after the grid grows, its
    // cells move one to the right, and the column it leaves becomes the new data column.
    const int oldMarker = MarkerCol();
    grid.SetColCount(grid.ColCount() + 1);
    const int marker = MarkerCol();
    for (int row = 0; row < grid.RowCount(); ++row) {
        grid.SetCell(marker, row, grid.Cell(oldMarker, row));
        grid.SetCell(oldMarker, row, "");
    }
    grid.SetColWidth(marker, -1);
    const TColData& last = *Cols.back();
    // Each '~' in a heading asks for one more heading row, and the deepest heading decides the row
    // for all: with two fixed rows, depth 0 writes to row 1 and depth 1 to row 0.
    grid.SetCell(oldMarker, grid.fixedRows - depth - 1, last.ColumnHeading);
    grid.SetColWidth(oldMarker, last.width);
}

}  // namespace kv
