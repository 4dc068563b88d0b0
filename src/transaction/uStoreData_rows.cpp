// Grid and sub-form rows of the data store, the row-change notes a service hands to
// its client, and the row map between a client's grid, page and store rows.
// A deleted row keeps its entries with row -1 until the next store removes its
// record; the rows after it move up at once.
#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "platform/rtl/Text.h"
#include "transaction/uStoreData.h"

namespace kv {

namespace {

// Within a frame the entries of a deleted row, at -1, come ahead of row 1, and Orders settles the
// sequence inside a row.
bool CompareByFrameRow(const std::unique_ptr<TFieldRec>& a, const std::unique_ptr<TFieldRec>& b) {
    if (a->FrameNo != b->FrameNo) return a->FrameNo < b->FrameNo;
    if (a->RowNo != b->RowNo) return a->RowNo < b->RowNo;
    return a->Orders < b->Orders;
}

}  // namespace

// Reordering changes the position of entries in FieldList, and the DataRows of the fields hold
// those positions, so AfterSort has to follow the sort at once. The stable sort leaves entries
// that compare equal in the order they were added.
void TStoreData::SortByFrameRow() {
    std::stable_sort(FieldList.begin(), FieldList.end(), CompareByFrameRow);
    AfterSort();
}

// Appends a row of empty entries: with three rows in the frame, the new entries get row 4. Frame
// numbers start at 1, so a number outside the frame list makes at() throw before anything is
// added.
void TStoreData::AddGridRow(int FrameNo) {
    const int row = GetRowCount(FrameNo) + 1;
    const TFrm& frame = *structdef.frames.at(FrameNo - 1);
    // The fields of a frame must stand together in flds: the walk starts at StartIndex and ends at
    // the first field of another frame. A negative StartIndex marks a frame without fields and
    // adds nothing.
    for (int i = frame.StartIndex; frame.StartIndex >= 0 && i < static_cast<int>(structdef.flds.size()) &&
                                   structdef.flds[i]->FrameNo == frame.FrameNo;
         ++i) {
        const TFld& f = *structdef.flds[i];
        SetFieldValue(f.FieldName, f.DataType, f.Tablename, "", "", row, 0, 0, FrameNo, 0, f.SourceKey);
    }
}

// Makes room but adds no entries. With rows 1, 2, 3 and RowNo 2, rows 2 and 3 become 3 and 4, and
// row 2 is free for the caller to fill. Sub-form entries keep their parent row here;
// InsertFrameRow moves those too.
void TStoreData::InsertRow(int FrameNo, int RowNo) {
    bool moved = false;
    for (const auto& e : FieldList)
        if (e->FrameNo == FrameNo && e->RowNo >= RowNo) {
            ++e->RowNo;
            moved = true;
        }
    // Inserting after the last row moves nothing and so leaves no note.
    if (moved) NoteInsertedRow(FrameNo, RowNo);
}

// Makes room in a frame that has sub-forms. No note is made for the client here, unlike in
// InsertRow.
void TStoreData::InsertFrameRow(int FrameNo, int Row) {
    SortByFrameRow();
    for (const auto& e : FieldList) {
        if (e->FrameNo == FrameNo && e->RowNo >= Row) ++e->RowNo;
        // Sub-form entries must follow their parent: inserting at 2 turns parent row 2 into 3,
        // while the sub-form's own row numbers stay as they are.
        if (ParentFrameOf(e->FrameNo) == FrameNo && e->ParentRowNo >= Row) ++e->ParentRowNo;
    }
}

void TStoreData::DeleteRow(int FrameNo, int Row) { RemoveGridRow(FrameNo, Row, NoteRows::EachRow); }

// With init the client gets one "d*," for the whole grid instead of a note per row; without it the
// row goes without any note.
void TStoreData::DeleteRow(int FrameNo, int Row, bool init) {
    RemoveGridRow(FrameNo, Row, init ? NoteRows::WholeGrid : NoteRows::None);
}

// Takes a row out in one pass over the entries: its own entries get -1, later rows of the frame
// move up, and the sub-form rows under it are deleted with it. The notes are gathered on the way
// and written at the end.
void TStoreData::RemoveGridRow(int FrameNo, int Row, NoteRows notes) {
    if (MDMap) {
        // The maps come first because the record id is looked up by the row number, which the loop
        // below changes. A row with record id 0 has not been stored, so there is nothing to take
        // back.
        BindMDMap();
        if (GetFrameRowRecordId(FrameNo, Row) > 0) MDMapDeleteRow(FrameNo, Row);
    }
    // The loop needs sub-form rows in ascending order: the first match must be the lowest row
    // under the deleted parent, and later rows must come after it to be moved up by the full
    // count.
    SortByFrameRow();
    // Per sub-form of the frame: the first row under the deleted parent row, how many
    // rows it had, the rows already taken back from the maps and the notes made.
    struct SubRows {
        int first = 0, count = 0;
        std::set<int> handled;
        std::string notes;
    };
    std::map<int, SubRows> subs;
    for (const auto& entry : FieldList) {
        TFieldRec& e = *entry;
        if (e.FrameNo == FrameNo && e.RowNo == Row) {
            // OldRow keeps the number the row had, since -1 no longer tells it.
            e.OldRow = e.RowNo;
            e.RowNo = -1;
            if (e.RecordId != 0) NoteDeletedRecordId(FrameNo, e.RecordId);
        } else if (e.FrameNo == FrameNo && e.RowNo > Row) {
            --e.RowNo;
        } else if (e.RowNo != -1 && ParentFrameOf(e.FrameNo) == FrameNo) {
            SubRows& sub = subs[e.FrameNo];
            if (e.ParentRowNo == Row) {
                if (sub.first == 0) {
                    sub.first = e.RowNo;
                    // Counted once, while the entries still point at the deleted parent; the lines
                    // below cut that link entry by entry.
                    sub.count = GetSubFormRowCount(e.FrameNo, Row);
                }
                // A row has an entry per field, so the set lets its first stored entry do the work
                // and keeps the others from taking the row back again.
                if (MDMap && e.RecordId > 0 && sub.handled.insert(e.RowNo).second) {
                    MDMapDeleteRow(e.FrameNo, Row);
                    sub.notes += "d" + IntToStr(e.RowNo) + ",";
                }
                e.OldRow = e.RowNo;
                e.RowNo = -1;
                e.OldParentRow = e.ParentRowNo;
                e.ParentRowNo = -1;
                continue;
            }
            // The two numbers move separately. Say parent 1 has sub-form rows 1 and 2, parent 2
            // has rows 3 and 4, and parent 3 has row 5. Deleting parent 2 gives first 3 and count
            // 2, so row 5 becomes row 3 and its parent 3 becomes 2. This holds as long as the rows
            // of one parent are numbered without a gap.
            if (e.ParentRowNo > Row) --e.ParentRowNo;
            if (sub.first > 0 && e.RowNo > sub.first) e.RowNo -= sub.count;
        }
    }
    // The notes are for the client of a service, so other callers stop here with the rows already
    // changed.
    if (!gf.IsService) return;
    if (notes == NoteRows::EachRow) {
        AddRowNote(FrameNo, "d" + IntToStr(Row) + ",");
        for (const auto& [frame, sub] : subs)
            if (!sub.notes.empty()) AddRowNote(frame, sub.notes);
    } else if (notes == NoteRows::WholeGrid) {
        AddRowNote(FrameNo, "d*,", true);
        for (const auto& [frame, sub] : subs)
            if (sub.count > 0) AddRowNote(frame, "d*,", true);
    }
}

// Appends a note to the frame's line of ins_del_rows (a new line when it has none);
// a note marked once is not repeated.
void TStoreData::AddRowNote(int frame, const std::string& note, bool once) {
    // Deleting row 3 and then row 1 of frame 2 leaves the line "DC2=d3,d1,". The notes must stay
    // in the order they were made, because row numbers in later notes count after the earlier
    // deletions.
    const std::string name = "DC" + IntToStr(frame);
    const int at = ins_del_rows.IndexOfName(name);
    if (at < 0) {
        ins_del_rows.Add(name + "=" + note);
        return;
    }
    const std::string line = ins_del_rows.ValueFromIndex(at);
    if (once && Pos(note, line) > 0) return;
    ins_del_rows[at] = name + "=" + line + note;
}

// Sub-form rows are numbered through the whole frame, not per parent, so later rows move up
// whichever parent they belong to. OldRow keeps the former number; no note is made and the maps
// are not touched.
void TStoreData::DeleteSubFormRow(int FrameNo, int ParentRow, int Row) {
    for (const auto& e : FieldList) {
        if (e->FrameNo != FrameNo) continue;
        if (e->RowNo == Row && e->ParentRowNo == ParentRow) {
            e->OldRow = e->RowNo;
            e->RowNo = -1;
        } else if (e->RowNo > Row) {
            --e->RowNo;
        }
    }
}

// Marks the rows under one parent as deleted without closing the gap: rows of other parents keep
// their numbers, and OldRow is not set.
void TStoreData::DeleteSubFormBreakup(int FrameNo, int ParentRowNo) {
    for (const auto& e : FieldList)
        if (e->FrameNo == FrameNo && e->ParentRowNo == ParentRowNo && e->RowNo != -1) e->RowNo = -1;
}

void TStoreData::SetParentRowNo(const std::string& FieldName, int RowNo, int ParentRowNo) {
    if (const PFieldRec e = GetFieldRec(FieldName, RowNo)) e->ParentRowNo = ParentRowNo;
}

// Gives the live rows under parent row Rowno the same id field. SetFieldValue takes no parent row,
// so SetParentRowNo links the entry to its parent afterwards.
void TStoreData::AddSubFormIdElement(const std::string& Fieldname, const std::string& DataType,
                                     const std::string& Value, TRecordId IdValue, int FrameNo, int Rowno,
                                     bool SourceKey) {
    // The rows first: setting a value may add entries to the list being walked.
    std::vector<std::pair<int, int>> rows;  // (row, parent row)
    // Collects a row once although it has many entries: rows 1, 1, 2, 2 give 1 and 2. This needs
    // the rows in ascending order, as a sort leaves them; a row found after a higher one would be
    // passed over.
    int last = 0;
    for (const auto& e : FieldList)
        if (e->FrameNo == FrameNo && e->ParentRowNo == Rowno && e->RowNo != -1 && e->RowNo > last) {
            last = e->RowNo;
            rows.emplace_back(e->RowNo, e->ParentRowNo);
        }
    for (const auto& [row, parent] : rows) {
        SetFieldValue(Fieldname, DataType, "", Value, "", row, IdValue, 0, FrameNo, 0, SourceKey);
        SetParentRowNo(Fieldname, row, parent);
    }
}

// FieldList owns its entries, so pointers to them are dead after this call. The row map is left
// alone; ClearRowList empties that.
void TStoreData::ClearFieldList() {
    FieldList.clear();
    Approval = MaxApproved = 0;
    ApprovalStatus.clear();
    PrimaryTableId = LastSavedRecordId = RecId = 0;
    Cancelled = CancelledTrans = Deleted = false;
    CancelRemarks.clear();
    ChildDoc = "F";
    RecordIdList.Clear();
    ClearFieldDataRows();
}

// Rebuilds the link from fields to entries: DataRows lists, as text, the positions in FieldList
// that hold the field's values, such as "0" and "4". Call it after anything that reorders or
// erases entries, or the positions point at wrong ones. Entries without a field definition are not
// listed.
void TStoreData::AfterSort() {
    ClearFieldDataRows();
    for (std::size_t i = 0; i < FieldList.size(); ++i)
        if (FieldList[i]->fld) FieldList[i]->fld->DataRows.Add(IntToStr(static_cast<std::int64_t>(i)));
}

void TStoreData::ClearFieldDataRows() {
    for (const auto& f : structdef.flds) f->DataRows.Clear();
}

void TStoreData::ShowProgress(const std::string& CStr) {
    if (ProgressBar) ProgressBar(CStr);
}

// Debug dump, appended to a file in the working directory. If the file cannot be opened the output
// is lost without an error.
void TStoreData::SaveList(const std::string& source) const {
    std::ofstream out("slist.txt", std::ios::app | std::ios::binary);
    out << source << "\r\n";
    for (const auto& e : FieldList)
        out << e->FieldName << "," << e->FrameNo << "," << e->RowNo << "," << e->RecordId << "," << e->Value << " "
            << (e->fld ? e->fld->DataRows.CommaText() : "") << "\r\n";
}

// ---- Row map

void TStoreData::TraceRowRec(const std::string& what, const TRowRec& r) const {
    gf.DoDebug().Msg("  " + what + ". FrameNo= " + IntToStr(r.FrmNo));
    gf.DoDebug().Msg("    SgRow= " + IntToStr(r.SgRow));
    gf.DoDebug().Msg("    PgRow= " + IntToStr(r.PgRow));
    gf.DoDebug().Msg("    SdRow= " + IntToStr(r.SdRow));
    gf.DoDebug().Msg("    PPgRow= " + IntToStr(r.PPgRow));
}

// RowList owns the records through pointers, so RowRec, the current record, stays valid when the
// list grows.
void TStoreData::AddRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow) {
    RowList.push_back(std::make_unique<TRowRec>(TRowRec{FrmNo, SgRow, PgRow, SdRow, PPgRow}));
    RowRec = RowList.back().get();
    TraceRowRec("Adding RowRec", *RowRec);
}

// A static row exists in the grid alone. Its page and store rows are 0, which the shifting methods
// read as "none" and leave at 0.
void TStoreData::AddStaticRowRec(int FrmNo, int SgRow) {
    RowList.push_back(std::make_unique<TRowRec>(TRowRec{FrmNo, SgRow, 0, 0, 0}));
    RowRec = RowList.back().get();
    TraceRowRec("Adding Static RowRec", *RowRec);
}

// Rows of the frame at or after a grid row move down by one (page and store rows
// only when set), then the new record goes in at the list position of its grid row.
void TStoreData::InsertRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow) {
    // Inserting at grid row 3 turns a record with grid, page and store rows 3, 2, 2 into 4, 3, 3.
    // The parent page row is not shifted.
    for (const auto& r : RowList)
        if (r->FrmNo == FrmNo && r->SgRow >= SgRow) {
            ++r->SgRow;
            if (r->PgRow > 0) ++r->PgRow;
            if (r->SdRow > 0) ++r->SdRow;
        }
    auto added = std::make_unique<TRowRec>(TRowRec{FrmNo, SgRow, PgRow, SdRow, PPgRow});
    // The pointer is taken before the move, which leaves `added` empty.
    RowRec = added.get();
    // The clamp keeps the position inside the list: grid row 7 with three records in the list
    // appends at position 3.
    RowList.insert(RowList.begin() + std::clamp(SgRow, 0, static_cast<int>(RowList.size())), std::move(added));
    TraceRowRec("Inserting RowRec", *RowRec);
}

void TStoreData::InsertStaticRowRec(int FrmNo, int SgRow) {
    // Only grid rows move, because the new static row takes up no page or store row.
    for (const auto& r : RowList)
        if (r->FrmNo == FrmNo && r->SgRow >= SgRow) ++r->SgRow;
    auto added = std::make_unique<TRowRec>(TRowRec{FrmNo, SgRow, 0, 0, 0});
    RowRec = added.get();
    RowList.insert(RowList.begin() + std::clamp(SgRow, 0, static_cast<int>(RowList.size())), std::move(added));
    TraceRowRec("Inserting Static RowRec", *RowRec);
}

// Closes the gap left by a deleted record. Passing -1 as SdRow turns the store-row test off, so
// the grid row alone decides what moves.
void TStoreData::ShiftRowRecsUp(int FrmNo, int SgRow, int SdRow) {
    for (const auto& r : RowList)
        if (r->FrmNo == FrmNo && (r->SgRow > SgRow || (SdRow >= 0 && r->SdRow > SdRow))) {
            --r->SgRow;
            if (r->PgRow > 0) --r->PgRow;
            if (r->SdRow > 0) --r->SdRow;
        }
}

void TStoreData::DeleteRowRec(int FrmNo, int SgRow) {
    const int at = FindRowRecIndex(FrmNo, SgRow);
    if (at >= 0) {
        TraceRowRec("Deleting RowRec", *RowList[at]);
        // RowRec must be dropped before the erase destroys the record it points at.
        if (RowRec == RowList[at].get()) RowRec = nullptr;
        RowList.erase(RowList.begin() + at);
    }
    ShiftRowRecsUp(FrmNo, SgRow, -1);
}

void TStoreData::DelRowRecWithSdRow(int FrmNo, int SdRow) {
    int sgRow = 0;
    for (auto it = RowList.begin(); it != RowList.end(); ++it)
        if ((*it)->FrmNo == FrmNo && (*it)->SdRow == SdRow) {
            sgRow = (*it)->SgRow;
            TraceRowRec("Deleting RowRec with sdrow", **it);
            if (RowRec == it->get()) RowRec = nullptr;
            RowList.erase(it);
            // The erase invalidates the iterator, so the loop has to end here.
            break;
        }
    ShiftRowRecsUp(FrmNo, sgRow, SdRow);
}

int TStoreData::FindRowRecIndex(int FrmNo, int SgRow) const {
    for (std::size_t i = 0; i < RowList.size(); ++i)
        if (RowList[i]->FrmNo == FrmNo && RowList[i]->SgRow == SgRow) return static_cast<int>(i);
    return -1;
}

// Updates the record of a grid row or creates it when there is none; RowRec points at it either
// way.
void TStoreData::SetRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow) {
    const int at = FindRowRecIndex(FrmNo, SgRow);
    if (at < 0) {
        RowList.push_back(std::make_unique<TRowRec>(TRowRec{FrmNo, SgRow, 0, 0, 0}));
        RowRec = RowList.back().get();
    } else {
        RowRec = RowList[at].get();
    }
    RowRec->PgRow = PgRow;
    RowRec->SdRow = SdRow;
    RowRec->PPgRow = PPgRow;
    TraceRowRec("Setting RowRec", *RowRec);
}

// The other row number of the first record of the frame whose row `from` equals row.
int TStoreData::MapRow(int FrmNo, int TRowRec::*from, int row, int TRowRec::*to) const {
    for (const auto& r : RowList)
        if (r->FrmNo == FrmNo && (*r).*from == row) return (*r).*to;
    // -1 means no record matched, while 0 comes from a record without such a row. For a static
    // grid row Sg2Pg gives 0; for an unknown one it gives -1.
    return -1;
}

int TStoreData::Sg2Pg(int FrmNo, int SgRow) const { return MapRow(FrmNo, &TRowRec::SgRow, SgRow, &TRowRec::PgRow); }
int TStoreData::Sg2Sd(int FrmNo, int SgRow) const { return MapRow(FrmNo, &TRowRec::SgRow, SgRow, &TRowRec::SdRow); }
int TStoreData::Pg2Sg(int FrmNo, int PgRow) const { return MapRow(FrmNo, &TRowRec::PgRow, PgRow, &TRowRec::SgRow); }
int TStoreData::Pg2Sd(int FrmNo, int PgRow) const { return MapRow(FrmNo, &TRowRec::PgRow, PgRow, &TRowRec::SdRow); }
int TStoreData::Sd2Sg(int FrmNo, int SdRow) const { return MapRow(FrmNo, &TRowRec::SdRow, SdRow, &TRowRec::SgRow); }
int TStoreData::Sd2Pg(int FrmNo, int SdRow) const { return MapRow(FrmNo, &TRowRec::SdRow, SdRow, &TRowRec::PgRow); }

// The page row must match together with the parent page row, since the same page row may occur
// under several parents.
int TStoreData::PrPg2Sd(int FrmNo, int PPgRow, int PgRow) const {
    for (const auto& r : RowList)
        if (r->FrmNo == FrmNo && r->PPgRow == PPgRow && r->PgRow == PgRow) return r->SdRow;
    return -1;
}

// Static records have parent page row 0, so they count when PPgRow is 0.
int TStoreData::GetSubRowCount(int FrmNo, int PPgRow) const {
    return static_cast<int>(std::count_if(RowList.begin(), RowList.end(), [&](const auto& r) {
        return r->FrmNo == FrmNo && r->PPgRow == PPgRow;
    }));
}

void TStoreData::DeleteRowList(int FrmNo) {
    // Tested before the erase, while the record can still be read.
    if (RowRec && RowRec->FrmNo == FrmNo) RowRec = nullptr;
    std::erase_if(RowList, [FrmNo](const auto& r) { return r->FrmNo == FrmNo; });
}

void TStoreData::ClearRowList() {
    RowRec = nullptr;
    RowList.clear();
}

}  // namespace kv
