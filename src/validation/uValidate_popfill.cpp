// Filling pop grids from their autofill SQL and keeping them in step with their
// parent rows. A pop row belongs to a parent row by the key values it carries (see
// uValidate_popgrid.cpp); the autofill SQL gives the rows a parent row should have.
//
//   firm bind: FillPopup / FillPopupAll(frame, parent row or 0 for all)
//     autofill SQL ──once (no parameters) or per parent row──▶ result records
//     per parent row: Popcond not "T" ─▶ its pop rows go
//                     keys not all filled ─▶ left alone
//                     pop row without a corresponding record ─▶ deleted
//                     record without a pop row ─▶ inserted after the row at its position
//   no firm bind: PopupAutoFill(pop grid, parent row)
//     result columns checked ─▶ the parent row's pop rows go ─▶ CopyPopupResult appends
//   RefreshPopupRows: each pop row's values registered (or computed again)
//   UpdatePopParentChanges: a parent key changed ─▶ its pop rows take the new key
//
// A record corresponds to a pop row when every compared column (those named in the
// pop grid's key columns, or all, that are fields) holds the pop row's value: numbers
// as numbers, an empty pop number counting as equal; texts trimmed and without case.
// Rows that correspond are never rewritten, so what a user entered in them stays.
#include <exception>

#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "validation/uValidate.h"
#include "validation/uValidate_dataset.h"

namespace kv {

using namespace validate;

namespace {

std::string AutoFillMarkName(int popFrame) { return "sub" + IntToStr(popFrame) + "_autofill"; }

bool HasSqlMacros(const std::string& sql) {
    return sql.find('{') != std::string::npos || sql.find("(:") != std::string::npos;
}

std::string ColumnName(TXDS& q, int column) { return q.Q().Field(column).name; }

}  // namespace

bool TValidate::FillPopup(int FrmNo, int rowno) { return ReconcilePopGrid(FrmNo, rowno, false); }

bool TValidate::FillPopupAll(int FrmNo, int rowno) { return ReconcilePopGrid(FrmNo, rowno, true); }

// `all`: the engine's pop-up request, which also computes the fields the result does
// not give, and expands macros only in an SQL without parameters.
bool TValidate::ReconcilePopGrid(int FrmNo, int rowno, bool all) {
    const pPopgrid pg = sdef->popgrids[sdef->frames[FrmNo - 1]->PopIndex].get();
    const std::string sql = Trim(pg->AutoFill.Text());
    if (sql.empty() || !pg->FirmBind) return true;
    const std::string method = all ? "FillPopupAll" : "FillPopup";
    std::unique_ptr<TXDS> q = Dbm().GetXDS();
    q->Setbuffered(true);
    Trace("Fill popup with firm bind " + IntToStr(FrmNo) + " Row " + IntToStr(rowno));
    try {
        q->SetCDSName("nolds_Validate_" + method + "_" + IntToStr(FrmNo) + IntToStr(rowno));
        SetCommandText(*q, sql);
        const bool perRow = Command(*q).ParamCount() > 0;
        const bool expands = perRow ? !all && HasSqlMacros(sql) : all || HasSqlMacros(sql);
        if (!perRow) {
            DynamicSQL = expands ? sql : "";
            QueryOpen(q.get(), 1);
        }
        const int p = pg->ParentFrameNo;
        const int first = rowno == 0 ? 1 : rowno, last = rowno == 0 ? Store().GetRowCount(p) : rowno;
        const std::string keys = LowerCase(pg->keyCols);
        Trace("Popgrid row count : " + IntToStr(Store().GetRowCount(FrmNo)));
        for (int r = first; r <= last; ++r) {
            RegRow(p, r);
            if (!Trim(pg->Popcond).empty()) {
                Trace("Evaluating - " + pg->Popcond);
                Parser->Evaluate(pg->Popcond);
                if (UpperCase(Parser->Value) != "T") {
                    RegRow(p, r);
                    DeleteDetailRows(p, r);
                    continue;
                }
            }
            if (perRow) {
                q->close();
                SetCommandText(*q, sql);
                DynamicSQL = expands ? sql : "";
                QueryOpen(q.get(), r);
            }
            Parser->RegisterVar("activeprow", 'n', IntToStr(r));
            if (!IsParentFieldsBound(FrmNo, r)) continue;
            ReconcileParentRow(*q, *pg, r, keys, all);
        }
        Trace("FillPopup completed");
        q->close();
        return true;
    } catch (const std::exception& e) {
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uValidate\\" + method + " - " + e.what());
        ErrorStr = e.what();
        q->close();
        return false;
    }
}

void TValidate::FindPopRows(const TPopgrid& pg, int r) {
    GetParentValue(pg.FrameNo, r, pg.ParentField, ParentList);
    if (pg.AutoFillFld) ParentList.Add(AutoFillMarkName(pg.FrameNo) + "=T");
    ActualRows.SetCommaText(GetActualRows(pg.FrameNo, ParentList));
}

void TValidate::ReconcileParentRow(TXDS& q, const TPopgrid& pg, int r, const std::string& keys, bool all) {
    const int frame = pg.FrameNo;
    FindPopRows(pg, r);
    Trace("Popgrid rows : " + ActualRows.CommaText());
    if (RecordCount(q) == 0) {
        for (int i = ActualRows.Count() - 1; i >= 0; --i) Store().DeleteRow(frame, StrToInt(ActualRows[i]));
        return;
    }
    for (int i = 0; i < ActualRows.Count();) {
        const int row = StrToInt(ActualRows[i]);
        bool found = false;
        for (q.first(); !found && !q.eof(); q.next()) found = RecordMatchesPopRow(q, row, keys, true);
        if (found) {
            ++i;
            continue;
        }
        Store().DeleteRow(frame, row);
        FindPopRows(pg, r);
    }
    int k = 0;
    for (q.first(); !q.eof(); q.next(), ++k) {
        int arow = 0;
        if (ActualRows.Count() == 0) {
            arow = Store().GetRowCount(frame) + 1;
            Trace("arowno : " + IntToStr(arow));
        } else {
            bool hasRow = false;
            for (int i = 0; !hasRow && i < ActualRows.Count(); ++i) {
                Trace("arowno : " + ActualRows[i]);
                hasRow = RecordMatchesPopRow(q, StrToInt(ActualRows[i]), keys, i == 0);
            }
            if (hasRow) continue;
        }
        Trace("Popgrid rows: " + ActualRows.CommaText());
        if (ActualRows.Count() > 0) {
            arow = StrToInt(ActualRows[k < ActualRows.Count() ? k : ActualRows.Count() - 1]) + 1;
            Store().InsertRow(frame, arow);
        }
        if (all) {
            FillPopRowFields(q, *sdef->frames[frame - 1], arow, false);
        } else {
            for (int c = 0; c < q.Q().FieldCount(); ++c)
                if (pFld f = sdef->GetField(ColumnName(q, c))) SubmitToStore(f->FieldName, arow, ColumnText(q, c));
        }
        SubmitParentValues(arow);
        ActualRows.SetCommaText(GetActualRows(frame, ParentList));
    }
}

// `unkeyedMatches`: what a record with no compared column answers.
bool TValidate::RecordMatchesPopRow(TXDS& q, int popRow, const std::string& keys, bool unkeyedMatches) {
    const TFormatSettings& fs = gf().FormatSettings;
    bool compared = false;
    for (int c = 0; c < q.Q().FieldCount(); ++c) {
        const std::string column = ColumnName(q, c);
        if (!keys.empty() && ("," + keys + ",").find("," + LowerCase(column) + ",") == std::string::npos) continue;
        const pFld f = sdef->GetField(column);
        if (!f) continue;
        compared = true;
        const std::string held = Store().GetFieldValue(f->FieldName, popRow), given = ColumnText(q, c);
        if (TypeLetter(f->DataType) == 'n') {
            if (!held.empty() && StrToFloat(held, fs) != (given.empty() ? 0.0 : StrToFloat(given, fs))) return false;
        } else if (LowerCase(Trim(held)) != LowerCase(Trim(given))) {
            return false;
        }
    }
    return compared || unkeyedMatches;
}

// The fields of a new pop row: a result column of the field's name gives its value,
// else its expression computes it. The keys of the row are written by the caller.
void TValidate::FillPopRowFields(TXDS& q, const TFrm& frame, int row, bool fixedNumbers) {
    for (int i = frame.StartIndex; i < frame.StartIndex + frame.FieldCount; ++i) {
        const pFld f = sdef->flds[i].get();
        if (ParentList.IndexOfName(f->FieldName) >= 0) continue;
        std::string value;
        if (TXField* column = q.findfield(f->FieldName)) {
            value = column->value;
        } else {
            if (f->cexp.empty() || !FieldParentsBound(f, row) || !EvaluateFieldExpression(f, value)) continue;
            TakeUsedQuotedStr(f);
            if (TypeLetter(f->DataType) == 'n') {
                if (fixedNumbers)
                    FormatFixed(value, f->Width, value, f->Dec);
                else
                    value = FormatNumber(f, value);
            }
        }
        PutFieldValue(f, row, value, 0);
    }
}

// ---- Without firm bind

bool TValidate::PopupAutoFill(pPopgrid PopGrid, int rowno) {
    const int frame = PopGrid->FrameNo;
    Trace("Fill popup frame without firm bind" + IntToStr(frame) + " Parent row " + IntToStr(rowno));
    if (Trim(PopGrid->AutoFill.Text()).empty()) {
        Trace("Autofill SQL not defined");
        return false;
    }
    const std::string sql = PopGrid->AutoFill.Text();
    std::unique_ptr<TXDS> q = NewQuery("nolds_Validate_PopupAutoFill_" + IntToStr(frame) + IntToStr(rowno), sql);
    DynamicSQL = sql;
    QueryOpen(q.get(), rowno);
    TXDS& result = *q;
    Trace("Record count : " + IntToStr(RecordCount(result)));
    // The result is checked before the parent row's rows go: a result that cannot be
    // copied leaves the rows the user had.
    CheckPopupColumns(result, *PopGrid);
    DeletePopGridRows(PopGrid, rowno);
    GetParentValue(frame, rowno, PopGrid->ParentField, ParentList);
    Parser->RegisterVar("activeprow", 'n', IntToStr(rowno));
    CopyPopupResult(result, PopGrid);
    q->close();
    return true;
}

void TValidate::CheckPopupColumns(TXDS& Q, const TPopgrid& pg) {
    const TFrm& frame = *sdef->frames[pg.FrameNo - 1];
    for (int c = 0; c < Q.Q().FieldCount(); ++c) {
        const pFld f = sdef->GetField(ColumnName(Q, c));
        if (f && f->FrameNo == pg.FrameNo) continue;
        const std::string message = ColumnName(Q, c) + " is not found in dc " + frame.caption;
        Trace(message);
        throw Exception(message);
    }
}

void TValidate::CopyPopupResult(TXDS& Q, pPopgrid PopGrid) {
    const int frame = PopGrid->FrameNo;
    Trace("Copying result");
    int row = Store().RowCount(frame);
    ActualRows.Clear();
    CheckPopupColumns(Q, *PopGrid);
    const pFld mark = sdef->GetField(AutoFillMarkName(frame));
    for (Q.first(); !Q.eof(); Q.next()) {
        ++row;
        ActualRows.Add(IntToStr(row));
        SubmitParentValues(row);
        FillPopRowFields(Q, *sdef->frames[frame - 1], row, true);
        if (PopGrid->AutoFillFld) SubmitToStore(mark ? mark->FieldName : AutoFillMarkName(frame), row, "T");
    }
    Trace("Result copied");
}

// ---- Keeping pop rows in step

void TValidate::RefreshPopupRows(int PopFrmNo, bool ForceRefresh) {
    const TFrm& frame = *sdef->frames[PopFrmNo - 1];
    const TPopgrid& pg = *sdef->popgrids[frame.PopIndex];
    const int p = pg.ParentFrameNo;
    for (int r = 1; r <= Store().GetRowCount(p); ++r) {
        Trace("Fill popup with firm bind " + IntToStr(p) + " Row " + IntToStr(r));
        RegRow(p, r);
        Parser->RegisterVar("activeprow", 'n', IntToStr(r));
        FindPopRows(pg, r);
        const TStringList rows = ActualRows;
        for (int k = 0; k < rows.Count(); ++k) {
            const int pr = StrToInt(rows[k]);
            RegRow(PopFrmNo, pr);
            Parser->RegisterVar("activerow", 'n', IntToStr(pr));
            for (int i = frame.StartIndex; i < frame.StartIndex + frame.FieldCount; ++i) {
                const pFld f = sdef->flds[i].get();
                const TFieldRec* held = ForceRefresh ? nullptr : Store().GetFieldRec(f->FieldName, pr);
                if (held)
                    Parser->RegisterVar(f->FieldName, TypeLetter(f->DataType), held->Value);
                else if (FieldParentsBound(f, pr))
                    RefreshField(f, pr, false);
            }
        }
    }
}

// Setting a key's value to '' drops it from the list: with an empty old value the
// rows are found by the other keys alone.
void TValidate::UpdatePopParentChanges(pFld fd, const std::string& v, const std::string& ov, int rowno) {
    const TPopgrid& pg = *sdef->popgrids[fd->PopIndex];
    if (!IsParentFieldsBound(pg.FrameNo, rowno)) return;
    GetParentValue(pg.FrameNo, rowno, pg.ParentField, ParentList);
    const std::string key = "sub" + IntToStr(pg.FrameNo) + "_" + fd->FieldName;
    ParentList.SetValues(key, ov);
    ActualRows.SetCommaText(GetActualRows(pg.FrameNo, ParentList));
    for (int i = 0; i < ActualRows.Count(); ++i) {
        SubmitToStore(key, StrToInt(ActualRows[i]), v);
        Parser->RegisterVar(key, TypeLetter(fd->DataType), v);
    }
}

}  // namespace kv
