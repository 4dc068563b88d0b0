// Entry procedures of the fast import: each computes the value in hand (FieldValue,
// IdValue) of the current field `fld` by its mode of entry, from its expression, its
// query, the row chosen in its link field's query, or the next automatic number.
// The caller formats, stores and checks the value afterwards; a procedure reports a
// selection that is not in its list in ErrorStr.
//
//   mode of entry ──EntryProcedureOf──▶ TFld::EnterFieldProc
//     calculate ─▶ expression        accept ─▶ cached query's first row, else expression
//     select    ─▶ fixed list │ pick list (reopened with the value) │ cached query
//     fill      ─▶ SourceField of the link field's current row
//     autogenerate ─▶ next number, in a short transaction of its own
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "transaction/uNumberColumn.h"
#include "validation/uValidate.h"
#include "validation/uValidate_dataset.h"

namespace kv {

using namespace validate;

TValidate::TEntryProcedure TValidate::EntryProcedureOf(const TFld& f) {
    const std::string lower = LowerCase(f.ModeofEntry);
    if (lower == "calculate") return &TValidate::EnterCalculateField;
    if (lower == "autogenerate") return &TValidate::EnterAutoGenField;
    if (f.ModeofEntry == "select") {
        if (f.FromList) return &TValidate::EnterSelectFromListField;
        if (f.txtSelection) return &TValidate::EnterSelectPickListField;
        return &TValidate::EnterSelectField;
    }
    if (f.ModeofEntry == "fill") return &TValidate::EnterFillField;
    if (f.ModeofEntry == "accept") return &TValidate::EnterAcceptField;
    return nullptr;
}

void TValidate::BindEntryProcedures() {
    for (auto& f : sdef->flds) {
        const TEntryProcedure p = EntryProcedureOf(*f);
        f->EnterFieldProc = nullptr;
        if (p) f->EnterFieldProc = [this, p](int RowNo, bool FieldEmpty) { return (this->*p)(RowNo, FieldEmpty); };
    }
}

// ---- Automatic numbers

bool TValidate::RefuseAutoNumber(int RowNo, const std::string& message) {
    std::string caption;
    GetFieldCaption(fld, RowNo, caption);
    ErrorStr = "Automatic number could not be generated for " + caption + ": " + message;
    return false;
}

// Each number is taken and committed on its own, so that a number once given is never
// given again, whatever happens to the row. Inside a transaction of the caller the
// commit would end the caller's work too: the number is refused there instead.
bool TValidate::EnterAutoGenField(int RowNo, bool FieldEmpty) {
    if (Loading || !Trim(fld->FieldValue).empty()) return false;
    TDBManager& dbm = Dbm();
    if (dbm.InTransaction())
        return RefuseAutoNumber(
            RowNo, "a database transaction is already open; the number is taken in a transaction of its own");
    const std::string connection = dbm.Connection ? dbm.Connection->ConnectionName : "";
    try {
        dbm.StartTransaction(connection);
        FieldValue = Store().GetLastNo(fld->FieldName, false);
        dbm.Commit(connection);
    } catch (const Exception& e) {
        Trace("Error in autogenfield " + fld->FieldName + ": " + e.Message());
        dbm.RollBack(connection);
        return RefuseAutoNumber(RowNo, e.Message());
    }
    if (Trim(FieldValue).empty()) return RefuseAutoNumber(RowNo, "no number was given");
    return false;
}

// ---- Expressions and queries

bool TValidate::EnterCalculateField(int RowNo, bool FieldEmpty) {
    if (Loading && !fld->Tablename.empty()) return false;
    std::string value;
    if (EvaluateFieldExpression(fld, value)) FieldValue = value;
    AutoVal = true;
    return false;
}

// Opens the field's cached query for the row and remembers it as the field's last one.
void TValidate::OpenEntryQuery(int RowNo) {
    DynamicSQL = fld->DynamicParams ? fld->SQL.Text() : "";
    KestoQueryOpen(Query, RowNo, FieldValue);
    Query = XQuery;
    fld->KestoQuery = XQuery;
    fld->KestoQSelectCDSIndex = QSelectCDSIndex;
}

void TValidate::AcceptFromQuery(int RowNo) {
    TXDS& q = *Query;
    if (RecordCount(q) > 0) q.first();
    FieldValue = AcceptedValue(fld, q, FieldValue);
    if (FieldValue.substr(0, 2) == "++") TaxBreakup(fld, RowNo, FieldValue, true);
    KestoSetFieldValue(fld, RowNo, FieldValue, IdValue);
    AutoVal = true;
}

bool TValidate::EnterAcceptField(int RowNo, bool FieldEmpty) {
    Query = GetFieldQuery(fld, RowNo);
    if (Query && ProceedsWithDefault(FieldEmpty)) {
        if (ShortcutOnLoad()) return true;
        OpenEntryQuery(RowNo);
        AcceptFromQuery(RowNo);
    }
    if (FieldEmpty && fld->Exprn >= 0) {
        std::string value;
        if (EvaluateFieldExpression(fld, value)) FieldValue = value;
        AutoVal = true;
    }
    return false;
}

// ---- Selections

bool TValidate::SelectListHolds(TXDS& Q, int column, const std::string& value, bool exactCase) {
    if (LocateText(Q, column, value)) return !exactCase || ColumnText(Q, column) == value;
    std::string digits;
    return ListedNumberDigits(value, digits) && LocateDigits(Q, column, digits);
}

// A number is listed by its value, not by its text: the 1000000000 of a file is the
// "1000000000.00" of a numeric(12,2) column, and "01" or "1.0" the "1" of a fixed list.
// The digits of `value` in PlainDecimalToStr's form; false for a field of another type or
// a value that is no number.
bool TValidate::ListedNumberDigits(const std::string& value, std::string& digits) const {
    std::string literal;
    return IsType(fld->DataType, 'n') && gf().TrySqlNumber(gf().RemoveCommas(value), literal) &&
           PlainDecimalToStr(literal, '.', digits);
}

bool TValidate::SelectionHolds(TXDS& Q, int column, int RowNo, bool exactCase) {
    return SelectionHolds([&](const std::string& item, bool exact) { return SelectListHolds(Q, column, item, exact); },
                          RowNo, exactCase);
}

// Each item of a comma selection, or the whole value, must be in the list; the first
// that is not is reported.
bool TValidate::SelectionHolds(const TListed& listed, int RowNo, bool exactCase) {
    if (!fld->CommaSelection) {
        if (listed(FieldValue, exactCase)) return true;
        ErrorStr = InvalidSelection(fld, FieldValue, RowNo);
        return false;
    }
    for (int i = 1;; ++i) {
        const std::string item = gf().GetNthString(FieldValue, i, fld->Separator);
        if (item.empty()) return true;
        if (!listed(item, false)) {
            ErrorStr = InvalidSelection(fld, item, RowNo);
            return false;
        }
    }
}

void TValidate::EvaluateWhenEmpty(bool FieldEmpty) {
    std::string value;
    if (FieldValue.empty() && fld->Exprn >= 0 && FieldEmpty && EvaluateFieldExpression(fld, value)) FieldValue = value;
}

bool TValidate::HasFixedList(const TFld& f) { return f.QSelect || f.ListValues.Count() > 0; }

// A list of one row chooses itself; a value must be in the list's first column.
bool TValidate::FixedListHolds(int RowNo) {
    if (!Query) return ValueListHolds(RowNo);
    // A list read by SQL comes with its query prepared but not opened: open it here, or
    // every value would be refused against an empty list.
    if (fld->DynamicParams || !IsOpen(*Query)) Query = &OpenOwnQuery(fld, RowNo, FieldValue, "");
    TXDS& q = *Query;
    if (RecordCount(q) == 1 && fld->Autoselect) {
        q.first();
        FieldValue = ColumnText(q, 0);
    }
    return FieldValue.empty() || SelectionHolds(q, 0, RowNo, false);
}

// The values the definition lists for the field, compared as a list's rows are.
bool TValidate::ValueListHolds(int RowNo) {
    const TStringList& values = fld->ListValues;
    if (values.Count() == 1 && fld->Autoselect) FieldValue = values[0];
    const auto listed = [&](const std::string& item, bool exactCase) {
        for (int i = 0; i < values.Count(); ++i)
            if (exactCase ? values[i] == item : SameText(values[i], item)) return true;
        std::string digits, listedDigits;
        if (!ListedNumberDigits(item, digits)) return false;
        for (int i = 0; i < values.Count(); ++i)
            if (ListedNumberDigits(values[i], listedDigits) && listedDigits == digits) return true;
        return false;
    };
    return FieldValue.empty() || SelectionHolds(listed, RowNo, false);
}

bool TValidate::EnterSelectFromListField(int RowNo, bool FieldEmpty) {
    if (Loading) return false;
    EvaluateWhenEmpty(FieldEmpty);
    Query = fld->QSelect.get();
    if (HasFixedList(*fld) && !IsZeroOfNumber()) FixedListHolds(RowNo);
    return false;
}

// A number field's zero is its empty value, the one an empty value is stored as: it
// selects nothing, so no list is asked for it (when a transaction's fields are prepared
// once more at its end, an empty value comes back as that zero).
bool TValidate::IsZeroOfNumber() const {
    return !FieldValue.empty() && IsType(fld->DataType, 'n') && IsZeroNumber(FieldValue);
}

bool TValidate::EnterSelectPickListField(int RowNo, bool FieldEmpty) {
    if (Loading) return false;
    if (FieldValue.empty() && fld->Exprn >= 0 && FieldEmpty) {
        EvaluateWhenEmpty(FieldEmpty);
        const std::string computed = FieldValue;
        if (!computed.empty() && !KestoReopenPickList(fld, computed, FieldEmpty, RowNo)) {
            ErrorStr = InvalidSelection(fld, computed, RowNo);
            FieldValue.clear();
            IdValue = 0;
            return false;
        }
    }
    const std::string value = FieldValue;
    if (value.empty() || IdValue != 0 || KestoReopenPickList(fld, value, FieldEmpty, RowNo)) return false;
    if (value != "Invalid item") ErrorStr = InvalidSelection(fld, value, RowNo);
    FieldValue.clear();
    IdValue = 0;
    return false;
}

bool TValidate::EnterSelectField(int RowNo, bool FieldEmpty) {
    if (Loading) return false;
    Query = GetFieldQuery(fld, RowNo);
    if (!Query) {
        std::string caption;
        GetFieldCaption(fld, RowNo, caption);
        ErrorStr = "SQL not defined for field " + caption;
        return false;
    }
    OpenEntryQuery(RowNo);
    EvaluateWhenEmpty(FieldEmpty);
    if (!IsZeroOfNumber()) QuerySelectionHolds(*Query, RowNo, false, true);
    return false;
}

// A query of one row chooses itself. A source-key field's text (column 1) gives its id
// (column 0); an id without text, or any id when `byId`, must be in column 0 and gives
// the text; any other field's value must be in its search column.
bool TValidate::QuerySelectionHolds(TXDS& q, int RowNo, bool byId, bool exactCase) {
    if (RecordCount(q) == 1 && fld->Autoselect) {
        q.first();
        FieldValue = ColumnText(q, fld->searchcol);
        if (fld->SourceKey) IdValue = RecordIdOf(ColumnText(q, 0));
    }
    if (fld->SourceKey && IdValue == 0 && !FieldValue.empty()) {
        if (!SelectionHolds(q, 1, RowNo, false)) return false;
        IdValue = RecordIdOf(ColumnText(q, 0));
    }
    if (IdValue != 0 && (byId || FieldValue.empty())) {
        if (!LocateNumber(q, 0, static_cast<double>(IdValue), gf())) {
            ErrorStr = InvalidSelection(fld, FieldValue, RowNo);
            return false;
        }
        FieldValue = ColumnText(q, 1);
    }
    if (FieldValue.empty() || fld->SourceKey) return true;
    return SelectionHolds(q, fld->searchcol, RowNo, exactCase);
}

// ---- Fill fields

bool TValidate::FillFromPickList(pFld link, int RowNo, bool FieldEmpty) {
    std::string v;
    GetValue(link->FieldName, RowNo, v);
    if (Query && CurrentRowHolds(*Query, link->searchcol, v)) {
        FieldValue = Query->fieldbyname(fld->SourceField)->value;
    } else if (KestoReopenPickList(link, v, FieldEmpty, RowNo)) {
        FieldValue = link->QSelect->fieldbyname(fld->SourceField)->value;
        IdValue = 0;
    }
    AutoVal = true;
    return false;
}

bool TValidate::FillFromQuery(pFld link, int RowNo) {
    Trace("Query assigned in fieldenter function");
    if (!Query) return false;
    DynamicSQL = link->DynamicParams ? link->SQL.Text() : "";
    KestoQueryOpen(Query, RowNo, Parser->GetVarValue(link->FieldName));
    Query = XQuery;
    std::string v;
    GetParserValue(link->FieldName, RowNo, v);
    if (v.empty()) return false;
    TXDS& q = *Query;
    if (!CurrentRowHolds(q, link->searchcol, v)) LocateText(q, link->searchcol, v);
    if (CurrentRowHolds(q, link->searchcol, v)) {
        FieldValue = q.fieldbyname(fld->SourceField)->value;
        AutoVal = true;
        return false;
    }
    std::string caption;
    GetFieldCaption(link, RowNo, caption);
    const std::string message = "Invalid Selection \"" + FieldValue + "\" in " + caption;
    if (Loading)
        Trace(message);
    else
        ErrorStr = message;
    return false;
}

bool TValidate::EnterFillField(int RowNo, bool FieldEmpty) {
    bool shortcut = false;
    pFld link = EntryLinkField(RowNo, FieldEmpty, shortcut);
    if (shortcut) return true;
    if (!link) return false;
    Query = link->txtSelection || !link->KestoQuery ? link->QSelect.get() : link->KestoQuery;
    return link->txtSelection ? FillFromPickList(link, RowNo, FieldEmpty) : FillFromQuery(link, RowNo);
}

}  // namespace kv
