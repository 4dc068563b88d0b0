// What the validation reads and writes in the data store of its transaction: the
// value in hand of a field and row, the rows it registers in the evaluator, the
// validity of a grid row, the duplicate checks and the pick-list check.
//
//   FillFieldValue(name, row) ◀── the store's entry ──▶ FieldValue, IdValue, ParentRowno …
//   RegRow(frame, row) ──each field's entry in the row, or empty──▶ evaluator variables
//   RegisterRow ──the parent row of the current sub-frame entry──▶ evaluator variables
//   CheckGridDuplicate ──entries of the field under the same parent row
//   CheckDuplicate ──select on the field's table, the record itself left out
//   CheckStoredDuplicatesAgain (in the save's transaction) ──lock per table read (MySQL)
//     or per field (PostgreSQL), held to its end──▶ the same select, reading what was committed
//   an empty text is never a duplicate in either select
#include <set>
#include <vector>

#include "platform/db/TransactionLock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uConnect.h"
#include "session/uDBManager.h"
#include "transaction/uStoreValues.h"
#include "validation/uValidate.h"
#include "validation/uValidate_dataset.h"

namespace kv {

using namespace validate;

namespace {

db::Connection* LinkOf(const TDBManager& dbm) { return dbm.Connection ? dbm.Connection->Link() : nullptr; }

}  // namespace

void TValidate::SetStoreData(TStoreData* value) {
    fStoreData = value;
    if (!FreeParser) return;
    auto adapter = value ? std::make_unique<TStoreValues>(*value) : nullptr;
    Parser->SetStoreData(adapter.get());
    fStoreValues = std::move(adapter);
}

TStoreData& TValidate::Store() const {
    if (!fStoreData) throw Exception("The validation has no data store");
    return *fStoreData;
}

void TValidate::FillFieldValue(const std::string& FieldName, int rowno) {
    FieldValue.clear();
    IdValue = 0;
    ZeroValue = true;
    FieldIndex = Store().GetFieldIndex(FieldName, rowno);
    if (FieldIndex == -1) return;
    const TFieldRec& r = *Store().FieldList[FieldIndex];
    FieldValue = r.Value;
    IdValue = r.IdValue;
    ZeroValue = r.ZeroValue;
    ParentRowno = r.ParentRowNo;
    SubFrameNo = r.FrameNo;
    ParentFrameNo = 0;
}

void TValidate::RegisterRow() {
    TStoreData& st = Store();
    const std::string missing = "No Parent Frame is available for subframe " + IntToStr(SubFrameNo);
    const int at = st.SubFrames.IndexOf(IntToStr(SubFrameNo));
    if (at < 0) throw Exception(missing);
    const std::string parent = at < st.SubFramesParent.Count() ? st.SubFramesParent[at] : "";
    if (!TryStrToInt(parent, ParentFrameNo)) {
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uValidate\\RegisterRow - '" + parent +
                           "' is not a valid integer value");
        throw Exception(missing);
    }
    if (LastRegisteredRow != ParentRowno) {
        for (const auto& r : st.FieldList)
            if (r->FrameNo == ParentFrameNo && r->RowNo == ParentRowno)
                Parser->RegisterVar(r->FieldName, TypeLetter(r->DataType),
                                    r->SourceKey ? IntToStr(r->IdValue) : r->Value);
    }
    LastRegisteredRow = ParentRowno;
}

const TFieldRec* TValidate::RecordInDataRows(const TFld& f, int rowno, bool firstOfAny) const {
    const TStoreData& st = Store();
    for (int k = 0; k < f.DataRows.Count(); ++k) {
        const int index = StrToIntDef(f.DataRows[k], -1);
        if (index < 0 || index >= static_cast<int>(st.FieldList.size())) continue;
        const TFieldRec& r = *st.FieldList[index];
        if (firstOfAny || r.RowNo == rowno) return &r;
    }
    return nullptr;
}

void TValidate::RegisterFrameRow(const TFrm& frame, int RowNo) {
    for (int i = frame.StartIndex; i < frame.StartIndex + frame.FieldCount; ++i) {
        const TFld& f = *sdef->flds[i];
        const TFieldRec* found = RecordInDataRows(f, RowNo, false);
        if (found)
            Parser->RegisterVar(found->FieldName, TypeLetter(found->DataType), found->Value);
        else
            Parser->RegisterVar(f.FieldName, TypeLetter(f.DataType), "");
    }
}

void TValidate::RegRow(int FrameNo, int RowNo) {
    const TFrm& frame = *sdef->frames[FrameNo - 1];
    Parser->RegisterVar("activerow", 'n', IntToStr(RowNo));
    const int PRow = StrToIntDef(Parser->GetVarValue("activeprow"), 0);
    RegisterFrameRow(frame, RowNo);
    if (!frame.Popup) return;
    Parser->RegisterVar("activeprow", 'n', IntToStr(PRow));
    const TPopgrid& pop = *sdef->popgrids[frame.PopIndex];
    RegisterFrameRow(*sdef->frames[pop.ParentFrameNo - 1], PRow);
}

void TValidate::SyncSubFrameParentRows() {
    TStoreData& st = Store();
    if (st.SubFrames.Count() == 0) return;
    for (const auto& r : st.FieldList) {
        if (st.SubFrames.IndexOf(IntToStr(r->FrameNo)) < 0 || r->ParentRowNo <= 0) continue;
        const std::string key = IntToStr(r->FrameNo) + "," + IntToStr(r->RowNo);
        if (RowList.IndexOf(key) >= 0) continue;
        RowList.Add(key);
        ParentRowList.Add(IntToStr(r->ParentRowNo));
    }
    for (int k = 0; k < RowList.Count(); ++k) {
        const int frame = StrToInt(gf().GetNthString(RowList[k], 1));
        const int row = StrToInt(gf().GetNthString(RowList[k], 2));
        const int parent = StrToInt(ParentRowList[k]);
        for (const auto& r : st.FieldList)
            if (r->FrameNo == frame && r->RowNo == row) r->ParentRowNo = parent;
    }
    RowList.Clear();
    ParentRowList.Clear();
}

int TValidate::GetRowValidity(int Frameno, int RowNo) {
    if (Parser->GetVarValue("onsave") == "l") return 1;
    TStoreData& st = Store();
    bool empty = true, missingMandatory = false;
    for (const auto& r : st.FieldList) {
        if (r->FrameNo != Frameno || r->RowNo != RowNo) continue;
        const pFld f = sdef->GetField(r->FieldName);
        if (!f) continue;
        if (r->Value.empty()) {
            if (!f->Empty) missingMandatory = true;
        } else if (LowerCase(r->DataType) != "n") {
            empty = false;
        } else if (gf().strtofloatz(r->Value) != 0) {
            empty = false;
        } else if (!f->Empty) {
            missingMandatory = true;
        }
    }
    const int valid = st.GetFieldIndex("validrow" + IntToStr(Frameno), RowNo);
    if (valid >= 0 && UpperCase(st.FieldList[valid]->Value) == "F") empty = true;
    return empty ? 0 : missingMandatory ? -1 : 1;
}

std::vector<std::string> TValidate::StoredValues(pFld f) {
    TStoreData& st = Store();
    if (!f->AsGrid) return {st.GetFieldValue(f->FieldName, 1)};
    std::vector<std::string> values;
    for (int row = 1; row <= st.GetRowCount(f->FrameNo); ++row) values.push_back(st.GetFieldValue(f->FieldName, row));
    return values;
}

void TValidate::SubmitToStore(const std::string& name, int row, const std::string& value) {
    Store().SubmitValue(name, row, value, "", 0, 0, 0);
}

bool TValidate::CheckGridDuplicate(int RowNo) {
    const std::string name = LowerCase(Trim(fld->FieldName)), value = LowerCase(Trim(FieldValue));
    for (const auto& r : Store().FieldList) {
        if (r->RowNo == -1 || r->RowNo == RowNo || LowerCase(Trim(r->FieldName)) != name) continue;
        if (LowerCase(Trim(r->Value)) == value && r->ParentRowNo == ParentRowno) return false;
    }
    return true;
}

// Only character, numeric and date fields are compared with the stored records: a
// long text or an image has no comparable column. An automatic number is compared
// only when it was given, not drawn.
bool TValidate::TakesStoredDuplicateCheck(const TFld& f) const {
    if (SameText(f.ModeofEntry, "autogenerate") &&
        Store().NoAutoGenStr.find(";" + f.FieldName + ";") == std::string::npos)
        return false;
    return !f.Tablename.empty() && (IsType(f.DataType, 'c') || IsType(f.DataType, 'n') || IsType(f.DataType, 'd'));
}

bool TValidate::CheckDuplicate(int RowNo) { return StoredDuplicate(RowNo, false); }

// An empty text is no value: records left without one (NULL where a record was inserted,
// '' where it was edited) never make another record's empty value a duplicate.
bool TValidate::EmptyTextSkipsStoredCheck(const TFld& f, const std::string& value) {
    return IsType(f.DataType, 'c') && Trim(value).empty();
}

bool TValidate::StoredDuplicate(int RowNo, bool lockingRead) {
    TGeneralFunctions& g = gf();
    TStoreData& st = Store();
    if (g.KvpLocalDB && !g.IsLDSDirectSave) return false;
    if (!TakesStoredDuplicateCheck(*fld) || EmptyTextSkipsStoredCheck(*fld, FieldValue)) return false;
    return DuplicateInTable(RowNo, st.CompanyName(), st.LastSavedRecordId != 0,
                           st.LastSavedRecordId != 0 ? st.GetParentDocId(fld->FrameNo, RowNo) : 0, lockingRead);
}

// Two sessions may both pass the check of validation before either commits. The lock
// makes the second wait for the first to end; the check after it then sees the first
// one's record.
// MySQL/MariaDB: the locking read of a field scans the table (the comparison is on its
// lower-cased text) and share-locks its rows and gaps, so two saves of one table that
// checked different fields would each wait for the other's insert. One lock per table
// read makes every save of the table queue instead. PostgreSQL reads without row locks:
// a lock per field lets saves of different fields run side by side.
std::string TValidate::CheckStoredDuplicatesAgain() {
    TGeneralFunctions& g = gf();
    if (!Validation || Loading || (g.KvpLocalDB && !g.IsLDSDirectSave)) return "";
    db::Connection* link = LinkOf(Dbm());
    const bool lockPerTable = link && link->backend() == db::Backend::MySQL;
    std::vector<pFld> fields;
    std::set<std::string> locks;  // one sorted order: two saves never wait for each other's second lock
    for (const auto& f : sdef->flds) {
        if (!f->NoDuplicate || f->AsGrid || !TakesStoredDuplicateCheck(*f) || Store().GetFieldIndex(f->FieldName, 1) < 0 ||
            EmptyTextSkipsStoredCheck(*f, Store().GetFieldValue(f->FieldName, 1)))
            continue;
        fields.push_back(f.get());
        const std::string table = "kv_unique:" + LowerCase(Store().CompanyName() + f->Tablename);
        locks.insert(lockPerTable ? table : table + "." + LowerCase(f->FieldName));
    }
    if (link)
        for (const std::string& name : locks) db::LockUntilTransactionEnds(*link, name);
    const pFld kept = fld;
    std::string error;
    for (pFld f : fields) {
        fld = f;
        FillFieldValue(f->FieldName, 1);
        if (!StoredDuplicate(1, true)) continue;
        GetFieldCaption(f, 1, error);
        error = "Duplicate values are not allowed in " + error;
        break;
    }
    fld = kept;
    return error;
}

bool TValidate::DuplicateInTable(int RowNo, const std::string& prefix, bool storedBefore, TRecordId ownRecord,
                                 bool lockingRead) {
    TGeneralFunctions& g = gf();
    const std::string type = LowerCase(fld->DataType);
    fCheck = Dbm().GetXDS(std::move(fCheck));
    fCheck->close();
    MakeBuffered(*fCheck);
    fCheck->SetCDSName("nolds_Validate_CheckDuplicate_" + fld->FieldName + IntToStr(RowNo));
    const std::string table = prefix + fld->Tablename;
    std::string sql = "Select " + fld->FieldName + " from " + table + " where ";
    std::string value = FieldValue, paramType = type;
    if (type == "c" && IdValue == 0) {
        sql += g.SQLLower + "(" + fld->FieldName + ") = :S";
        value = LowerCase(Trim(FieldValue));
    } else {
        sql += fld->FieldName + " = :S";
        if (type == "c") {
            value = IntToStr(static_cast<std::int64_t>(IdValue));
            paramType = "n";
        } else if (type == "d" && value.empty()) {
            value = g.DummyDate;
        }
    }
    if (storedBefore) sql += " and " + fld->Tablename + "ID <> " + IntToStr(static_cast<std::int64_t>(ownRecord));
    // A transaction of MySQL/MariaDB reads the snapshot of its first read; a locking read
    // sees what was committed since. The other kinds read committed records anyway.
    const db::Connection* link = LinkOf(Dbm());
    if (lockingRead && link && link->backend() == db::Backend::MySQL) sql += " lock in share mode";
    SetCommandText(*fCheck, sql);
    fCheck->AssignParam(0, value, paramType);
    fCheck->open();
    const bool found = !fCheck->isempty();
    fCheck->close();
    fCheck.reset();
    return found;
}

// The page asked for is put aside while a list is looked up for one value.
void TValidate::WithoutPaging(const std::function<void()>& open) {
    TGeneralFunctions& g = gf();
    const int page = g.pagination_pageno;
    g.pagination_pageno = 0;
    try {
        open();
    } catch (...) {
        g.pagination_pageno = page;
        throw;
    }
    g.pagination_pageno = page;
}

bool TValidate::ValidatePickList(pFld f, const std::string& Value, int rowno) {
    if (!f->txtSelection) return false;
    if (f->QSelect) f->QSelect->close();
    Trace("Query component recreating and opening again");
    const std::string cache =
        sdef->CheckForNoLDS(*f) ? "nolds" : "Validate_ValidatePickList_" + f->FieldName + IntToStr(rowno);
    std::string text;
    ApplyDynamicFilter(f->SQL.Text(), Value, text, 1, f->pickfields);
    f->QSelect = NewQuery(cache, text);
    XQuery = Query = f->QSelect.get();
    DynamicSQL = f->DynamicParams ? text : "";
    WithoutPaging([&] {
        QueryOpen(f->QSelect.get(), 1, Value, "0");
        if (f->FilterCols.Count() > 0) ApplyFilterCols(f, f->QSelect.get(), rowno);
    });
    Trace("Query opened");
    TXDS& q = *f->QSelect;
    const bool found = RecordCount(q) > 0;
    if (found) {
        ErrorStr.clear();
        q.first();
        if (f->SourceKey) IdValue = RecordIdOf(ColumnText(q, 0));
        Store().SubmitValue(f->FieldName, rowno, Value, "", IdValue, 0, 0);
    } else {
        ErrorStr = InvalidSelection(f, Value, rowno);
    }
    Trace("Query component recreating and opening completed");
    return found;
}

}  // namespace kv
