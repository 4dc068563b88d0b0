// Entry and exit of one field of one row. Entry computes the value that the field's
// mode of entry asks for and stores it; exit takes a value in hand, checks it and
// stores it as given.
//
//   EnterField ──store value, Recompute──▶ by mode of entry:
//       autogenerate ─▶ AssignAutoNumber (next number, read only) │ AddPostAutoGen
//       accept ─▶ default query's first column, then the expression
//       select ─▶ fixed list │ pick list │ query: the value (or id) must be listed
//       fill   ─▶ SourceField of the row the link field chose
//       calculate ─▶ the expression
//   ──▶ formatted number ──▶ evaluator, store (computed values marked AutoValue)
//   ExitField ──formatted copy──▶ evaluator ──CheckField / editor checks──▶ store (as given)
//
// Recompute: a value that the user or a caller left is kept; one that entry computed
// itself (AutoValue) is computed again while it is blank or zero.
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "validation/uValidate.h"
#include "validation/uValidate_dataset.h"

namespace kv {

using namespace validate;

namespace {

// A text shorter than head compares unequal, so a blank value gives false and callers need no
// length check first.
bool StartsWith(const std::string& text, const std::string& head) { return text.compare(0, head.size(), head) == 0; }

}  // namespace

// Decides whether a default may replace the value in hand. Outside a load a field that is not
// Suggestive proceeds even when Recompute is false, while a Suggestive one proceeds only when
// Recompute is true. During a load only a field without a Tablename proceeds, since a stored field
// keeps what was loaded.
bool TValidate::ProceedsWithDefault(bool Recompute) const {
    const bool stored = !fld->Tablename.empty();
    return (!Loading && (!fld->Suggestive || Recompute)) || (Loading && !stored);
}

// While loading, a field that the engine already filled from a query keeps that value.
bool TValidate::ShortcutOnLoad() const {
    return Loading && fld->Tablename.empty() && FillOnLoadFlds.IndexOf(fld->FieldName) >= 0;
}

// A null result has three harmless causes (Suggestive field on a service web save, no default due,
// shortcut on load) and one failure, a link field that is not found. Only the failure sets
// ErrorStr, and EnterFill tells them apart by that, so ErrorStr must be empty on the way in;
// EnterField clears it.
pFld TValidate::EntryLinkField(int RowNo, bool Recompute, bool& shortcut) {
    shortcut = false;
    if (gf().IsService && OnWebSave && fld->Suggestive) {
        Trace("Skipping fill field in EnterField : " + fld->FieldName + " - " + FieldValue);
        return nullptr;
    }
    if (!ProceedsWithDefault(Recompute)) return nullptr;
    if (ShortcutOnLoad()) {
        shortcut = true;
        return nullptr;
    }
    return FindLinkField(fld, RowNo, " in fieldenter function");
}

pFld TValidate::FindLinkField(pFld f, int row, const std::string& where) {
    Trace("Finding linkfield" + where);
    pFld link = sdef->GetField(f->LinkField);
    if (!link) {
        std::string caption;
        GetFieldCaption(f, row, caption);
        ErrorStr = "Unable to find LinkField for " + caption;
        return nullptr;
    }
    Trace("Linkfield found and assigning Query from link field" + where);
    return link;
}

// ---- Entry

bool TValidate::EnterField(const std::string& FName, int RowNo) {
    ErrorStr.clear();
    pFld f = sdef->GetField(FName);
    if (!f) return false;
    fld = f;
    // A field outside a grid lives in row 1, whatever row the caller passes.
    const int Row = f->AsGrid ? RowNo : 1;
    FillFieldValue(FName, Row);
    // A blank field without a stored entry is computed. With an entry it is computed only if that
    // entry is marked AutoValue, so a field the user emptied stays empty; in the service this also
    // needs a web save.
    bool Recompute = IsBlankValue(*f, FieldValue);
    if (FieldIndex >= 0)
        Recompute = Recompute && Store().FieldList[FieldIndex]->AutoValue && (!gf().IsService || OnWebSave);
    const TFrm& frame = *sdef->frames[f->FrameNo - 1];
    // Registered before any query or expression runs, because those may read them. In a pop grid
    // activerow is ActualRowNo, which ValidateGridFrame sets before it enters the row's fields.
    Parser->RegisterVar("activerow", 'n', IntToStr(frame.Popup ? ActualRowNo : Row));
    Parser->RegisterVar(FName, TypeLetter(f->DataType), FieldValue);
    if (f->SourceKey) Parser->RegisterVar("id_" + FName, 'n', IntToStr(IdValue));

    bool Computed = false, shortcut = false;
    const std::string lower = LowerCase(f->ModeofEntry);
    // The custom type alone is enough to select automatic numbering, ahead of whatever mode of
    // entry the field has. During a load no number is drawn; at most the field is queued.
    if (lower == "autogenerate" || LowerCase(f->CustType) == "ldsautogen") {
        if (!Loading)
            AssignAutoNumber(Row);
        else if (gf().PostAutoGen)
            AddPostAutoGen(Row);
    } else if (f->ModeofEntry == "accept") {
        if (!EnterAccept(Row, Recompute, Computed, shortcut)) return false;
        // A shortcut returns before the store is written and before AutoValue is set, so the value
        // filled by the load stays as it is.
        if (shortcut) return true;
    } else if (f->ModeofEntry == "select") {
        // A value is not checked against its list during a load or for a multi-select field; it
        // goes on to be stored as it stands.
        if (!Loading && !f->cl_multiselect && !EnterSelect(Row, Recompute)) return false;
    } else if (f->ModeofEntry == "fill") {
        if (!EnterFill(Row, Recompute, Computed, shortcut)) return false;
        if (shortcut) return true;
    } else if (lower == "calculate") {
        // Recompute plays no part here: a calculated field is evaluated at each entry, also over a
        // value in hand. During a load this holds only for fields without a Tablename. When the
        // evaluation fails, the old value is kept.
        if (!Loading || f->Tablename.empty()) {
            std::string value;
            if (EvaluateFieldExpression(f, value)) {
                FieldValue = value;
                TakeUsedQuotedStr(f);
            }
            Computed = true;
        }
    }

    if (TypeLetter(f->DataType) == 'n') FieldValue = FormatNumber(f, FieldValue);
    PutFieldValue(f, Row, FieldValue, IdValue);
    // The mark comes after the store is written and the position is looked up again, since a field
    // entered for the first time may have had no entry before. The next entry reads this mark to
    // set Recompute.
    if (Computed) {
        FieldIndex = Store().GetFieldIndex(FName, Row);
        if (FieldIndex >= 0) Store().FieldList[FieldIndex]->AutoValue = true;
    }
    return true;
}

// Query and expression are two steps, and the later one wins. For a blank field whose query gives
// 5 and whose expression gives 7, the result is 7, because Recompute was settled before the query
// ran. For a kept value the expression is skipped.
bool TValidate::EnterAccept(int Row, bool Recompute, bool& Computed, bool& shortcut) {
    Query = fld->QSelect.get();
    if (Query && ProceedsWithDefault(Recompute)) {
        if (ShortcutOnLoad()) {
            shortcut = true;
            return true;
        }
        if (fld->Refresh) Query->close();
        TXDS& q = OpenOwnQuery(fld, Row, FieldValue, "");
        FilterOwnQuery(fld, Row);
        FieldValue = AcceptedValue(fld, q, FieldValue);
        if (StartsWith(FieldValue, "++")) CalculateTaxBreakup(fld, Row, FieldValue);
        // The query's value goes to the evaluator and the store now, so that the expression below
        // can already refer to it.
        Parser->RegisterVar(fld->FieldName, TypeLetter(fld->DataType), FieldValue);
        SubmitToStore(fld->FieldName, Row, FieldValue);
        Computed = true;
    }
    if (Recompute && fld->Exprn >= 0) {
        std::string value;
        if (EvaluateFieldExpression(fld, value)) {
            FieldValue = value;
            TakeUsedQuotedStr(fld);
        }
        Computed = true;
    }
    return true;
}

// The value is tested against one source: fixed list, pick list or query, in that order. A field
// that has none of them passes unchecked. An empty value may first be filled by the expression,
// and the result then has to be listed as well.
bool TValidate::EnterSelect(int Row, bool Recompute) {
    if (fld->FromList) {
        Query = fld->QSelect.get();
        if (!HasFixedList(*fld)) return true;
        EvaluateWhenEmpty(Recompute);
        return FixedListHolds(Row);
    }
    if (fld->txtSelection) return EnterPickList(Row, Recompute);
    if (!fld->QSelect) return true;
    Query = &OpenOwnQuery(fld, Row, FieldValue, "");
    EvaluateWhenEmpty(Recompute);
    FilterOwnQuery(fld, Row);
    return QuerySelectionHolds(*Query, Row, gf().FromAdr && fld->SourceKey, false);
}

// The message is built before the value is cleared. The id goes with the value, so no id of a
// refused choice stays behind. The constant false lets callers return the call directly.
bool TValidate::RefusePickListValue(int Row, const std::string& value) {
    ErrorStr = InvalidSelection(fld, value, Row);
    FieldValue.clear();
    IdValue = 0;
    return false;
}

bool TValidate::EnterPickList(int Row, bool Recompute) {
    if (FieldValue.empty() && fld->Exprn >= 0 && Recompute) {
        EvaluateWhenEmpty(Recompute);
        const std::string value = FieldValue;
        if (!value.empty() && !ValidatePickList(fld, value, Row)) return RefusePickListValue(Row, value);
    }
    const std::string value = FieldValue;
    // A value that already has a record id counts as chosen and is not looked up again; an empty
    // value passes too.
    if (!value.empty() && IdValue == 0 && !ValidatePickList(fld, value, Row)) return RefusePickListValue(Row, value);
    return true;
}

bool TValidate::EnterFill(int Row, bool Recompute, bool& Computed, bool& shortcut) {
    pFld link = EntryLinkField(Row, Recompute, shortcut);
    // Null without a message means there is nothing to fill, which is a success; with a message it
    // is a failure.
    if (!link) return ErrorStr.empty();
    Query = link->QSelect.get();
    const TLinkRow chosen = LocateLinkRow(link, Row, Parser->GetVarValue(link->FieldName), "", " in fieldenter function");
    if (chosen == TLinkRow::Found) FieldValue = SourceColumn(fld);
    // A pick list link ends here even when its value was not found, so the fill field reports no
    // error for it and its value is marked as computed.
    if (link->txtSelection) {
        Computed = true;
        return true;
    }
    if (chosen == TLinkRow::Found) Computed = true;
    // None, meaning no query or an empty link field, is no error: the fill field keeps its value.
    // Only Missing, a link value that its query does not hold, is refused, and during a load it is
    // merely traced.
    if (chosen != TLinkRow::Missing) return true;
    std::string caption;
    GetFieldCaption(link, Row, caption);
    const std::string message = "Invalid Selection \"" + FieldValue + "\" in " + caption;
    if (Loading) {
        Trace(message);
        return true;
    }
    ErrorStr = message;
    return false;
}

// ---- The link field of a fill field

TValidate::TLinkRow TValidate::LocateLinkRow(pFld link, int row, const std::string& openValue,
                                             const std::string& openName, const std::string& where) {
    std::string v;
    GetValue(link->FieldName, row, v);
    if (link->txtSelection) {
        // When the current row already shows the link's value, the lookup is spared, which helps
        // when several fields fill from one link.
        if (Query && CurrentRowHolds(*Query, link->searchcol, v)) return TLinkRow::Found;
        if (!ValidatePickList(link, v, row)) return TLinkRow::Missing;
        Query = link->QSelect.get();
        // EnterField stores IdValue along with the filled value, so an id left in hand must not
        // reach it.
        IdValue = 0;
        return TLinkRow::Found;
    }
    Trace("Query assigned" + where);
    if (!Query) return TLinkRow::None;
    // Set for both cases, so that a link without dynamic parameters does not open with text left
    // by another field.
    DynamicSQL = link->DynamicParams ? link->SQL.Text() : "";
    QueryOpen(Query, row, openValue, openName);
    Query = XQuery;
    FilterOwnQuery(link, row);
    GetValue(link->FieldName, row, v);
    if (v.empty()) return TLinkRow::None;
    TXDS& q = *Query;
    // The search runs only if the cursor is not on the right row yet. The row is compared again
    // afterwards, so the verdict rests on the row reached and not on the search itself.
    if (!CurrentRowHolds(q, link->searchcol, v)) LocateText(q, link->searchcol, v);
    return CurrentRowHolds(q, link->searchcol, v) ? TLinkRow::Found : TLinkRow::Missing;
}

std::string TValidate::SourceColumn(pFld f) {
    if (!Query || !IsOpen(*Query) || Query->eof()) return "";
    return Query->fieldbyname(f->SourceField)->value;
}

// ---- Automatic numbers

void TValidate::AssignAutoNumber(int RowNo) {
    if (gf().KvpLocalDB) {
        LDSGetAutoGenNo(RowNo, false, false, false);
        return;
    }
    TStoreData& st = Store();
    // An empty field draws the next number. A value such as ":AB" sets the prefix "AB" and then
    // draws a number. Any other value is kept; if it came from a map, the field is also exempted
    // from numbering and, with PostAutoGen, queued.
    if (FieldValue.empty()) {
        FieldValue = st.GetLastNo(fld->FieldName, true);
    } else if (FieldValue[0] == ':') {
        st.SetPrefix("", fld->FieldName, FieldValue.substr(1));
        FieldValue = st.GetLastNo(fld->FieldName, true);
    } else if (FromMap) {
        st.NoAutoGen(fld->FieldName);
        if (gf().PostAutoGen) AddPostAutoGen(RowNo);
    }
}

void TValidate::AddPostAutoGen(int RowNo) {
    TGeneralFunctions& g = gf();
    TStoreData& st = Store();
    // The list belongs to the general functions, not to this object, and is created at the first
    // entry, so it is null until something is queued.
    if (!g.AutoGenData) g.AutoGenData = std::make_unique<std::vector<std::unique_ptr<TAutoGenRec>>>();
    auto entry = std::make_unique<TAutoGenRec>();
    entry->Transid = st.TransType();
    entry->FieldName = fld->FieldName;
    entry->Schema = st.CompanyName();
    entry->TableName = fld->Tablename;
    entry->RType = "mod";
    entry->Value = FieldValue;
    entry->RecordId = st.GetParentDocId(fld->FrameNo, RowNo);
    entry->RecordidUpdated = true;
    entry->Rowno = RowNo;
    entry->Active = true;
    g.AutoGenData->push_back(std::move(entry));
}

// ---- Exit

bool TValidate::ExitField(const std::string& FName, int RowNo, const std::string& FValue, TRecordId Id) {
    ErrorStr.clear();
    pFld f = sdef->GetField(FName);
    if (!f) return false;
    fld = f;
    const int Row = f->AsGrid ? RowNo : 1;
    FieldValue = FValue;
    IdValue = Id;
    const char type = TypeLetter(f->DataType);
    // The evaluator gets a normalised copy, while FieldValue keeps the text as given for the
    // store.
    std::string forEvaluator = FValue;
    if (type == 'n') {
        forEvaluator = FormatNumber(f, forEvaluator);
    } else if (type == 'd' && !forEvaluator.empty()) {
        int year = 0, month = 0, day = 0;
        DecodeDate(StrToDateTime(forEvaluator, gf().FormatSettings), year, month, day);
        // A date in the year 1900 or earlier counts as no date: one in 1899 reaches the evaluator
        // as empty, though the store still receives its text.
        if (year <= 1900) forEvaluator.clear();
    }
    Parser->RegisterVar(FName, type, forEvaluator);
    if (f->SourceKey) Parser->RegisterVar("id_" + FName, 'n', IntToStr(Id));

    bool result = CheckField(Row);
    // An editor field holds definition text: whether that text checks is its verdict,
    // and the message is the editor check's own.
    const std::string lower = LowerCase(FName);
    if (!Trim(FValue).empty() && StartsWith(lower, "sql_editor_")) {
        ErrorStr.clear();
        result = ValidateEditorSQL(ForIviewDef ? "" : Store().TransType(), FName, FValue);
    } else if (!Trim(FValue).empty() && StartsWith(lower, "exp_editor_")) {
        ErrorStr.clear();
        result = ValidateEditorExpression(Store().TransType(), FName, FValue);
    }
    // The value is stored even when a check failed; only the result and ErrorStr tell the caller,
    // who has to stop.
    Store().SubmitValue(FName, Row, FieldValue, "", IdValue, 0, 0);
    return result;
}

// ---- Fixed-point text

void TValidate::FormatFixed(const std::string& text, int Width, std::string& result, int Dec) {
    result = text;
    // An empty text stays empty instead of becoming a zero, and with no decimals the text is
    // passed on untouched, Width included.
    if (text.empty() || Dec == 0) return;
    result = FixedText(text, Width, Dec, false);
}

}  // namespace kv
