// Writing a transaction: the entries, sorted primary table first, then the other
// tables, then the sub-form tables, each table row by row, become one INSERT or
// UPDATE per record through ModTable; the records of deleted rows are deleted
// first; the record-id list then names every record written, and the
// master-detail maps post what the transaction implies elsewhere.
#include <algorithm>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "transaction/uStoreData.h"

namespace kv {

namespace {

// Values an entry may carry in place of an id. SubmitEntry compares them exactly, case included,
// and submits the real id.
const char kPrimaryMarker[] = "primaryrecordid";
const char kSourceMarker[] = "sourcerecordid";
const char kParentMarker[] = "parentrecordid";

// Brings the entries of one record together, which StoreEntry and RemoveDeletedRows rely on: both
// spot a new record by comparing with the previous one. The frame is left out on purpose of that
// rule, so frames sharing a table and row write one record. RecordId matters for deleted rows,
// which share row -1 and would otherwise mix.
bool CompareForStore(const std::unique_ptr<TFieldRec>& a, const std::unique_ptr<TFieldRec>& b) {
    if (a->PrimaryTable != b->PrimaryTable) return a->PrimaryTable < b->PrimaryTable;
    if (a->TableName != b->TableName) return a->TableName < b->TableName;
    if (a->RowNo != b->RowNo) return a->RowNo < b->RowNo;
    if (a->RecordId != b->RecordId) return a->RecordId < b->RecordId;
    return a->Orders < b->Orders;
}

}  // namespace

// Runs one store from the checks to the follow-up work. StoreEntry opens a record when the table
// or row changes and posts the one before it. RecordIdList is filled on the way and stays after
// the call, since EndSave reads the new ids from it.
void TStoreData::StoreTrans() {
    gf.DoDebug().Msg(">>Writing to tables " + fTransType);
    LoadAutoGenFields();
    // The checks throw, so they run before anything is deleted or written.
    if (DataValidate) CheckSaveControls();
    tosites.clear();
    // Stays true until the first record has been opened, so that the approval columns go to that
    // record alone.
    first = true;
    std::stable_sort(FieldList.begin(), FieldList.end(), CompareForStore);
    AfterSort();
    TableName.clear();
    MasterTableName.clear();
    int row = 0;
    // The list must name the records of this store only: GetParentDocId would otherwise find ids
    // of an earlier one.
    RecordIdList.Clear();
    RemoveDeletedRows();
    DeleteImages();
    CreatedOn.clear();
    CreatedBy.clear();
    SUserName.clear();
    SSiteNo.clear();
    SModifiedOn.clear();
    std::string lastField;
    // Entries without a table are not stored, and deleted rows, at -1, were dealt with by
    // RemoveDeletedRows.
    for (int i = 0; i < static_cast<int>(FieldList.size()); ++i)
        if (!FieldList[i]->TableName.empty() && FieldList[i]->RowNo >= 0) StoreEntry(i, row, lastField);
    // A record is posted when the next one begins, so the last one needs this call. An empty
    // TableName means no entry was stored.
    if (!TableName.empty()) FinishRecord(row, lastField);
    AddMissingFrameRecordIds();
    if (MDMap && !Cancelled) SubmitMDMap();
    if (HasSendToSite) SendToSites(TSend::NewTran);
    if (IsInsertToOutbound && !IsFromZuv) InsertinOutboundTable(fTransType, PrimaryTableId);
    // CheckSaveControls sets this only when the transaction has the entry, so without the reset
    // the value would carry over to the next store.
    ParentControl = 0;
}

void TStoreData::CheckSaveControls() {
    // With Approval 2 and ApprovalNo 1 the store is refused, unless the status is "e".
    if (ApprovalNo < Approval && LowerCase(ApprovalStatus) != "e")
        throw EDatabaseError("Transaction has been approved by higher authority. Cannot change");
    if (!ControlField.empty()) {
        gf.DoDebug().Msg("Evaluating save control " + ControlField);
        // The control field doubles as the message: "t" lets the store go on, and any other value
        // is thrown as the error text. A control field without an entry in row 1 is an error too.
        const PFieldRec control = GetFieldRec(ControlField, 1);
        if (!control) throw EDatabaseError("Invalid control field");
        if (LowerCase(control->Value) != "t") throw EDatabaseError(control->Value);
    }
    if (const PFieldRec parent = GetFieldRec("kvp_parentcontrol", 1)) ParentControl = StrToInt(parent->Value);
    // Concerns changes to a stored transaction; new ones and child transactions pass.
    if (PrimaryTableId > 0 && ParentControl > 0 && !NewTrans && !ChildTrans)
        throw EDatabaseError("Transaction has been exported. Cannot change");
}

// Entries of one record follow each other, so each record is deleted once.
void TStoreData::RemoveDeletedRows() {
    // RecId serves here as the id deleted last. Deleted entries with ids 7, 7, 9 lead to two
    // deletes, for 7 and for 9.
    RecId = 0;
    for (const auto& entry : FieldList) {
        const TFieldRec& e = *entry;
        // Record id 0 means the row was added and removed again without being stored, so the
        // database has nothing to delete.
        if (e.RowNo != -1 || e.RecordId == 0 || e.RecordId == RecId || e.TableName.empty()) continue;
        TableName = e.TableName;
        gf.DoDebug().Msg("Deleting from " + TableName + ", Record " + IdText(e.RecordId) + ", Frame No " +
                         IntToStr(e.FrameNo) + ", Row No " + IntToStr(e.RowNo));
        Dataset(ModTable, "ModTable").DeleteRecord(CompanyName() + TableName, TableName + "id=" + IdText(e.RecordId));
        RecId = e.RecordId;
    }
    // Both go back to empty. StoreEntry takes a filled TableName for an open record and would
    // otherwise try to finish one that was never opened.
    RecId = 0;
    TableName.clear();
}

// The caller keeps row and lastField between calls; with TableName they describe the open record.
// For orders row 1 followed by items rows 1 and 2, the calls open orders, post it and open items
// 1, then post that and open items 2, which StoreTrans posts at the end.
void TStoreData::StoreEntry(int index, int& row, std::string& lastField) {
    TFieldRec& e = *FieldList[index];
    if (!SameText(e.TableName, TableName)) {
        if (!TableName.empty()) FinishRecord(row, lastField);
        TableName = e.TableName;
        gf.DoDebug().Msg("Saving to table " + TableName);
        row = e.RowNo;
        OpenRecord(index);
        // Cleared after OpenRecord, which still needs it to decide on the approval columns.
        first = false;
    } else if (e.RowNo != row) {
        FinishRecord(row, lastField);
        row = e.RowNo;
        ShowProgress("Storing row no. " + IntToStr(row));
        OpenRecord(index);
    }
    lastField = e.FieldName;
    // Remembers which entries went into the record, so that WhereItFailed can look for the value
    // behind an error.
    fRecordEntries.push_back(index);
    if (IsAutoGenField(e.FieldName))
        SubmitNumber(e);
    else
        SubmitEntry(index);
    // OpenRecord lists the record under the frame of its first entry. Another frame that writes to
    // the same table has no line yet and gets one here.
    if (GetParentDocId(e.FrameNo, e.RowNo) == 0) SetParentDocId(e.TableName, e.FrameNo);
}

// Chooses what is submitted for an entry: a marker's id, the id behind a source key, the row
// number, or the plain value. The order of the tests matters, because a source key may carry a
// marker as its value.
void TStoreData::SubmitEntry(int index) {
    TFieldRec& e = *FieldList[index];
    TXDS& mod = *ModTable;
    const std::string& name = e.FieldName;
    // The markers stand for the ids of the transaction a gen-map works from.
    if (e.Value == kPrimaryMarker || e.Value == kSourceMarker) {
        const TRecordId id = e.Value == kPrimaryMarker ? SourcePrimaryId : SourceId;
        mod.Submit(name, IdText(id), "n");
        // The id is written back so that the entry holds the stored one: source keys keep it in
        // IdValue, other fields in Value.
        if (e.SourceKey)
            e.IdValue = id;
        else
            e.Value = IdText(id);
    } else if (e.Value == kParentMarker) {
        // Here the entry keeps the marker; just the submitted value is the id.
        mod.Submit(name, IdText(MapParentRecordId), "n");
    } else if (e.SourceKey) {
        gf.DoDebug().Msg(name + " = " + IdText(e.IdValue));
        // A source key stores the id of the record it refers to, not the text in Value.
        mod.Submit(name, IdText(e.IdValue), "n");
    } else if (SameText(name, e.TableName + "row")) {
        // The table's row column takes the entry's present row number, as rows may have moved
        // since Value was set.
        gf.DoDebug().Msg(name + " = " + IntToStr(e.RowNo));
        mod.Submit(name, IntToStr(e.RowNo), "n");
    } else {
        gf.DoDebug().Msg(name + " = " + e.Value);
        mod.Submit(name, e.Value, e.DataType);
        // In frame 2, for instance, the field dc2_image also has its images saved.
        if (LowerCase(name) == "dc" + IntToStr(e.FrameNo) + "_image") SaveFieldImages(index);
    }
}

// A new record takes the next number unless the field keeps the value it was given.
void TStoreData::SubmitNumber(TFieldRec& e) {
    // The semicolons on both sides make the whole name match: "no" is not found in ";invno;".
    if (e.RecordId == 0 && NoAutoGenStr.find(";" + e.FieldName + ";") == std::string::npos) DrawNumber(e);
    ModTable->Submit(e.FieldName, e.Value, "c");
    gf.DoDebug().Msg(e.FieldName + " = " + e.Value);
}

// Completes and posts the open record, then empties fRecordEntries for the next one.
void TStoreData::FinishRecord(int row, const std::string& lastField) {
    TXDS& mod = *ModTable;
    const pFld last = structdef.GetField(lastField);
    // The last field of the record tells whether its table belongs to a grid; a field unknown to
    // the structure counts as not being in one. Records of the primary table get no row number.
    if (!SameText(TableName, fPrimaryTableName) && last && last->AsGrid) {
        gf.DoDebug().Msg(TableName + "row = " + IntToStr(row));
        mod.Submit(TableName + "row", IntToStr(row), "n");
    }
    if (mod.Editing() || mod.Inserting()) {
        gf.DoDebug().Msg("Posting record");
        // Without numbers to check, a failing statement is not worth another try.
        if (AutogenFields.Count() > 0)
            mod.BeforePost = [this](TXDS& sender) { CheckUniqueNumbers(sender); };
        else
            mod.BeforePost = nullptr;
        // The error goes on to the caller with the place added to its text, so the store stops at
        // the first record that fails.
        try {
            mod.Post();
        } catch (const EDatabaseError& e) {
            throw EDatabaseError(std::string(e.what()) + WhereItFailed(row));
        }
    }
    fRecordEntries.clear();
}

// The record a database error belongs to, and the value too wide for its column
// when one is: the server's text seldom names either.
std::string TStoreData::WhereItFailed(int row) const {
    // Gives a text such as " (table items, row 3, field descr)". The field is named when its value
    // is longer than the column, say 12 characters for a size of 10; the first such field ends the
    // search.
    std::string place = " (table " + TableName + ", row " + IntToStr(row);
    for (int index : fRecordEntries) {
        const TFieldRec& e = *FieldList[index];
        const auto size = fColumnSizes.find(LowerCase(e.FieldName));
        // The length is taken in characters, not bytes, so accented letters count once. Columns
        // without a positive size are not checked.
        if (size != fColumnSizes.end() && size->second > 0 && static_cast<int>(Utf8ToCodePoints(e.Value).size()) > size->second) {
            place += ", field " + e.FieldName;
            break;
        }
    }
    return place + ")";
}

// Puts ModTable into edit or append mode for the record of this entry and submits what does not
// come from the entries themselves. It must run before the record's first SubmitEntry.
void TStoreData::OpenRecord(int Index) {
    const TFieldRec& e = *FieldList[Index];
    TXDS& probe = Dataset(xtemp, "xtemp");
    // The probe is needed for new records too: its columns tell which standard columns the table
    // has. For a stored record it also holds the present values.
    OpenBuffered(probe, "select * from " + CompanyName() + TableName + " where  " + TableName + "id=" + IdText(e.RecordId));
    // The keys are in lower case because WhereItFailed looks them up that way.
    fColumnSizes.clear();
    for (int c = 0; c < probe.CDS->FieldCount(); ++c)
        fColumnSizes[LowerCase(probe.CDS->Field(c).name)] = probe.CDS->Field(c).size;
    TXDS& mod = Dataset(ModTable, "ModTable");
    const bool primary = SameText(TableName, fPrimaryTableName);
    const std::string place = "Frame " + IntToStr(e.FrameNo) + ", Row " + IntToStr(e.RowNo) + " Parent Row " +
                              IntToStr(e.ParentRowNo);
    if (e.RecordId != 0) {
        gf.DoDebug().Msg("Modifying Record " + IdText(e.RecordId) + "To store data from " + place);
        mod.Edit(CompanyName() + TableName, TableName + "id=" + IdText(e.RecordId));
        if (first && HasColumn(probe, "Approval")) mod.Submit("approval", IntToStr(ApprovalNo), "n");
        NewRecId = e.RecordId;
        // The primary record decides whether the whole transaction counts as new, and
        // SubmitStandardColumns goes by that for the records after it.
        if (primary) NewTrans = false;
    } else {
        // An entry named after the key column, such as "ordersid" in table orders, may supply the
        // new record's id. Without a value NewRecId is 0 and AppendRecord draws one.
        const PFieldRec key = GetFieldRec(TableName + "id", e.RowNo);
        NewRecId = key && !key->Value.empty() ? StrToInt64(key->Value) : 0;
        gf.DoDebug().Msg("Adding new record to store data from " + place);
        AppendRecord();
        if (primary) NewTrans = true;
    }
    if (primary) {
        // Records of the other tables take PrimaryTableId as their link, so the primary table has
        // to be stored first, as the sort arranges. UpdateTreeLinks below also uses the id just
        // set.
        PrimaryTableId = RecId = LastSavedRecordId = NewRecId;
        if (!structdef.treetables.empty()) UpdateTreeLinks("add");
    }
    if (!MapName.empty() && gf.PostAutoGen) SetAutoGenRecordIds(e.RowNo);
    // Later records find their parent's id through this line, and EndSave hands it to the entries.
    RecordIdList.Add(RecordIdLine(e.FrameNo, e.RowNo, NewRecId, e.TableName));
    if (first && ApprovalDefined) {
        // A status of "e" is stored as "W"; the member changes too, so it no longer passes as "e"
        // afterwards.
        if (SameText(ApprovalStatus, "e")) ApprovalStatus = "W";
        mod.Submit("ApprovalStatus", ApprovalStatus, "c");
        mod.Submit("maxapproved", IntToStr(MaxApproved), "n");
    }
    // Needs the probe open, as it reads the stored creator and creation time from it.
    SubmitStandardColumns(e, probe);
    probe.close();
}

// Starts an INSERT with the values a new record needs whatever its entries hold. It relies on
// OpenRecord having opened the probe and set NewRecId.
void TStoreData::AppendRecord() {
    TXDS& mod = *ModTable;
    const TXDS& probe = *xtemp;
    mod.Append(CompanyName() + TableName);
    // Number columns start at 0, so one that no entry supplies is not left without a value. This
    // comes first because the ids and entry values are submitted after it.
    for (int c = 0; c < probe.CDS->FieldCount(); ++c) {
        const db::Column& column = probe.CDS->Field(c);
        if (column.type == db::ColumnType::Integer || column.type == db::ColumnType::Float)
            mod.Submit(column.name, "0", "n");
    }
    // An id supplied by a key entry is kept; a new one is drawn only for 0.
    if (NewRecId == 0) NewRecId = structdef.Session().NewRecordId(fTransType);
    mod.Submit(TableName + "id", IdText(NewRecId), "n");
    gf.DoDebug().Msg("RecordId = " + IdText(NewRecId));
    if (first && HasColumn(probe, "Approval")) mod.Submit("Approval", IntToStr(ApprovalNo), "n");
    // Links the record to its transaction through a column such as "ordersid" when orders is the
    // primary table.
    if (!SameText(TableName, fPrimaryTableName)) mod.Submit(fPrimaryTableName + "id", IdText(PrimaryTableId), "n");
    // Records which map and source made the record; outside StoreChildTrans these are normally the
    // cleared values.
    if (HasColumn(probe, "mapname")) {
        mod.Submit("mapname", MapName, "c");
        mod.Submit("sourceid", IdText(SourceId), "n");
        gf.DoDebug().Msg("MapName " + MapName);
        gf.DoDebug().Msg("SourceId " + IdText(SourceId));
    }
    if (HasColumn(probe, "cancel")) mod.Submit("cancel", "F", "c");
}

// The value of the row's entry of a standard column, or the fallback when it is empty.
std::string TStoreData::EntryOrDefault(const std::string& field, int row, const std::string& fallback) const {
    const PFieldRec e = GetFieldRec(field, row);
    return e && !e->Value.empty() ? e->Value : fallback;
}

// A time stamp for the standard columns: the given text or the server's time, moved
// by the time-zone difference when there is one.
TDateTime TStoreData::ServerNow() const {
    // Without the server's clock the store fails here instead of using the local time.
    if (!connection || !connection->ServerDateTime)
        throw EDatabaseError("No server time for " + fTransType + ": the session is not connected");
    return connection->ServerDateTime();
}

// An empty text takes the server's time. A given text is returned unchanged when there is no
// difference, and is otherwise parsed, moved and formatted again, so it must fit
// gf.FormatSettings.
std::string TStoreData::StampText(const std::string& given) const {
    if (given.empty()) return DateTimeToStr(ServerNow() + timezone_diff, gf.FormatSettings);
    if (timezone_diff == 0) return given;
    return DateTimeToStr(StrToDateTime(given, gf.FormatSettings) + timezone_diff, gf.FormatSettings);
}

// With a time-zone difference only the preset's date counts.
std::string TStoreData::PresetModifiedOn() const {
    if (timezone_diff == 0) return ModifiedOn;
    return DateTimeToStr(StrToDate(ModifiedOn, gf.FormatSettings) + timezone_diff, gf.FormatSettings);
}

// Fills the columns a table may or may not have, each guarded by a look at the probe. An entry of
// the same name in the row takes precedence over the session's own value for the user and the
// site.
void TStoreData::SubmitStandardColumns(const TFieldRec& e, TXDS& probe) {
    TXDS& mod = *ModTable;
    const int row = e.RowNo;
    const auto stored = [&probe](const char* column) { return probe.eof() ? "" : probe.fieldbyname(column)->value; };
    if (HasColumn(probe, "CreatedBy")) {
        // In a changed transaction the creation columns are read, not submitted, so an update
        // keeps the first creator and time.
        if (NewTrans) {
            CreatedBy = EntryOrDefault("createdby", row, UserName);
            mod.Submit("createdby", CreatedBy, "c");
        } else {
            CreatedBy = stored("CreatedBy");
        }
    }
    if (HasColumn(probe, "CreatedOn")) {
        if (NewTrans) {
            CreatedOn = StampText(EntryOrDefault("CreatedOn", row, ""));
            mod.Submit("createdon", CreatedOn, "d");
        } else {
            CreatedOn = stored("CreatedOn");
        }
    }
    if (HasColumn(probe, "UserName")) {
        SUserName = EntryOrDefault("UserName", row, UserName);
        mod.Submit("username", SUserName, "c");
    }
    if (HasColumn(probe, "ModifiedOn")) {
        SModifiedOn = StampText(EntryOrDefault("ModifiedOn", row, ""));
        // A preset modification time wins; with a time-zone difference only its date counts.
        if (!ModifiedOn.empty()) SModifiedOn = PresetModifiedOn();
        mod.Submit("modifiedon", SModifiedOn, "d");
    }
    // Ties a record of the detail table to its master and secondary record.
    if (DetailStruct && SameText(TableName, DetailTableName)) {
        mod.Submit("masterrecord", IdText(MasterRecord), "n");
        mod.Submit("secondaryrecord", IdText(SecondaryRecord), "n");
    }
    // Without a workflow the approval level is fixed at 1; with one these columns are left alone
    // here.
    if (HasColumn(probe, "app_desc") && !structdef.HasWorkFlow) {
        mod.Submit("app_desc", "1", "c");
        mod.Submit("app_level", "1", "c");
    }
    SubmitParentRecordId(e);
    if (HasColumn(probe, "parentrow")) mod.Submit("parentrow", IntToStr(e.ParentRowNo), "n");
    if (HasColumn(probe, "SiteNo")) {
        SSiteNo = EntryOrDefault("Siteno", row, IntToStr(fsiteno));
        mod.Submit("siteno", SSiteNo, "n");
        gf.DoDebug().Msg("SiteNo " + SSiteNo);
    }
}

// Writes the id of the parent row's record into a sub-form record; other frames are left at once.
void TStoreData::SubmitParentRecordId(const TFieldRec& e) {
    if (!IsSubFrame(e.FrameNo)) return;
    TXDS& mod = *ModTable;
    if (e.ParentRowNo != 0) {
        // The id comes from RecordIdList, so the parent row must have been opened earlier in this
        // same store.
        const TRecordId id = GetParentDocId(ParentFrameOf(e.FrameNo), e.ParentRowNo);
        gf.DoDebug().Msg("Parent RecordId for Frame No " + IntToStr(e.FrameNo) + ", Row " + IntToStr(e.RowNo) +
                         " Parent Row " + IntToStr(e.ParentRowNo) + " is " + IdText(id));
        // Stopping here keeps a sub-form record from being stored without its parent.
        if (id == 0) throw EDatabaseError("ParentRecordId improper");
        mod.Submit("parentrecordid", IdText(id), "n");
    }
    // An id given as an entry is submitted after the one looked up, and is the sole source when
    // the entry has no parent row.
    const PFieldRec given = GetFieldRec("parentrecordid", e.RowNo);
    if (given && !given->Value.empty()) mod.Submit("parentrecordid", given->Value, "n");
}

// With "add" the record is linked below its parent's ancestors; any other action removes the links
// that have it as child.
void TStoreData::UpdateTreeLinks(const std::string& action) {
    for (int i = 1;; ++i) {
        // The two lists run in parallel: the nth table goes with the nth parent field. The first
        // gap in either one ends the loop.
        const std::string link = gf.GetNthString(structdef.treetables, i);
        const std::string parentField = gf.GetNthString(structdef.treeparents, i);
        if (link.empty() || parentField.empty()) break;
        const PFieldRec parent = GetFieldRec(parentField, 1);
        if (!parent) continue;
        // A dataset of its own: ModTable holds the record being written.
        TXDS& links = Dataset(tparents, "tparents");
        if (action != "add") {
            links.DeleteRecord(link, "child=" + IdText(PrimaryTableId));
            continue;
        }
        TXDS& ds = Dataset(tlink, "tlink");
        OpenBuffered(ds, "select * from " + link + " where child=" + IdText(parent->RecordId));
        // Copies the parent's links for the new child: if the parent has links to 5 and 9 and the
        // record is 31, the rows 5-31 and 9-31 are added. A parent without links adds none.
        for (; !ds.eof(); ds.next()) {
            links.Append(link);
            links.Submit("parent", ds.fieldbyname("parent")->value, "n");
            links.Submit("child", IdText(LastSavedRecordId), "n");
            links.Post();
        }
        ds.close();
    }
}

// Numbers may be drawn before their record has an id; this fills it in once the record is open.
void TStoreData::SetAutoGenRecordIds(int row) {
    if (!gf.AutoGenData) return;
    for (const auto& rec : *gf.AutoGenData)
        if (rec->Transid == fTransType && rec->Rowno == row && !rec->RecordidUpdated &&
            SameText(rec->Schema, CompanyName()) && SameText(rec->TableName, TableName)) {
            rec->RecordId = NewRecId;
            // The flag keeps a later record with the same table and row from overwriting the id.
            rec->RecordidUpdated = true;
        }
}

// Gives frames without a stored first row a line too. The id comes from the frame's own entries,
// or else from another frame on the same table; the line is added even when both give 0.
void TStoreData::AddMissingFrameRecordIds() {
    for (std::size_t p = 0; p < structdef.frames.size(); ++p) {
        const int frame = static_cast<int>(p) + 1;
        const std::string& table = structdef.frames[p]->TableName;
        if (GetParentDocId(frame, 1) != 0) continue;
        TRecordId id = GetFrameRowRecordId(frame, 1);
        if (id == 0) id = GetTableRecordId(table);
        RecordIdList.Add(RecordIdLine(frame, 1, id, table));
    }
}

// Stores a transaction made by a map. The context must be set before StoreTrans, since
// AppendRecord writes the map name and source id and SubmitEntry replaces the markers with these
// ids.
void TStoreData::StoreChildTrans(const std::string& pMapName, TRecordId pSourceId, TRecordId pSrcPrimaryId) {
    MapName = pMapName;
    SourceId = PublicSourceId = pSourceId;
    SourcePrimaryId = pSrcPrimaryId;
    // The context belongs to this child only, also when its store fails.
    struct Reset {
        TStoreData& sd;
        // Runs when the function is left, by return or by exception, so the next store does not
        // inherit the context.
        ~Reset() {
            sd.MapName.clear();
            sd.SourceId = sd.SourcePrimaryId = sd.MapParentRecordId = sd.PublicSourceId = 0;
        }
    } reset{*this};
    StoreTrans();
}

// Makes the stored state the new starting point. Call it after StoreTrans and before RecordIdList
// changes, because the ids of the entries come from there.
void TStoreData::EndSave() {
    NoAutoGenStr.clear();
    StatusidFieldList.Clear();
    StatusflagFieldList.Clear();
    StatusidValuelist.Clear();
    ModifiedOn.clear();
    if (NewTrans) PrimaryTableId = LastSavedRecordId = RecId = 0;
    // Deleted rows had to stay until now, as StoreTrans needed their record ids to delete the
    // records.
    std::erase_if(FieldList, [](const auto& e) { return e->RowNo == -1; });
    for (const auto& e : FieldList) {
        e->OldValue = e->Value;
        e->OldIdValue = e->IdValue;
        // With its id an entry is updated by the next store instead of inserted again. A frame and
        // row without a line in the list get 0.
        e->RecordId = GetParentDocId(e->FrameNo, e->RowNo);
    }
    // Erasing entries moved the later ones, so the positions in DataRows have to be rebuilt.
    AfterSort();
}

// With the ids at 0 the next store takes the OpenRecord branch that appends, so the same entries
// are written as new records.
void TStoreData::InitRecordIds() {
    for (const auto& e : FieldList) e->RecordId = 0;
    LastSavedRecordId = PrimaryTableId = RecId = 0;
}

// Changes the current ids of the store alone; the entries keep their own RecordId.
void TStoreData::SetRecid(TRecordId rid) { LastSavedRecordId = PrimaryTableId = RecId = rid; }

// Fills in missing ids outside grids and leaves known ones untouched. An entry without a field
// definition counts as outside a grid.
void TStoreData::UpdateNonGridRecordId() {
    for (const auto& e : FieldList)
        if (e->RecordId == 0 && !(e->fld && e->fld->AsGrid)) e->RecordId = GetParentDocId(e->FrameNo, e->RowNo);
}

// ---- Record ids of frames and rows

TRecordId TStoreData::GetParentDocId(int FrameNo, int RowNo) const { return RecordIdOf(RecordIdList, FrameNo, RowNo); }

// Lets a frame share the record of another frame on the same table: the first line with that table
// supplies the id, and the new line is for row 1. Without a match nothing is added.
void TStoreData::SetParentDocId(const std::string& Table, int FrameNo) {
    TRecordIdEntry line;
    for (const std::string& text : RecordIdList.Items())
        if (ReadRecordIdLine(text, line) && SameText(line.Table, Trim(Table))) {
            RecordIdList.Add(RecordIdLine(FrameNo, 1, line.RecordId, Table));
            // Has to leave right after the Add, which changes the list being walked.
            return;
        }
}

int TStoreData::GetParentRowNo(int FrameNo, TRecordId RecordId) const {
    TRecordIdEntry line;
    for (const std::string& text : RecordIdList.Items())
        if (ReadRecordIdLine(text, line) && line.FrameNo == FrameNo && line.RecordId == RecordId) return line.RowNo;
    // 0 tells the caller that the record is not listed for this frame.
    return 0;
}

// Entries without a table are passed over because they belong to no record. The result is 0 both
// for a missing row and for one not yet stored.
TRecordId TStoreData::GetFrameRowRecordId(int frame, int row) const {
    for (const auto& e : FieldList)
        if (e->FrameNo == frame && e->RowNo == row && !e->TableName.empty()) return e->RecordId;
    return 0;
}

// Looks through the frames on this table for one whose row 1 has an id. Lines with id 0 do not end
// the search, as a later frame may have the real one.
TRecordId TStoreData::GetTableRecordId(const std::string& table) const {
    for (std::size_t p = 0; p < structdef.frames.size(); ++p) {
        if (structdef.frames[p]->TableName != table) continue;
        const TRecordId id = GetParentDocId(static_cast<int>(p) + 1, 1);
        if (id > 0) return id;
    }
    return 0;
}

}  // namespace kv
