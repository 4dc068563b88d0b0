// The whole transaction computed and checked before it is saved (and after a load):
// every field entered and exited once, in definition order, a grid frame row by row.
//
//   FillAndValidate ──service load without FillAllFields──▶ RefreshNonSaveFields only
//                   ──▶ firm-bind pop grids filled (FillPopup), their rows registered
//                   ──▶ each field: placeholder? ─▶ untouched
//                                   EnterField ─▶ ExitField ─▶ pop rows re-keyed
//                       grid frame: new transaction's lone empty row out (ExecuteFillGrid)
//                                   ─▶ each row (web save: the listed rows only)
//                                      pop row without keys ─▶ deleted
//                                      TrimRows: empty row ─▶ deleted before, invalid
//                                      row ("validrow" F) ─▶ deleted after its fields
//                   ──▶ false at the first failure: ErrorStr, error_fieldname,
//                       error_row, error_value (the value before entry)
//
// A grid that must hold a row raises the database error that names it, also when
// trimming took its last row: a transaction without its lines is not stored.
#include <algorithm>
#include <cstdint>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Text.h"
#include "validation/uValidate.h"
#include "validation/uValidate_dataset.h"

namespace kv {

using namespace validate;

namespace {

// Gen-map posting writes these words into a field until the store gives the record id.
bool IsRecordIdPlaceholder(const std::string& value) {
    // The comparison ignores case but needs the whole word, so a longer text that merely contains
    // one of these words is treated as an ordinary value.
    const std::string lower = LowerCase(value);
    return lower == "sourcerecordid" || lower == "parentrecordid" || lower == "primaryrecordid";
}

bool IsImageField(const TFld& f) { return LowerCase(f.DataType) == "i"; }

}  // namespace

bool TValidate::WebSaveInService() const { return gf().IsService && OnWebSave; }

bool TValidate::FillAndValidate(bool TrimEmptyRows) {
    isonline = Parser->GetVarValue("Kvp_Web_SqlExp_Val_Def_RestRad") == "online";
    InFrame = false;
    Trace(">>Validating " + Store().TransType());
    Trace(">>Frame No 1");
    ErrorStr.clear();
    TrimRows = TrimEmptyRows;
    const bool workedOnStore = Parser->WorkOnStoreData;
    Parser->WorkOnStoreData = true;
    onsave = Parser->GetVarValue("onsave") == "s";
    if (gf().IsService && Loading && !gf().FillAllFields) {
        RefreshNonSaveFields();
        return true;
    }
    // Pop grids are filled before the field loop, so their rows exist when that loop reaches their
    // frames. Frame numbers start at 1 and the vector at 0. A load skips this step.
    for (int n = 1; !Loading && n <= static_cast<int>(sdef->frames.size()); ++n) {
        if (!sdef->frames[n - 1]->Popup) continue;
        if (!FillPopup(n, 0)) {
            Trace(ErrorStr);
            return false;
        }
        RefreshPopupRows(n, false);
        // The difference of two times is in days, so 0.00001 gives 864 milliseconds.
        const double ms = (Now() - starttime) * 24 * 60 * 60 * 1000;
        Trace("Time elapsed for popgrid  = dc" + IntToStr(n) + " - " + IntToStr(static_cast<std::int64_t>(ms)));
    }
    // Clears an id that filling the pop grids may have left, before the first field is taken.
    IdValue = 0;
    const int count = static_cast<int>(sdef->flds.size());
    for (int b = 0; b < count;) {
        const pFld f = sdef->flds[b].get();
        if (IsImageField(*f)) {
            ++b;
            continue;
        }
        // Set before anything that can fail, so that a failure or an exception finds the field
        // already named.
        error_fieldname = f->FieldName;
        error_row = "1";
        FrameNo = f->FrameNo;
        Store().ShowProgress("Filling dependent : " + f->FieldName);
        Parser->RegisterVar("ActiveFrame", 'n', IntToStr(FrameNo));
        Parser->RegisterVar("ActiveRow", 'n', "1");
        Parser->RegisterVar("activefield", 'c', f->FieldName);
        if (!f->AsGrid) {
            if (!ValidateFieldInRow(f, 1, false)) return false;
            // ExitField gave the evaluator a formatted copy; from here on later fields see the
            // value as the store holds it.
            Parser->RegisterVar(f->FieldName, TypeLetter(f->DataType), Store().GetFieldValue(f->FieldName, 1));
            ++b;
            continue;
        }
        const TFrm& frame = *sdef->frames[f->FrameNo - 1];
        if (!ValidateGridFrame(f->FrameNo)) return false;
        // The whole frame was handled at its first field that is not an image, so the loop jumps
        // past it: with StartIndex 10 and FieldCount 4 it goes on at 14. The b + 1 guarantees
        // progress whatever the frame's numbers are.
        b = std::max(b + 1, frame.StartIndex + frame.FieldCount);
    }
    SyncSubFrameParentRows();
    // On a web save ValidateGridFrame leaves an unlisted grid before counting its rows, so grids
    // that must hold a row are counted here once more. The field name is cleared because the error
    // concerns a whole grid.
    if (WebSaveInService()) {
        for (const auto& frame : sdef->frames) {
            if (!frame->AsGrid || frame->AllowEmpty || Store().GetRowCount(frame->FrameNo) > 0) continue;
            error_fieldname.clear();
            RaiseEmptyGrid(*frame);
        }
    }
    Parser->WorkOnStoreData = workedOnStore;
    Loading = false;
    return true;
}

bool TValidate::ValidateFieldInRow(pFld f, int Row, bool gridRow) {
    const std::string& name = f->FieldName;
    if (gridRow) {
        Parser->RegisterVar("ActiveRow", 'n', IntToStr(Row));
        Store().ShowProgress("Filling dependent : " + name + " Row No. " + IntToStr(Row));
    }
    FillFieldValue(name, Row);
    // The placeholder has to survive until the record id is known; entry or exit could reformat,
    // refuse or replace it.
    if (IsRecordIdPlaceholder(FieldValue)) return true;
    if (gridRow && ParentRowno > 0) {
        Trace("Parent Row = " + IntToStr(ParentRowno));
        RegisterRow();
    }
    const auto withId = [this](const std::string& line) {
        return IdValue > 0 ? line + " (" + IntToStr(static_cast<std::int64_t>(IdValue)) + ")" : line;
    };
    Parser->RegisterVar(name, TypeLetter(f->DataType), FieldValue);
    Trace(withId(name + " = " + Shown(name, FieldValue)));
    // Entry overwrites FieldValue, so the old value is kept for the comparison and for the
    // re-keying of pop rows, which needs both old and new.
    const std::string old = FieldValue;
    error_fieldname = name;
    error_value = FieldValue;
    // Exit runs only after a successful entry and receives the value and id that entry left in the
    // members.
    if (!EnterField(name, Row) || !ExitField(name, Row, FieldValue, IdValue)) {
        Trace(ErrorStr);
        return false;
    }
    if (FieldValue == old) return true;
    Trace(withId(name + " after validation = " + Shown(name, FieldValue)));
    if (f->PopIndex > -1 && f->IsParentField && !Loading) UpdatePopParentChanges(f, FieldValue, old, Row);
    return true;
}

void TValidate::RemoveGridRow(int frameNo, int row) {
    RegRow(frameNo, row);
    // Detail rows go first, while the row number still identifies their parent row.
    if (sdef->frames[frameNo - 1]->PopParent != -1) DeleteDetailRows(frameNo, row);
    Store().DeleteRow(frameNo, row);
}

bool TValidate::ValidateGridFrame(int frameNo) {
    const TFrm& frame = *sdef->frames[frameNo - 1];
    TStoreData& st = Store();
    bool listed = false;
    std::string rowList;
    if (WebSaveInService()) {
        // The two lists run in parallel: if "dc2" stands at position 0, its rows are in
        // chgrownos[0]. There "*" means all rows, and "'3','5'" only rows 3 and 5. A grid that is
        // not listed is left unchecked.
        const int at = chgrowdcs.IndexOf("dc" + IntToStr(frameNo));
        if (at < 0) return true;
        rowList = at < chgrownos.Count() ? chgrownos[at] : "";
        listed = Trim(rowList) != "*";
    }
    if (st.LastSavedRecordId == 0) {
        // The lone empty row is removed first, because the grid is filled only when it has no rows
        // at all.
        if (st.GetRowCount(frameNo) == 1 && GetRowValidity(frameNo, 1) == 0) RemoveGridRow(frameNo, 1);
        if (st.GetRowCount(frameNo) == 0 && ExecuteFillGrid) ExecuteFillGrid(frameNo);
    }
    int rows = st.GetRowCount(frameNo);
    Trace(">>rc " + IntToStr(rows));
    if (rows == 0) {
        if (frame.AllowEmpty) return true;
        RaiseEmptyGrid(frame);
    }
    // Refreshes the loop's bound after a deletion, and raises the error as soon as a grid that
    // must hold a row has lost its last one.
    const auto takeOut = [&](int row) {
        RemoveGridRow(frameNo, row);
        rows = st.GetRowCount(frameNo);
        if (rows == 0 && !frame.AllowEmpty) RaiseEmptyGrid(frame);
    };
    LastRegisteredRow = 0;
    // The row number advances only when a row stays. After row 2 of 3 is deleted, the former row 3
    // is row 2 and is visited next under the same number.
    for (int row = 1; row <= rows;) {
        Trace(">>Frame No " + IntToStr(frameNo) + ", Row " + IntToStr(row));
        // The quotes are part of the search, so row 1 is not found in a list that holds only '11'.
        if (listed && rowList.find("'" + IntToStr(row) + "'") == std::string::npos) {
            ++row;
            continue;
        }
        error_row = IntToStr(row);
        if (frame.Popup) {
            if (!IsPopRowBound(frameNo, row)) {
                st.DeleteRow(frameNo, row);
                rows = st.GetRowCount(frameNo);
                continue;
            }
            // This call reports failure through ErrorStr alone, which is why the text is tested.
            GetParentActiveRow(row, frame.PopIndex);
            if (!ErrorStr.empty()) {
                Trace(ErrorStr);
                return false;
            }
            // EnterField registers this position as activerow for a pop grid; when none is found,
            // the row's own number stands in.
            ActualRowNo = GetPopRowPosition(row, frame.PopIndex);
            if (ActualRowNo == 0) ActualRowNo = row;
        } else {
            Parser->RegisterVar("ActivePRow", 'n', IntToStr(row));
        }
        ValidRowPos = st.GetFieldIndex("validrow" + IntToStr(frameNo), row);
        // An empty row is removed before its fields are entered, since defaults computed for it
        // would make it look filled.
        if (TrimRows && GetRowValidity(frameNo, row) == 0) {
            takeOut(row);
            continue;
        }
        for (int i = frame.StartIndex; i < frame.StartIndex + frame.FieldCount; ++i) {
            const pFld f = sdef->flds[i].get();
            if (!IsImageField(*f) && !ValidateFieldInRow(f, row, true)) return false;
        }
        // Looked up after the fields have run, because entering them may have stored or changed
        // the mark. "F" and an empty mark both remove the row; a row without a mark field stays.
        const int valid = st.GetFieldIndex("validrow" + IntToStr(frameNo), row);
        if (TrimRows && valid >= 0) {
            const std::string mark = UpperCase(st.FieldList[valid]->Value);
            if (mark == "F" || mark.empty()) {
                takeOut(row);
                continue;
            }
        }
        ++row;
    }
    return true;
}

}  // namespace kv
