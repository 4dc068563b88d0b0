// Field values of the data store: entries are made and found by field name (any
// case), table and row; numbers are kept without group separators and "0" for
// empty; dates of 1900 or earlier are no dates. Each field definition keeps the
// positions of its entries in DataRows until the list is re-ordered (AfterSort).
#include <algorithm>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "transaction/uStoreData.h"

namespace kv {

namespace {

// A date value that holds nothing but date separators and blanks.
bool IsEmptyDate(const std::string& value, char separator) {
    // An empty text passes as well, since all_of is true of an empty range, and so does "  /  /
    // " when the separator is "/".
    return std::all_of(value.begin(), value.end(), [separator](char c) { return c == separator || c == ' '; });
}

}  // namespace

void TStoreData::SubmitValue(const std::string& FieldName, int RowNo, const std::string& Value,
                             const std::string& OldValue, TRecordId IdValue, TRecordId OldIdValue,
                             TRecordId Recordid) {
    SubmitValue(structdef.GetField(FieldName), FieldName, RowNo, Value, OldValue, IdValue, OldIdValue, Recordid);
}

void TStoreData::SubmitValue(pFld fp, const std::string& FieldName, int RowNo, const std::string& Value,
                             const std::string& OldValue, TRecordId IdValue, TRecordId OldIdValue,
                             TRecordId Recordid) {
    if (fp) {
        // A field outside a grid is kept in row 1 whatever row the caller gives; GetFieldData
        // relies on this when it falls back to row 1.
        SetFieldValue(FieldName, fp->DataType, fp->Tablename, Value, OldValue, fp->AsGrid ? RowNo : 1, IdValue,
                      OldIdValue, fp->FrameNo, Recordid, fp->SourceKey);
        return;
    }
    // The key column of one of the structure's tables presets the id of a new record.
    const std::string table = LowerCase(CompanyName() + FieldName.substr(0, FieldName.size() >= 2 ? FieldName.size() - 2 : 0));
    // The table is the field name less its last two characters, after the company prefix: with no
    // prefix "customerid" asks for ",customer,". The commas keep it from matching inside
    // "customers". A name that fits no table is dropped silently.
    if (!table.empty() && Pos("," + table + ",", tables) > 0)
        SetFieldValue(FieldName, "n", "", Value, "", RowNo, 0, 0, 0, 0, false);
}

int TStoreData::FindFieldRecIndex(const std::string& FieldName, const std::string& Table, int RowNo) const {
    for (std::size_t i = 0; i < FieldList.size(); ++i) {
        const TFieldRec& e = *FieldList[i];
        if (e.RowNo == RowNo && SameText(e.FieldName, FieldName) && SameText(e.TableName, Table))
            return static_cast<int>(i);
    }
    return -1;
}

int TStoreData::GetRecIndex(const std::string& FieldName, const std::string& Table, TRecordId RecordId) const {
    if (RecordId == 0) return -1;
    for (std::size_t i = 0; i < FieldList.size(); ++i) {
        const TFieldRec& e = *FieldList[i];
        if (e.RecordId == RecordId && SameText(e.FieldName, FieldName) && SameText(e.TableName, Table))
            return static_cast<int>(i);
    }
    return -1;
}

// The entry goes to the end of FieldList, and callers rely on that when they take size - 1 as its
// index. The list owns it through a pointer, so the reference stays good when the list grows.
TFieldRec& TStoreData::NewEntry(const std::string& FieldName, const std::string& DataType, const std::string& Table,
                                int RowNo, int FrameNo, TRecordId Recordid, bool SourceKey, pFld definition) {
    auto e = std::make_unique<TFieldRec>();
    e->DataType = DataType;
    e->FrameNo = FrameNo;
    e->RecordId = Recordid;
    e->FieldName = FieldName;
    e->TableName = UpperCase(Table);
    e->RowNo = RowNo;
    e->SourceKey = SourceKey;
    // The primary table is tested first: a sub-frame that writes to it is marked 'a', not 'x'.
    e->PrimaryTable = SameText(Table, fPrimaryTableName) ? 'a' : IsSubFrame(FrameNo) ? 'x' : 'b';
    e->fld = definition;
    e->Orders = definition ? definition->orderno : 0;
    FieldList.push_back(std::move(e));
    return *FieldList.back();
}

// The rules every value passes, whether its entry is new or not.
void TStoreData::ApplyValue(TFieldRec& e, const std::string& Value, TRecordId IdValue) {
    std::string value = Value;
    if (e.DataType == "d" && IsEmptyDate(value, gf.FormatSettings.DateSeparator)) value.clear();
    if (e.DataType == "n") {
        // Set before the empty text becomes "0": true for an entered "0", false for an empty
        // number, though both are kept as "0".
        e.ZeroValue = !value.empty();
        value = value.empty() ? "0" : gf.RemoveCommas(value);
    }
    // This needs both the cleaned text and the former value, so it stands before the assignment:
    // an automatic 1000 submitted again as "1,000" stays automatic, while 1200 ends it.
    if (e.AutoValue && value != e.Value) e.AutoValue = false;
    e.Value = value;
    if (webdata) e.webvalue = Value;
    e.ClientNotify = ClientNotify;
    e.IdValue = IdValue;
    e.OldRow = 0;
}

// The entry must already be in the list, as its position is its index there. A repeated submit
// adds no second position; otherwise RowCount would count the entry twice.
void TStoreData::IndexEntry(int index) {
    TFieldRec& e = *FieldList[index];
    if (!e.fld) return;
    const std::string position = IntToStr(index);
    if (e.fld->DataRows.IndexOf(position) < 0) e.fld->DataRows.Add(position);
}

void TStoreData::SetFieldValue(const std::string& FieldName, const std::string& DataType,
                               const std::string& TableName, const std::string& Value, const std::string& OldValue,
                               int RowNo, TRecordId IdValue, TRecordId OldIdValue, int FrameNo, TRecordId Recordid,
                               bool SourceKey) {
    const std::string type = LowerCase(DataType);
    if (type == "i") return;
    std::string value = Value;
    if (type == "d" && !value.empty() && !IsEmptyDate(value, gf.FormatSettings.DateSeparator)) {
        int year = 0, month = 0, day = 0;
        DecodeDate(StrToDateTime(value, gf.FormatSettings), year, month, day);
        if (year <= 1900) value.clear();
    }
    // Row -1 is not searched for: each submit with it makes a further entry, so several can stand
    // side by side.
    int index = RowNo == -1 ? -1 : FindFieldRecIndex(FieldName, TableName, RowNo);
    if (index < 0) {
        pFld definition = structdef.GetField(FieldName);
        TFieldRec& e = NewEntry(FieldName, type, TableName, RowNo, FrameNo, Recordid, SourceKey, definition);
        // The old values are set at creation and left alone by later submits, so OldValue keeps
        // what came with the first one.
        e.OldValue = type == "n" && OldValue.empty() ? "0" : OldValue;
        e.OldIdValue = OldIdValue;
        index = static_cast<int>(FieldList.size()) - 1;
        // During a quick load an empty text or date in a new grid row is not noted, but a number
        // is, even an empty one. A date cleared above counts as empty.
        if (definition && definition->AsGrid && (!structdef.quickload || !value.empty() || type == "n"))
            NoteInsertedRow(FrameNo, RowNo);
    }
    ApplyValue(*FieldList[index], value, IdValue);
    IndexEntry(index);
    // The decimals are read from the local text, not from the entry: for a numeric field
    // ApplyValue has taken out the commas, which separate the names here.
    if (!Trim(value).empty() && RowNo > 0 && LowerCase(FieldName) == "kvpcurrencydec") ApplyCurrencyDecimals(value);
}

// Appends without looking for an earlier entry, so the caller must know that the field has none
// for this row; reads by name would keep finding the older one. The definition must not be null.
// The checks and notes of SetFieldValue are not applied.
void TStoreData::DirectSubmitValue(pFld fld, const std::string& Value, const std::string& OldValue, int RowNo,
                                   TRecordId IdValue, TRecordId OldIdValue, TRecordId RecordId) {
    TFieldRec& e = NewEntry(fld->FieldName, fld->DataType, fld->Tablename, RowNo, fld->FrameNo, RecordId,
                            fld->SourceKey, fld);
    e.OldValue = fld->DataType == "n" && OldValue.empty() ? "0" : OldValue;
    e.OldIdValue = OldIdValue;
    ApplyValue(e, Value, IdValue);
    IndexEntry(static_cast<int>(FieldList.size()) - 1);
}

void TStoreData::SetRecFieldValue(const std::string& FieldName, const std::string& DataType,
                                  const std::string& TableName, const std::string& Value, const std::string& OldValue,
                                  int RowNo, TRecordId IdValue, TRecordId OldIdValue, int FrameNo, TRecordId Recordid,
                                  bool SourceKey) {
    const std::string type = LowerCase(DataType);
    int index = GetRecIndex(FieldName, TableName, Recordid);
    if (index < 0) {
        TFieldRec& e = NewEntry(FieldName, type, TableName, RowNo, FrameNo, 0, SourceKey, nullptr);
        e.Orders = FieldOrder;
        e.OldValue = type == "n" && OldValue.empty() ? "0" : OldValue;
        e.OldIdValue = OldIdValue;
        index = static_cast<int>(FieldList.size()) - 1;
    }
    // An entry found by its record id may stand under another row number, and moves to the given
    // one.
    FieldList[index]->RowNo = RowNo;
    ApplyValue(*FieldList[index], Value, IdValue);
}

// Groups of "decimals,field,field…" separated by "~" set the decimals of the fields named.
void TStoreData::ApplyCurrencyDecimals(const std::string& value) {
    // "2,amount,rate~3,qty" gives amount and rate two decimals and qty three. The first empty
    // group ends the work, so what follows "~~" is not read.
    for (int g = 1;; ++g) {
        const std::string group = gf.GetNthString(value, g, '~');
        if (group.empty()) break;
        int decimals = 0;
        if (!TryStrToInt(Trim(gf.GetNthString(group, 1, ',')), decimals))
            throw Exception("KvpCurrencyDec field is having invalid decimal value");
        for (int i = 2;; ++i) {
            const std::string name = Trim(gf.GetNthString(group, i, ','));
            if (name.empty()) break;
            pFld f = structdef.GetField(name);
            if (!f) continue;
            // CurDec is the upper limit: with CurDec 2 a wish for 3 throws, and 2 or less is
            // accepted. Fields handled before the throw keep their new decimals.
            if (f->CurDec < decimals)
                throw Exception(name + " field should not have decimal value " +
                                " greater than defined decimal value(" + IntToStr(f->CurDec) +
                                ") in tstruct field properties.");
            if (f->Dec != decimals) {
                f->Dec = decimals;
                if (RefreshCurrencyFld) RefreshCurrencyFld(f);
            }
        }
    }
}

void TStoreData::NoteInsertedRow(int frame, int row) {
    if (!gf.IsService || row == -1 || depCall) return;
    const std::string name = "DC" + IntToStr(frame);
    const int at = ins_del_rows.IndexOfName(name);
    if (at < 0) {
        ins_del_rows.Add(name + "=i" + IntToStr(row) + ",");
        return;
    }
    const std::string notes = ins_del_rows.ValueFromIndex(at);
    // A comma is put before the notes so that the first one can match too; the closing comma keeps
    // i1 from being found in i11.
    if (Pos(",i" + IntToStr(row) + ",", "," + notes) == 0) ins_del_rows[at] = name + "=" + notes + "i" + IntToStr(row) + ",";
}

void TStoreData::NoteDeletedRecordId(int frame, TRecordId id) {
    const std::string name = "DC" + IntToStr(frame);
    const int at = subgrid_del_recid_list.IndexOfName(name);
    if (at < 0) {
        subgrid_del_recid_list.Add(name + "=" + IdText(id) + ",");
        return;
    }
    const std::string ids = subgrid_del_recid_list.ValueFromIndex(at);
    if (Pos(IdText(id), ids) == 0) subgrid_del_recid_list[at] = name + "=" + ids + IdText(id) + ",";
}

// ---- Reading

std::string TStoreData::GetFieldValue(const std::string& FieldName, int RowNo) {
    if (ForKestoImport) return structdef.GetFieldValue(FieldName, RowNo);
    const PFieldRec e = GetFieldRec(FieldName, RowNo);
    // A missing entry and an empty one both read as "". For a missing one LastIdValue is not
    // touched and still holds the id of an earlier read.
    if (!e) return "";
    LastIdValue = e->IdValue;
    return e->Value;
}

std::string TStoreData::GetOldValue(const std::string& FieldName, int RowNo) const {
    const PFieldRec e = GetFieldRec(FieldName, RowNo);
    return e ? e->OldValue : "";
}

PFieldRec TStoreData::GetFieldRec(const std::string& FieldName, int RowNo) const {
    const int at = GetFieldIndex(FieldName, RowNo);
    return at < 0 ? nullptr : FieldList[at].get();
}

// Walks the positions of this field's entries instead of the whole list. Range and row are checked
// but not the name, so the positions must match the present order of FieldList.
PFieldRec TStoreData::GetFieldRec(pFld fld, int RowNo) const {
    if (!fld) return nullptr;
    for (const std::string& position : fld->DataRows.Items()) {
        const int at = StrToIntDef(position, -1);
        if (at >= 0 && at < static_cast<int>(FieldList.size()) && FieldList[at]->RowNo == RowNo)
            return FieldList[at].get();
    }
    return nullptr;
}

int TStoreData::GetFieldIndex(const std::string& FieldName, int RowNo) const {
    for (std::size_t i = 0; i < FieldList.size(); ++i)
        if (FieldList[i]->RowNo == RowNo && SameText(FieldList[i]->FieldName, FieldName)) return static_cast<int>(i);
    return -1;
}

int TStoreData::GetFieldFirstIndex(const std::string& FieldName) const {
    for (std::size_t i = 0; i < FieldList.size(); ++i)
        if (SameText(FieldList[i]->FieldName, FieldName)) return static_cast<int>(i);
    return -1;
}

int TStoreData::GetRowCount(int FrameNo) const {
    int rows = 0;
    // This gives the highest row number, not a count: entries in rows 1 and 5 give 5.
    for (const auto& e : FieldList)
        if (e->FrameNo == FrameNo) rows = std::max(rows, e->RowNo);
    return rows;
}

int TStoreData::RowCount(int FrameNo) const {
    // The frame number serves as a place in frames, so frame 2 is frames[1]; at() throws for a
    // number outside the list.
    const TFrm& frame = *structdef.frames.at(FrameNo - 1);
    int rows = 0;
    for (int i = frame.StartIndex; frame.StartIndex >= 0 && i < frame.StartIndex + frame.FieldCount; ++i) {
        int count = 0;
        for (const std::string& position : structdef.flds[i]->DataRows.Items()) {
            const int at = StrToIntDef(position, -1);
            if (at >= 0 && at < static_cast<int>(FieldList.size()) && FieldList[at]->RowNo >= 0) ++count;
        }
        // The field with the most entries sets the result: columns with 3 and 2 entries give 3
        // rows.
        rows = std::max(rows, count);
    }
    return rows;
}

int TStoreData::RowCountForWeb(int FrameNo) const {
    for (const auto& e : FieldList)
        if (e->FrameNo == FrameNo && e->RowNo >= 0 && e->fld) return 1;
    return 0;
}

int TStoreData::GetSubFormLastRow(int FrameNo, int ParentRowNo) const {
    int rows = 0;
    for (const auto& e : FieldList)
        if (e->FrameNo == FrameNo && e->ParentRowNo == ParentRowNo) rows = std::max(rows, e->RowNo);
    return rows;
}

int TStoreData::GetSubFormRowCount(int FrameNo, int ParentRowNo) const {
    // Several fields of one row count once, as last holds the highest row counted: rows 1, 1, 2,
    // 2, 4 give 3. Entries must stand in ascending row order, since a row below last is not
    // counted.
    int count = 0, last = 0;
    for (const auto& e : FieldList)
        if (e->FrameNo == FrameNo && e->ParentRowNo == ParentRowNo && e->RowNo != -1 && e->RowNo > last) {
            last = e->RowNo;
            ++count;
        }
    return count;
}

double TStoreData::GetBreakupCumilation(int Frameno, int ParentRowno, const std::string& Fieldname) {
    double sum = 0;
    for (const auto& e : FieldList) {
        if (e->FrameNo != Frameno || e->ParentRowNo != ParentRowno || e->RowNo == -1 ||
            !SameText(e->FieldName, Fieldname))
            continue;
        // This changes the entry itself, not just the sum: it reads "0" from now on.
        if (e->Value.empty()) e->Value = "0";
        double number = 0;
        if (TryStrToFloat(e->Value, number, gf.FormatSettings))
            sum += number;
        else
            gf.DoDebug().Log("\\uStoreData\\GetBreakupCumilation - '" + e->Value + "' is not a valid floating point value");
    }
    return RoundHalfAway(sum, 4);  // a currency value: four decimals
}

// idField must be given in lower case, as it is compared with the lowered field name. Rowno is the
// parent's row.
bool TStoreData::CheckIdFieldChanged(const std::string& idField, const std::string& value, int FrameNo, int Rowno,
                                     TRecordId idvalue, bool Sourcekey) const {
    for (const auto& e : FieldList) {
        if (e->FrameNo != FrameNo || e->ParentRowNo != Rowno || e->RowNo == -1 ||
            LowerCase(e->FieldName) != idField)
            continue;
        // A source key is compared by id, so a new text with the same id is no change. For other
        // fields " ab" and "AB" are the same.
        if (Sourcekey ? e->IdValue != idvalue : LowerCase(Trim(e->Value)) != LowerCase(Trim(value))) return true;
    }
    return false;
}

void TStoreData::GetFieldData(const std::string& FieldName, int RowNo, pFieldData FieldData) {
    if (!FieldData) return;
    TFieldData& d = *FieldData;
    if (MapCounterOrKey(FieldName, NewTrans, CompanyName(), fPrimaryTableName, PrimaryTableId, d)) return;
    PFieldRec e = GetFieldRec(FieldName, RowNo);
    // Fields outside a grid live in row 1, so a request from grid row 3 finds them there. A grid
    // field without an entry in row 3 gives its row 1 value too.
    if (!e && RowNo > 1) e = GetFieldRec(FieldName, 1);
    if (!e) return;
    d.Value = e->Value;
    d.OldValue = e->OldValue;
    d.datatype = e->DataType;
    d.id = e->IdValue;
    d.oldid = e->OldIdValue;
    d.table = CompanyName() + e->TableName;
}

}  // namespace kv
