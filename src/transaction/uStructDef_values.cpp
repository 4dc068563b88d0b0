// The values of one transaction held in the field records: one value per non-grid
// field, and per grid field five parallel "row=value" lists (value, old value,
// selected row id, old id, record id) that every row operation changes together.
#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "transaction/uStructDef.h"

namespace kv {

namespace {

// An id entry made by InsertRow is empty and reads as 0. The ids this file writes are
// plain digits, read here without a text of their own; any other form is read as
// StrToInt64 reads it.
TRecordId IdEntry(const TStringList& list, int index) {
    const std::string_view text = list.ValueView(index);
    if (text.empty()) return 0;
    TRecordId id = 0;
    if (text.size() <= 18 && text[0] >= '0' && text[0] <= '9') {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
        if (error == std::errc() && end == text.data() + text.size()) return id;
    }
    return StrToInt64(std::string(text));
}

// The five lists of a grid field, in the order their entries are written.
std::array<TStringList*, 5> RowLists(TFld& f) {
    return {&f.FieldValList, &f.OldFieldValList, &f.IDValList, &f.OldIDValList, &f.RecIDList};
}

bool IsRowEntry(std::string_view line, std::string_view row) {
    return line.size() > row.size() && line[row.size()] == '=' && line.substr(0, row.size()) == row;
}

// The position of the row's entry, -1 when the field has none. Rows are held in order
// as a rule, so the entry at RowNo - 1 is looked at first; a row's entry is the only
// one of its name, `name` the row's digits.
int RowPosition(const TStringList& list, int RowNo, const TDigits& name) {
    const std::vector<std::string>& lines = list.Items();
    const int count = list.Count();
    if (RowNo >= 1 && RowNo <= count && IsRowEntry(lines[RowNo - 1], name.View())) return RowNo - 1;
    for (int i = 0; i < count; ++i)
        if (IsRowEntry(lines[i], name.View())) return i;
    return -1;
}

int RowPosition(const TStringList& list, int RowNo) { return RowPosition(list, RowNo, TDigits(RowNo)); }

// Rewrites a row's entry with a new value; where the line is the row's entry already
// (as a rule), its row digits and "=" are left as they are, and a value written again
// as it stands (most ids, many values) leaves the line untouched.
void PutRowValue(std::string& line, std::string_view row, std::string_view value) {
    if (!IsRowEntry(line, row)) {
        line.assign(row).append(1, '=').append(value);
        return;
    }
    const std::size_t at = row.size() + 1;
    if (std::string_view(line).substr(at) == value) return;
    // The line given as its own new value is rewritten by a replace, which copies it first.
    if (value.data() == line.data()) {
        line.replace(at, std::string::npos, value);
        return;
    }
    line.resize(at);
    line.append(value);
}

void PutRowId(std::string& line, std::string_view row, TRecordId id) { PutRowValue(line, row, TDigits(id).View()); }

// "row=value", made in one piece: a short one (as a rule) on the stack.
void AddRowEntry(TStringList& list, std::string_view row, std::string_view value) {
    const std::size_t size = row.size() + 1 + value.size();
    char shortLine[32];
    std::string longLine;
    char* line = shortLine;
    if (size > sizeof shortLine) {
        longLine.resize(size);
        line = longLine.data();
    }
    row.copy(line, row.size());
    line[row.size()] = '=';
    value.copy(line + row.size() + 1, value.size());
    list.Add(line == shortLine ? std::string(shortLine, size) : std::move(longLine));
}

void Renumber(TFld& f, int fromRow, int delta) {
    for (TStringList* list : RowLists(f))
        for (int i = 0; i < list->Count(); ++i) {
            const int row = StrToInt(list->Names(i));
            if (row >= fromRow) (*list)[i] = IntToStr(row + delta) + "=" + list->ValueFromIndex(i);
        }
    std::set<int> nulls;
    for (const int row : f.NullRows) nulls.insert(row >= fromRow ? row + delta : row);
    f.NullRows = std::move(nulls);
}

int ValueRow(const TFld& f, int RowNo) { return f.AsGrid ? RowNo : 1; }

}  // namespace

TFld* TStructDef::FieldAt(int FldIdx) { return flds.at(FldIdx).get(); }

TFrm& TStructDef::FrameAt(int FrmNo) const { return *frames.at(FrmNo - 1); }

std::string TStructDef::IdText(TRecordId id) const { return IntToStr(id); }

void TStructDef::SetFieldValue(pFld TempFld, int RowNo, const std::string& FVal, const std::string& FOldVal,
                               TRecordId IdValue, TRecordId OldIdValue, TRecordId Recordid) {
    if (!TempFld) return;
    TFld& f = *TempFld;
    f.FieldValue = FVal;
    f.IDValue = IdValue;
    if (!f.NullRows.empty()) f.NullRows.erase(ValueRow(f, RowNo));
    if (Loading) {
        f.OldFieldValue = FOldVal;
        f.OldIDValue = OldIdValue;
        f.RecId = Recordid;
    }
    f.ValueSubmitted = true;
    pfrm frame = nullptr;
    for (const auto& fr : frames)
        if (fr->FrameNo == f.FrameNo) {
            frame = fr.get();
            break;
        }
    if (!f.AsGrid) {
        if (frame) frame->Rowcount = 1;
        return;
    }
    const TDigits row(RowNo);
    const int at = RowPosition(f.FieldValList, RowNo, row);
    if (at < 0) {
        AddRowEntry(f.FieldValList, row.View(), FVal);
        AddRowEntry(f.OldFieldValList, row.View(), FOldVal);
        AddRowEntry(f.IDValList, row.View(), TDigits(IdValue).View());
        AddRowEntry(f.OldIDValList, row.View(), TDigits(OldIdValue).View());
        AddRowEntry(f.RecIDList, row.View(), TDigits(Recordid).View());
    } else {
        PutRowValue(f.FieldValList[at], row.View(), FVal);
        PutRowId(f.IDValList[at], row.View(), IdValue);
        if (Loading) {
            PutRowValue(f.OldFieldValList[at], row.View(), FOldVal);
            PutRowId(f.OldIDValList[at], row.View(), OldIdValue);
            PutRowId(f.RecIDList[at], row.View(), Recordid);
        }
    }
    if (frame && f.FieldValList.Count() > frame->Rowcount) frame->Rowcount = f.FieldValList.Count();
}

void TStructDef::SetFieldValue(const std::string& Fname, int RowNo, const std::string& FVal,
                               const std::string& FOldVal, TRecordId IdValue, TRecordId OldIdValue,
                               TRecordId Recordid) {
    tmpfld = GetField(Fname);
    SetFieldValue(tmpfld, RowNo, FVal, FOldVal, IdValue, OldIdValue, Recordid);
}

void TStructDef::SetFieldValue(int FldIdx, int RowNo, const std::string& FVal, const std::string& FOldVal,
                               TRecordId IdValue, TRecordId OldIdValue, TRecordId Recordid) {
    tmpfld = FieldAt(FldIdx);
    SetFieldValue(tmpfld, RowNo, FVal, FOldVal, IdValue, OldIdValue, Recordid);
}

void TStructDef::HoldNull(pFld TempFld, int RowNo) {
    if (TempFld) TempFld->NullRows.insert(ValueRow(*TempFld, RowNo));
}

bool TStructDef::IsFieldNull(const TFld& f, int RowNo) const { return f.NullRows.count(ValueRow(f, RowNo)) > 0; }

std::string TStructDef::GetFieldValue(pFld TempFld, int RowNo) const {
    if (!TempFld) return "";
    if (!TempFld->AsGrid) return TempFld->FieldValue;
    const int at = RowPosition(TempFld->FieldValList, RowNo);
    return at < 0 ? std::string() : TempFld->FieldValList.ValueFromIndex(at);
}

void TStructDef::ReadFieldValue(pFld TempFld, int RowNo, std::string& value, TRecordId& id) const {
    value.clear();
    id = 0;
    if (!TempFld) return;
    if (!TempFld->AsGrid) {
        value = TempFld->FieldValue;
        id = TempFld->IDValue;
        return;
    }
    const TStringList& values = TempFld->FieldValList;
    const TDigits row(RowNo);
    const int at = RowPosition(values, RowNo, row);
    if (at < 0) return;
    // The entry found begins with the row's digits and "=": its value follows them.
    if (values.NameValueSeparator == '=')
        value.assign(std::string_view(values[at]).substr(row.View().size() + 1));
    else
        value.assign(values.ValueView(at));
    id = IdEntry(TempFld->IDValList, at);
}

std::string TStructDef::GetFieldValue(const std::string& Fname, int RowNo) {
    tmpfld = GetField(Fname);
    return GetFieldValue(tmpfld, RowNo);
}

std::string TStructDef::GetFieldValue(int FldIdx, int RowNo) {
    tmpfld = FieldAt(FldIdx);
    return GetFieldValue(tmpfld, RowNo);
}

// An id of a field: the one value of a non-grid field, or the entry of the row in the
// grid field's list at the position of the row's value.
TRecordId TStructDef::RowId(pFld TempFld, int RowNo, TRecordId TFld::*single, TStringList TFld::*rows) const {
    if (!TempFld) return 0;
    if (!TempFld->AsGrid) return TempFld->*single;
    const int at = RowPosition(TempFld->FieldValList, RowNo);
    return at < 0 ? 0 : IdEntry(TempFld->*rows, at);
}

TRecordId TStructDef::GetIDValue(pFld TempFld, int RowNo) const {
    return RowId(TempFld, RowNo, &TFld::IDValue, &TFld::IDValList);
}

TRecordId TStructDef::GetIDValue(const std::string& Fname, int RowNo) {
    tmpfld = GetField(Fname);
    return GetIDValue(tmpfld, RowNo);
}

TRecordId TStructDef::GetIDValue(int FldIdx, int RowNo) {
    tmpfld = FieldAt(FldIdx);
    return GetIDValue(tmpfld, RowNo);
}

TRecordId TStructDef::GetRecordId(pFld TempFld, int RowNo) const {
    return RowId(TempFld, RowNo, &TFld::RecId, &TFld::RecIDList);
}

TRecordId TStructDef::GetRecordId(const std::string& Fname, int RowNo) {
    tmpfld = GetField(Fname);
    return GetRecordId(tmpfld, RowNo);
}

TRecordId TStructDef::GetRecordId(int FldIdx, int RowNo) {
    tmpfld = FieldAt(FldIdx);
    return GetRecordId(tmpfld, RowNo);
}

bool TStructDef::IsFieldValExists(pFld TempFld, int Rowno) const {
    if (!TempFld) return false;
    if (!TempFld->AsGrid) return TempFld->ValueSubmitted;
    return RowPosition(TempFld->FieldValList, Rowno) >= 0;
}

bool TStructDef::IsFieldValExists(const std::string& Fname, int Rowno) {
    tmpfld = GetField(Fname);
    return IsFieldValExists(tmpfld, Rowno);
}

int TStructDef::GetRowCount(int frmno) const { return FrameAt(frmno).Rowcount; }

void TStructDef::AddGridRow(int FrmNo) {
    const TFrm& frame = FrameAt(FrmNo);
    const int row = frame.Rowcount + 1;
    for (int i = frame.StartIndex; frame.StartIndex >= 0 && i < frame.StartIndex + frame.FieldCount; ++i)
        SetFieldValue(flds[i].get(), row, "", "", 0, 0, 0);
}

// A new row enters every list of the field at the same position, so that the old
// values and record ids stay with the rows they belong to.
void TStructDef::InsertRow(int FrameNo, int Row) {
    TFrm& frame = FrameAt(FrameNo);
    if (!frame.AsGrid) return;
    for (int i = frame.StartIndex; frame.StartIndex >= 0 && i < frame.StartIndex + frame.FieldCount; ++i) {
        TFld& f = *flds[i];
        const std::string entry = IntToStr(Row) + "=";
        const int at = f.FieldValList.IndexOfName(IntToStr(Row));
        if (at < 0) {
            if (Row == f.FieldValList.Count() + 1)
                for (TStringList* list : RowLists(f)) list->Add(entry);
            continue;
        }
        Renumber(f, Row, +1);
        for (TStringList* list : RowLists(f)) list->Insert(at, entry);
        if (f.FieldValList.Count() > frame.Rowcount) frame.Rowcount = f.FieldValList.Count();
    }
}

// A deleted row leaves every list of the field; the record it was stored in is
// remembered so that saving the transaction deletes it.
void TStructDef::DeleteRow(int FrameNo, int Row) {
    TFrm& frame = FrameAt(FrameNo);
    if (!frame.AsGrid) return;
    for (int i = frame.StartIndex; frame.StartIndex >= 0 && i < frame.StartIndex + frame.FieldCount; ++i) {
        TFld& f = *flds[i];
        const int at = f.FieldValList.IndexOfName(IntToStr(Row));
        if (at < 0) continue;
        const TRecordId stored = IdEntry(f.RecIDList, at);
        if (stored != 0 && std::find(frame.DeletedRecIds.begin(), frame.DeletedRecIds.end(), stored) ==
                               frame.DeletedRecIds.end())
            frame.DeletedRecIds.push_back(stored);
        for (TStringList* list : RowLists(f)) list->Delete(at);
        f.NullRows.erase(Row);
        if (f.FieldValList.Count() < frame.Rowcount) frame.Rowcount = f.FieldValList.Count();
        Renumber(f, Row + 1, -1);
    }
}

void TStructDef::ClearList() {
    for (const auto& f : flds) {
        f->ValueSubmitted = false;
        f->NullRows.clear();
        if (f->AsGrid) {
            for (TStringList* list : RowLists(*f)) list->Clear();
        } else {
            f->FieldValue.clear();
            f->OldFieldValue.clear();
            f->IDValue = f->OldIDValue = f->RecId = 0;
        }
    }
    for (const auto& fr : frames) {
        fr->Rowcount = 0;
        fr->DeletedRecIds.clear();
    }
}

TRecordId TStructDef::GetParentDocId(int FrameNo, int RowNo) const { return RecordIdOf(RecordIdList, FrameNo, RowNo); }

TRecordId TStructDef::GetTableId(const std::string& TblName) const {
    for (const auto& fr : frames) {
        if (fr->TableName != TblName) continue;
        const TRecordId id = GetParentDocId(fr->FrameNo, 1);
        if (id > 0) return id;
    }
    return 0;
}

TRecordId TStructDef::GetRecId(int FrameNo, int Rowno) const {
    const TFrm& frame = FrameAt(FrameNo);
    for (int i = frame.StartIndex; frame.StartIndex >= 0 && i < frame.StartIndex + frame.FieldCount; ++i)
        if (!flds[i]->Tablename.empty()) return GetRecordId(flds[i].get(), Rowno);
    return 0;
}

void TStructDef::GetFieldData(const std::string& FieldName, int RowNo, pFieldData FieldData) {
    if (!FieldData) return;
    TFieldData& d = *FieldData;
    if (MapCounterOrKey(FieldName, NewTrans, companyname, PrimaryTable, PrimaryTableId, d)) return;
    pFld f = GetField(FieldName);
    if (!f) return;
    if (f->AsGrid) {
        int at = f->FieldValList.IndexOfName(IntToStr(RowNo));
        if (at < 0 && RowNo > 1) at = f->FieldValList.IndexOfName("1");
        if (at < 0) return;
        d.Value = f->FieldValList.ValueFromIndex(at);
        d.OldValue = f->OldFieldValList.ValueFromIndex(at);
        d.id = IdEntry(f->IDValList, at);
        d.oldid = IdEntry(f->OldIDValList, at);
    } else if (f->ValueSubmitted) {
        d.Value = f->FieldValue;
        d.OldValue = f->OldFieldValue;
        d.id = f->IDValue;
        d.oldid = f->OldIDValue;
    } else {
        return;
    }
    d.datatype = f->DataType;
    d.table = companyname + f->Tablename;
}

}  // namespace kv
