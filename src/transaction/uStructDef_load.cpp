// Direct load of a stored transaction into the field values: the fields, sorted by
// frame and table, are read in groups of one table each, one query per group, row
// by row, with old values and record ids; display values of selected rows come
// from their source tables; then frames without rows get their record id line and
// the no-save fields their values.
//
//   flds (frame, table, order) ──group──▶ LoadIntoDataSet ──rows──▶ SetFieldValue
//        RecordIdList, RowCountList ◀──┘          └──SourceKey──▶ GetValueFromTable
#include <algorithm>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "transaction/uNumberColumn.h"
#include "transaction/uStructDef.h"

namespace kv {

// The order of steps matters. Tables are read first because row counts and values come from them;
// the no-save fields come last, as they need both. After a failure the exception is passed on once
// finish has run, and LastSavedRecordid keeps its earlier value.
void TStructDef::KestoLoadTrans(TRecordId RecordId) {
    gf.DoDebug().Msg(">>Loading transaction " + Transid + " record " + IdText(RecordId));
    ClearList();
    RowCountList.Clear();
    // One entry for each frame, read and written as FrameNo - 1. LoadRow raises it, and a frame
    // without rows stays at "0".
    for (size_t i = 0; i < frames.size(); ++i) RowCountList.Add("0");
    ParentControl = 0;
    PrimaryTableId = Recid = RecordId;
    TableName.clear();
    FirstTableName.clear();
    RecordIdList.Clear();
    EntryDocLoaded = Cancelled = CancelledTrans = Deleted = false;
    CancelRemarks.clear();
    Loading = true;
    // A failed load must neither leave the fields in table order (frames address
    // them by position) nor leave Loading on for the next transaction.
    auto finish = [this] {
        std::stable_sort(flds.begin(), flds.end(), CompareFrameOrder);
        if (DQLoad) DQLoad->close();
        if (DQLoadQualified) DQLoadQualified->close();
        Loading = false;
    };
    try {
        // Brings the fields of a table next to each other, which GroupEnd needs to read them with
        // one query. The sort is stable, so fields that compare equal keep their order.
        std::stable_sort(flds.begin(), flds.end(), CompareFrameTableOrder);
        LoadTables();
        AddMissingFrameRecordIds();
        std::stable_sort(flds.begin(), flds.end(), CompareFrameOrder);
        gf.DoDebug().Msg("Loading no-save fields");
        LoadNoSaveFields();
    } catch (...) {
        finish();
        throw;
    }
    finish();
    // Recid is read again here, because a child load replaces it with the id found in the first
    // table.
    LastSavedRecordid = PrimaryTableId = Recid;
}

// The source record's id is passed as the record id. FromWhere uses it, with the map name, to find
// the child by its SourceId, and LoadTableGroup then puts the child's own id in Recid.
void TStructDef::KestoLoadChildTrans(const std::string& pMapName, TRecordId pSourceId) {
    MapName = pMapName;
    SourceId = PublicSourceId = pSourceId;
    struct Reset {
        TStructDef& sd;
        // A destructor does the reset, so the link to the source is cleared also when the load
        // throws. PublicSourceId is not reset and stays readable afterwards.
        ~Reset() {
            sd.MapName.clear();
            sd.SourceId = sd.MapParentRecordId = 0;
            sd.ChildDoc = "F";
        }
    } reset{*this};
    KestoLoadTrans(pSourceId);
}

// Moves on with every turn: unsaved and image fields are stepped over one by one, and a group
// holds at least the field it starts with.
void TStructDef::LoadTables() {
    for (int i = 0; i < static_cast<int>(flds.size());) {
        const TFld& f = *flds[i];
        i = f.Tablename.empty() || f.DataType == "i" ? i + 1 : LoadTableGroup(i);
    }
}

// The fields from `first` on with the same table, up to an image field.
int TStructDef::GroupEnd(int first) const {
    // An image field splits a table's fields: with fields 0 and 1, an image at 2 and a field at 3,
    // all of one table, the groups are 0 to 1 and 3 alone.
    int end = first;
    while (end < static_cast<int>(flds.size()) && flds[end]->Tablename == flds[first]->Tablename &&
           flds[end]->DataType != "i")
        ++end;
    return end;
}

int TStructDef::LoadTableGroup(int first) {
    TableName = flds[first]->Tablename;
    if (FirstTableName.empty()) FirstTableName = TableName;
    const int end = GroupEnd(first);
    LoadIntoDataSet(first, end);
    TXDS& ds = *DQLoad;
    if (!ds.eof()) EntryDocLoaded = true;
    // The first table alone selects SourceId. For a child load its row also gives the child's own
    // id, which the queries of the later tables need in their conditions.
    if (TableName == FirstTableName) {
        if (ChildTrans && !ds.eof()) Recid = ColumnId(TableName + "Id");
        ChildDoc = !ds.eof() && ColumnId("SourceId") > 0 ? "T" : "F";
    }
    // Rows are numbered from 1 in the order of the query, not by the stored row column.
    for (int q = 1; !ds.eof(); ++q, ds.next()) LoadRow(first, end, q);
    return end;
}

// A number column of the current row as the server wrote it; empty reads as 0. The
// server writes a point, and reading a number takes nothing else from the settings.
double TStructDef::ColumnNumber(const std::string& name) {
    static const TFormatSettings server;
    const std::string text = DQLoad->fieldbyname(name)->value;
    return text.empty() ? 0 : StrToFloat(text, server);
}

// A record id column of the current row; empty reads as 0.
TRecordId TStructDef::ColumnId(const std::string& name) {
    const std::string text = DQLoad->fieldbyname(name)->value;
    return text.empty() ? 0 : StrToInt64(text);
}

// Reads the current row of DQLoad into row `q` of the fields and does not move the dataset; the
// caller does.
void TStructDef::LoadRow(int first, int end, int q) {
    const TRecordId rowId = ColumnId(TableName + "id");
    const int frameNo = flds[first]->FrameNo;
    RecordIdList.Add(RecordIdLine(frameNo, q, rowId, TableName));
    gf.DoDebug().Msg("Loading from " + IdText(rowId) + " into frame " + IntToStr(frameNo) + ", row " + IntToStr(q));
    for (int i = first; i < end; ++i) {
        TFld& f = *flds[i];
        // A reference into the list, so the assignment below updates the count in place. The
        // highest row wins, as several tables may fill one frame.
        std::string& rows = RowCountList[f.FrameNo - 1];
        if (q > StrToInt(rows)) rows = IntToStr(q);
        std::string text;
        TRecordId id = 0;
        // The column holds the id of the selected record, and the text to show is fetched from the
        // source table. That query has its own dataset, since DQLoad still stands on the row being
        // read.
        if (f.SourceKey) {
            id = ColumnId(f.FieldName);
            text = LoadQuery().GetValueFromTable(Dataset(DQLoadQualified, "DQLoadQualified"), f, q, id);
        } else if (f.DataType == "n") {
            // A decimal column by its digits: read through a double, a number past 15
            // digits would come back rounded or in exponent form, and a resave change it.
            if (!ExactNumberText(*DQLoad->fieldbyname(f.FieldName), gf.FormatSettings, text))
                text = FloatToStr(ColumnNumber(f.FieldName), gf.FormatSettings);
        } else {
            text = DQLoad->fieldbyname(f.FieldName)->value;
        }
        gf.DoDebug().Msg(f.FieldName + " = " + text);
        if (id > 0) gf.DoDebug().Msg("IdValue = " + IdText(id));
        SetFieldValue(&f, q, text, text, id, id, rowId);
    }
}

TLoadQuery TStructDef::LoadQuery() {
    // Built from the present state, so TableName and MasterTableName must be set before the call.
    // The callback below captures `this`, so the query must not outlive the structure.
    TLoadQuery q{gf, fSession.Connection, companyname, PrimaryTable, TableName, FirstTableName, MasterTableName,
                 MapName, Recid, PrimaryTableId, ChildTrans};
    // The values are assigned by position, so their order must follow the declaration of the
    // struct.
    q.Columns = {IsCreatedOnDefined, IsModifiedOnDefined, IsUserNameDefined, IsSiteNoDefined,
                 IsCancelDefined,    IsTransIdDefined,    IsMapNameDefined,  IsAppDescDefined};
    q.FieldValue = [this](const std::string& field, int row) { return GetFieldValue(field, row); };
    return q;
}

// The row column is added last, because RowColumn searches the finished list to avoid selecting it
// twice.
std::string TStructDef::LoadSelectList(const TLoadQuery& query, int first, int end) const {
    std::string select = query.SelectHead();
    for (int i = first; i < end; ++i) select += query.FieldColumn(*flds[i]);
    return select + query.RowColumn(*flds[end - 1], select);
}

// Tables after the first give their record id alone. The optional columns hang on the same flags
// that ReadPrimaryColumns tests, so a column added there has to be selected here as well.
std::string TLoadQuery::SelectHead() const {
    const std::string& T = TableName;
    std::string select = "Select a." + T + "id";
    if (T != FirstTableName) return select;
    select += ", a.SourceId ";
    if (Columns.MapName) select += ", a.mapname ";
    if (Columns.Cancel) select += ", a.cancel, a.cancelremarks ";
    if (ApprovalColumns) select += ", a.Approval, a.ApprovalStatus, a.MaxApproved";
    if (Columns.CreatedOn) select += ", a.CreatedOn, a.CreatedBy ";
    if (Columns.ModifiedOn) select += ", a.ModifiedOn ";
    if (Columns.UserName) select += ", a.UserName ";
    if (Columns.SiteNo) select += ", a.SiteNo ";
    return select;
}

std::string TLoadQuery::FieldColumn(const TFld& f) const {
    // On this server a "t" field is cast: "notes" becomes "cast(a.notes as text) as notes". The
    // alias keeps the column readable under its field name.
    const bool castLongText = Connection && Connection->DbType == "ms sql" && Connection->MsDBverno == "Above 2012";
    return castLongText && f.DataType == "t" ? ", cast(a." + f.FieldName + " as text) as " + f.FieldName
                                             : ", a." + f.FieldName;
}

// Added for grid fields outside the primary table. LoadIntoDataSet looks for the same name in the
// select list to decide on the sort order.
std::string TLoadQuery::RowColumn(const TFld& last, const std::string& select) const {
    const std::string rowColumn = LowerCase(TableName + "row");
    if (last.AsGrid && !SameText(TableName, PrimaryTable) && Pos(rowColumn, LowerCase(select)) == 0)
        return ",a." + TableName + "row";
    return "";
}

std::string TLoadQuery::FromWhere() const {
    const std::string& T = TableName;
    const std::string& F = FirstTableName;
    const std::string table = UpperCase(CompanyName + T);
    const std::string reference = gf.dbase == "access" ? "\"" + table + "\" as a" : table + " a";
    // Applies when the first table loaded is not the primary one, so the rows are reached through
    // a join. With first table aux, master hdr and record 15 the condition is "b.auxid = 15 and
    // a.hdrid = b.hdrid".
    if (!MasterTableName.empty() && MasterTableName != F)
        return " from " + reference + ", " + UpperCase(CompanyName + MasterTableName) + " b" + " where b." + F +
               "id = " + IntToStr(RecId) + " and a." + MasterTableName + "id = b." + MasterTableName + "id";
    // The first table of a child is found by its source, as its own id is not known yet. The later
    // tables use the line below with the id read from that row.
    if (ChildTrans && T == F)
        return " from " + reference + " where a.SourceId = " + IntToStr(PrimaryTableId) +
               " and a.mapname = " + gf.SqlTextLiteral(gf.dbase, MapName);
    return " from " + reference + " where a." + F + "id = " + IntToStr(RecId);
}

// Created at first use and then reused for the following queries, so the caller gets a reference
// and the structure remains the owner.
TXDS& TStructDef::Dataset(std::unique_ptr<TXDS>& ds, const std::string& name) {
    if (!ds) ds = std::make_unique<TXDS>(name, fSession.Connection, &gf);
    return *ds;
}

// A buffered dataset runs the text of its client copy.
void OpenBuffered(TXDS& ds, const std::string& sql) {
    ds.close();
    ds.Setbuffered(true);
    ds.CDS->SetSql(sql);
    ds.open();
}

void TStructDef::LoadIntoDataSet(int first, int end) {
    MasterTableName = PrimaryTable;
    const TLoadQuery query = LoadQuery();
    const std::string select = LoadSelectList(query, first, end);
    const std::string rowColumn = LowerCase(TableName + "row");
    // Sorting by the stored row column makes the numbering in LoadTableGroup follow the order of
    // the grid. Without that column there is no sort.
    const std::string order = Pos(rowColumn, LowerCase(select)) > 0 ? " Order by " + rowColumn : "";
    TXDS& ds = Dataset(DQLoad, "DQLoad");
    query.Open(ds, select + query.FromWhere() + order);
    if (TableName == FirstTableName && !ds.eof()) ReadPrimaryColumns();
    // The first value other than 0 is kept; later tables are not asked once it is found.
    if (ParentControl == 0 && !ds.eof() && HasColumn(ds, "kvp_parentcontrol"))
        ParentControl = StrToIntDef(ds.fieldbyname("kvp_parentcontrol")->value, 0);
    // A missing primary row is an error for a normal load. For a child load it is a valid result:
    // the source has no child yet.
    if (SameText(TableName, PrimaryTable) && ds.eof() && !ChildTrans)
        throw EDatabaseError("Data stored in " + TableName + " is improper. Cannot load transaction");
}

// Needs a current row, which the caller checks. Each flag guards a column that SelectHead selects
// under the same flag, as reading one that was not selected would fail.
void TStructDef::ReadPrimaryColumns() {
    TXDS& ds = *DQLoad;
    auto text = [&ds](const char* name) { return ds.fieldbyname(name)->value; };
    if (IsCancelDefined) {
        Cancelled = CancelledTrans = gf.Str2Bool(text("cancel"));
        CancelRemarks = text("cancelremarks");
    }
    if (IsMapNameDefined) MapName = text("MapName");
    SourceId = ColumnId("Sourceid");
    if (IsCreatedOnDefined) {
        CreatedOn = text("CreatedOn");
        CreatedBy = text("CreatedBy");
    }
    if (IsUserNameDefined) SUserName = text("UserName");
    if (IsSiteNoDefined) SSiteNo = text("SiteNo");
    if (IsModifiedOnDefined) SModifiedOn = text("ModifiedOn");
}

// The database's own message goes to the log, while the exception passed on carries the SQL.
void TLoadQuery::Open(TXDS& ds, const std::string& sql) const {
    try {
        OpenBuffered(ds, sql);
    } catch (const std::exception& e) {
        gf.DoDebug().Log("\\uStoreData\\LoadIntoDataSet - " + std::string(e.what()));
        throw EDatabaseError("Unable to load. SQL : " + sql);
    }
}

// The schema a selected row lives in may come from another field of the row; it
// enters the SQL as a name, so it must be one.
std::string TLoadQuery::TablePrefix(const TFld& f, int q) const {
    if (f.CField.empty()) return "";
    // The field may lie in a frame with a single row, so an empty value in row `q` falls back to
    // row 1. The value must have been loaded before the field that needs it.
    std::string prefix = Trim(FieldValue(f.CField, q));
    if (prefix.empty()) prefix = Trim(FieldValue(f.CField, 1));
    // isValidName returns a text that describes the fault, and an empty text means the name is
    // accepted. An empty prefix is not checked and leaves the table name as it is.
    const std::string fault = prefix.empty() ? "" : gf.isValidName(prefix);
    if (!fault.empty())
        throw EDatabaseError("Unable to load. The table prefix '" + prefix + "' of field " + f.FieldName + " (from " +
                             f.CField + ") is not a valid name: " + fault);
    return prefix;
}

std::string TLoadQuery::GetValueFromTable(TXDS& ds, const TFld& f, int q, TRecordId id) const {
    const std::string source = UpperCase(f.SourceField);
    const std::string table = UpperCase(f.Sourcetable);
    const int dot = Pos(".", table);
    // The id column is named after the table without its schema: for "main.cust" and id 7 the
    // condition is "CUSTid = 7", while the from part keeps "MAIN.CUST".
    const std::string bare = dot > 0 ? Copy(table, dot + 1, static_cast<int>(table.size())) : table;
    const std::string prefix = TablePrefix(f, q);
    const std::string reference = prefix.empty() ? table : prefix + "." + table;
    auto text = [&](const std::string& ref) {
        return "Select " + source + " from " + ref + " Where " + bare + "id = " + IntToStr(id);
    };
    try {
        OpenBuffered(ds, text(gf.dbase == "access" ? "\"" + reference + "\"" : reference));
        // The first column of the buffered result, whatever the source field names.
        return ds.eof() ? "" : ds.CDS->FieldValue(0).value_or("");
    } catch (const std::exception& e) {
        gf.DoDebug().Log("\\uStoreData\\GetValueFromTable - " + std::string(e.what()));
        throw EDatabaseError("Unable to load. SQL : " + text(reference));
    }
}

// Runs after the tables, so frames whose rows were loaded are recognised by the id they already
// have. The others get a line for row 1, with the id from GetRecId or, if that is 0, from
// GetTableId.
void TStructDef::AddMissingFrameRecordIds() {
    for (size_t p = 0; p < frames.size(); ++p) {
        const TFrm& frame = *frames[p];
        if (GetParentDocId(frame.FrameNo, 1) != 0) continue;
        TRecordId id = GetRecId(static_cast<int>(p) + 1, 1);
        if (id == 0) id = GetTableId(frame.TableName);
        RecordIdList.Add(RecordIdLine(frame.FrameNo, 1, id, frame.TableName));
    }
}

void TStructDef::LoadNoSaveFields() {
    for (const auto& field : flds) {
        TFld& f = *field;
        if (!Trim(f.Tablename).empty()) continue;
        // The count comes from the rows loaded into the frame, so a frame without rows gets no
        // values here.
        const int rows = StrToInt(RowCountList[f.FrameNo - 1]);
        for (int r = 1; r <= rows; ++r) {
            std::string value;
            if (SameText(Copy(f.FieldName, 1, 3), "old")) {
                // "oldqty" takes the value of "qty" in the same row, so the stored fields must be
                // loaded already. Other unsaved fields are set to an empty text.
                value = GetFieldValue(Copy(f.FieldName, 4, static_cast<int>(f.FieldName.size())), r);
                gf.DoDebug().Msg(f.FieldName + " row = " + IntToStr(r) + " Value = " + value);
            }
            SetFieldValue(&f, r, value, value, 0, 0, 0);
        }
    }
}

}  // namespace kv
