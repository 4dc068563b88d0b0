// The change history of a transaction, in one of two forms a structure chooses:
//
//   text form: MakeList ──changed entries──▶ tracklist ("<d>" head, "<f>" field, "<o>" old,
//              "<n>" new, "<nt>" new transaction, "<cr>" cancel remarks)
//              SaveHistoryToTable ──▶ one row per record: modno + 1, "ChangedValue" memo
//              holding the new list first and the older lists after it
//   row form:  PrepareHistoryDetails ──▶ one row per changed field and save (modno + 1),
//              or one row for a new or a cancelled transaction
//
// The history table is the schema's structure name followed by "history". The save
// number is kept as text in some tables, so the highest one is taken as a number.
#include <algorithm>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "structstore/uKvProvider.h"
#include "transaction/uStoreData.h"

namespace kv {

namespace {

bool IsRowColumn(const TFieldRec& e) { return SameText(e.FieldName, e.TableName + "row"); }

}  // namespace

std::string TStoreData::HistoryTable() const { return CompanyName() + fTransType + "history"; }

TKvProvider& TStoreData::Provider() const {
    TKvProvider* provider = structdef.Session().Provider;
    if (!provider) throw EDatabaseError("The data store of " + fTransType + " has no structure store");
    return *provider;
}

// A "TransAmended" entry other than "t" or "yes" says the change is not an amendment.
bool TStoreData::AmendmentRecorded() const {
    const PFieldRec amended = GetFieldRec("TransAmended", 1);
    if (!amended) return true;
    const std::string value = LowerCase(amended->Value);
    return value == "t" || value == "yes";
}

bool TStoreData::IsTrackedEntry(const TFieldRec& e, bool everyEntry) const {
    if (everyEntry) return true;
    if (e.TableName.empty()) return false;
    return structdef.TrackAllFields || TrackFieldsList.IndexOf(e.FieldName) >= 0;
}

// Numbers compare by value (1 and 1.00 are the same, an empty number is 0).
bool TStoreData::ValueChanged(const TFieldRec& e) const {
    if (e.DataType == "n") {
        double now = 0, before = 0;
        const bool numbers = (e.Value.empty() || TryStrToFloat(e.Value, now, gf.FormatSettings)) &&
                             (e.OldValue.empty() || TryStrToFloat(e.OldValue, before, gf.FormatSettings));
        if (numbers) return now != before;
    }
    return e.Value != e.OldValue;
}

// The row a change is recorded under: the old row of a deleted row, 0 outside a grid.
int TStoreData::HistoryRow(const TFieldRec& e) const {
    if (e.RowNo == -1) return e.OldRow;
    return e.fld && e.fld->AsGrid ? e.RowNo : 0;
}

int TStoreData::GetLastModNo(TRecordId id) {
    TXDS& q = Dataset(DQTrackFields, "DQTrackFields");
    OpenBuffered(q, "select distinct modno from " + HistoryTable() + " where recordid=" + IdText(id));
    int last = 0;
    for (; !q.eof(); q.next()) last = std::max(last, StrToIntDef(Trim(q.fieldbyname("modno")->value), 0));
    q.close();
    return last;
}

// ---- Text form

void TStoreData::AddHistoryHead() {
    tracklist->Add("<d>");
    tracklist->Add(DateTimeToStr(ServerNow(), gf.FormatSettings) + "," + UserName);
}

void TStoreData::AddValueLines(const TFieldRec& e, const std::string& value) {
    if (e.DataType != "t") {
        tracklist->Add(value);
        return;
    }
    TStringList lines;
    lines.SetText(value);
    for (const std::string& line : lines.Items()) tracklist->Add(line);
}

void TStoreData::AddChangeEntry(const TFieldRec& e) {
    if (IsRowColumn(e)) return;
    const std::string caption = e.fld ? e.fld->Caption : e.FieldName;
    tracklist->Add("<f>");
    tracklist->Add(caption + "," + IntToStr(HistoryRow(e)) + "," + (e.RowNo == -1 ? "t" : "f") +
                   (DetailStruct ? Parent_Row_Field_Caption : ""));
    tracklist->Add("<o>");
    AddValueLines(e, e.OldValue);
    tracklist->Add("<n>");
    AddValueLines(e, e.Value);
}

void TStoreData::MakeList(bool) {
    if (!TrackChanges) return;
    if (NewTrans) {
        AddHistoryHead();
        tracklist->Add("<nt>");
        return;
    }
    if (UndoAmendment) return;
    gf.DoDebug().Msg(">>Saving to history table.");
    if (!AmendmentRecorded()) return;
    for (const auto& entry : FieldList) {
        const TFieldRec& e = *entry;
        if (!IsTrackedEntry(e, DetailStruct) || !(e.RowNo == -1 || ValueChanged(e))) continue;
        if (tracklist->Count() == 0) AddHistoryHead();
        AddChangeEntry(e);
    }
}

void TStoreData::SaveHistoryToTable(bool TransDeleted) {
    if (!TrackChanges || DetailStruct) return;
    const std::string table = HistoryTable(), id = IdText(LastSavedRecordId);
    const int modno = GetLastModNo(LastSavedRecordId) + 1;
    TDBManager& dbm = *Provider().dbm;
    TXDS& h = Dataset(historytable, "historytable");
    if (h.FindRecord(table, "recordid=" + id)) {
        TStringStream stored;
        dbm.ReadMemo("ChangedValue", table, "recordid=:recid", id, "n", stored);
        TStringList older;
        older.SetText(stored.DataString());
        for (const std::string& line : older.Items()) tracklist->Add(line);
        h.Edit(table, "recordid=" + id);
    } else {
        h.Append(table);
    }
    h.Submit("recordid", id, "n");
    h.Submit("modno", IntToStr(modno), "c");
    h.Submit("transdeleted", TransDeleted ? "t" : "f", "c");
    h.Post();
    if (tracklist->Count() == 0) return;
    TStringStream text(tracklist->Text(), TTextEncoding::Utf8);
    dbm.WriteMemo("ChangedValue", table, "recordid=" + id, text, false);
}

// ---- Row form

void TStoreData::RequireHistoryValueColumns() {
    TXDS& probe = Dataset(work, "work");
    OpenBuffered(probe, "select * from " + HistoryTable() + " where recordid=0");
    for (const char* column : {"newvalue", "oldvalue"})
        if (!HasColumn(probe, column)) {
            probe.close();
            throw EDatabaseError("The history table " + HistoryTable() + " has no column " + column);
        }
    probe.close();
}

bool TStoreData::HistoryRowWanted(const TFieldRec& e, bool TransDeleted) const {
    if (TransDeleted) return true;
    if (e.RowNo == -1 && !e.OldValue.empty()) {
        double old = 0;
        const bool zero = e.DataType == "n" && TryStrToFloat(e.OldValue, old, gf.FormatSettings) && old == 0;
        if (!zero) return true;
    }
    return ValueChanged(e);
}

// The columns every history row carries; the caller adds the rest and posts.
TXDS& TStoreData::NewHistoryRow() {
    TXDS& h = Dataset(historytable, "historytable");
    h.Append(HistoryTable());
    h.Submit("modifieddate", DateTimeToStr(ServerNow(), gf.FormatSettings), "d");
    h.Submit("recordid", IdText(LastSavedRecordId), "n");
    h.Submit("username", UserName, "c");
    return h;
}

// The one row of a new (or, with `cancelled`, a cancelled) transaction.
void TStoreData::AddTransHistoryRow(bool cancelled, const std::string& Rem) {
    TXDS& h = NewHistoryRow();
    if (!cancelled) h.Submit("tablerecid", IdText(LastSavedRecordId), "n");
    h.Submit("newtrans", cancelled ? "f" : "t", "c");
    h.Submit("canceltrans", cancelled ? "t" : "f", "c");
    h.Submit("cancelremarks", Rem, "c");
    h.Post();
}

void TStoreData::AddFieldHistoryRow(const TFieldRec& e, int modno, bool TransDeleted) {
    if (IsRowColumn(e)) return;
    const bool deleted = e.RowNo == -1;
    TXDS& h = NewHistoryRow();
    h.Submit("fieldname", e.FieldName, "c");
    h.Submit("modno", IntToStr(modno), "c");
    h.Submit("frameno", IntToStr(e.FrameNo), "n");
    h.Submit("parentrow", IntToStr(e.ParentRowNo < 0 ? e.OldParentRow : e.ParentRowNo), "n");
    h.Submit("tablerecid", IdText(e.RecordId), "n");
    h.Submit("idvalue", IdText(e.IdValue), "n");
    h.Submit("oldidvalue", IdText(e.OldIdValue), "n");
    h.Submit("newtrans", "f", "c");
    h.Submit("canceltrans", "f", "c");
    h.Submit("cancelremarks", "", "c");
    h.Submit("rowno", IntToStr(HistoryRow(e)), "n");
    h.Submit("newvalue", deleted ? "" : e.Value, "c");
    h.Submit("delflag", deleted ? "t" : "f", "c");
    h.Submit("oldvalue", e.OldValue, "c");
    h.Submit("transdeleted", TransDeleted ? "t" : "f", "c");
    h.Post();
}

void TStoreData::PrepareHistoryDetails(bool TransDeleted) {
    if (!TrackChanges) return;
    if (NewTrans) {
        AddTransHistoryRow(false, "");
        return;
    }
    if (UndoAmendment) return;
    gf.DoDebug().Msg(">>Saving to history table.");
    RequireHistoryValueColumns();
    if (!AmendmentRecorded()) return;
    const int modno = GetLastModNo(LastSavedRecordId) + 1;
    for (const auto& entry : FieldList)
        if (IsTrackedEntry(*entry, false) && HistoryRowWanted(*entry, TransDeleted))
            AddFieldHistoryRow(*entry, modno, TransDeleted);
}

void TStoreData::SaveCancelHistory(const std::string& Rem) {
    if (Provider().FieldFound("fieldname", HistoryTable())) {
        AddTransHistoryRow(true, Rem);
        return;
    }
    tracklist->Clear();
    AddHistoryHead();
    tracklist->Add("<cr>");
    tracklist->Add(Rem);
    SaveHistoryToTable(true);
}

}  // namespace kv
