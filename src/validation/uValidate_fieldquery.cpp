// Field queries of the fast import: one cached query per field and parameter key, up
// to eleven per field, the least recently used one given to a new key; the opening
// of such a query (macros, parameters, paging); the reopening of a pick list with its
// filter; and the values written back into the structure and the evaluator.
//
//   GetFieldQuery(f) ──key "!@$v1!@$!@$v2!@$" / "**"──▶ QParamvalues[i] ⇄ QSelectCDS[i]
//                    └─ new key: free slot, else the slot whose last use is the oldest
//   KestoQueryOpen(q) ──ApplyDynamicSQL──▶ {x} {x*} (:x) ──▶ :x bound ──▶ open (paged) / execsql
//
// A use of a slot replaces that slot's entry in LRUList, so the list holds one entry
// per slot and its smallest entry is always the slot used longest ago.
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "validation/uValidate.h"
#include "validation/uValidate_dataset.h"

namespace kv {

using namespace validate;

namespace {

constexpr int kSlots = 11;

int SlotOf(const std::string& lruEntry) { return StrToIntDef(lruEntry.substr(lruEntry.size() - 3), -1); }

bool StartsWithWord(const std::string& text, const std::string& lowerWord) {
    return LowerCase(Trim(text).substr(0, lowerWord.size())) == lowerWord;
}

}  // namespace

void TValidate::GetParserValue(const std::string& name, int RowNo, std::string& value) {
    value = Parser->GetVarValue(name);
    if (RowNo == -1 && !gf().IsSysVar(name) && Parser->LastVarType == "c") value = TextLiteral(value);
}

void TValidate::RegisterFieldVar(pFld f, const std::string& Value) {
    const char type = f->DataType.empty() ? 'c' : f->DataType[0];
    if (f->Parser_Idx < 0)
        f->Parser_Idx = Parser->RegisterVar(f->FieldName, type, Value);
    else
        Parser->SetVarValue(f->Parser_Idx, type, Value);
}

void TValidate::KestoSetFieldValue(pFld f, int RowNo, const std::string& Value, TRecordId IdValue) {
    sdef->SetFieldValue(f, RowNo, Value, "", IdValue, 0, 0);
    RegisterFieldVar(f, Value);
}

// ---- The cache

std::string TValidate::GetQueryParamKey(TXDS& Q, int RowNo) {
    db::Query& statement = Command(Q);
    if (statement.ParamCount() == 0) return "**";
    std::string key;
    for (int i = 0; i < statement.ParamCount(); ++i) {
        std::string value;
        GetValue(statement.ParamName(i), RowNo, value);
        key += "!@$" + value + "!@$";
    }
    return key;
}

void TValidate::UseSlot(pFld f, int slot) {
    for (int i = f->LRUList.Count() - 1; i >= 0; --i)
        if (SlotOf(f->LRUList[i]) == slot) f->LRUList.Delete(i);
    f->LRUList.Add(gf().NowString() + gf().LeftPad(IntToStr(slot), 3, '0'));
    QSelectCDSIndex = slot;
}

TXDS* TValidate::NewFieldQuery(pFld f, const std::string& key) {
    int slot = -1;
    if (f->QParamvalues.Count() < kSlots) {
        slot = f->QParamvalues.Add(key);
    } else {
        // A key recorded by an opening without a query of its own holds a free slot.
        for (int i = 0; i < kSlots && slot < 0; ++i)
            if (!f->QSelectCDS[i]) slot = i;
        if (slot < 0) {
            f->LRUList.Sort();
            slot = SlotOf(f->LRUList[0]);
            f->LRUList.Delete(0);
            f->QSelectCDS[slot]->close();
        }
        f->QParamvalues[slot] = key;
    }
    f->QSelectCDS[slot] = NewQuery(f->QSelect->CDSName, f->SQL.Text());
    return f->QSelectCDS[slot].get();
}

TXDS* TValidate::GetFieldQuery(pFld f, int RowNo) {
    if (!f->QSelect) return nullptr;
    const std::string key = GetQueryParamKey(*f->QSelect, RowNo);
    int slot = f->QParamvalues.IndexOf(key);
    if (slot >= kSlots) {
        f->QParamvalues[slot] = "";
        slot = -1;
    }
    if (slot >= 0 && !f->QSelectCDS[slot]) f->QSelectCDS[slot] = NewQuery(f->QSelect->CDSName, f->SQL.Text());
    TXDS* q = slot >= 0 ? f->QSelectCDS[slot].get() : NewFieldQuery(f, key);
    if (slot < 0) slot = f->QParamvalues.IndexOf(key);
    UseSlot(f, slot);
    return q;
}

// ---- Opening

void TValidate::ReplaceColonParams(const std::string& text, std::string& result) { ReplaceParamGroups(text, result); }

std::string TValidate::KestoMacroValue(const std::string& name, int RowNo, bool quoted) {
    std::string value, type;
    if (name.empty() || name.back() != '*') {
        GetParserValue(name, RowNo, value);
        GetValueType(name, type);
        return UpperCase(type) == "N" ? SqlMacroNumber(gf(), name, gf().RemoveCommas(value))
                                      : TextMacro(name, value, quoted);
    }
    const std::string bare = name.substr(0, name.size() - 1);
    pFld f = sdef->GetField(bare);
    GetValueType(bare, type);
    const bool number = UpperCase(type) == "N";
    if (f && f->AsGrid) {
        const int rows = sdef->GetRowCount(f->FrameNo);
        for (int row = 1; row <= rows; ++row) {
            const std::string held = sdef->GetFieldValue(f, row);
            value += (row > 1 ? "," : "") +
                     (number ? SqlMacroNumber(gf(), bare, gf().RemoveCommas(held)) : TextLiteral(held));
        }
    } else {
        GetValue(bare, RowNo, value);
        value = number ? SqlMacroNumber(gf(), bare, gf().RemoveCommas(value))
                       : TextMacro(bare, value, quoted);
    }
    if (value.empty()) value = number ? "0" : "''";
    return value;
}

void TValidate::ApplyDynamicSQL(TXDS* Q, int RowNo) {
    if (DynamicSQL.empty()) return;
    const std::string source = DynamicSQL;
    DynamicSQL.clear();
    const std::string text = ExpandMacros(
        source, [&](const std::string& inner, bool quoted) { return KestoMacroValue(inner, RowNo, quoted); });
    if (UpperCase(Trim(text)) != UpperCase(Trim(Command(*Q).Sql()))) RecreateQuery(*Q, text);
}

// The opening is written to the trace: its text and the row's values are data, not errors.
void TValidate::OpenKestoQuery(TXDS& Q, const std::string& Value, const std::string& key) {
    TGeneralFunctions& g = gf();
    const bool paged = Command(Q).ParamCount() > 0 && Value != "~";
    auto openTraced = [&] {
        Trace(g.Kvp_logstr + " q.cds.CommandText : " + Command(Q).Sql());
        Trace(g.Kvp_logstr + " ParamData : " + key);
        Q.open();
    };
    if (!paged) {
        openTraced();
        return;
    }
    const std::string saved = Command(Q).Sql();
    if (g.pagination_pageno == 1) {
        SetCommandText(Q, Dbm().ChangeSqlForPagination(saved, true));
        openTraced();
        Q.close();
        SetCommandText(Q, saved);
    }
    SetCommandText(Q, Dbm().ChangeSqlForPagination(saved, false));
    openTraced();
}

void TValidate::KestoQueryOpen(TXDS* Q, int RowNo, const std::string& Value) {
    MakeBuffered(*Q);
    XQuery = Q;
    ApplyDynamicSQL(Q, RowNo);
    db::Query& statement = Command(*XQuery);
    std::string key;
    for (int i = 0; i < statement.ParamCount(); ++i) {
        std::string name = statement.ParamName(i), type, value;
        if (LowerCase(name.substr(0, 4)) == "id__") {
            name = name.substr(4);
            type = "n";
        } else {
            GetValueType(name, type);
            type = LowerCase(type);
        }
        GetParserValue(name, RowNo, value);
        XQuery->AssignParam(i, value, type);
        if (fld && fld->QParamNames.IndexOf(name) < 0) fld->QParamNames.Add(name);
        key += "!@$" + value + "!@$";
    }
    const bool hasParams = statement.ParamCount() > 0;
    // Keys beyond the slots would name no query: the cache records at most one per slot.
    auto record = [&](const std::string& k) {
        if (fld && fld->QParamvalues.IndexOf(k) < 0 && fld->QParamvalues.Count() < kSlots) fld->QParamvalues.Add(k);
    };
    if (hasParams) record(key);
    if (IsOpen(*XQuery)) return;
    if (gf().RemoteLogin)
        XQuery->open();
    else if (!StartsWithWord(statement.Sql(), "select"))
        XQuery->execsql();
    else
        OpenKestoQuery(*XQuery, Value, key);
    if (!hasParams && Value != "~") record("**");
}

bool TValidate::KestoReopenPickList(pFld f, const std::string& Value, bool FieldEmpty, int RowNo) {
    if (!f->txtSelection) return false;
    const std::string cache = f->QSelect ? f->QSelect->CDSName : "nolds";
    if (f->QSelect) f->QSelect->close();
    Trace("Query component recreating and opening again");
    std::string text;
    ApplyDynamicFilter(f->SQL.Text(), Value, text, 1, f->pickfields);
    f->QSelect = NewQuery(cache, text);
    XQuery = Query = f->QSelect.get();
    DynamicSQL = f->DynamicParams ? text : "";
    WithoutPaging([&] { KestoQueryOpen(f->QSelect.get(), 1, Value); });
    Trace("Query opened");
    TXDS& q = *XQuery;
    const bool found = RecordCount(q) > 0;
    if (found) {
        q.first();
        if (f->SourceKey) IdValue = RecordIdOf(ColumnText(q, 0));
        sdef->SetFieldValue(f, RowNo, Value, "", IdValue, 0, 0);
    } else if (Value != "Invalid item") {
        ErrorStr = InvalidSelection(f, Value, RowNo);
        FieldValue = "Invalid item";
        if (f->EnterFieldProc) f->EnterFieldProc(RowNo, FieldEmpty);
    } else {
        sdef->SetFieldValue(f, RowNo, FieldValue, "", IdValue, 0, 0);
    }
    Trace("Query component recreating and opening completed");
    return found;
}

}  // namespace kv
