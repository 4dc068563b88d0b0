// The rows of a pop grid and the rows of its parent frame. Nothing in a pop row
// points at a parent row number: each pop row carries copies of its parent row's key
// values in its sub key fields ("sub" + pop frame number + "_" + parent key), and
// belongs to every parent row whose keys equal them.
//
//   parent row ──GetParentValue──▶ "subN_key=value" lines ──GetActualRows──▶ "2,4"
//   pop row ──GetPopRowParentValues──▶ "key=value" lines ──GetParentActiveRow──▶ RegRow,
//                                                             "activeprow" (or ErrorStr)
//   DeleteDetailRows / DeletePopGridRows: a parent row's pop rows, highest first
//   DeletePopRows: the pop rows no parent row claims
//
// A numeric key compares as a number and an empty one in a pop row never matches;
// any other key compares as text without regard to case. A key that is no field of
// the structure compares as text.
//
// Also here: whether a stored value counts as empty for the fields that depend on it.
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "validation/uValidate.h"
#include "validation/uValidate_dataset.h"

namespace kv {

using namespace validate;

namespace {

std::string SubKeyName(int popFrame, const std::string& parentKey) {
    return "sub" + IntToStr(popFrame) + "_" + parentKey;
}

}  // namespace

// ---- Key lists

std::vector<std::string> TValidate::KeyNames(const std::string& fields) const {
    std::vector<std::string> names;
    for (int i = 1;; ++i) {
        const std::string name = Trim(gf().GetNthString(fields, i));
        if (name.empty()) return names;
        names.push_back(name);
    }
}

// The definition is at fault when a key is no field; it is told once per object, and
// the key goes on as text so that the transaction's other rows still find their own.
pFld TValidate::KeyField(const std::string& name, const std::string& method) {
    pFld f = sdef->GetField(name);
    if (!f && fMissingKeys.IndexOf(name) < 0) {
        fMissingKeys.Add(name);
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uValidate\\" + method + " - The pop-grid key " + name +
                           " is not a field of " + sdef->Transid + "; it is compared as text");
    }
    return f;
}

bool TValidate::IsNumberKey(const std::string& name, const std::string& method) {
    pFld f = KeyField(name, method);
    return f && TypeLetter(f->DataType) == 'n';
}

void TValidate::GetParentValue(int frmno, int rowno, const std::string& pFields, TStringList& sList) {
    sList.Clear();
    for (const std::string& key : KeyNames(pFields)) {
        const std::string subName = SubKeyName(frmno, key);
        pFld sub = KeyField(subName, "GetParentValue");
        std::string value = Store().GetFieldValue(key, rowno);
        if (sub && TypeLetter(sub->DataType) == 'n' && Trim(value).empty()) value = "0";
        sList.Add((sub ? sub->FieldName : subName) + "=" + value);
    }
}

void TValidate::GetPopRowParentValues(int PopFrmNo, int RowNo, const std::string& ParentField) {
    ParentList.Clear();
    for (const std::string& key : KeyNames(ParentField)) {
        pFld parent = KeyField(key, "GetPopRowParentValues");
        const std::string name = parent ? parent->FieldName : key;
        std::string value = Store().GetFieldValue(SubKeyName(PopFrmNo, key), RowNo);
        if (parent && TypeLetter(parent->DataType) == 'n' && Trim(value).empty()) value = "0";
        ParentList.Add(name + "=" + value);
        Trace("Parent Values = " + name + "=" + Shown(name, value));
    }
}

bool TValidate::RowMatchesKeys(const TStringList& keys, int row, const TNumberOf& numberOf,
                               const std::string& method) {
    if (keys.Count() == 0) return false;
    for (int i = 0; i < keys.Count(); ++i) {
        const std::string name = keys.Names(i), wanted = keys.ValueFromIndex(i);
        const std::string held = Store().GetFieldValue(name, row);
        if (IsNumberKey(name, method)) {
            if (held.empty() || numberOf(held) != numberOf(wanted)) return false;
        } else if (!SameText(held, wanted)) {
            return false;
        }
    }
    return true;
}

// The numbers of the list and of the rows are read as plain decimal numbers: a key
// holding text raises the conversion error.
std::string TValidate::GetActualRows(int frmno, const TStringList& PList) {
    const TFormatSettings& fs = gf().FormatSettings;
    const TNumberOf plain = [&fs](const std::string& text) { return StrToFloat(text, fs); };
    std::string rows;
    for (int r = 1; r <= Store().GetRowCount(frmno); ++r)
        if (RowMatchesKeys(PList, r, plain, "GetActualRows")) rows += "," + IntToStr(r);
    return rows.empty() ? rows : rows.substr(1);
}

int TValidate::FindParentRow(int RowNo, int Popindex, const std::string& method) {
    const TPopgrid& pg = *sdef->popgrids[Popindex];
    GetPopRowParentValues(pg.FrameNo, RowNo, pg.ParentField);
    const int n = Store().GetRowCount(pg.ParentFrameNo);
    Trace("Parent Row count = " + IntToStr(n));
    const TGeneralFunctions& g = gf();
    const TNumberOf lenient = [&g](const std::string& text) { return g.strtofloatz(text); };
    for (int r = 1; r <= n; ++r)
        if (RowMatchesKeys(ParentList, r, lenient, method)) return r;
    return 0;
}

void TValidate::GetParentActiveRow(int RowNo, int Popindex) {
    ErrorStr.clear();
    const int r = FindParentRow(RowNo, Popindex, "GetParentActiveRow");
    if (r == 0) {
        ErrorStr = "Active parentrow is not found.";
        return;
    }
    RegRow(sdef->popgrids[Popindex]->ParentFrameNo, r);
    Parser->RegisterVar("activeprow", 'n', IntToStr(r));
    Trace("Parent Row = " + IntToStr(r));
}

int TValidate::GetParentActiveRowNo(int RowNo, int Popindex) {
    const int r = FindParentRow(RowNo, Popindex, "GetParentActiveRowNo");
    if (r > 0) Trace("Curren Parent Row = " + IntToStr(r));
    return r;
}

// Called right after GetParentActiveRow, which leaves the parent row in "activeprow".
int TValidate::GetPopRowPosition(int RowNo, int Popindex) {
    const TPopgrid& pg = *sdef->popgrids[Popindex];
    const int parentRow = StrToIntDef(Parser->GetVarValue("activeprow"), 0);
    GetParentValue(pg.FrameNo, parentRow, pg.ParentField, ParentList);
    ActualRows.SetCommaText(GetActualRows(pg.FrameNo, ParentList));
    return ActualRows.IndexOf(IntToStr(RowNo)) + 1;
}

// ---- Deleting pop rows

// From the highest row down, so that the numbers still to delete stay valid.
void TValidate::DeletePopGridRows(pPopgrid PopGrid, int rowno) {
    GetParentValue(PopGrid->FrameNo, rowno, PopGrid->ParentField, ParentList);
    ActualRows.SetCommaText(GetActualRows(PopGrid->FrameNo, ParentList));
    for (int i = ActualRows.Count() - 1; i >= 0; --i) Store().DeleteRow(PopGrid->FrameNo, StrToInt(ActualRows[i]));
}

void TValidate::DeleteDetailRows(int frmno, int RowNo) {
    for (const auto& pg : sdef->popgrids)
        if (pg->ParentFrameNo == frmno) DeletePopGridRows(pg.get(), RowNo);
}

void TValidate::DeletePopRows(int PopFrmNo) {
    const int popIndex = sdef->frames[PopFrmNo - 1]->PopIndex;
    int n = Store().GetRowCount(PopFrmNo);
    for (int r = 1; r <= n;) {
        GetParentActiveRow(r, popIndex);
        if (ErrorStr.empty()) {
            ++r;
            continue;
        }
        Store().DeleteRow(PopFrmNo, r);
        n = Store().GetRowCount(PopFrmNo);
    }
}

void TValidate::SubmitParentValues(int RowNo) {
    for (int i = 0; i < ParentList.Count(); ++i) SubmitToStore(ParentList.Names(i), RowNo, ParentList.ValueFromIndex(i));
}

// ---- Filled keys

bool TValidate::AllKeysHeld(int FrameNo, int RowNo, bool subKeys) {
    const TPopgrid& pg = *sdef->popgrids[sdef->frames[FrameNo - 1]->PopIndex];
    for (const std::string& key : KeyNames(pg.ParentField))
        if (Store().GetFieldValue(subKeys ? SubKeyName(FrameNo, key) : key, RowNo).empty()) return false;
    return true;
}

bool TValidate::IsParentFieldsBound(int FrameNo, int Rowno) { return AllKeysHeld(FrameNo, Rowno, false); }

bool TValidate::IsPopRowBound(int FrameNo, int RowNo) { return AllKeysHeld(FrameNo, RowNo, true); }

// ---- Empty values

bool TValidate::IsBlankValue(const TFld& f, const std::string& value) const {
    return value.empty() || (TypeLetter(f.DataType) == 'n' && gf().strtofloatz(value) == 0);
}

// A value typed by a user is never empty for the system; one that the system computed
// is, when blank or zero, and for an accept field always.
bool TValidate::ComputedEmpty(const TFld& f, const TFieldRec& r) const {
    if (LowerCase(f.ModeofEntry) == "accept") return r.AutoValue;
    return r.AutoValue && IsBlankValue(f, r.Value);
}

bool TValidate::IsFieldEmpty(pFld xFld, int rowno) {
    const TFieldRec* r = RecordInDataRows(*xFld, rowno, !xFld->AsGrid);
    if (!r) return true;
    if (gf().IsService) return false;
    return ComputedEmpty(*xFld, *r);
}

bool TValidate::EmptyCheck(pFld xFld, int rowno) { return !RecordInDataRows(*xFld, rowno, false); }

bool TValidate::FieldParentsBound(pFld xfld, int rowno) {
    if (FormLoadPrepareField) return true;
    const std::string parents = Trim(sdef->ParentList.Values(xfld->FieldName));
    Trace("Parents of " + xfld->FieldName + " are " + parents);
    for (const std::string& name : KeyNames(parents)) {
        if (sdef->oldfields.IndexOf(name) >= 0) continue;
        pFld parent = sdef->GetField(name);
        if (parent && IsFieldEmpty(parent, rowno)) return false;
    }
    return true;
}

}  // namespace kv
