// The mapping of one target from its source: each "a8" element writes a target field
// in a fixed row, in one row per admitted source row, or in one row per group of source
// rows; then the grid rows above those written leave the target.
//
//   element ──trow > 0──▶ MapToRow   ──▶ GetMapValue ─▶ AdjustValue ─▶ WriteValue
//           ──group────▶ MapGroups  ──▶ sums (numbers) / first value, one row per group
//           ──else─────▶ MapRows    ──▶ one row per source row of GetSourceFrame
//   MaxRowList ──TrimTargetRows──▶ DeleteRow (its stored records become DELETE texts)
#include <algorithm>
#include <cctype>

#include "import/uKestoProvidelink.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "session/uDoDebug.h"

namespace kv {

// The row counters start afresh for this target and then carry over from one map element to the
// next. Trimming has to come last, since the highest row of a frame is known only once every
// element has been applied.
void TKestoProvideLink::MapFields() {
    fRowsAdded.clear();
    ForEachMapElement([this](int trow) { MapToRow(trow); }, [this] { MapRows(); }, [this] { MapGroups(); });
    TrimTargetRows();
}

// Two elements that write the same field share one counter: if the first fills rows 1 to 3, a
// row-by-row second one starts at row 4. The reference points into a vector, so a call for another
// field may leave it dangling; take it anew for each element.
int& TKestoProvideLink::RowsAddedOf(const std::string& field) {
    for (auto& entry : fRowsAdded)
        if (SameText(entry.first, field)) return entry.second;
    fRowsAdded.emplace_back(field, 0);
    return fRowsAdded.back().second;
}

void TKestoProvideLink::WriteValue(int row) {
    StoreDataRec->Struct->SetFieldValue(fld, row, FieldValue, "", IdValue, 0, 0);
    StoreDataRec->Validate->RegisterFieldVar(fld, FieldValue);
    gf().DoDebug().Msg("Mapped " + fld->FieldName + " Row = " + IntToStr(row) + " value = " + FieldValue + " idvalue " +
                       IntToStr(IdValue));
}

// The source's value of a field, or of a frame's identity column (its table name and
// "id"); false when the source has neither.
bool TKestoProvideLink::SourceValue(const std::string& name, int row, std::string& value, TRecordId& id) {
    TStructDef& source = SourceOf(*StoreDataRec);
    value.clear();
    id = 0;
    // A field wins over an identity column of the same name. Outside a grid it is read in row 1,
    // whatever row was asked for.
    if (const pFld f = source.GetField(name)) {
        const int r = f->AsGrid ? row : 1;
        value = source.GetFieldValue(f, r);
        id = source.GetIDValue(f, r);
        return source.IsFieldValExists(f, r);
    }
    for (const auto& frame : source.frames) {
        if (!SameText(frame->TableName + "id", name)) continue;
        value = IntToStr(source.GetParentDocId(frame->FrameNo, frame->AsGrid ? row : 1));
        return true;
    }
    return false;
}

void TKestoProvideLink::GetMapValue(int row) {
    // The keywords are matched trimmed and in any case, before the element's type is looked at; a
    // constant is stored with its spaces as written.
    const std::string text = map.text().get();
    const std::string keyword = LowerCase(Trim(text));
    IdValue = 0;
    if (keyword == "primaryrecordid") {
        FieldValue = IntToStr(ParentPrimaryId);
    } else if (keyword == "sourcerecordid") {
        FieldValue = "sourcerecordid";
        const int at = fld->AsGrid ? fld->OldFieldValList.IndexOfName(IntToStr(row)) : -1;
        const std::string previous =
            fld->AsGrid ? (at < 0 ? "" : fld->OldFieldValList.ValueFromIndex(at)) : fld->OldFieldValue;
        // On an update the earlier value, if there is one, replaces the placeholder word.
        if (Modify && !previous.empty()) FieldValue = previous;
    } else if (keyword == "parentrecordid") {
        FieldValue = "parentrecordid";
    } else if (Attr(map, "type") != "field") {
        FieldValue = text;
        IdValue = IdOf(Attr(map, "idvalue"));
    } else {
        // The result is ignored: a name the source lacks yields an empty value and id 0.
        SourceValue(text, row, FieldValue, IdValue);
    }
}

bool TKestoProvideLink::CheckRowControl(int row) {
    const std::string control = Attr(map, "control");
    if (control.empty()) return true;
    std::string value;
    TRecordId id = 0;
    // When the row has no value of its own, row 1 decides. Anything but "t" or "T", an empty value
    // included, keeps the row out.
    if (!SourceValue(control, row, value, id)) SourceValue(control, 1, value, id);
    return LowerCase(value) == "t";
}

void TKestoProvideLink::MapToRow(int trow) {
    const int srow = AttrInt(map, "srow");
    bool admitted;
    // Without a source row of its own, a field element reads the source row being posted.
    if (Attr(map, "type") == "field" && srow == 0) {
        GetMapValue(fParentRowNo);
        admitted = CheckRowControl(fParentRowNo);
    } else {
        GetMapValue(srow);
        admitted = CheckRowControl(srow != 0 ? srow : fParentRowNo);
    }
    AdjustValue(false);
    const int row = FixedTargetRow(trow);
    int& added = RowsAddedOf(fld->FieldName);
    if (!admitted) {
        if (NoteRowNotAdmitted(trow) && rowexists) StoreDataRec->Struct->DeleteRow(fld->FrameNo, row);
        return;
    }
    RaiseMaxRow(fld->FrameNo, row);
    // Set rather than incremented: after a write to row 5, a row-by-row element on the same field
    // goes on at row 6.
    added = row;
    TStructDef& target = *StoreDataRec->Struct;
    const std::string held = target.GetFieldValue(fld, 1);
    if (LowerCase(fld->ModeofEntry) == "autogenerate" && !held.empty()) FieldValue = held;
    WriteValue(row);
}

void TKestoProvideLink::MapRows() {
    const int frame = GetSourceFrame();
    const int rows = frame > 0 ? SourceOf(*StoreDataRec).GetRowCount(frame) : 0;
    int& added = RowsAddedOf(fld->FieldName);
    for (int r = 1; r <= rows; ++r) {
        // Rejected rows leave no gap: with source row 2 of 3 refused, rows 1 and 3 land in target
        // rows 1 and 2. Each field counts alone, so fields meant to share a target row must admit
        // the same source rows.
        if (!CheckRowControl(r)) continue;
        GetMapValue(r);
        AdjustValue(false);
        ++added;
        WriteValue(added);
        RaiseMaxRow(fld->FrameNo, added);
    }
}

void TKestoProvideLink::MapGroups() {
    const int frame = GetSourceFrame();
    const int rows = frame > 0 ? SourceOf(*StoreDataRec).GetRowCount(frame) : 0;
    // The three lists are read by one common index, so they are emptied together.
    GroupFieldValues.Clear();
    FieldValueList.Clear();
    IdValueList.Clear();
    for (int r = 1; r <= rows; ++r) {
        if (!CheckRowControl(r)) continue;
        std::string key;
        TRecordId keyId = 0;
        SourceValue(Attr(map, "group"), r, key, keyId);
        GetMapValue(r);
        AddToGroup(key);
    }
    int& added = RowsAddedOf(fld->FieldName);
    // Writing waits for the end of the source rows, because a later row can still add to an
    // earlier group.
    for (int g = 0; g < GroupFieldValues.Count(); ++g) {
        ++added;
        FieldValue = FieldValueList[g];
        IdValue = IdOf(IdValueList[g]);
        WriteValue(added);
    }
    RaiseMaxRow(fld->FrameNo, added);
}

void TKestoProvideLink::TrimTargetRows() {
    TStructDef& target = *StoreDataRec->Struct;
    for (int frame = 1; frame <= static_cast<int>(target.gridstring.size()); ++frame) {
        if (std::toupper(target.gridstring[frame - 1]) != 'T') continue;
        // A maximum that is no number counts as 0, which empties the grid.
        const int max = StrToIntDef(StoreDataRec->MaxRowList[frame - 1], 0);
        // Going from the bottom up keeps the remaining row numbers valid: with 5 rows and a
        // maximum of 3, row 5 goes, then row 4.
        for (int row = target.GetRowCount(frame); row > max; --row) target.DeleteRow(frame, row);
    }
}

}  // namespace kv
