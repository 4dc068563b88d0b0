// The mapping of one target from its source: each "a8" element writes a target field
// in a fixed row, in one row per admitted source row, or in one row per group of
// source rows; then the grid rows left from an earlier posting beyond those written
// leave the target.
//
//   element ──trow > 0──▶ MapToRow  ──▶ GetMapValue ─▶ AdjustValue ─▶ WriteValue
//           ──group────▶ MapGroups ──▶ sums (numbers) / first value, one row per group
//           ──else─────▶ MapRows   ──▶ one row per admitted row of GetSourceFrame
//   GetSourceValue: the main source's store, or the target store of the map a chained
//   map reads from; a field of a pop grid's parent frame is read in the parent row
//   that the pop row belongs to.
//   MaxRowList ──TrimTargetRows──▶ DeleteRow (stored rows become deletes at the store)
#include <cctype>
#include <functional>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "session/uDoDebug.h"
#include "validation/uProvideLink.h"

namespace kv {

namespace {

// A missing entry reads as "", so callers cannot tell it from a stored empty value; in the pop key
// match below, the two count as equal for text fields.
std::string ValueOf(const TStoreData& store, const std::string& field, int row) {
    const PFieldRec e = store.GetFieldRec(field, row);
    return e ? e->Value : "";
}

// A blank data type counts as 'c'; otherwise the first letter alone decides, so "Numeric" gives
// 'n'.
char TypeLetter(const TFld& f) { return f.DataType.empty() ? 'c' : static_cast<char>(std::tolower(f.DataType[0])); }

}  // namespace

std::string TProvideLink::Attr(pugi::xml_node node, const char* name) { return node.attribute(name).value(); }

// A missing or non-numeric attribute gives 0, which the mapping reads as "not given": a trow of 0
// sends the element on to group or row mapping.
int TProvideLink::AttrInt(pugi::xml_node node, const char* name) { return StrToIntDef(Trim(Attr(node, name)), 0); }

TRecordId TProvideLink::IdOf(const std::string& text) { return Trim(text).empty() ? 0 : StrToInt64(Trim(text)); }

bool TProvideLink::IsNumeric(const TFld& f) { return !f.DataType.empty() && std::tolower(f.DataType[0]) == 'n'; }

// FieldsAdded and RowsAdded are cleared together because a position in one addresses the other.
// Trimming waits until every element has run, since only then does MaxRowList hold the longest
// column of each frame.
void TProvideLink::MapFields() {
    TStoreDataRec& rec = *StoreDataRec;
    TStructDef& target = *rec.Struct;
    FieldsAdded.Clear();
    RowsAdded.Clear();
    ForEachMapElement([this](int) { MapToRow(); }, [this] { MapRows(); }, [this] { MapGroups(); });
    // The string has one letter per frame, with frame 1 at index 0: "FTF" lets only frame 2 be
    // trimmed. Frames past the end of MaxRowList have no row count to compare with, so the loop
    // ends there.
    for (int frame = 1; frame <= static_cast<int>(target.gridstring.size()); ++frame) {
        if (std::toupper(static_cast<unsigned char>(target.gridstring[frame - 1])) != 'T') continue;
        if (frame > rec.MaxRowList.Count()) break;
        TrimTargetRows(frame, StrToIntDef(rec.MaxRowList[frame - 1], 0), StoreData->GetRowCount(frame));
    }
}

// The callbacks get their element and field through the members map and fld, which are set before
// each call. InvalidRows starts empty on each pass, so rows refused for one target do not shift
// the rows of the next. An element with both trow and group is handled as a fixed row.
void TProvideLink::ForEachMapElement(const std::function<void(int)>& toRow, const std::function<void()>& rows,
                                     const std::function<void()>& groups) {
    TStoreDataRec& rec = *StoreDataRec;
    InvalidRows.Clear();
    rowexists = false;
    for (pugi::xml_node element : rec.node.children()) {
        if (element.type() != pugi::node_element) continue;
        map = element;
        fld = rec.Struct->GetField(element.name());
        // An unknown field name ends the whole mapping instead of silently dropping one value.
        if (!fld)
            throw EDatabaseError("Invalid field " + std::string(element.name()) + " in link to " + rec.TargetTransId);
        const int trow = AttrInt(element, "trow");
        if (trow > 0)
            toRow(trow);
        else if (!Attr(element, "group").empty())
            groups();
        else
            rows();
    }
}

// The key of a fixed row of the current field's frame in InvalidRows.
std::string TProvideLink::InvalidRowKey(int trow) const {
    // Padding keeps frame and row apart: unpadded, frame 1 row 12 and frame 11 row 2 would both
    // read "112".
    return gf().Pad(IntToStr(fld->FrameNo), 2, ' ') + gf().Pad(IntToStr(trow), 2, ' ');
}

// Refused rows above close up: with row 2 refused, trow 4 is written to row 3. Only refusals noted
// so far count, so the order of the elements in the map matters.
int TProvideLink::FixedTargetRow(int trow) const {
    int dropped = 0;
    for (int r = 1; r < trow; ++r)
        if (InvalidRows.IndexOf(InvalidRowKey(r)) >= 0) ++dropped;
    return trow - dropped;
}

// Gives true only the first time a row is refused. Several fields can share a fixed row, and
// MapToRow relies on this to delete that row once and not once per field.
bool TProvideLink::NoteRowNotAdmitted(int trow) {
    const std::string key = InvalidRowKey(trow);
    if (InvalidRows.IndexOf(key) >= 0) return false;
    InvalidRows.Add(key);
    return true;
}

// Position of the field in FieldsAdded (added with row "0" when new).
int TProvideLink::RowsAddedIndex(const std::string& field) {
    // RowsAdded keeps the last row written per field, so a second element for the same field
    // continues below the first: after row 3 it starts at row 4. Both lists must grow in the same
    // call to stay in step.
    const int at = FieldsAdded.IndexOf(field);
    if (at >= 0) return at;
    RowsAdded.Add("0");
    return FieldsAdded.Add(field);
}

// The mark only rises: columns of one frame that reach rows 3, 5 and 4 leave it at 5, so trimming
// spares the longest one. Frames outside the list are ignored.
void TProvideLink::RaiseMaxRow(int frame, int row) {
    TStringList& max = StoreDataRec->MaxRowList;
    if (frame < 1 || frame > max.Count()) return;
    if (StrToIntDef(max[frame - 1], 0) < row) max[frame - 1] = IntToStr(row);
}

// Expects FieldValue and IdValue to be final, that is, after AdjustValue. The parser variable is
// registered again for each row, so the last registration carries the value of the last row
// written.
void TProvideLink::WriteValue(int row) {
    StoreData->SetFieldValue(fld->FieldName, fld->DataType, fld->Tablename, FieldValue, "", row, IdValue, 0,
                             fld->FrameNo, 0, fld->SourceKey);
    StoreDataRec->Validate->Parser->RegisterVar(fld->FieldName, TypeLetter(*fld), FieldValue);
    gf().DoDebug().Msg("Mapped " + fld->FieldName + " Row = " + IntToStr(row) + " value = " + FieldValue +
                       " idvalue " + IntToStr(IdValue));
}

// A negative SourceIndex stands for the main source. The pointer is borrowed; for a chained map
// the other map's record owns the store.
TStoreData* TProvideLink::SourceStoreOf(const TStoreDataRec& rec) const {
    return rec.SourceIndex < 0 ? ParentStoreData : StoreDataList[rec.SourceIndex]->StoreData.get();
}

// A field of a pop grid's parent frame, read for a row of that pop grid, comes from
// the parent row the pop row belongs to.
int TProvideLink::SourceRowOf(const TStoreData& store, int frame, int row) const {
    const TStoreDataRec& rec = *StoreDataRec;
    if (rec.SourcePopIndex < 0 || frame != rec.PopParentFrameNo) return row;
    const int parentRow = FindPopParentRow(store, row, rec.SourcePopIndex);
    // With no matching parent row (-1), the pop row's own number is used.
    return parentRow > 0 ? parentRow : row;
}

// Besides the value, this sets IdValue, the old value and id, and the autogenerate parent. They
// are cleared first, so a failed lookup leaves nothing from the one before. A caller that still
// needs an earlier IdValue must keep it, as CheckRowControl does, or fetch it again, as MapGroups
// does.
void TProvideLink::GetSourceValue(const std::string& name, int row, std::string& value) {
    value.clear();
    IdValue = OldIdValue = 0;
    OldFieldValue.clear();
    ParentTransid.clear();
    ParentFldName.clear();
    TStoreData* source = SourceStoreOf(*StoreDataRec);
    if (!source) return;
    TStructDef& def = source->structdef;
    PFieldRec found = nullptr;
    pFld f = def.GetField(name);
    if (f) {
        // Fields outside a grid are read in row 1 whatever row was asked for.
        found = source->GetFieldRec(name, f->AsGrid ? SourceRowOf(*source, f->FrameNo, row) : 1);
    } else {
        // A name that is no field may ask for a record id: for a frame on table "item", "itemid"
        // gives the id of that row. It arrives as the value, and IdValue stays 0.
        for (const auto& frame : def.frames) {
            if (!SameText(frame->TableName + "id", name)) continue;
            const int r = frame->AsGrid ? SourceRowOf(*source, frame->FrameNo, row) : 1;
            value = IntToStr(source->GetParentDocId(frame->FrameNo, r));
            break;
        }
    }
    if (!found) return;
    value = found->Value;
    IdValue = found->IdValue;
    OldFieldValue = found->OldValue;
    OldIdValue = found->OldIdValue;
    if (gf().PostAutoGen && LowerCase(f->ModeofEntry) == "autogenerate") {
        ParentTransid = source->TransType();
        ParentFldName = name;
    }
}

// The fallback replaces OldFieldValue too, so a caller comparing old with new gets both from the
// same row.
std::string TProvideLink::SourceValueOrFirstRow(const std::string& name, int row) {
    std::string value;
    GetSourceValue(name, row, value);
    if (value.empty()) GetSourceValue(name, 1, value);
    return value;
}

bool TProvideLink::HasSourceValue(const std::string& name, int row) const {
    const TStoreData* source = SourceStoreOf(*StoreDataRec);
    return source && source->GetFieldRec(name, row) != nullptr;
}

// The keywords are tested before the type attribute, so they win even in an element of type
// "field". Text of any other type is a constant, with its id taken from the idvalue attribute.
void TProvideLink::GetMapValue(const std::string& targetField, int row) {
    const std::string text = map.text().get();
    const std::string keyword = LowerCase(text);
    IdValue = 0;
    if (keyword == "primaryrecordid") {
        FieldValue = IntToStr(ParentPrimaryId);
    } else if (keyword == "sourcerecordid") {
        FieldValue = "sourcerecordid";
        // A target loaded from an earlier posting keeps the id it was stored with.
        const PFieldRec held = StoreData->GetFieldRec(targetField, row);
        if (held && !held->OldValue.empty()) FieldValue = held->OldValue;
    } else if (keyword == "parentrecordid") {
        FieldValue = "parentrecordid";
    } else if (Attr(map, "type") != "field") {
        FieldValue = text;
        IdValue = IdOf(Attr(map, "idvalue"));
    } else {
        GetSourceValue(text, row, FieldValue);
        // The entry is added only when the source field is itself listed, so dependencies carry on
        // from map to map. HasAutoGenParent also proves that the list exists before it is used
        // here.
        if (gf().PostAutoGen && !ParentTransid.empty() && HasAutoGenParent(ParentTransid, ParentFldName)) {
            auto entry = std::make_unique<TAutoGenRec>();
            entry->Transid = StoreData->TransType();
            entry->FieldName = targetField;
            entry->RType = "dep";
            entry->ParentTransid = ParentTransid;
            entry->ParentFldName = ParentFldName;
            entry->Rowno = 1;
            entry->Schema = StoreData->CompanyName();
            entry->TableName = fld->Tablename;
            gf().AutoGenData->push_back(std::move(entry));
            AddAutoGenDependents(targetField);
        }
    }
}

// For a numeric field the id itself is the value: "Smith" with id 57 becomes "57" with id 0.
// Groups pass onlyKey to skip this, since their numbers are to be summed.
void TProvideLink::AdjustValue(bool onlyKey) {
    if (!onlyKey && IsNumeric(*fld) && IdValue > 0) {
        FieldValue = IntToStr(IdValue);
        IdValue = 0;
    }
    if (!fld->SourceKey) {
        IdValue = 0;
    } else if (Attr(map, "id") == "True") {
        // Here the mapped text is the id: "57" becomes id 57 with an empty value.
        IdValue = IdOf(FieldValue);
        FieldValue.clear();
    }
}

bool TProvideLink::CheckRowControl(int row) {
    const std::string control = Attr(map, "control");
    if (control.empty()) return true;
    // MapToRow has already fetched the mapped value, and the control lookup would overwrite its
    // id.
    const TRecordId kept = IdValue;
    std::string value;
    GetSourceValue(control, HasSourceValue(control, row) ? row : 1, value);
    value = LowerCase(value);
    IdValue = kept;
    // True when the row was admitted before and no longer is, which tells MapToRow that a stored
    // row may have to go.
    rowexists = LowerCase(OldFieldValue) == "t" && value != "t";
    return value == "t";
}

// Looks at all row-mapped elements of the same target frame, not just the current one, so a
// constant gets as many rows as the fields beside it. The first grid field or record id decides; a
// field outside a grid counts only if none follows.
int TProvideLink::GetSourceFrame() {
    // The definitions alone decide, so that the fast import, which keeps its values
    // in them, reads the same frame.
    const TStoreDataRec& rec = *StoreDataRec;
    TStructDef& source = rec.SourceIndex < 0 ? fStruct : *StoreDataList[rec.SourceIndex]->Struct;
    pFld last = nullptr;
    for (pugi::xml_node element : StoreDataRec->node.children()) {
        if (element.type() != pugi::node_element || Attr(element, "type") != "field" || AttrInt(element, "trow") != 0)
            continue;
        const pFld target = StoreDataRec->Struct->GetField(element.name());
        if (!target || target->FrameNo != fld->FrameNo) continue;
        const std::string name = element.text().get();
        last = source.GetField(name);
        if (last && last->AsGrid) return last->FrameNo;
        for (const auto& frame : source.frames)
            if (SameText(frame->TableName + "id", name)) return frame->FrameNo;
    }
    return last ? last->FrameNo : 0;
}

void TProvideLink::MapToRow() {
    const int trow = AttrInt(map, "trow"), srow = AttrInt(map, "srow");
    bool admitted;
    // A field without srow is read from the source row this target is being posted for.
    if (Attr(map, "type") == "field" && srow == 0) {
        GetMapValue(map.name(), ParentRowNo);
        admitted = CheckRowControl(ParentRowNo);
    } else {
        GetMapValue(map.name(), srow);
        admitted = CheckRowControl(srow != 0 ? srow : ParentRowNo);
    }
    AdjustValue(false);
    const int row = FixedTargetRow(trow);
    const int at = RowsAddedIndex(fld->FieldName);
    if (!admitted) {
        if (NoteRowNotAdmitted(trow) && rowexists) StoreData->DeleteRow(fld->FrameNo, row);
        return;
    }
    RaiseMaxRow(fld->FrameNo, row);
    // The row is set, not counted up: after trow 2, a row-mapped element of the same field starts
    // at row 3.
    RowsAdded[at] = IntToStr(row);
    // A target loaded from an earlier posting keeps its number.
    if (LowerCase(fld->ModeofEntry) == "autogenerate") {
        const PFieldRec held = StoreData->GetFieldRec(fld->FieldName, 1);
        if (held && !held->Value.empty()) FieldValue = held->Value;
    }
    WriteValue(row);
}

// Refused rows leave no gap: of four source rows with the second refused, rows 1, 3 and 4 land in
// target rows 1, 2 and 3.
void TProvideLink::MapRows() {
    const int frame = GetSourceFrame();
    const TStoreData* source = SourceStoreOf(*StoreDataRec);
    const int rows = frame > 0 && source ? source->GetRowCount(frame) : 0;
    const int at = RowsAddedIndex(fld->FieldName);
    int row = StrToIntDef(RowsAdded[at], 0);
    for (int r = 1; r <= rows; ++r) {
        if (!CheckRowControl(r)) continue;
        GetMapValue(map.name(), r);
        AdjustValue(false);
        WriteValue(++row);
        RaiseMaxRow(fld->FrameNo, row);
    }
    RowsAdded[at] = IntToStr(row);
}

// Keys A, B, A with amounts 10, 5, 7 give two rows, 17 and 5, in order of first appearance.
// Nothing is written until all source rows are read, because a later row can still change an
// earlier group.
void TProvideLink::MapGroups() {
    const int frame = GetSourceFrame();
    const TStoreData* source = SourceStoreOf(*StoreDataRec);
    const int rows = frame > 0 && source ? source->GetRowCount(frame) : 0;
    GroupFieldValues.Clear();
    FieldValueList.Clear();
    IdValueList.Clear();
    for (int r = 1; r <= rows; ++r) {
        if (!CheckRowControl(r)) continue;
        GetMapValue(map.name(), r);
        std::string key;
        GetSourceValue(Attr(map, "group"), r, key);
        GetMapValue(map.name(), r);  // the key's lookup took the id
        AddToGroup(key);
    }
    const int at = RowsAddedIndex(fld->FieldName);
    int row = StrToIntDef(RowsAdded[at], 0);
    for (int g = 0; g < GroupFieldValues.Count(); ++g) {
        FieldValue = FieldValueList[g];
        IdValue = IdOf(IdValueList[g]);
        WriteValue(++row);
    }
    RowsAdded[at] = IntToStr(row);
    RaiseMaxRow(fld->FrameNo, row);
}

void TProvideLink::AddToGroup(const std::string& key) {
    const bool numeric = IsNumeric(*fld);
    int at = GroupFieldValues.IndexOf(key);
    if (at < 0) {
        at = GroupFieldValues.Add(key);
        // The "0" lets the first amount be added like any other; the empty text lets the first
        // non-empty value take the place.
        FieldValueList.Add(numeric ? "0" : "");
        IdValueList.Add("0");
    }
    AdjustValue(true);
    if (!numeric || FieldValue.empty()) {
        if (FieldValueList[at].empty()) FieldValueList[at] = FieldValue;
    } else {
        const TFormatSettings& fs = gf().FormatSettings;
        // Thousands separators must go before conversion: "1,200" and "50" add up to 1250.
        const double sum = StrToFloat(FieldValueList[at], fs) + StrToFloat(gf().RemoveCommas(FieldValue), fs);
        FieldValueList[at] = FloatToStr(sum, fs);
    }
    IdValueList[at] = IntToStr(IdValue);
}

void TProvideLink::TrimTargetRows(int frame, int maxRow, int rowCount) {
    const std::string transid = "," + LowerCase(StoreDataRec->TargetTransId) + ",";
    // The commas around the id make it match whole entries only, so "inv" is not found in
    // ",inv2,".
    if (StoreData->SubFrames.IndexOf(IntToStr(frame)) >= 0 && Pos(transid, LowerCase(ShowSubForm)) > 0) return;
    // Runs from the bottom up, so a deletion cannot shift rows still to be handled: with 5 rows
    // and 3 written, row 5 goes first, then row 4.
    for (int row = rowCount; row > maxRow; --row) StoreData->DeleteRow(frame, row);
}

// Returns the first parent row whose key fields all equal those of the pop row, or -1. The parent
// frame number is read from the third character of Parent on, at most three characters.
int TProvideLink::FindPopParentRow(const TStoreData& store, int popRow, int popIndex) const {
    TStructDef& def = store.structdef;
    if (popIndex < 0 || popIndex >= static_cast<int>(def.popgrids.size())) return -1;
    const TPopgrid& pop = *def.popgrids[popIndex];
    const int parentFrame = StrToIntDef(Trim(Copy(pop.Parent, 3, 3)), 0);
    TStringList keys, wanted;
    keys.SetCommaText(pop.ParentField);
    GetPopKeyValues(store, pop.FrameNo, wanted, keys, popRow);
    for (int row = 1; row <= store.GetRowCount(parentFrame); ++row) {
        bool all = true;
        for (int k = 0; k < wanted.Count() && all; ++k) {
            const std::string name = wanted.Names(k), value = wanted.ValueFromIndex(k);
            const std::string held = ValueOf(store, name, row);
            const pFld f = def.GetField(name);
            // Numbers are compared by value, so "5" matches "5.00"; an empty or unreadable one
            // matches nothing.
            if (f && IsNumeric(*f)) {
                double a = 0, b = 0;
                all = !held.empty() && TryStrToFloat(held, a, gf().FormatSettings) &&
                      TryStrToFloat(value, b, gf().FormatSettings) && a == b;
            } else {
                all = held == value;
            }
        }
        if (all) return row;
    }
    return -1;
}

void TProvideLink::GetPopKeyValues(const TStoreData& store, int popFrame, TStringList& list, const TStringList& keyFields,
                                   int row) const {
    for (const std::string& key : keyFields.Items()) {
        const pFld f = store.structdef.GetField(Trim(key));
        const std::string name = f ? f->FieldName : Trim(key);
        // Pop columns carry a prefix, so key "item" in pop frame 4 is read from "sub4_item". The
        // list keeps the bare name, under which the parent row holds the same key.
        list.Add(name + "=" + ValueOf(store, "sub" + IntToStr(popFrame) + "_" + name, row));
    }
}

bool TProvideLink::HasAutoGenParent(const std::string& transid, const std::string& field) const {
    if (!gf().AutoGenData) return false;
    for (const auto& entry : *gf().AutoGenData)
        if (entry->Transid == transid && entry->FieldName == field) return true;
    return false;
}

void TProvideLink::AddAutoGenDependents(const std::string& field) {
    TStructDef& target = *StoreDataRec->Struct;
    const pFld f = target.GetField(field);
    if (!f) return;
    for (const std::string& name : f->deps.Items()) {
        const pFld dep = target.GetField(name);
        if (!dep) continue;
        const std::string mode = LowerCase(dep->ModeofEntry);
        // Only fields whose value is computed need a refresh: calculated ones, and accepted ones
        // with an expression and no SQL.
        if (mode != "calculate" && !(mode == "accept" && dep->SQL.Count() == 0 && dep->Exprn >= 0)) continue;
        auto entry = std::make_unique<TAutoGenRec>();
        entry->Transid = entry->ParentTransid = StoreData->TransType();
        entry->FieldName = dep->FieldName;
        entry->RType = "refresh";
        entry->ParentFldName = field;
        entry->Rowno = 1;
        entry->Schema = StoreData->CompanyName();
        entry->TableName = dep->Tablename;
        gf().AutoGenData->push_back(std::move(entry));
    }
}

}  // namespace kv
