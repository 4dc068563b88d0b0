// Loading a stored transaction into the data store. The structure's fields, ordered
// by frame, table and order number, are read in groups of one table per frame with
// the query the direct load builds (TLoadQuery), one entry per field and row; the
// web load reads each table once with "a.*" and hands every value to the evaluator.
//
//   flds (frame, table, order) ──group──▶ TLoadQuery ──rows──▶ SetFieldValue
//        RecordIdList, RowCountList ◀──┘        └──select field──▶ source table text
//   then: a row-1 line for frames without records, the no-save fields ("old…" copy)
#include <algorithm>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "transaction/uNumberColumn.h"
#include "transaction/uStoreData.h"

namespace kv {

namespace {

// Numbers as the server writes them: with a point, whatever the session's settings.
double ServerNumber(const std::string& text) {
    static const TFormatSettings server;
    return text.empty() ? 0 : StrToFloat(text, server);
}

// An empty id column reads as 0, which is why callers test an id with "> 0" to see whether there
// is a link. Text that is not empty has to be a whole number.
TRecordId ColumnId(TXDS& ds, const std::string& name) {
    const std::string text = ds.fieldbyname(name)->value;
    return text.empty() ? 0 : StrToInt64(text);
}

}  // namespace

// Both loads start here. The empty FirstTableName matters most: the first table read afterwards
// fills it, and ReadFirstTable takes the transaction's standard columns from that table only.
// RowCountList is not touched, so LoadTrans sets it up itself.
void TStoreData::ResetForLoad(TRecordId RecordId) {
    Attachment_files.clear();
    GridDc_Attach = false;
    gf.DoDebug().Msg(">>Loading transaction " + fTransType + " record " + IdText(RecordId));
    ClearFieldList();
    ParentControl = 0;
    PrimaryTableId = RecId = RecordId;
    TableName.clear();
    FirstTableName.clear();
    RecordIdList.Clear();
    EntryDocLoaded = Cancelled = CancelledTrans = Deleted = false;
    CancelRemarks.clear();
}

void TStoreData::LoadTrans(TRecordId RecordId) {
    ResetForLoad(RecordId);
    RowCountList.Clear();
    // One count per frame, kept as text at position FrameNo - 1. LoadGroupRow raises it and
    // LoadNoSaveFields reads it, so each frame needs its "0" before the first group is read.
    for (std::size_t i = 0; i < structdef.frames.size(); ++i) RowCountList.Add("0");
    auto& flds = structdef.flds;
    // The structure's fields go back to frame order also after a failed load: frames
    // address them by position.
    try {
        // LoadTrans finds a group by walking neighbouring fields, so the fields of one table must
        // stand side by side before the loop starts.
        std::stable_sort(flds.begin(), flds.end(), TStructDef::CompareFrameTableOrder);
        for (int i = 0; i < static_cast<int>(flds.size());) {
            const TFld& f = *flds[i];
            // Fields without a table and fields of type "i" are not read from a table here. A
            // field of type "i" also ends the group before it: with A, B of type "i" and C in one
            // table, A and C are read by two queries.
            if (f.Tablename.empty() || f.DataType == "i") {
                ++i;
                continue;
            }
            int end = i;
            while (end < static_cast<int>(flds.size()) && flds[end]->Tablename == f.Tablename &&
                   flds[end]->DataType != "i")
                ++end;
            LoadGroup(i, end);
            i = end;
        }
        AddMissingFrameRecordIds();
        for (std::size_t p = 0; p < structdef.frames.size(); ++p)
            if (RowCount(static_cast<int>(p) + 1) > 0) structdef.frames[p]->HasDataRows = true;
    } catch (...) {
        std::stable_sort(flds.begin(), flds.end(), TStructDef::CompareFrameOrder);
        throw;
    }
    // The no-save fields come after all groups, because they need the final row counts and an
    // "old" field copies a value that must already be loaded.
    std::stable_sort(flds.begin(), flds.end(), TStructDef::CompareFrameOrder);
    gf.DoDebug().Msg("Loading no-save fields");
    LoadNoSaveFields();
    FinishLoad();
    SortByFrameRow();
}

// RecId may have changed since ResetForLoad: for a child transaction ReadFirstTable replaces it
// with the id of the record found. Copying it here makes later history and image rows go to that
// record and not to the source id.
void TStoreData::FinishLoad() {
    if (DQLoad) DQLoad->close();
    if (DQLoadQualified) DQLoadQualified->close();
    FieldOrder = 0;
    LastSavedRecordId = PrimaryTableId = RecId;
}

// Loads by the id of the source record. The local Reset object clears the map and source fields
// when the method is left, also by an exception, so they do not leak into the next load.
// PublicSourceId is not cleared and keeps the source id for the caller.
void TStoreData::LoadChildTrans(const std::string& pMapName, TRecordId pSourceId) {
    MapName = pMapName;
    SourceId = PublicSourceId = pSourceId;
    struct Reset {
        TStoreData& sd;
        ~Reset() {
            sd.MapName.clear();
            sd.SourceId = sd.MapParentRecordId = 0;
            sd.ChildDoc = "F";
        }
    } reset{*this};
    LoadTrans(pSourceId);
}

// Built anew for each use, since it is given TableName, FirstTableName and RecId, which change
// during a load. The callback holds this store's address, so a query must not outlive the store.
TLoadQuery TStoreData::LoadQuery() {
    TLoadQuery q{gf, connection, fCompanyName, fPrimaryTableName, TableName, FirstTableName, MasterTableName,
                 MapName, RecId, PrimaryTableId, ChildTrans};
    q.Columns = fColumns;
    q.Columns.Cancel = IsCancelDefined;
    q.ApprovalColumns = ApprovalDefined;
    q.FieldValue = [this](const std::string& field, int row) { return GetFieldValue(field, row); };
    return q;
}

// Reads the fields from first up to, but not including, end; the range must hold at least one
// field. TableName is set before LoadQuery is called because the query, ReadFirstTable and
// LoadGroupRow all work on it.
void TStoreData::LoadGroup(int first, int end) {
    const TFld& head = *structdef.flds[first];
    TableName = head.Tablename;
    if (FirstTableName.empty()) FirstTableName = TableName;
    MasterTableName = fPrimaryTableName;
    const TLoadQuery query = LoadQuery();
    std::string select = query.SelectHead(), order;
    const int sub = SubFrames.IndexOf(IntToStr(head.FrameNo));
    // A sub-frame marked 't' has the parent's row number in its table and is sorted by it. Any
    // other sub-frame has only the parent's record id, which LoadParentRow turns into a row
    // number.
    if (sub >= 0 && sub < static_cast<int>(ParentRowDefined.size()) && ParentRowDefined[sub] == 't') {
        select += ", a.ParentRow";
        order = " order by a.ParentRow";
    } else if (sub >= 0) {
        select += ", a.ParentRecordId";
    }
    for (int i = first; i < end; ++i) select += query.FieldColumn(*structdef.flds[i]);
    select += query.RowColumn(*structdef.flds[end - 1], select);
    const std::string rowColumn = LowerCase(TableName + "row");
    // Sorts by the row column only if the select list names it. For a table "items" with parent
    // rows the result is " order by a.ParentRow, itemsrow", which keeps the rows of one parent
    // together.
    if (Pos(rowColumn, LowerCase(select)) > 0) order = order.empty() ? " Order by " + rowColumn : order + ", " + rowColumn;
    TXDS& ds = Dataset(DQLoad, "DQLoad");
    query.Open(ds, select + query.FromWhere() + order);
    ReadFirstTable(ds, true);
    // The row number in the store is the position of the record, not the stored row column:
    // records stored as rows 1, 2 and 5 become rows 1, 2 and 3.
    for (int q = 1; !ds.eof(); ++q, ds.next()) LoadGroupRow(ds, first, end, q);
}

// What every load reads with its first query: the primary record's standard columns,
// the control value of an exported transaction, and whether the record is there.
void TStoreData::ReadFirstTable(TXDS& ds, bool withSource) {
    if (!ds.eof()) EntryDocLoaded = true;
    const bool firstTable = TableName == FirstTableName;
    if (firstTable && !ds.eof()) {
        const auto text = [&ds](const char* name) { return ds.fieldbyname(name)->value; };
        // A child transaction is looked up by its source, so its own id is known only now. Queries
        // built after this point use it.
        if (ChildTrans) RecId = ColumnId(ds, TableName + "Id");
        if (ApprovalDefined) {
            Approval = StrToIntDef(text("Approval"), 0);
            ApprovalStatus = text("ApprovalStatus");
            MaxApproved = StrToIntDef(text("MaxApproved"), 0);
        }
        ChildDoc = ColumnId(ds, "SourceId") > 0 ? "T" : "F";
        if (IsCancelDefined) {
            Cancelled = CancelledTrans = gf.Str2Bool(text("cancel"));
            CancelRemarks = text("cancelremarks");
        }
        // The web load passes false and leaves MapName and SourceId as they were.
        if (withSource) {
            if (fColumns.MapName) MapName = text("MapName");
            SourceId = ColumnId(ds, "Sourceid");
        }
        if (fColumns.CreatedOn) {
            CreatedOn = text("CreatedOn");
            CreatedBy = text("CreatedBy");
        }
        if (fColumns.UserName) SUserName = text("UserName");
        if (fColumns.SiteNo) SSiteNo = text("SiteNo");
        if (fColumns.ModifiedOn) SModifiedOn = text("ModifiedOn");
    }
    // The first table that yields a number other than 0 decides; until then each further table is
    // tried.
    if (ParentControl == 0 && !ds.eof() && HasColumn(ds, "kvp_parentcontrol"))
        ParentControl = StrToIntDef(ds.fieldbyname("kvp_parentcontrol")->value, 0);
    // A missing primary record is an error, except for a child transaction, where it can simply
    // mean that none exists yet. EntryDocLoaded then tells the caller whether a record was found.
    if (SameText(TableName, fPrimaryTableName) && ds.eof() && !ChildTrans)
        throw EDatabaseError("Data stored in " + TableName + " is improper. Cannot load transaction");
}

void TStoreData::LoadGroupRow(TXDS& ds, int first, int end, int q) {
    const TRecordId rowId = ColumnId(ds, TableName + "id");
    const int frame = structdef.flds[first]->FrameNo;
    RecordIdList.Add(RecordIdLine(frame, q, rowId, TableName));
    gf.DoDebug().Msg("Loading from " + IdText(rowId) + " into frame " + IntToStr(frame) + ", row " + IntToStr(q));
    for (int i = first; i < end; ++i) {
        const TFld& f = *structdef.flds[i];
        std::string& rows = RowCountList[f.FrameNo - 1];
        // The count only rises, as several groups can belong to one frame: a group of 3 records
        // followed by one of 1 leaves 3.
        if (q > StrToInt(rows)) rows = IntToStr(q);
        LoadValue(ds, f, q, rowId, true);
        LoadParentRow(ds, f, q);
    }
}

// One column of the current record into the field's entry of row q. A number keeps
// no trailing zeros; with `masked` off an empty number column stays empty.
void TStoreData::LoadValue(TXDS& ds, const TFld& f, int q, TRecordId rowId, bool masked) {
    const TXField& field = *ds.fieldbyname(f.FieldName);
    const std::string column = field.value;
    std::string value;
    TRecordId id = 0;
    // The column of such a field holds the id of a record in its source table, and the value is
    // the text found there. The lookup has a dataset of its own because DQLoad is still being
    // stepped through.
    if (f.SourceKey) {
        id = column.empty() ? 0 : StrToInt64(column);
        fld = structdef.GetField(f.FieldName);
        value = LoadQuery().GetValueFromTable(Dataset(DQLoadQualified, "DQLoadQualified"), f, q, id);
    } else if (f.DataType != "n") {
        value = column;
    } else if (ExactNumberText(field, gf.FormatSettings, value)) {
        // A decimal column by its digits, which a double would round past 15 of them.
    } else if (masked && f.Dec > 0) {
        // The server's text is turned into the session's form: with Dec 2 and a decimal comma,
        // "12.50" becomes "12,5".
        value = FormatFloat("0.######################", ServerNumber(column), gf.FormatSettings);
    } else if (masked || !column.empty()) {
        value = FloatToStr(ServerNumber(column), gf.FormatSettings);
    }
    FieldOrder = f.orderno;
    gf.DoDebug().Msg(f.FieldName + " = " + value);
    if (id > 0) gf.DoDebug().Msg("IdValue = " + IdText(id));
    if (LowerCase(f.FieldName) == "kvp_attach" && !value.empty()) {
        GridDc_Attach = true;
        Attachment_files = "trans data loaded";
    }
    // Value and id are each passed twice, as the current and the old one, so ValueChanged sees no
    // change in a freshly loaded entry.
    SetFieldValue(f.FieldName, f.DataType, f.Tablename, value, value, q, id, id, f.FrameNo, rowId, f.SourceKey);
}

// A parent row column in the result wins. Without one, a sub-frame's parent record id is looked up
// among the rows of the parent frame, and fields of other frames get no parent.
void TStoreData::LoadParentRow(TXDS& ds, const TFld& f, int q) {
    if (HasColumn(ds, "parentrow")) {
        SetParentRowNo(f.FieldName, q, StrToIntDef(ds.fieldbyname("parentrow")->value, 0));
        return;
    }
    if (!IsSubFrame(f.FrameNo)) return;
    const int parent = GetParentRowNo(ParentFrameOf(f.FrameNo), ColumnId(ds, "ParentRecordid"));
    // Rows of a sub-form come in the order of their parent rows.
    const PFieldRec before = q > 1 ? GetFieldRec(f.FieldName, q - 1) : nullptr;
    // Equal parents are fine: 1, 1, 2 loads, while 1, 2, 1 fails at the third row.
    if (before && parent < before->ParentRowNo)
        throw EDatabaseError("Improper RowOrder in Sub form, Frame No " + IntToStr(f.FrameNo));
    SetParentRowNo(f.FieldName, q, parent);
}

void TStoreData::LoadNoSaveFields() {
    for (const auto& field : structdef.flds) {
        const TFld& f = *field;
        if (!Trim(f.Tablename).empty()) continue;
        const int rows = StrToInt(RowCountList[f.FrameNo - 1]);
        for (int r = 1; r <= rows; ++r) {
            std::string value;
            // The field "oldqty" gets the value of "qty" in the same row; other no-save fields
            // start empty.
            if (SameText(f.FieldName.substr(0, 3), "old")) {
                value = GetFieldValue(f.FieldName.substr(3), r);
                gf.DoDebug().Msg(f.FieldName + " row = " + IntToStr(r) + " Value = " + value);
            }
            SetFieldValue(f.FieldName, f.DataType, "", value, value, r, 0, 0, f.FrameNo, 0, f.SourceKey);
            if (!IsSubFrame(f.FrameNo)) continue;
            const int parent = GetFrameRowParentRow(f.FrameNo, r);
            gf.DoDebug().Msg("Parent row = " + IntToStr(parent));
            SetParentRowNo(f.FieldName, r, parent);
        }
    }
}

// Takes the parent from the first entry of the row that belongs to a table. Entries without a
// table are passed over, since LoadNoSaveFields calls this to find their parent. The result is 0
// if the row has no such entry.
int TStoreData::GetFrameRowParentRow(int frame, int row) const {
    for (const auto& e : FieldList)
        if (e->FrameNo == frame && e->RowNo == row && !e->TableName.empty()) return e->ParentRowNo;
    return 0;
}

// Leaves the structure's fields in their order and does not fill RowCountList; rows are counted by
// RowCountForWeb. A table shared by several frames is read once, for the first of them.
void TStoreData::LoadTransForWeb(TRecordId RecordId) {
    ResetForLoad(RecordId);
    TStringList loaded;
    for (std::size_t p = 0; p < structdef.frames.size(); ++p) {
        const TFrm& frame = *structdef.frames[p];
        if (frame.TableName.empty() || loaded.IndexOf(frame.TableName) >= 0) continue;
        loaded.Add(frame.TableName);
        LoadWebFrame(frame);
    }
    // Fields created on demand may have left a frame's start pointing into the one before.
    structdef.MakeProperStartIndex();
    AddMissingFrameRecordIds();
    for (std::size_t p = 0; p < structdef.frames.size(); ++p)
        if (RowCountForWeb(static_cast<int>(p) + 1) > 0) structdef.frames[p]->HasDataRows = true;
    gf.DoDebug().Msg("Loading no-save fields");
    FinishLoad();
}

void TStoreData::LoadWebFrame(const TFrm& frame) {
    TableName = frame.TableName;
    if (FirstTableName.empty()) FirstTableName = TableName;
    MasterTableName = fPrimaryTableName;
    const TLoadQuery query = LoadQuery();
    TXDS& ds = Dataset(DQLoad, "DQLoad");
    query.Open(ds, "Select a.* " + query.FromWhere() + (frame.AsGrid ? " Order by " + LowerCase(TableName) + "row" : ""));
    ReadFirstTable(ds, false);
    for (int q = 1; !ds.eof(); ++q, ds.next()) {
        const TRecordId rowId = ColumnId(ds, TableName + "id");
        RecordIdList.Add(RecordIdLine(frame.FrameNo, q, rowId, TableName));
        for (int c = 0; c < ds.CDS->FieldCount(); ++c) {
            // "a.*" also returns columns that are no fields, and a name may belong to a field of
            // another table; both are skipped.
            const pFld f = structdef.GetField(ds.CDS->Field(c).name);
            if (!f || f->Tablename.empty() || !SameText(f->Tablename, TableName)) continue;
            LoadValue(ds, *f, q, rowId, false);
            if ((f->ModeofEntry == "calculate" && !f->cexp.empty()) || !f->ComponentType.empty()) {
                // Notes each frame with a calculated or component field once, however many rows
                // and fields lead here.
                if (NoSaveFldDcs.IndexOf(IntToStr(f->FrameNo)) < 0) NoSaveFldDcs.Add(IntToStr(f->FrameNo));
            }
            // Runs after LoadValue, so the evaluator gets the stored text. A field outside a grid
            // hands over its row 1, and one without a data type counts as 'c'.
            if (Parser)
                Parser->RegisterVar(f->FieldName, f->DataType.empty() ? 'c' : f->DataType[0],
                                    GetFieldValue(f->FieldName, f->AsGrid ? q : 1));
        }
    }
}

}  // namespace kv
