// src/reports/uOmbrinQuery_rows.cpp
//
// The row loop: the open report datasets, walked in step, become output rows.
//
//   CopyToGrid ──▶ stock reset, copy tables, value lists, per-level totals, DBRow
//      per record ──▶ ReadCurrentRow: columns (plain, group or pivot) ──▶ filters
//                 ──▶ accepted: first heading, CheckSubTotals, grand totals, AddRows,
//                     running totals, CallCopyNewValues, level totals, OldValues
//                 ──▶ AdvanceQueries (merging the SQLs on their relation fields)
//      end of data ──▶ last footers, grand total, page breaks, document completed,
//                      page state saved
//
// Every value reaches the report's evaluator at once (the column variables, "Tot…",
// "Group…", "DBRow"), so the definition's expressions see the current row, the
// previous row and the totals. Values are texts; numeric columns have type "n".
#include "expr/uValueStock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Stopwatch.h"
#include "platform/rtl/Text.h"
#include "reports/uOmbrinQuery.h"
#include "reports/uOmbrinQuery_codes.h"
#include "reports/uOmbrinQuery_sql.h"
#include "session/uDBManager.h"

namespace kv {

namespace {

using reportcodes::Code;
using reportcodes::IsNumeric;
using reportcodes::IsTrue;
using reportcodes::TypeLetter;

// The quick view of a report without page size shows this many accepted rows.
constexpr int kQuickViewRows = 100;
// A continued copy takes at most this many accepted rows a call.
constexpr int kContinuedRows = 100;

}  // namespace

// ---- Numbers

double TOmbrinQuery::Number(const std::string& text) const {
    // Blank text counts as zero, but other text that is no number raises the conversion error,
    // which the totals code catches for each column.
    return Trim(text).empty() ? 0.0 : StrToFloat(text, gf().FormatSettings);
}

std::string TOmbrinQuery::Fixed(const std::string& text, int decimals) const {
    // Blank text becomes a formatted zero, so "" with two decimals gives "0.00". Text that does
    // not parse comes back unchanged instead of raising, unlike in Number.
    double value = 0;
    if (!Trim(text).empty() && !TryStrToFloat(text, value, gf().FormatSettings)) return text;
    return FloatToStrF(value, TFloatFormat::ffFixed, 15, decimals, gf().FormatSettings);
}

// ---- Resetting before a run

void TOmbrinQuery::InitReport() {
    TGeneralFunctions& g = gf();
    g.DoDebug().Msg("Initializing Report");
    OldValues.Clear();
    NewValues.Clear();
    Grandtotals.Clear();
    if (fStringGrid && !DirectView) ClearStringGrid();
    // ActiveRow rests one row above the data, so the first AddRows(1) lands on the first data row:
    // with one fixed row it goes from 0 to 1.
    if (fStringGrid) ActiveRow = fStringGrid->fixedRows - 1;
    FontColNo = NextQueryColNo = PageSkipColNo = TransidColNo = -1;
    TotalPrinted = false;
    FirstFlag = true;
    RunningGrpValue.clear();
    if (pivot < 0 && !g.IsService) g.IViewSQLPagination = true;
    Factor = CodeInteger(Code(XMaster, "a32"), "iview", "a32");
    // A missing or zero factor becomes 1 before expressions can see it as "factor".
    if (Factor == 0) Factor = 1;
    parser->RegisterVar("factor", 'n', IntToStr(Factor));
    for (auto& level : TotalsList) level->Clear();
    RunningTotals.Clear();
    for (auto& query : QueryList) query->close();
    QueryList.clear();
    AlignmentList.Clear();
    FontColNo = GetColNo("FontColumn");
    NextQueryColNo = GetColNo("NextQuery");
    PageSkipColNo = GetColNo("PageSkip");
    TransidColNo = GetColNo("Transid");
    TotPivotRows = 0;
    KvpSNo = 0;
}

// A lighter reset than InitReport: ActiveRow, FirstFlag, Factor, KvpSNo and the special column
// numbers keep their values, so rows and serial numbers continue where the earlier ones ended.
void TOmbrinQuery::InitReportForMore() {
    gf().DoDebug().Msg("Initializing Report to show more records");
    OldValues.Clear();
    NewValues.Clear();
    Grandtotals.Clear();
    for (auto& level : TotalsList) level->Clear();
    RunningTotals.Clear();
    for (auto& query : QueryList) query->close();
    QueryList.clear();
    if (pagesize != -1 && gf().IViewSQLPagination) gf().pagination_pagesize = pagesize;
}

// ---- Value lists

void TOmbrinQuery::InitValueList(TStringList& list) const {
    // Appends one entry per column, so a list stays index-parallel to Cols only if it was empty
    // before the call.
    for (const auto& column : Cols) list.Add(IsNumeric(*column) ? "0" : "");
}

// Overwrites entries in place and never changes the count. Without numericAsZero the numeric
// columns turn blank as well.
void TOmbrinQuery::ResetValueList(TStringList& list, bool numericAsZero) const {
    for (int i = 0; i < list.Count() && i < static_cast<int>(Cols.size()); ++i)
        list[i] = numericAsZero && IsNumeric(*Cols[i]) ? "0" : "";
}

// TotalsList[k] belongs to XTotals[k]. Old lists are dropped, so level totals that must survive
// have to be loaded after this call.
void TOmbrinQuery::InitTotalsList() {
    TotalsList.clear();
    for (std::size_t level = 0; level < XTotals.size(); ++level) {
        TotalsList.push_back(std::make_unique<TStringList>());
        InitValueList(*TotalsList.back());
    }
}

// Must come after every step that compares a row with its predecessor, because from here on the
// previous row's values are gone.
void TOmbrinQuery::SaveOldValues() {
    for (int i = 0; i < NewValues.Count() && i < OldValues.Count(); ++i) OldValues[i] = NewValues[i];
}

void TOmbrinQuery::AssignColumnVariables(const TStringList& values) {
    for (int i = 0; i < values.Count() && i < static_cast<int>(Cols.size()); ++i)
        parser->SetVarValue(Cols[i]->VIndex, TypeLetter(*Cols[i]), values[i]);
}

// ---- The row loop

bool TOmbrinQuery::Merging() const { return RelationFields.Count() > 0 && !RelationFields[0].empty(); }

void TOmbrinQuery::CopyToGrid() {
    if (QueryList.empty()) return;
    TGeneralFunctions& g = gf();
    parser->valuestock->InitStock();
    // These settings come from evaluator variables, so they must be set before the run starts.
    NoAppend = UpperCase(parser->GetVarValue("noappend"));
    CopyTablesAtLoad = UpperCase(parser->GetVarValue("CopyTableName"));
    WkidFound = HasWkidColumn();
    PrepareCopyTables(CopyTablesAtLoad);

    Groupvalue.clear();
    // Index of the last total level, hence -1 when the report has none.
    Subtotalscnt = static_cast<int>(XTotals.size()) - 1;
    OldValues.Clear();
    NewValues.Clear();
    // With chkgrandtotal set, the totals already held are kept, and CopyRecord then adds nothing
    // to them.
    if (!chkgrandtotal) Grandtotals.Clear();
    InitValueList(OldValues);
    InitValueList(NewValues);
    // Kept grand totals keep their one entry per column.
    if (Grandtotals.Count() == 0) InitValueList(Grandtotals);
    ResetGroupTotals();
    filterreccount = 0;
    GroupQuery = !Trim(Code(XMaster, "a7")).empty();
    InitTotalsList();

    DbRow = 1;
    // Comes after ResetGroupTotals and InitTotalsList, which would otherwise wipe what it loads.
    // Apart from the page number, the condition matches the one around StoreSubTotals in
    // FinishRun.
    if (purpose.empty() && pivot < 0 && g.IViewSQLPagination && g.pagination_pageno >= 2) LoadSubTotals();

    Endoffile = false;
    if (Merging())
        MergeRelatedQueries();
    else
        // A first SQL without rows gives no row at all.
        validquerystr = QueryList.front()->eof() ? "F" : "T";
    // validquerystr holds one letter per SQL, 'T' for those that take part in the current row.
    // "FTF" still gives a row, while "FF" means the data is used up.
    Endoffile = validquerystr.find('T') == std::string::npos;
    parser->RegisterVar("DBRow", 'n', IntToStr(DbRow));
    parser->RegisterVar("Op_StockQty", 'n', "0");
    parser->RegisterVar("Op_StockValue", 'n', "0");
    // With DirectPrint the state is prepared but no record is read, and FinishRun is not reached.
    if (DirectPrint) return;

    while (!Endoffile) {
        g.DoDebug().Msg("Row " + IntToStr(DbRow));
        // Stopping here leaves Endoffile false, so the footers and the grand total below are
        // skipped and CopyToGridCont can go on from the current record.
        if (g.PerfIview && pagesize == 0 && filterreccount >= kQuickViewRows) break;
        CopyRecord();
    }
    if ((g.MobileWSFlag || ShowAsJsonForWeb) && JsonData && JsonArray) JsonData->Attach("row", JsonArray);
    // OldValues still hold the last accepted row when the closing totals are produced; only
    // NewValues are emptied.
    ResetValueList(NewValues, true);
    if (Endoffile) FinishRun(false);
}

// Handles one record and returns whether it was accepted. A rejected record adds no output row and
// no totals, but the queries still move past it.
bool TOmbrinQuery::CopyRecord() {
    ReadCurrentRow();
    if (ValidRowFlag) {
        if (FirstFlag) CallPrintFirstHeading();
        if (pivot < 0) {
            // Runs before UpdateTotals, so at a level change the level totals cover the rows up to
            // the previous one and not yet the current row.
            CheckSubTotals();
            if (!chkgrandtotal) UpdateGrandTotal();
        }
        // A pivot run gathers several records in one output row, so it adds a row only when the
        // pivot key has changed or no data row exists yet.
        if (pivot < 0 || pivotchanged || ActiveRow == rfixedrow - 1) AddRows(1);
        VActiveRow = ActiveRow;
        // Once a subtotal was printed, the accumulated columns fall back to the row's own value,
        // which must happen before CallCopyNewValues and UpdateTotals read NewValues.
        if (RunningTotals.Count() > 0 && SubTotalPrinted) UpdateRunningTotals();
        CallCopyNewValues();
        if (pivot < 0) UpdateTotals();
        SaveOldValues();
    }
    // A group row has already moved past its records.
    if (!GroupQuery) AdvanceQueries();
    return ValidRowFlag;
}

void TOmbrinQuery::CopyToGridCont() {
    TGeneralFunctions& g = gf();
    g.DoDebug().Msg("Copying result to grid in CopyToGridCont");
    // Nothing is left to copy, so only the page size changed for the run is put back; -1 means
    // none was kept.
    if (Endoffile) {
        if (org_pagesize != -1) g.pagination_pagesize = org_pagesize;
        return;
    }
    const Stopwatch clock;
    // Only accepted rows count towards the limit, so one call may read far more records: a filter
    // that keeps one in three reads about 300.
    for (int copied = 0; copied < kContinuedRows && !Endoffile;) {
        g.DoDebug().Msg("Row " + IntToStr(DbRow));
        if (CopyRecord()) ++copied;
    }
    ResetValueList(NewValues, true);
    if (Endoffile) FinishRun(true);
    g.DoDebug().Msg("Time elapsed = " + IntToStr(clock.Milliseconds()));
}

// A continued copy completes the XML document only in its plain or smart-view form.
void TOmbrinQuery::FinishRun(bool continued) {
    TGeneralFunctions& g = gf();
    // The closing order matters: the footers of the last group come first, then the gathered HTML
    // rows, then the grand total below them.
    DisplayLastTotal();
    if (ShowAsHtml && rowdataHtml.Count() > 0) HTML.Add(rowdataHtml.Text());
    ShowGrandTotal();
    if (GridSink()) SelectLevelCell();
    UpdatePageSkip();
    if (!fStringGrid && !ShowAsHtml) {
        if (!continued)
            CompleteDocument();
        else if (SmartView)
            CompleteHeadrowSmartView();
        else
            FinishXMLData();
    }
    if (purpose.empty() && pivot < 0 && g.IViewSQLPagination) {
        StoreSubTotals();
        // The next page starts at the grid's first data row.
        if (GridSink()) SelectCell(rfixedrow, FirstVisibleColNo);
    }
    if (ShowAsHtml) AssembleHtmlPage(continued);
}

// A grid object may exist while the output goes to HTML or JSON. Cells are selected only when the
// grid itself is the output.
bool TOmbrinQuery::GridSink() const { return fStringGrid && !ShowAsHtml && !ShowAsJson && !ShowAsJsonForWeb; }

void TOmbrinQuery::SelectCell(int row, int column) {
    fStringGrid->row = row;
    fStringGrid->col = column;
}

// The entry of the current level is "row,column"; a bad entry leaves the current cell as it is.
void TOmbrinQuery::SelectLevelCell() {
    if (Level < 0 || Level >= LevelList.Count()) return;
    // An entry "5,2" selects row 5, column 2. Malformed and out-of-range entries are thrown so
    // that the single handler below logs them and the run continues.
    try {
        const std::string& entry = LevelList[Level];
        const std::size_t comma = entry.find(',');
        if (comma == std::string::npos) throw Exception("the level's cell \"" + entry + "\" is no row and column");
        const int row = StrToInt(Trim(entry.substr(0, comma)));
        const int column = StrToInt(Trim(entry.substr(comma + 1)));
        if (row < 0 || row >= fStringGrid->RowCount() || column < 0 || column >= fStringGrid->ColCount())
            throw Exception("the level's cell " + entry + " lies outside the grid");
        SelectCell(row, column);
    } catch (const Exception& e) {
        LogError("CopyToGrid", e.Message());
    }
}

void TOmbrinQuery::ShowGrandTotal() {
    const TGeneralFunctions& g = gf();
    if (!IsTrue(XMaster, "a11") || ActiveRow <= 0) return;
    const bool paged = pivot < 0 && g.IViewSQLPagination;
    // With 120 rows and a page size of 50, page 2 reaches only 100 and shows no grand total, while
    // page 3 reaches 150 and does. A page size of zero or less counts as one single page.
    const bool lastPage =
        g.pagination_pagesize <= 0 || g.pagination_pageno * g.pagination_pagesize >= g.pagination_totalrows;
    if (paged && !lastPage) return;
    AddRows(1);
    CallDisplayGrandTotal();
}

void TOmbrinQuery::CompleteDocument() {
    // The mobile form takes precedence over the smart view. For the smart view as web JSON, only
    // the first request completes the head row; later requests add nothing here.
    if (gf().MobileWSFlag)
        CompleteHeadrowJson();
    else if (!SmartView)
        FinishXMLData();
    else if (!ShowAsJsonForWeb)
        CompleteHeadrowSmartView();
    else if (FirstWebRequest())
        CompleteHeadrowJsonForWeb();
}

// Produces one accepted row for a caller without writing it to the sink.
void TOmbrinQuery::CopytoReport() {
    if (!fStringGrid) throw Exception("CopytoReport produces rows of the grid output: the report has no grid");
    // Each call starts again above the first data row, so the row it produces always lands on the
    // same ActiveRow.
    ActiveRow = fStringGrid->fixedRows - 1;
    while (!Endoffile) {
        ReadCurrentRow();
        if (ValidRowFlag) {
            if (FirstFlag) CallPrintFirstHeading();
            CheckSubTotals();
            AddRows(1);
            VActiveRow = ActiveRow;
            if (RunningTotals.Count() > 0 && SubTotalPrinted) UpdateRunningTotals();
            UpdateTotals();
            SaveOldValues();
            // Moves on before returning, so the next call starts at a fresh record. After the last
            // row Endoffile is set, and the following call skips the loop and produces the closing
            // totals.
            if (!GroupQuery) AdvanceQueries();
            return;
        }
        if (!GroupQuery) AdvanceQueries();
    }
    ResetValueList(NewValues, true);
    DisplayLastTotal();
    if (IsTrue(XMaster, "a11")) {
        AddRows(1);
        CallDisplayGrandTotal();
    }
}

// ---- One record

void TOmbrinQuery::ReadCurrentRow() {
    // Grouping wins over pivoting when both are set.
    if (GroupQuery)
        FillGroupData();
    else if (pivot >= 0)
        ReadPivotRow();
    else
        EvaluateColumnValues();
    ValidRowFlag = true;
    // Counts every record read, rejected ones included, so HiddenRows refers to record numbers and
    // not to output rows.
    ++RecordNo;
    // Only the first filter that is present applies: hidden rows, then the dynamic filter, then
    // the prepared expression.
    if (HiddenRows && HiddenRows->Count() > 0) {
        ValidRowFlag = HiddenRows->IndexOf(IntToStr(RecordNo)) < 0;
    } else if (!DynamicFilterExprn.empty()) {
        // EvaluateColumnValues lowercases the values when case is ignored, so the literals in the
        // filter must be lowercased too or they would not match.
        if (!MatchCase) DynamicFilterExprn = LowerCase(DynamicFilterExprn);
        parser->Evaluate(DynamicFilterExprn);
        ValidRowFlag = LowerCase(parser->Value) == "t";
    } else if (FilterExprn > -1) {
        gf().DoDebug().Msg("Evaluating filter expression");
        // The dynamic filter needs an explicit "t", whereas this one rejects only on "F". An empty
        // result, as from an expression that fails to evaluate, keeps the row.
        ValidRowFlag = UpperCase(EvaluatePreparedExpr(FilterExprn)) != "F";
    }
    if (ValidRowFlag) ++filterreccount;
}

void TOmbrinQuery::EvaluateColumnValues() {
    gf().DoDebug().Msg("Evaluating column values");
    for (int i = 0; i < static_cast<int>(Cols.size()); ++i) {
        ColData = Cols[i].get();
        // Columns are filled from left to right and published one by one, so an expression sees
        // this record's values only for the columns before it.
        std::string value = ColumnValue(i + 1);
        if (!MatchCase) value = LowerCase(value);
        NewValues[i] = value;
        // ColumnValue published the value in its original case; this second assignment makes the
        // evaluator agree with the possibly lowercased entry in NewValues.
        parser->SetVarValue(ColData->VIndex, TypeLetter(*ColData), value);
        gf().DoDebug().Msg(ColData->columnname + " = " + value);
    }
}

// The field named like the column in its SQL's current record; empty when that SQL does
// not take part in the row.
std::string TOmbrinQuery::QueryFieldValue(const TColData& column, const std::string& valid) {
    // QIndex counts from 1. Without merging validquerystr is a single letter, so a column of a
    // second SQL stays blank.
    const int position = column.QIndex;
    if (position < 1 || position > static_cast<int>(valid.size()) || position > static_cast<int>(QueryList.size()) ||
        valid[position - 1] == 'F')
        return "";
    return QueryList[position - 1]->fieldbyname(Trim(column.columnname))->AsString();
}

// colNo counts from 1. The value is a field or an expression result, and for a ComputePost column
// without an SQL it stays empty at this stage.
std::string TOmbrinQuery::ColumnValue(int colNo) {
    TColData& c = *Cols.at(colNo - 1);
    TGeneralFunctions& g = gf();
    const bool numeric = IsNumeric(c);
    std::string value;
    if (c.exprid < 0 || !c.QuerySQLName.empty()) {
        value = QueryFieldValue(c, validquerystr);
        if (numeric) value = Fixed(value, c.decimals);
    } else if (!c.ComputePost) {
        g.DoDebug().Msg(c.columnname + " - evaluating expression");
        value = EvaluatePreparedExpr(c.exprid);
        if (numeric) value = Fixed(value, c.decimals);
    }
    if (c.datatype == "d" && !Trim(value).empty()) {
        try {
            // Parsed only as a test: text that reads as a date stays as it is, and other text is
            // converted according to the database type.
            StrToDateTime(value, g.FormatSettings);
        } catch (const EConvertError& e) {
            LogError("ColumnValue", e.Message());
            value = g.ToShortDateFormat(dbm && dbm->Connection ? LowerCase(dbm->Connection->DbType) : "", value);
        }
    }
    if (c.RunningTotal) {
        try {
            // The previous accepted row already carries the sum so far: "30.00" there and "12.50"
            // here give "42.50".
            const double sum = Number(value) + Number(OldValues[colNo - 1]);
            value = FloatToStrF(sum, TFloatFormat::ffFixed, 15, c.decimals, g.FormatSettings);
        } catch (const EConvertError& e) {
            LogError("ColumnValue", e.Message());
        }
    }
    // A column with both an SQL and an expression uses the expression as a condition. The value is
    // published first so that the condition can refer to it, and "f" replaces it with "0" or
    // blank.
    if (c.exprid >= 0 && !c.QuerySQLName.empty()) {
        parser->SetVarValue(c.VIndex, TypeLetter(c), value);
        if (LowerCase(EvaluatePreparedExpr(c.exprid)) == "f") value = numeric ? "0" : "";
    }
    parser->SetVarValue(c.VIndex, TypeLetter(c), value);
    g.DoDebug().Msg(c.columnname + " = " + value);
    return value;
}

// A negative handle and a failed evaluation both give an empty text, so callers cannot tell them
// from an empty result.
std::string TOmbrinQuery::EvaluatePreparedExpr(int handle) {
    if (handle < 0 || !parser->EvalPrepared(handle)) return "";
    return parser->Value;
}

// ---- Moving on

void TOmbrinQuery::NextRecord(TXDS& query) { query.next(); }

bool TOmbrinQuery::AdvanceQueries() {
    if (Merging()) {
        // Only the SQLs that took part in the row move on; the waiting ones keep their record for
        // a later key.
        for (std::size_t i = 0; i < QueryList.size() && i < validquerystr.size(); ++i)
            if (validquerystr[i] == 'T') NextRecord(*QueryList[i]);
        // MergeRelatedQueries skips an ended SQL without touching its letter, so the 'F' must be
        // set here or the loop would never see the end.
        for (std::size_t i = 0; i < QueryList.size() && i < validquerystr.size(); ++i)
            if (QueryList[i]->eof()) validquerystr[i] = 'F';
        MergeRelatedQueries();
        Endoffile = validquerystr.find('T') == std::string::npos;
    } else {
        NextRecord(*QueryList.front());
        Endoffile = QueryList.front()->eof();
        if (Endoffile) validquerystr = "F";
    }
    // Counts every step through the data, including rejected records, so DBRow can run ahead of
    // the number of output rows.
    ++DbRow;
    parser->RegisterVar("DBRow", 'n', IntToStr(DbRow));
    return Endoffile;
}

// Each output row takes the SQLs whose current key is the smallest; the others wait.
void TOmbrinQuery::MergeRelatedQueries() {
    // Each SQL must deliver its records in ascending order of the relation field. Keys compare as
    // text, so "10" comes before "9".
    validquerystr.resize(QueryList.size(), 'F');
    const auto key = [this](std::size_t i) {
        const std::string value = QueryList[i]->fieldbyname(RelationFields[static_cast<int>(i)])->AsString();
        return AbsCheck ? value : LowerCase(value);
    };
    const bool firstEnded = QueryList.front()->eof();
    validquerystr[0] = firstEnded ? 'F' : 'T';
    std::string current = firstEnded ? "" : key(0);
    // With the first SQL at its end the next one in data holds the key, whatever its value.
    bool holderWanted = firstEnded;
    for (std::size_t i = 1; i < QueryList.size(); ++i) {
        if (QueryList[i]->eof()) continue;
        const std::string value = key(i);
        if (holderWanted || value < current) {
            // A smaller key displaces all earlier SQLs. Keys "b", "a", "a" start as "T", turn to
            // "FT" at the second and end as "FTT", so the first SQL waits.
            for (std::size_t before = 0; before < i; ++before) validquerystr[before] = 'F';
            current = value;
            validquerystr[i] = 'T';
            holderWanted = false;
        } else {
            validquerystr[i] = value == current ? 'T' : 'F';
        }
    }
}

// ---- Totals

void TOmbrinQuery::UpdateTotals() {
    // Each accepted row is added to every level. A value that does not parse is logged and leaves
    // its total as it was, without stopping the other columns.
    for (std::size_t k = 0; k < TotalsList.size(); ++k) {
        TStringList& totals = *TotalsList[k];
        for (int i = 0; i < static_cast<int>(Cols.size()) && i < totals.Count(); ++i) {
            const TColData& c = *Cols[i];
            if (!IsNumeric(c)) continue;
            try {
                totals[i] = FloatToStr(Number(totals[i]) + Number(NewValues[i]), gf().FormatSettings);
                // The level number counts from 1 and comes before the column name: column qty at
                // the second level is published as "Tot2qty".
                parser->RegisterVar("Tot" + IntToStr(static_cast<int>(k) + 1) + c.columnname, 'n', totals[i]);
            } catch (const EConvertError& e) {
                LogError("UpdateTotals", e.Message());
            }
        }
    }
}

void TOmbrinQuery::UpdateGrandTotal() {
    for (int i = 0; i < static_cast<int>(Cols.size()); ++i) {
        const TColData& c = *Cols[i];
        if (!IsNumeric(c)) {
            parser->SetVarValue(c.VIndex, TypeLetter(c), NewValues[i]);
            if (GroupQuery) parser->RegisterVar("group" + Trim(c.columnname), TypeLetter(c), NewValues[i]);
            continue;
        }
        // Writes the zero back into the lists, so later steps also see "0" instead of blank for
        // numeric columns.
        if (Trim(NewValues[i]).empty()) NewValues[i] = "0";
        if (Trim(OldValues[i]).empty()) OldValues[i] = "0";
        try {
            const double value = Number(NewValues[i]);
            // A running total already carries the rows before it.
            const double total = c.RunningTotal ? value + Number(OldValues[i]) : Number(Grandtotals[i]) + value;
            Grandtotals[i] = FloatToStr(total, gf().FormatSettings);
            if (!GroupQuery) parser->RegisterVar("Tot" + Trim(c.columnname), 'n', Grandtotals[i]);
        } catch (const EConvertError& e) {
            LogError("UpdateGrandTotal", e.Message());
        }
    }
}

void TOmbrinQuery::UpdateRunningTotals() {
    for (const std::string& entry : RunningTotals.Items()) {
        try {
            // Entries are column numbers counted from 1.
            const int i = StrToInt(entry) - 1;
            if (i < 0 || i >= static_cast<int>(Cols.size())) continue;
            const TColData& c = *Cols[i];
            if (LowerCase(c.ColumnHeading) == "kvp_sno") continue;
            // Undoes the addition made in ColumnValue: "42.50" less "30.00" gives "12.50".
            // SaveOldValues then stores that amount, so the sum restarts with this row.
            const double own = Number(NewValues[i]) - Number(OldValues[i]);
            NewValues[i] = FloatToStrF(own, TFloatFormat::ffFixed, 15, c.decimals, gf().FormatSettings);
            parser->SetVarValue(c.VIndex, TypeLetter(c), NewValues[i]);
        } catch (const Exception& e) {
            LogError("UpdateRunningTotals", e.Message());
        }
    }
}

void TOmbrinQuery::RegisterGrandTotals() {
    for (int i = 0; i < static_cast<int>(Cols.size()) && i < Grandtotals.Count(); ++i)
        if (IsNumeric(*Cols[i])) parser->RegisterVar("Tot" + Cols[i]->columnname, 'n', Grandtotals[i]);
}

// Registers the total names before any row is read, so expressions can already refer to them.
// Grand and group totals start at "0", level totals as empty text until UpdateTotals fills them.
void TOmbrinQuery::ResetGroupTotals() {
    for (const auto& column : Cols) {
        const char type = TypeLetter(*column);
        if (!IsNumeric(*column)) {
            parser->SetVarValue(column->VIndex, type, "");
            continue;
        }
        parser->RegisterVar("Tot" + column->columnname, type, "0");
        parser->RegisterVar("Group" + column->columnname, type, "0");
        for (std::size_t k = 1; k <= XTotals.size(); ++k)
            parser->RegisterVar("Tot" + IntToStr(static_cast<int>(k)) + column->columnname, type, "");
    }
}

// ---- Output rows and small helpers

void TOmbrinQuery::AddRows(int n) {
    if (fStringGrid && !DirectView) fStringGrid->SetRowCount(fStringGrid->RowCount() + n);
    // Moves even without a grid or in DirectView, because the other outputs and ShowGrandTotal
    // rely on it as the output position.
    ActiveRow += n;
    parser->RegisterVar("DBRow", 'n', IntToStr(DbRow));
}

bool TOmbrinQuery::HasWkidColumn() const {
    for (const auto& column : Cols)
        if (column->columnname == "wkid") return true;
    return false;
}

void TOmbrinQuery::NextSerialNo(bool& first, std::string& text) {
    // The caller's flag makes the number rise once per row: the first request increments it, and
    // further requests with the same flag repeat it.
    if (first) {
        ++KvpSNo;
        first = false;
    }
    text = IntToStr(KvpSNo);
}

// ---- Copy tables

TXDS* TOmbrinQuery::GetCopyTable(const std::string& name) const {
    // Names match regardless of case. CopyTables keeps ownership of the returned table, and
    // nullptr means it has not been created yet.
    for (const auto& table : CopyTables)
        if (SameText(table->Name(), name)) return table.get();
    return nullptr;
}

void TOmbrinQuery::PrepareCopyTables(const std::string& names) {
    TStringList list;
    list.StrictDelimiter = true;
    list.SetDelimitedText(names);
    for (const std::string& item : list.Items()) {
        const std::string name = Trim(item);
        // A blank name ends the list: "A,,B" prepares only A.
        if (name.empty()) break;
        // The name goes into the statement as a table name.
        const std::string fault = gf().isValidName(name);
        if (!fault.empty()) throw EDatabaseError("Invalid copy table name \"" + name + "\": " + fault);
        const std::string ids = parser->GetVarValue(name + "_ID");
        TXDS* table = GetCopyTable(name);
        if (!table) {
            TDBManager& db = RequireDbm("PrepareCopyTables");
            CopyTables.push_back(db.GetXDS(std::make_unique<TXDS>(name, db.Connection, db.gf)));
            table = CopyTables.back().get();
            table->Setbuffered(true);
        }
        // A table that already has its statement was prepared by an earlier run. Stopping here
        // keeps CopyRecordIds from getting its entry twice.
        if (!reportsql::CommandText(*table).empty()) break;
        CopyRecordIds.Add(ids);
        std::string sql = "SELECT * FROM " + UpperCase(name) + " WHERE ";
        if (Trim(ids).empty()) {
            // Without key columns the table's own ID column is compared with 0: ORDERS gives
            // "ORDERSID = 0".
            sql += name + "ID = 0";
        } else {
            TStringList columns;
            columns.StrictDelimiter = true;
            columns.SetDelimitedText(ids);
            for (int k = 0; k < columns.Count(); ++k) {
                const std::string column = Trim(columns[k]);
                // Each key must be a column of the report. Keys "custid,itemid" become "CUSTID =
                // :v1 AND ITEMID = :v2", leaving the values to be bound as parameters.
                if (GetColNo(column) < 0) throw EDatabaseError(column + " defined in CopyRecordId is improper");
                sql += (k > 0 ? " AND " : "") + UpperCase(column) + " = :v" + IntToStr(k + 1);
            }
        }
        reportsql::SetCommandText(*table, sql);
    }
}

}  // namespace kv
