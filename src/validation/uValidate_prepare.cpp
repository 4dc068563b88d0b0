// The value of one field of one row of a structure loaded in quick mode, where the
// refresh of a field hands its work over to this preparation. The answer carries the
// value with its row and record id: "value`row`id".
//
//   pick list ─▶ evaluator value or expression ─▶ checked against its list (visible frames)
//   accept    ─▶ evaluator value or expression ─▶ the default query's first column
//   select    ─▶ fixed list: expression │ query: expression, then located (visible frames)
//   fill      ─▶ link field's row (loading, dependent call) │ master field's open query
//   autogenerate ─▶ the stored number │ calculate ─▶ the expression
//   ──▶ store, evaluator
//
// A frame is visible when the structure's visibleDCs names it, or for a dependent
// call. The overload that takes the visible frames prepares a form for loading: it
// counts every frame as visible, computes only fields whose parents hold values,
// collects the global variables the field's SQL and expression use, and reports a
// failure in ErrorStr instead of raising it.
#include <exception>

#include "platform/rtl/Text.h"
#include "validation/uValidate.h"
#include "validation/uValidate_dataset.h"

namespace kv {

using namespace validate;

std::string TValidate::Prepare_Selected_Field(pFld xfld, int RowNo, const std::string& fval) {
    return PrepareSelected(xfld, RowNo, fval, nullptr);
}

std::string TValidate::Prepare_Selected_Field(pFld xfld, const std::string& visibleDCs, int RowNo) {
    dependcall = true;
    return PrepareSelected(xfld, RowNo, "", &visibleDCs);
}

bool TValidate::FrameVisible(const TFld& f) const {
    return dependcall || sdef->visibleDCs.find("dc" + IntToStr(f.FrameNo)) != std::string::npos;
}

void TValidate::CollectSqlGlobals(TXDS& q) {
    const db::Query& statement = Command(q);
    TStringList names;
    for (int i = 0; i < statement.ParamCount(); ++i) names.Add(statement.ParamName(i));
    gf().GetUsedGlobalVarsInSqlParams(&names);
}

std::string TValidate::PrepareSelected(pFld xfld, int RowNo, const std::string& fval, const std::string* visibleDCs) {
    Trace("Preparing " + xfld->FieldName + "-" + xfld->ModeofEntry);
    ErrorStr.clear();
    fld = xfld;
    std::string v = fval;
    IdValue = 0;
    bool ended = false;
    if (!visibleDCs) {
        PrepareByMode(xfld, RowNo, v, nullptr, ended);
    } else {
        try {
            PrepareByMode(xfld, RowNo, v, visibleDCs, ended);
            if (!ended && FormLoadPrepareField && !xfld->cexp.empty()) gf().GetUsedGlobalVarsInExpr(xfld->cexp);
        } catch (const std::exception& e) {
            PutFieldValue(xfld, RowNo, v, IdValue);
            ErrorStr = e.what();
        }
    }
    if (ended) return "";
    Trace("Field Value - " + Shown(xfld->FieldName, v));
    const std::string result = v + "`" + IntToStr(RowNo) + "`" + IntToStr(IdValue);
    if (!ErrorStr.empty()) Trace(visibleDCs ? "Error in prepare field : " + ErrorStr : ErrorStr);
    return result;
}

// `full`: the overload that takes the visible frames. `ended`: the operation ends at
// once, with an empty answer.
void TValidate::PrepareByMode(pFld xfld, int RowNo, std::string& v, const std::string* visibleDCs, bool& ended) {
    const bool full = visibleDCs != nullptr;
    const bool number = TypeLetter(xfld->DataType) == 'n';
    const std::string mode = LowerCase(xfld->ModeofEntry);
    const auto formatted = [&](const std::string& s) { return number ? FormatNumber(xfld, s) : s; };
    const auto evaluates = [&](std::string& out) {
        return !xfld->cexp.empty() && xfld->Exprn >= 0 && EvaluateFieldExpression(xfld, out);
    };
    const auto parentsBound = [&] { return !full || FieldParentsBound(xfld, RowNo); };
    std::string computed;

    if (xfld->txtSelection) {
        GetValue(xfld->FieldName, RowNo, v);
        if (v.empty() && parentsBound() && evaluates(computed)) v = computed;
        if (v.empty()) return;
        Query = xfld->QSelect.get();
        IdValue = 0;
        const bool visible = FrameVisible(*xfld);
        if (visible || xfld->SourceKey) {
            if (ValidatePickList(xfld, v, RowNo)) {
                TXDS& q = *xfld->QSelect;
                if (full && FormLoadPrepareField) CollectSqlGlobals(q);
                v = ColumnText(q, xfld->searchcol);
                IdValue = xfld->SourceKey ? RecordIdOf(ColumnText(q, 0)) : 0;
            } else if (visible) {
                v.clear();
                IdValue = 0;
            }
        }
        v = formatted(v);
        PutFieldValue(xfld, RowNo, v, IdValue);
        return;
    }
    if (mode == "accept") {
        GetValue(xfld->FieldName, RowNo, v);
        if (number && !v.empty() && gf().strtofloatz(v) == 0) v.clear();
        bool fromExpression = false;
        if (v.empty() && evaluates(computed)) {
            v = formatted(computed);
            PutFieldValue(xfld, RowNo, v, 0);
            fromExpression = true;
        }
        if (!xfld->QSelect || (full && !((fromExpression || v.empty()) && parentsBound()))) return;
        TXDS& q = OpenOwnQuery(xfld, RowNo, v, "0");
        if (full && FormLoadPrepareField) CollectSqlGlobals(q);
        v = formatted(AcceptedValue(xfld, q, v));
        PutFieldValue(xfld, RowNo, v, 0);
        return;
    }
    if (mode == "select" && xfld->FromList) {
        if (xfld->Exprn < 0) return;
        if (full) {
            GetValue(xfld->FieldName, RowNo, v);
            if (!v.empty() || xfld->cexp.empty() || !parentsBound()) return;
        }
        if (evaluates(computed)) {
            v = formatted(computed);
            PutFieldValue(xfld, RowNo, v, 0);
        }
        return;
    }
    if (mode == "select") {
        IdValue = 0;
        GetValue(xfld->FieldName, RowNo, v);
        const bool chooses = xfld->Autoselect || !xfld->ComponentType.empty();
        if (xfld->cexp.empty() && !chooses) return;
        if (full && !v.empty() && !chooses) return;
        if ((!full || v.empty()) && evaluates(computed)) v = computed;
        if (v.empty() && !chooses) return;
        if (xfld->QSelect && FrameVisible(*xfld) && parentsBound()) {
            TXDS& q = OpenOwnQuery(xfld, RowNo, v, "0");
            if (full && FormLoadPrepareField) CollectSqlGlobals(q);
            if (RecordCount(q) == 1 && xfld->Autoselect) {
                q.first();
                v = ColumnText(q, xfld->searchcol);
                if (xfld->SourceKey) IdValue = RecordIdOf(ColumnText(q, 0));
            }
            if (!(full && *visibleDCs == "loaddata")) {
                if (!LocateText(q, xfld->searchcol, v)) {
                    v.clear();
                    IdValue = 0;
                    if (full && xfld->ComponentType.empty()) q.close();
                } else if (xfld->SourceKey) {
                    IdValue = RecordIdOf(ColumnText(q, 0));
                }
            }
        }
        v = formatted(v);
        PutFieldValue(xfld, RowNo, v, IdValue);
        return;
    }
    if (mode == "fill") {
        if (!full && (Loading || dependcall)) {
            v = RefreshFillField(xfld, RowNo, true, ended);
            return;
        }
        pFld link = sdef->GetField(xfld->LinkField);
        if (!link) {
            Trace("Master field of " + xfld->FieldName + " is not found.");
            ended = true;
            return;
        }
        if (full && Store().GetFieldValue(link->FieldName, RowNo).empty()) {
            if (number) Parser->RegisterVar(xfld->FieldName, 'n', "0");
            return;
        }
        Query = link->QSelect.get();
        if (!Query || !IsOpen(*Query)) return;
        v = formatted(SourceColumn(xfld));
        PutFieldValue(xfld, RowNo, v, 0);
        return;
    }
    if (mode == "autogenerate") {
        const std::string stored = Store().GetFieldValue(xfld->FieldName, RowNo);
        v = stored;
        if (full && !stored.empty()) return;
        if (full) v = FormLoadPrepareField ? "" : formatted(Store().GetLastNo(xfld->FieldName, true));
        PutFieldValue(xfld, RowNo, v, 0);
        return;
    }
    if (mode == "calculate" && evaluates(computed)) {
        v = formatted(computed);
        PutFieldValue(xfld, RowNo, v, 0);
    }
}

}  // namespace kv
