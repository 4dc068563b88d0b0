// Single fields of a transaction prepared the way a client builds its form, one field
// at a time: the starting value by mode of entry, a drop-down list settled against
// the value, a value computed from its expression, and the fields that depend on it.
//
//   PrepareField ──pick list │ accept │ select (list or query) │ fill │ autogenerate
//                 │ calculate──▶ value ──▶ store, evaluator ──▶ the field's record
//   LoadDropDown (select by query) ──▶ list opened ─▶ value located ─▶ stored
//                                   ─▶ changed: RefreshDependents
//   EvalExpression ──expression──▶ stored as computed (not formatted)
//   RefreshDependents ──each dependent (not "d"/"g", not a pop field of a plain
//                       one)──▶ RefreshField; FldDependentFields: those of other frames
//
// With FastDataFlag a list query is opened only when it can settle something: for an
// Autoselect field or a value in hand (LoadDropDown: one its expression computed).
#include "platform/rtl/Text.h"
#include "validation/uValidate.h"
#include "validation/uValidate_dataset.h"

namespace kv {

using namespace validate;

// The value and id of the record handed in, and its row; row 1 and nothing without one.
int TValidate::TakeValueInHand(PFieldRec frec, std::string& v) {
    v = frec ? frec->Value : "";
    IdValue = frec ? frec->IdValue : 0;
    return frec ? frec->RowNo : 1;
}

bool TValidate::EvaluatesWithParents(pFld f, int RowNo, std::string& value) {
    return !f->cexp.empty() && f->Exprn >= 0 && FieldParentsBound(f, RowNo) && EvaluateFieldExpression(f, value);
}

void TValidate::SettleOnList(pFld f, int RowNo, std::string& v, bool autoselectNeedsValue, bool clearMissing) {
    TXDS& q = OpenOwnQuery(f, RowNo, v, "0");
    if (FastDataFlag) FilterOwnQuery(f, RowNo);
    if (RecordCount(q) == 1 && f->Autoselect && (!autoselectNeedsValue || !v.empty())) {
        q.first();
        v = ColumnText(q, f->searchcol);
        if (f->SourceKey) IdValue = RecordIdOf(ColumnText(q, 0));
    }
    if (LocateText(q, f->searchcol, v)) {
        if (f->SourceKey) IdValue = RecordIdOf(ColumnText(q, 0));
    } else if (clearMissing) {
        v.clear();
        IdValue = 0;
    }
}

PFieldRec TValidate::PrepareField(pFld xfld, int RowNo) {
    Trace("Preparing " + xfld->FieldName + "-" + xfld->ModeofEntry);
    fld = xfld;
    std::string v, computed;
    const std::string& mode = xfld->ModeofEntry;
    const auto formatted = [&](const std::string& s) {
        return TypeLetter(xfld->DataType) == 'n' ? FormatNumber(xfld, s) : s;
    };
    const auto store = [&](const std::string& value, TRecordId id) { PutFieldValue(xfld, RowNo, value, id); };

    if (xfld->txtSelection) {
        GetValue(xfld->FieldName, RowNo, v);
        if (v.empty() && EvaluatesWithParents(xfld, RowNo, computed)) v = computed;
        if (!v.empty()) {
            Query = xfld->QSelect.get();
            if (ValidatePickList(xfld, v, RowNo)) {
                TXDS& q = *xfld->QSelect;
                v = ColumnText(q, xfld->searchcol);
                IdValue = xfld->SourceKey ? RecordIdOf(ColumnText(q, 0)) : 0;
            } else {
                v.clear();
                IdValue = 0;
            }
            store(v, IdValue);
        }
    } else if (mode == "accept") {
        const bool bound = FieldParentsBound(xfld, RowNo);
        if (bound && EvaluatesWithParents(xfld, RowNo, computed)) {
            v = formatted(computed);
            store(v, 0);
        }
        if (xfld->QSelect && bound) {
            TXDS& q = OpenOwnQuery(xfld, RowNo, v, "0");
            FilterOwnQuery(xfld, RowNo);
            if (IsOpen(q)) q.first();
            v = formatted(AcceptedValue(xfld, q, v));
            store(v, 0);
        }
    } else if (mode == "select" && xfld->FromList) {
        if (EvaluatesWithParents(xfld, RowNo, computed)) {
            v = formatted(computed);
            store(v, 0);
        }
    } else if (mode == "select") {
        IdValue = 0;
        if (EvaluatesWithParents(xfld, RowNo, computed)) v = computed;
        if (xfld->QSelect && FieldParentsBound(xfld, RowNo) && (!FastDataFlag || xfld->Autoselect || !v.empty()))
            SettleOnList(xfld, RowNo, v, false, true);
        v = formatted(v);
        if (!v.empty() || (xfld->QSelect && IsOpen(*xfld->QSelect))) store(v, IdValue);
    } else if (mode == "fill") {
        const pFld master = sdef->GetField(xfld->LinkField);
        if (!master) {
            Trace("Master field of " + xfld->FieldName + " is not found.");
            return nullptr;
        }
        if (!Store().GetFieldValue(master->FieldName, RowNo).empty() && master->QSelect && IsOpen(*master->QSelect)) {
            Query = master->QSelect.get();
            v = formatted(SourceColumn(xfld));
            store(v, 0);
        }
    } else if (mode == "autogenerate") {
        // Only shown: the number is taken when the transaction is stored.
        if (Store().GetFieldValue(xfld->FieldName, RowNo).empty()) {
            v = formatted(Store().GetLastNo(xfld->FieldName, true));
            store(v, 0);
        }
    } else if (mode == "calculate" && EvaluatesWithParents(xfld, RowNo, computed)) {
        v = formatted(computed);
        store(v, 0);
    }
    Trace("Field Value - " + Shown(xfld->FieldName, v));
    return Store().GetFieldRec(xfld->FieldName, RowNo);
}

PFieldRec TValidate::LoadDropDown(pFld xfld, PFieldRec frec) {
    if (xfld->ModeofEntry != "select" || xfld->FromList || xfld->txtSelection) return frec;
    Trace("Loading drop down " + xfld->FieldName);
    fld = xfld;
    std::string v;
    const int RowNo = TakeValueInHand(frec, v);
    if (frec && !xfld->HasGridParents && RowNo > 1) return frec;
    const std::string before = v;
    const bool bound = FieldParentsBound(xfld, RowNo);
    std::string computed;
    const bool fromExpression = v.empty() && bound && EvaluatesWithParents(xfld, RowNo, computed);
    if (fromExpression) v = computed;
    if (xfld->QSelect && bound && (!FastDataFlag || xfld->Autoselect || fromExpression))
        SettleOnList(xfld, RowNo, v, true, xfld->ComponentType.empty());
    if (TypeLetter(xfld->DataType) == 'n') v = FormatNumber(xfld, v);
    if (xfld->QSelect && IsOpen(*xfld->QSelect)) {
        PutFieldValue(xfld, RowNo, v, IdValue);
        if (frec ? before != v : !v.empty()) RefreshDependents(xfld, RowNo);
    }
    Trace("Field Value - " + Shown(xfld->FieldName, v));
    return frec ? frec : Store().GetFieldRec(xfld->FieldName, RowNo);
}

PFieldRec TValidate::EvalExpression(pFld xfld, PFieldRec frec) {
    std::string v;
    const int RowNo = TakeValueInHand(frec, v);
    if (xfld->cexp.empty() || !FieldParentsBound(xfld, RowNo)) return nullptr;
    Trace("Evaluating expression of " + xfld->FieldName);
    std::string computed;
    if (xfld->Exprn >= 0 && EvaluateFieldExpression(xfld, computed)) v = computed;
    PutFieldValue(xfld, RowNo, v, IdValue);
    Trace("Field Value - " + Shown(xfld->FieldName, v));
    return frec ? frec : Store().GetFieldRec(xfld->FieldName, RowNo);
}

// A dependent of type "d" or "g" is refreshed by its own frame or grid; a pop-grid
// field waits for its pop grid unless the change came from a pop grid.
void TValidate::RefreshDependents(pFld xfld, int RowNo) {
    FldDependentFields = ",";
    const bool fromPopGrid = sdef->frames[xfld->FrameNo - 1]->Popup;
    for (int i = 0; !Loading && i < xfld->Dependents.Count(); ++i) {
        const char type = i < static_cast<int>(xfld->DependentTypes.size()) ? xfld->DependentTypes[i] : ' ';
        if (type == 'd' || type == 'g') continue;
        const pFld dep = sdef->GetField(xfld->Dependents[i]);
        if (!dep || (sdef->frames[dep->FrameNo - 1]->Popup && !fromPopGrid)) continue;
        RefreshField(dep, RowNo, false);
        if (dep->FrameNo != xfld->FrameNo && FldDependentFields.find("," + dep->FieldName + ",") == std::string::npos)
            FldDependentFields += dep->FieldName + ",";
    }
    FldDependentFields = FldDependentFields.size() < 2 ? "" : FldDependentFields.substr(1, FldDependentFields.size() - 2);
}

}  // namespace kv
