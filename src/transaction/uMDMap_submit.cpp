// Turning the rows of a transaction into pending postings, one per target row. Each
// row addresses its target row by the key entries ("@"); a row whose key changed
// since it was stored also removes its previous values from the previous target row.
// Rows that address one target row accumulate into one posting.
//
//   Submit ──per definition, per row──▶ MakeWhere (current, previous condition)
//          ──▶ AddData (control field) ──▶ posting of that condition
//          ──▶ AccumulateValues (current − previous) or ReverseValues (− previous)
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "transaction/uMDMap.h"

namespace kv {

namespace {

std::string Joined(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& piece : pieces) text += (text.empty() ? "" : " and ") + piece;
    return text;
}

}  // namespace

void TMDMap::Submit(const std::string& Transid, bool Delete) { SubmitDefs(Transid, Delete, false); }

void TMDMap::SubmitOnApprove(const std::string& transid, bool Delete) { SubmitDefs(transid, Delete, true); }

void TMDMap::DeleteRow(const std::string& transid, int FrameNo, int RowNo) {
    const std::string id = LowerCase(transid);
    InitOld = false;
    for (const auto& d : defs)
        if (d->Transid == id && d->SourceFrame == FrameNo) SubmitRow(*d, RowNo, true);
}

// A definition bound to a workflow decision posts only for its decision, and then
// posts whole values when SetInitOld says so.
void TMDMap::SubmitDefs(const std::string& transid, bool Delete, bool onApproveOnly) {
    const std::string id = LowerCase(transid);
    for (const auto& d : defs) {
        if (d->Transid != id) continue;
        const bool bound = d->PostOnApprove || d->PostOnReject;
        if (onApproveOnly && !bound) continue;
        InitOld = false;
        if (bound && (onApproveOnly || HasWorkFlow)) {
            const bool decided = (d->PostOnApprove && WorkFlow == "approve") || (d->PostOnReject && WorkFlow == "reject");
            if (!decided) continue;
            InitOld = SetInitOld;
        }
        // Frame 0 is that of a script definition without "sourceframe": it has no rows.
        const int rows = d->SourceFrame < 1 ? 0 : RowCount(d->SourceFrame);
        for (int row = 1; row <= rows; ++row) SubmitRow(*d, row, Delete);
    }
}

void TMDMap::SubmitRow(TDef& d, int row, bool Delete) {
    def = &d;
    positive = !Delete;
    std::string current, previous;
    MakeWhere(d, row, current, previous);
    if (current.empty() && previous.empty()) return;
    LinkChanged = !previous.empty();
    AddData(d, current, row);
    positive = !Delete;
    if (previous.empty()) return;
    positive = false;
    AddData(d, previous, row);
}

int TMDMap::RowCount(int frame) {
    if (!GetRowCount) throw Exception("GetRowCount of the master-detail map is not bound");
    return GetRowCount(frame);
}

void TMDMap::Field(const std::string& name, int row) {
    if (!GetFieldData) throw Exception("GetFieldData of the master-detail map is not bound");
    FieldData = TFieldData{};
    GetFieldData(name, row, &FieldData);
}

// A text field that feeds a numeric key selects a row of another table: the key is
// that row's record id.
bool TMDMap::KeyIsRecordId(const std::string& t) const { return FieldData.datatype == "c" && t == "n"; }

std::string TMDMap::CurrentKey(const std::string& t) const {
    return KeyIsRecordId(t) ? IntToStr(FieldData.id) : FieldData.Value;
}

std::string TMDMap::PreviousKey(const std::string& t) const {
    if (!KeyIsRecordId(t)) return FieldData.OldValue;
    return FieldData.oldid != 0 ? IntToStr(FieldData.oldid) : "";
}

void TMDMap::MakeWhere(TDef& d, int row, std::string& current, std::string& previous) {
    std::vector<std::string> now, before;
    bool changed = false;
    for (int k = 0; k < d.target.Count(); ++k) {
        if (d.target[k].rfind('@', 0) != 0) continue;
        const std::string column = LowerCase(d.target[k].substr(1)), t = TypeAt(d.TargetTypes, k);
        Field(d.source[k], row);
        std::string cur = CurrentKey(t), prev = PreviousKey(t);
        if (!positive) {
            cur = KeyIsRecordId(t) ? IntToStr(FieldData.oldid) : FieldData.OldValue;
            prev.clear();
        }
        if (cur.empty() && prev.empty()) continue;
        // An empty value is no key: as a quoted '' it would address (or append) a row
        // whose key is empty.
        if (!cur.empty()) cur = SQLValue(cur, t);
        if (!prev.empty()) prev = SQLValue(prev, t);
        if (t == "n" && cur == "0") cur.clear();
        if (t == "n" && prev == "0") prev.clear();
        if (!cur.empty()) now.push_back(column + "=" + cur);
        if (!prev.empty() && prev != cur) {
            before.push_back(column + "=" + prev);
            changed = true;
        } else if (!cur.empty()) {
            before.push_back(column + "=" + cur);
        }
    }
    const std::string table = LowerCase(d.CompanyName) + Trim(d.Table) + " where ";
    current = now.empty() ? "" : table + Joined(now);
    previous = changed && !before.empty() ? table + Joined(before) : "";
}

void TMDMap::AddData(TDef& d, const std::string& text, int row) {
    ControlChanged = false;
    if (!d.ControlField.empty()) {
        Field(d.ControlField, row);
        const std::string cur = LowerCase(FieldData.Value), prev = LowerCase(FieldData.OldValue);
        if (positive) {
            if (cur != "f") {
                ControlChanged = cur != prev;
            } else if (!LinkChanged && prev != "f" && !prev.empty()) {
                // Switched off since it was stored: its earlier posting is taken back.
                positive = false;
                ControlChanged = true;
            } else {
                return;
            }
        } else if (prev == "f") {
            return;
        }
    }
    data = FindData(text);
    if (!data) {
        auto made = std::make_unique<TData>();
        made->SQLString = text;
        made->table = d.Table;
        made->TargetTypes = d.TargetTypes;
        made->target = d.target;
        made->source = d.source;
        made->decs = d.decs;
        for (int k = 0; k < d.target.Count(); ++k) made->value.Add("");
        made->Append = d.Append;
        made->Positive = positive;
        made->def = &d;
        data = made.get();
        datalist.push_back(std::move(made));
    }
    if (positive) AccumulateValues(*data, d, row);
    else ReverseValues(*data, d, row);
}

pData TMDMap::FindData(const std::string& text) const {
    for (const auto& p : datalist)
        if (p->SQLString == text) return p.get();
    return nullptr;
}

int TMDMap::GetDataIndex(TData& p, const std::string& source, const std::string& target, const std::string& decs,
                         const std::string& type) const {
    for (int i = 0; i < p.target.Count(); ++i)
        if (p.source[i] == source && p.target[i] == target) return i;
    p.source.Add(source);
    p.target.Add(target);
    p.decs.Add(decs);
    p.value.Add("");
    p.TargetTypes += type;
    return p.target.Count() - 1;
}

int TMDMap::GetDataIndex(TData& p, const TDef& d, int k) const {
    return GetDataIndex(p, d.source[k], d.target[k], d.decs[k], TypeAt(d.TargetTypes, k));
}

// Visits each entry of the definition with the row's field data of its source at hand.
void TMDMap::ForRowEntries(TData& p, TDef& d, int row, const std::function<void(int, char, const std::string&)>& visit) {
    for (int k = 0; k < d.target.Count(); ++k) {
        const int c = GetDataIndex(p, d, k);
        Field(d.source[k], row);
        visit(c, d.target[k].empty() ? ' ' : d.target[k][0], TypeAt(p.TargetTypes, c));
    }
}

void TMDMap::AccumulateValues(TData& p, TDef& d, int row) {
    const bool whole = ControlChanged || LinkChanged || InitOld;
    ForRowEntries(p, d, row, [&](int c, char op, const std::string& t) {
        if (op == '@') p.value[c] = CurrentKey(t);
        else p.value[c] = Accumulated(op, p.value[c], FieldData.Value, whole ? "" : FieldData.OldValue, p.decs[c], t);
    });
}

void TMDMap::ReverseValues(TData& p, TDef& d, int row) {
    ForRowEntries(p, d, row, [&](int c, char op, const std::string& t) {
        if (op == '@') p.value[c] = KeyIsRecordId(t) ? IntToStr(FieldData.oldid) : FieldData.OldValue;
        else if (op == '*') ReverseReplace(p, c, d.InitOnDel);
        else p.value[c] = Reversed(op, p.value[c], FieldData.OldValue, p.decs[c], t);
    });
}

// The pending value after a row (or a rolled-up posting) brings `cur` where it held `prev`.
std::string TMDMap::Accumulated(char op, const std::string& pending, const std::string& cur, const std::string& prev,
                                const std::string& decs, const std::string& t) const {
    switch (op) {
    case '*': return cur;
    case '+': return FixedAmount(gf.strtofloatz(pending) + gf.strtofloatz(cur) - gf.strtofloatz(prev), decs);
    case '-': return FixedAmount(gf.strtofloatz(pending) - gf.strtofloatz(cur) + gf.strtofloatz(prev), decs);
    case '<': {
        const std::string held = Unmarked(pending);
        return !held.empty() && CompareValues(cur, held, t) >= 0 ? pending : cur;
    }
    case '>': return CompareValues(cur, Unmarked(pending), t) > 0 ? cur : pending;
    default: return pending;
    }
}

// The pending value after a row (or a rolled-up posting) takes back `prev`. A removed
// extreme is marked, so that writing recomputes the column when it held that value.
std::string TMDMap::Reversed(char op, const std::string& pending, const std::string& prev, const std::string& decs,
                             const std::string& t) const {
    switch (op) {
    case '+': return FixedAmount(gf.strtofloatz(pending) - gf.strtofloatz(prev), decs);
    case '-': return FixedAmount(gf.strtofloatz(pending) + gf.strtofloatz(prev), decs);
    case '<': {
        const std::string held = Unmarked(pending);
        return held.empty() || CompareValues(prev, held, t) < 0 ? kRemovedMark + prev : pending;
    }
    case '>': return CompareValues(prev, Unmarked(pending), t) > 0 ? kRemovedMark + prev : pending;
    default: return pending;
    }
}

void TMDMap::ReverseReplace(TData& p, int c, bool initOnDel) {
    if (initOnDel) p.value[c].clear();
    p.NoChange = !initOnDel;
}

}  // namespace kv
