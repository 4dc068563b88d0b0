// Values that depend on others, recomputed when the others change outside field entry:
// one field of one row from its definition, the fields that depend on an automatic
// number once the number is final (written into the table row being stored), the
// fields a load does not read, and the local-database numbers of a session without a
// server.
//
//   RefreshField ──quick-loaded structure──▶ Prepare_Selected_Field
//                ──field with SQL──▶ pick list │ accept: first column │ other: locate
//                ──no SQL──▶ fill (link field's row) │ autogenerate (next number, not
//                            taken) │ expression (calculate, computed-empty, depcall)
//                ──▶ store, evaluator
//   store gives the number ──RefreshAutoGen(ModTable, field, number)──▶ each dependent:
//        RefreshField ─▶ FillFieldValue ─▶ ExitField ─▶ ModTable.Submit (same table only)
//   RefreshNonSaveFields: each frame row ─▶ unsaved fields refreshed, saved calculations
//   LDSGetAutoGenNo ──prefix + yyyymmdd + counter──▶ the field, LDSAutoGenList (file)
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "transaction/uStoreData.h"
#include "validation/uValidate.h"
#include "validation/uValidate_dataset.h"

namespace kv {

using namespace validate;

// Writes one value to both the store and the evaluator, so that later expressions read what the
// store holds. Numbers must already be formatted by the caller; an id of 0 goes with a value that
// has no source record.
void TValidate::PutFieldValue(pFld f, int row, const std::string& value, TRecordId id) {
    Store().SubmitValue(f->FieldName, row, value, "", id, 0, 0);
    Parser->RegisterVar(f->FieldName, TypeLetter(f->DataType), value);
}

// An unknown field name gives an empty text and touches nothing.
std::string TValidate::RefreshField(const std::string& fname, int rowno) {
    pFld f = sdef->GetField(fname);
    return f ? RefreshField(f, rowno, false) : "";
}

std::string TValidate::RefreshField(pFld xfld, int rowno, bool depcall) {
    // Prepare_Selected_Field gets no depcall argument, so the flag is handed over in the member
    // dependcall, which must be set before the call.
    if (sdef->quickload || sdef->QuickDataFlag) {
        dependcall = depcall;
        return Prepare_Selected_Field(xfld, rowno, "");
    }
    Trace("Refresh Field - " + xfld->FieldName + " Row No " + IntToStr(rowno));
    TStoreData& st = Store();
    std::string stored;
    // Stays true when the store has no entry for the row. With an entry, a service looks just at
    // whether the value is blank, while a session also lets ComputedEmpty judge the whole record.
    bool mayRecompute = true;
    if (const TFieldRec* r = st.GetFieldRec(xfld->FieldName, rowno)) {
        stored = r->Value;
        mayRecompute = gf().IsService ? IsBlankValue(*xfld, stored) : ComputedEmpty(*xfld, *r);
    }
    const TFrm& frame = *sdef->frames[xfld->FrameNo - 1];
    if (frame.Popup) GetParentActiveRow(ActualRowNo, frame.PopIndex);
    Parser->RegisterVar("activerow", 'n', IntToStr(rowno));

    const std::string mode = LowerCase(xfld->ModeofEntry);
    std::string result;
    // SQL takes precedence over the mode of entry: a fill or calculated field that has SQL is
    // refreshed through its selection, and its own mode is not reached below.
    if (!Trim(xfld->SQL.Text()).empty()) {
        result = RefreshSelection(xfld, rowno, stored);
    } else if (mode == "fill") {
        bool missing = false;
        result = RefreshFillField(xfld, rowno, false, missing);
        // Without a link field there is no source to read, so the stored value is returned and
        // neither store nor evaluator is written.
        if (missing) return stored;
    } else if (mode == "autogenerate") {
        result = st.GetLastNo(xfld->FieldName, true);
        SubmitToStore(xfld->FieldName, rowno, result);
        // Registered as text whatever the field's type, unlike the other branches, which pass the
        // type letter of DataType.
        Parser->RegisterVar(xfld->FieldName, 'c', result);
    } else if (xfld->Exprn >= 0) {
        // A calculated field is recomputed on each refresh. Another field with an expression keeps
        // a value it already has, unless a dependency call forces the new one: in a service, a
        // stored 5 stays 5 when depcall is false.
        result = RefreshFromExpression(xfld, rowno, stored, mode == "calculate" || mayRecompute || depcall);
    } else {
        // With no source to compute from, a number is reformatted and written back; other types
        // are just registered in the evaluator.
        result = stored;
        if (TypeLetter(xfld->DataType) == 'n') {
            result = FormatNumber(xfld, result);
            SubmitToStore(xfld->FieldName, rowno, result);
        }
        Parser->RegisterVar(xfld->FieldName, TypeLetter(xfld->DataType), result);
    }
    Trace("Refresh Field Value - " + result);
    return result;
}

std::string TValidate::RefreshSelection(pFld xfld, int rowno, const std::string& stored) {
    const bool number = TypeLetter(xfld->DataType) == 'n';
    std::string result = stored, value;
    if (xfld->txtSelection) {
        // The expression supplies a value only where none is stored, and that value must pass the
        // same list check as a stored one. If it is still empty, the method returns before writing
        // anything.
        if (result.empty() && xfld->Exprn >= 0 && EvaluateFieldExpression(xfld, value)) result = value;
        if (result.empty()) return result;
        if (!ValidatePickList(xfld, result, rowno)) {
            // A value the list does not contain is replaced by an empty one. The id is cleared
            // with it, or the empty value would be stored with the id of an earlier record.
            result.clear();
            IdValue = 0;
        }
        PutFieldValue(xfld, rowno, result, IdValue);
        return result;
    }
    if (LowerCase(xfld->ModeofEntry) == "accept") {
        TXDS& q = OpenOwnQuery(xfld, rowno, stored, "0");
        // The filter works on the opened rows, so it has to run after the query is opened and
        // before a column is read.
        FilterOwnQuery(xfld, rowno);
        result = AcceptedValue(xfld, q, result);
        // A value beginning with "++" is worked on before number formatting sees it. The
        // comparison starts at position 0 and is therefore valid for an empty text too.
        if (result.compare(0, 2, "++") == 0) CalculateTaxBreakup(xfld, rowno, result);
        if (number) result = FormatNumber(xfld, result);
        PutFieldValue(xfld, rowno, result, 0);
        return result;
    }
    TXDS& q = OpenOwnQuery(xfld, rowno, stored, "0");
    TStoreData& st = Store();
    // Value and id belong to the same store entry: LastIdValue is taken straight after this read,
    // before another store read can come between.
    result = st.GetFieldValue(xfld->FieldName, rowno);
    IdValue = st.LastIdValue;
    if (result.empty() && xfld->Exprn >= 0 && EvaluateFieldExpression(xfld, value)) result = value;
    FilterOwnQuery(xfld, rowno);
    // A single remaining row is selected even over a non-empty stored value. The count is taken
    // after the filter, so a list of ten rows filtered down to one counts as one.
    if (RecordCount(q) == 1 && xfld->Autoselect) {
        q.first();
        result = ColumnText(q, xfld->searchcol);
        if (xfld->SourceKey) IdValue = RecordIdOf(ColumnText(q, 0));
    }
    // The value must still be among the filtered rows; otherwise value and id are both emptied.
    // When it is found, the id is read again from column 0, whichever column holds the text.
    if (!LocateText(q, xfld->searchcol, result)) {
        result.clear();
        IdValue = 0;
    } else if (xfld->SourceKey) {
        IdValue = RecordIdOf(ColumnText(q, 0));
    }
    if (number) result = FormatNumber(xfld, result);
    PutFieldValue(xfld, rowno, result, IdValue);
    return result;
}

// An empty numeric result leaves the stored number as it was.
std::string TValidate::RefreshFromExpression(pFld xfld, int rowno, const std::string& stored, bool recompute) {
    // Returns before any write, so an entered value keeps its format and its store entry.
    if (!recompute) return stored;
    std::string result = stored, value;
    // If the evaluation fails, result is still the stored value, and that is what gets written
    // again below.
    if (EvaluateFieldExpression(xfld, value)) {
        result = value;
        TakeUsedQuotedStr(xfld);
    }
    if (TypeLetter(xfld->DataType) != 'n') {
        PutFieldValue(xfld, rowno, result, 0);
    } else if (!result.empty()) {
        result = FormatNumber(xfld, result);
        PutFieldValue(xfld, rowno, result, 0);
    }
    // Marks the entry of an accept field as filled by this path. A service sets no mark, since
    // RefreshField decides there by blankness alone.
    if (LowerCase(xfld->ModeofEntry) == "accept" && !gf().IsService)
        if (TFieldRec* r = Store().GetFieldRec(xfld->FieldName, rowno)) r->AutoValue = true;
    return result;
}

// The parameter missing is only ever set to true here, so the caller must pass it in as false.
std::string TValidate::RefreshFillField(pFld xfld, int rowno, bool formatEither, bool& missing) {
    pFld link = FindLinkField(xfld, rowno, "");
    if (!link) {
        missing = true;
        return "";
    }
    Query = link->QSelect.get();
    const std::string linkValue = Store().GetFieldValue(link->FieldName, rowno);
    std::string result;
    // When no link row is found the result stays empty and is stored as such, which clears a value
    // filled from an earlier link.
    if (LocateLinkRow(link, rowno, linkValue, "0", "") == TLinkRow::Found) result = SourceColumn(xfld);
    // With formatEither false, as RefreshField passes it, a number coming from a pick-list link is
    // stored just as its source column gives it.
    if (TypeLetter(xfld->DataType) == 'n' && (formatEither || !link->txtSelection))
        result = FormatNumber(xfld, result);
    PutFieldValue(xfld, rowno, result, 0);
    return result;
}

void TValidate::RefreshNonSaveFields() {
    Trace("Refreshing nonsave fields during loading");
    TStoreData& st = Store();
    for (int n = 1; n <= static_cast<int>(sdef->frames.size()); ++n) {
        const TFrm& frame = *sdef->frames[n - 1];
        const int rows = st.RowCount(n);
        for (int r = 1; r <= rows; ++r) {
            // The parent row has to be settled before RegRow, which reads activeprow back from the
            // evaluator to choose the parent row it registers.
            if (frame.Popup)
                GetParentActiveRow(r, frame.PopIndex);
            else
                Parser->RegisterVar("activeprow", 'n', IntToStr(r));
            // Registers the whole row, with empty texts for fields that have no entry, so that no
            // expression sees values left over from the previous row.
            RegRow(n, r);
            // Fields run in definition order, so an expression can use the refreshed value of a
            // field before it in the frame.
            for (int i = frame.StartIndex; i < frame.StartIndex + frame.FieldCount; ++i) {
                pFld f = sdef->flds[i].get();
                if (!f->SaveValue)
                    RefreshField(f, r, false);
                else
                    RefreshSavedCalculation(f, r);
            }
        }
    }
    Trace("Refreshing nonsave fields during loading over");
}

void TValidate::RefreshSavedCalculation(pFld f, int r) {
    if (LowerCase(f->ModeofEntry) != "calculate" || f->cexp.empty() || f->Exprn < 0) return;
    // A failed evaluation leaves the saved value untouched, unlike RefreshFromExpression, which
    // writes the stored value again.
    if (!Parser->EvalPrepared(f->Exprn)) return;
    NoteSecretResult(*f);
    std::string value = Parser->Value;
    TakeUsedQuotedStr(f);
    if (TypeLetter(f->DataType) == 'n') FormatFixed(value, f->Width, value, f->Dec);
    PutFieldValue(f, r, value, 0);
}

// Lets expressions evaluated after the save read the final automatic numbers, taken from row 1,
// and the id of the saved record.
void TValidate::RegisterAfterSave() {
    TStoreData& st = Store();
    for (int i = 0; i < st.AutogenFields.Count(); ++i)
        Parser->RegisterVar(st.AutogenFields[i], 'c', st.GetFieldValue(st.AutogenFields[i], 1));
    Parser->RegisterVar("recordid", 'n', IntToStr(st.LastSavedRecordId));
}

// An accept field qualifies only when an expression supplies its value; one with a selection
// dataset keeps what was chosen.
bool TValidate::RefreshesWithNumber(const TFld& f) {
    const std::string mode = LowerCase(f.ModeofEntry);
    return mode == "calculate" || (mode == "accept" && !f.QSelect && f.Exprn >= 0);
}

// The dependent's value in row r, checked, and written into the row being stored.
bool TValidate::RefreshDependentRow(pFld f, int r, TXDS& ModTable, const std::string& table) {
    RefreshField(f, r, false);
    // Loads the refreshed entry into FieldValue and IdValue, which ExitField is given next. On
    // failure the reason stays in ErrorStr for the caller to return.
    FillFieldValue(f->FieldName, r);
    if (!ExitField(f->FieldName, r, FieldValue, IdValue)) {
        Trace(ErrorStr);
        return false;
    }
    // The table name must arrive in lower case. A dependent of another table is updated in the
    // store but not in the row being stored.
    if (LowerCase(f->Tablename) == table)
        ModTable.Submit(f->FieldName, FieldValue, std::string(1, TypeLetter(f->DataType)));
    return true;
}

std::string TValidate::RefreshGridDependent(pFld f, TXDS& ModTable, const std::string& table) {
    TStoreData& st = Store();
    const TFrm& frame = *sdef->frames[f->FrameNo - 1];
    int rows = st.GetRowCount(f->FrameNo);
    // RowNo advances only at the end of the body. After a deletion the loop continues with the
    // same number and a fresh count: with row 2 of 3 deleted, it goes on at 2 of 2, relying on
    // DeleteRow to close the gap.
    for (int RowNo = 1; RowNo <= rows;) {
        int r = RowNo;
        if (frame.Popup) {
            GetParentActiveRow(RowNo, frame.PopIndex);
            if (!ErrorStr.empty()) {
                Trace(ErrorStr);
                return ErrorStr;
            }
            ActualRowNo = GetPopRowPosition(RowNo, frame.PopIndex);
            // A position of 0 falls back to the grid row. From here r addresses the refresh, while
            // RowNo still addresses the validity check and the deletion.
            if (ActualRowNo == 0) ActualRowNo = RowNo;
            Parser->RegisterVar("activerow", 'n', IntToStr(ActualRowNo));
            r = ActualRowNo;
        } else {
            Parser->RegisterVar("ActivePRow", 'n', IntToStr(RowNo));
            Parser->RegisterVar("activerow", 'n', IntToStr(RowNo));
        }
        Parser->RegisterVar("activefield", 'c', f->FieldName);
        RegRow(f->FrameNo, r);
        RefreshField(f, r, false);
        FillFieldValue(f->FieldName, r);
        if (!ExitField(f->FieldName, r, FieldValue, IdValue)) {
            Trace(ErrorStr);
            return ErrorStr;
        }
        if (LowerCase(f->FieldName.substr(0, 8)) == "validrow") {
            // A row counts as invalid when its validrow value is empty or F. A missing entry gives
            // -1 and leaves the row in place.
            ValidRowPos = st.GetFieldIndex("validrow" + IntToStr(f->FrameNo), RowNo);
            const bool invalid = ValidRowPos >= 0 && (st.FieldList[ValidRowPos]->Value.empty() ||
                                                      UpperCase(st.FieldList[ValidRowPos]->Value) == "F");
            if (TrimRows && invalid) {
                RegRow(f->FrameNo, RowNo);
                // Detail rows go first, while the parent row they belong to still exists.
                if (frame.PopParent != -1) DeleteDetailRows(f->FrameNo, RowNo);
                st.DeleteRow(f->FrameNo, RowNo);
                rows = st.GetRowCount(f->FrameNo);
                // An emptied grid is accepted only with AllowEmpty, and the loop then ends because
                // RowNo exceeds 0 rows.
                if (rows >= 1 || frame.AllowEmpty) continue;
                ErrorStr = frame.caption + " grid in " + sdef->Caption + " should have atleast one row.";
                Trace(ErrorStr);
                return ErrorStr;
            }
        }
        // Reached only by rows that were kept, so a deleted row leaves nothing in the row being
        // stored.
        if (LowerCase(f->Tablename) == table)
            ModTable.Submit(f->FieldName, FieldValue, std::string(1, TypeLetter(f->DataType)));
        ++RowNo;
    }
    return "";
}

// Returns an empty text on success, otherwise the first failure. Dependents handled before that
// failure keep their new values.
std::string TValidate::RefreshAutoGen(TXDS& ModTable, const std::string& FldName, const std::string& NewValue) {
    const pFld f0 = sdef->GetField(FldName);
    if (!f0 || f0->deps.Count() == 0) return "";
    TFieldRec* number = Store().GetFieldRec(FldName, 1);
    if (!number) return "The automatic number " + FldName + " has no value in row 1";
    // The number is put into the existing entry and the evaluator before the loop, because the
    // dependents' expressions read it.
    number->Value = NewValue;
    Parser->RegisterVar(FldName, TypeLetter(f0->DataType), NewValue);
    Trace("Refreshing dependent fields of " + f0->FieldName);
    // RefreshGridDependent takes any text in ErrorStr after its parent lookup as a failure, so a
    // message left from earlier work would stop the refresh.
    ErrorStr.clear();
    const std::string table = LowerCase(ModTable.GetTable());
    for (int i = 0; i < f0->deps.Count(); ++i) {
        const pFld f = sdef->GetField(f0->deps[i]);
        // The duplicate checks read the member fld instead of a parameter, so it must name the
        // dependent in hand.
        fld = f;
        if (!f) continue;
        if (RefreshesWithNumber(*f)) {
            if (!f->AsGrid) {
                Parser->RegisterVar("ActiveRow", 'n', "1");
                Parser->RegisterVar("activefield", 'c', f->FieldName);
                if (!RefreshDependentRow(f, 1, ModTable, table)) return ErrorStr;
            } else {
                const std::string failure = RefreshGridDependent(f, ModTable, table);
                if (!failure.empty()) return failure;
            }
        }
        Trace(" ");
    }
    return "";
}

// Works on the member fld, which the caller must set. Without UpdateLastNo the number is a
// preview: today's counter is not advanced, and the next call starts from the same one.
void TValidate::LDSGetAutoGenNo(int RowNo, bool UpdateLastNo, bool DoForceRefresh, bool bDoDec) {
    TGeneralFunctions& g = gf();
    TStoreData& st = Store();
    FieldValue = st.GetFieldValue(fld->FieldName, RowNo);
    if (!FieldValue.empty() && !UpdateLastNo && !DoForceRefresh) return;
    std::string prefix;
    if (sdef->GetField(sdef->LDSPrefixFld)) prefix = st.GetFieldValue(sdef->LDSPrefixFld, RowNo);
    // The fallback joins site number and transaction type: site 3 and type "so" give "3SO".
    if (prefix.empty()) prefix = IntToStr(g.SiteNo) + UpperCase(st.TransType());
    TStringList& counters = g.LDSAutoGenList;
    const TDateTime today = g.Clock();
    // Dropping the previous day's counter must come before today's is looked up, since a deletion
    // shifts the positions behind it.
    const int yesterday = counters.IndexOfName(prefix + FormatDateTime("yyyymmdd", today - 1, g.FormatSettings));
    if (yesterday >= 0) counters.Delete(yesterday);
    const std::string key = prefix + FormatDateTime("yyyymmdd", today, g.FormatSettings);
    int at = counters.IndexOfName(key);
    // A missing or unreadable counter is taken as 0, so the first number of a day ends in 1.
    int n = at >= 0 ? StrToIntDef(counters.ValueFromIndex(at), 0) : 0;
    // A new counter goes to the front of the list; an existing one is removed here and inserted
    // again at its old position.
    if (at < 0)
        at = 0;
    else if (UpdateLastNo)
        counters.Delete(at);
    // A stored 7 becomes 8, or 6 when counting down; counting down stops at 0.
    if (!bDoDec)
        ++n;
    else if (n > 0)
        --n;
    std::string counter = IntToStr(n);
    if (sdef->GetField(sdef->LDSAutoGenDigitFld)) {
        const std::string digits = st.GetFieldValue(sdef->LDSAutoGenDigitFld, RowNo);
        if (!digits.empty()) counter = g.LeftPad(counter, StrToIntDef(digits, 0), '0');
    }
    FieldValue = key + counter;
    // Keeps the right-hand end, where the counter is. "3SO", eight date digits and "0008" make 15
    // characters; a width of 12 drops "3SO".
    if (static_cast<int>(FieldValue.size()) > fld->Width)
        FieldValue = FieldValue.substr(FieldValue.size() - fld->Width);
    Parser->RegisterVar(fld->FieldName, TypeLetter(fld->DataType), FieldValue);
    st.SubmitValue(fld->FieldName, RowNo, FieldValue, "", 0, 0, 0);
    if (UpdateLastNo) {
        // The list keeps the plain count without padding, and the whole list is then written to
        // the file so that the count outlives the session.
        counters.Insert(at, key + "=" + IntToStr(n));
        WriteFileAtomically(g.LDSAutoGen, counters.Text());
    }
}

}  // namespace kv
