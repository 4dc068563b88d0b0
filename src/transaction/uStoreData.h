// src/transaction/uStoreData.h
//
// `TStoreData`, the data store of one transaction of one structure: a flat list of
// field entries (one per field and row) that validation, the transaction engine,
// gen-maps and the evaluator's field functions fill and read, written to the
// structure's tables by StoreTrans and read back by the loads.
//
//   SubmitValue / SetFieldValue ──▶ FieldList (TFieldRec: table, row, value, ids)
//   StoreTrans: sort (primary table, other tables, sub-forms; table, row)
//               ──▶ deleted rows removed ──▶ OpenRecord / AppendRecord per record
//               ──▶ ModTable (TXDS: INSERT or UPDATE) ──▶ RecordIdList ──▶ master-detail maps
//   LoadTrans: structure fields grouped by frame and table ──TLoadQuery──▶ one query
//               per group ──▶ SetFieldValue per field and row ──▶ no-save fields
//   RowList: grid row ⇄ page row ⇄ store row of a client's grids
//
// The store neither starts nor ends a database transaction: its caller does, and
// rolls back when a store fails. One store belongs to one thread.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "expr/UParse.h"
#include "expr/uAutoGenCounter.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"
#include "session/uXDS.h"
#include "transaction/uStructDef.h"

namespace kv {

class TMDMap;

// One value of one field in one row.
struct TFieldRec {
    std::string TableName;  // upper-cased; empty for a field that is not stored
    std::string FieldName, DataType;
    int RowNo = 1;  // -1: the row was deleted, its record goes at the next store
    std::string Value;
    TRecordId IdValue = 0;  // the record a select field stands for (SourceKey)
    std::string OldValue;
    TRecordId OldIdValue = 0;
    int FrameNo = 0;
    TRecordId RecordId = 0;  // of the table row holding the entry; 0 while not stored
    char PrimaryTable = 'b';  // store order: 'a' primary table, 'b' other tables, 'x' sub-forms
    int Orders = 0;
    int OldRow = 0;
    bool SourceKey = false;
    int ParentRowNo = 0, OldParentRow = 0;
    bool ZeroValue = true;  // false when an empty number was replaced by "0"
    bool AutoValue = false;
    bool ClientNotify = false;
    pFld fld = nullptr;
    std::string webvalue;
};
using PFieldRec = TFieldRec*;

// One line of the row map: a grid row, its page row and its store row.
struct TRowRec {
    int FrmNo = 0, SgRow = 0, PgRow = 0, SdRow = 0, PPgRow = 0;
};
using pRowRec = TRowRec*;

using TRefreshAutoGen = std::function<std::string(TXDS& ModTable, const std::string& FieldName,
                                                  const std::string& NewValue)>;
using TRefreshCurrencyFld = std::function<void(pFld cFld)>;

class TStoreData {
public:
    TStoreData(TStructDef& Sdef, const std::string& pTransid);
    virtual ~TStoreData();
    TStoreData(const TStoreData&) = delete;
    TStoreData& operator=(const TStoreData&) = delete;

    // ---- Settings (uStoreData.cpp)
    const std::string& TransType() const { return fTransType; }
    virtual void SetTransType(const std::string& value);
    const std::string& CompanyName() const { return fCompanyName; }
    void SetCompanyName(const std::string& value) { fCompanyName = value.empty() ? value : value + "."; }
    const std::string& PrimaryTableName() const { return fPrimaryTableName; }
    // Learns the primary table's standard columns from an empty result of it.
    virtual void SetPrimaryTableName(const std::string& value);
    int siteno() const { return fsiteno; }
    void Setsiteno(int value) {
        fsiteno = value;
        DataClosed = false;
    }
    bool TrackChanges = false;

    // ---- Writing (uStoreData_store.cpp)
    virtual void StoreTrans();
    void StoreChildTrans(const std::string& pMapName, TRecordId pSourceId, TRecordId pSrcPrimaryId);
    void EndSave();
    void InitRecordIds();
    void SetRecid(TRecordId rid);
    void UpdateNonGridRecordId();

    // ---- Record ids of frames and rows (uStoreData_store.cpp)
    TRecordId GetParentDocId(int FrameNo, int RowNo) const;
    void SetParentDocId(const std::string& TableName, int FrameNo);
    int GetParentRowNo(int FrameNo, TRecordId RecordId) const;
    TRecordId GetFrameRowRecordId(int frame, int row) const;
    TRecordId GetTableRecordId(const std::string& table) const;

    // ---- Field values (uStoreData_values.cpp)
    void SubmitValue(const std::string& FieldName, int RowNo, const std::string& Value, const std::string& OldValue,
                     TRecordId IdValue, TRecordId OldIdValue, TRecordId Recordid);
    void SubmitValue(pFld fp, const std::string& FieldName, int RowNo, const std::string& Value,
                     const std::string& OldValue, TRecordId IdValue, TRecordId OldIdValue, TRecordId Recordid);
    void SetFieldValue(const std::string& FieldName, const std::string& DataType, const std::string& TableName,
                       const std::string& Value, const std::string& OldValue, int RowNo, TRecordId IdValue,
                       TRecordId OldIdValue, int FrameNo, TRecordId Recordid, bool SourceKey);
    void DirectSubmitValue(pFld fld, const std::string& Value, const std::string& OldValue, int RowNo,
                           TRecordId IdValue, TRecordId OldIdValue, TRecordId RecordId);
    void SetRecFieldValue(const std::string& FieldName, const std::string& DataType, const std::string& TableName,
                          const std::string& Value, const std::string& OldValue, int RowNo, TRecordId IdValue,
                          TRecordId OldIdValue, int FrameNo, TRecordId Recordid, bool SourceKey);
    std::string GetFieldValue(const std::string& FieldName, int RowNo);
    std::string GetOldValue(const std::string& FieldName, int RowNo) const;
    PFieldRec GetFieldRec(const std::string& FieldName, int RowNo) const;
    PFieldRec GetFieldRec(pFld fld, int RowNo) const;
    int GetFieldIndex(const std::string& FieldName, int RowNo) const;
    int GetFieldFirstIndex(const std::string& FieldName) const;
    int GetRowCount(int FrameNo) const;
    int RowCount(int FrameNo) const;
    int RowCountForWeb(int FrameNo) const;
    int GetSubFormLastRow(int FrameNo, int ParentRowNo) const;
    int GetSubFormRowCount(int FrameNo, int ParentRowNo) const;
    double GetBreakupCumilation(int Frameno, int ParentRowno, const std::string& Fieldname);
    bool CheckIdFieldChanged(const std::string& idField, const std::string& value, int FrameNo, int Rowno,
                             TRecordId idvalue, bool Sourcekey) const;
    // The master-detail maps' view of a field (also the primary key and the two counters).
    void GetFieldData(const std::string& FieldName, int RowNo, pFieldData FieldData);

    // ---- Rows (uStoreData_rows.cpp)
    void AddGridRow(int FrameNo);
    void InsertRow(int FrameNo, int RowNo);
    void InsertFrameRow(int FrameNo, int Row);
    void DeleteRow(int FrameNo, int Row);
    void DeleteRow(int FrameNo, int Row, bool init);
    void DeleteSubFormRow(int FrameNo, int ParentRow, int Row);
    void DeleteSubFormBreakup(int FrameNo, int ParentRowNo);
    void SetParentRowNo(const std::string& FieldName, int RowNo, int ParentRowNo);
    void AddSubFormIdElement(const std::string& Fieldname, const std::string& DataType, const std::string& Value,
                             TRecordId IdValue, int FrameNo, int Rowno, bool SourceKey);
    void ClearFieldList();
    void AfterSort();
    void ClearFieldDataRows();
    void ShowProgress(const std::string& CStr);
    void SaveList(const std::string& source) const;

    // ---- Row map (uStoreData_rows.cpp)
    void AddRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow);
    void AddStaticRowRec(int FrmNo, int SgRow);
    void InsertRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow);
    void InsertStaticRowRec(int FrmNo, int SgRow);
    void DeleteRowRec(int FrmNo, int SgRow);
    void DelRowRecWithSdRow(int FrmNo, int SdRow);
    void SetRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow);
    int Sg2Pg(int FrmNo, int SgRow) const;
    int Sg2Sd(int FrmNo, int SgRow) const;
    int Pg2Sg(int FrmNo, int PgRow) const;
    int Pg2Sd(int FrmNo, int PgRow) const;
    int Sd2Sg(int FrmNo, int SdRow) const;
    int Sd2Pg(int FrmNo, int SdRow) const;
    int PrPg2Sd(int FrmNo, int PPgRow, int PgRow) const;
    int GetSubRowCount(int FrmNo, int PPgRow) const;
    void DeleteRowList(int FrmNo);
    void ClearRowList();

    // ---- Automatic document numbers (uStoreData_autogen.cpp)
    // The counters of the structure's automatic-number fields live in the sequence table
    // (one row per field and prefix, "lastno" the next number to give); a number is drawn
    // under the row lock of the counter, held until the caller's transaction ends.
    void LoadAutoGenFields();
    // The next number of the field, or "" when it has no counter row. With OnlyGet the
    // counter stays as it is; otherwise it advances (or, deferred, a memory number is
    // handed out and queued in the session's AutoGenData).
    std::string GetLastNo(const std::string& FieldName, bool OnlyGet);
    std::string GetPrefixFieldValue(const std::string& FieldName, const std::string& PrefixRule, int NoOfDigits,
                                    bool OnlyGet, const std::string& Transid);
    // Makes Prefix the active prefix of the field and the user's own choice.
    void SetPrefix(const std::string& Transid, const std::string& FieldName, const std::string& Prefix);
    std::string GetUserActivePrefix(const std::string& transid, const std::string& fieldname);
    std::string GetActivePrefix(const std::string& transid, const std::string& fieldname);
    void NoAutoGen(const std::string& FieldName);
    void RemoveNoAutoGen(const std::string& FieldName);
    // The writer's BeforePost hook: a number of a new transaction that another record
    // already holds is drawn again.
    void CheckUniqueNumbers(TXDS& Sender);

    // ---- Deleting and cancelling (uStoreData_delete.cpp), the change history (uStoreData_history.cpp)
    // "" when the delete control allows a delete, else the refusal.
    std::string CanDeleteTrans();
    virtual void DeleteTrans(TRecordId RecordId);
    virtual void CancelTrans(const std::string& Rem);
    // The history steps do nothing for a structure that tracks no changes.
    void MakeList(bool TransDeleted);
    void SaveHistoryToTable(bool TransDeleted);
    void PrepareHistoryDetails(bool TransDeleted);
    // The highest save number of the record's history rows, 0 without any.
    int GetLastModNo(TRecordId id);
    // Lists the changes into the parent's list (lent) from now on.
    void SetChildTrackListToParent(TStringList* cTrackList) { tracklist = cTrackList; }
    TStringList* tracklist = &fOwnTrackList;

    // ---- Site packets (uStoreData_sites.cpp)
    // Nothing without a "sendtosite" value; otherwise one packet per named site but our own.
    void SendToSites(TSend op);

    // ---- Images of image-list fields (uStoreData_images.cpp)
    // Fails when a named file is missing or is not a plain file name of ImgPath.
    void SaveFieldImages(int index);
    void DeleteImages();
    // The file-name list of an image-list value.
    static std::string GetImageFileNames(const std::string& value);

    // ---- Outbound exchange rows (uStoreData_outbound.cpp)
    bool IsOutboundTransType(const std::string& transid);
    // Logs a failure and goes on: the store does not depend on the exchange.
    void InsertinOutboundTable(const std::string& transid, TRecordId recid);

    // ---- Loading (uStoreData_load.cpp)
    void LoadTrans(TRecordId RecordId);
    void LoadChildTrans(const std::string& pMapName, TRecordId pSourceId);
    void LoadTransForWeb(TRecordId RecordId);

    // ---- State of the transaction
    std::string TableName;
    std::unique_ptr<TXDS> ModTable;
    TRecordId NewRecId = 0, PrimaryTableId = 0;
    pFld fld = nullptr;
    pRowRec RowRec = nullptr;
    std::string Parent_Row_Field_Caption;
    std::string Attachment_files;
    bool GridDc_Attach = false;
    bool HasWorkFlow = false;
    std::string tosites;
    pConnection connection = nullptr;
    std::vector<std::unique_ptr<TFieldRec>> FieldList;
    TRecordId LastSavedRecordId = 0;
    TStringList RecordIdList;
    std::string MapName;
    TRecordId SourceId = 0, PublicSourceId = 0;
    bool ChildTrans = false;
    bool EntryDocLoaded = false;
    std::function<void(const std::string&)> ProgressBar;  // a status panel, when the host has one
    std::string ControlField;
    int Approval = 0, ApprovalNo = 0;
    std::string ApprovalStatus;
    int MaxApproved = 0;
    bool ApprovalDefined = false;
    std::string UserName;
    TStringList SubFrames, SubFramesParent;
    std::string ChildDoc = "F";
    std::string DeleteControl;
    bool IsTransidDefined = false;
    bool Cancelled = false, Deleted = false;
    std::string CancelRemarks;
    bool IsCancelDefined = false;
    TStringList StatusidFieldList, StatusflagFieldList, StatusidValuelist;
    int FieldOrder = 0;
    std::string OptionName;
    std::string ModifiedOn;
    std::string CreatedOn, CreatedBy, SUserName, SSiteNo, SModifiedOn;
    TRecordId MapParentRecordId = 0;
    // Parallel by index, one entry per counter row of the transaction type.
    TStringList AutogenFields, Prefixes, PrefixFields, Autogentransid, AutoGenVals;
    std::string NoAutoGenStr;
    std::string NoChange;
    TRecordId LastIdValue = 0;
    bool NewTrans = false;
    bool UndoAmendment = false;
    bool DataValidate = true;
    TMDMap* MDMap = nullptr;  // not owned; null when the structure has no maps
    bool DataClosed = false;
    std::string tables;
    TStringList TrackFieldsList;
    bool DetailStruct = false;
    TRecordId MasterRecord = 0, SecondaryRecord = 0;
    std::string DetailTableName;
    TStructDef& structdef;
    TRefreshAutoGen RefreshAutoGen;
    std::vector<std::unique_ptr<TRowRec>> RowList;
    TStringList ins_del_rows, subgrid_del_recid_list;
    std::string ImgPath;
    bool IsFromZuv = false;
    double timezone_diff = 0;  // days
    std::string KvpImagePath;
    bool webdata = false;
    bool ClientNotify = false;
    int ParentControl = 0;
    TRefreshCurrencyFld RefreshCurrencyFld;
    bool CancelledTrans = false;
    bool IsDirectSave = false;
    TEVAL* Parser = nullptr;  // receives the values of a web load; not owned
    bool depCall = false;
    TStringList NoSaveFldDcs;
    bool ForKestoImport = false;

protected:
    // ---- The two record steps of StoreTrans (uStoreData_store.cpp)
    virtual void AppendRecord();
    virtual void OpenRecord(int Index);

    TGeneralFunctions& gf;

private:
    // ---- (uStoreData_store.cpp)
    void CheckSaveControls();
    void RemoveDeletedRows();
    void StoreEntry(int index, int& row, std::string& lastField);
    void SubmitEntry(int index);
    void SubmitNumber(TFieldRec& e);
    void FinishRecord(int row, const std::string& lastField);
    std::string WhereItFailed(int row) const;
    void SubmitStandardColumns(const TFieldRec& e, TXDS& probe);
    std::string EntryOrDefault(const std::string& field, int row, const std::string& fallback) const;
    TDateTime ServerNow() const;
    std::string StampText(const std::string& given) const;
    std::string PresetModifiedOn() const;
    void SubmitParentRecordId(const TFieldRec& e);
    void UpdateTreeLinks(const std::string& action);
    void SetAutoGenRecordIds(int row);
    void AddMissingFrameRecordIds();

    // ---- (uStoreData_delete.cpp)
    const TFieldRec& ControlEntry() const;
    void RequireNotExported();
    void CheckDeleteControls();
    void CheckCancelControls();
    std::vector<std::string> TablesLastFirst() const;
    void ReverseMDMap();
    bool CancelTable(const std::string& table, const std::string& Rem);

    // ---- (uStoreData_history.cpp)
    std::string HistoryTable() const;
    TKvProvider& Provider() const;
    bool AmendmentRecorded() const;
    bool IsTrackedEntry(const TFieldRec& e, bool everyEntry) const;
    bool ValueChanged(const TFieldRec& e) const;
    int HistoryRow(const TFieldRec& e) const;
    void AddHistoryHead();
    void AddValueLines(const TFieldRec& e, const std::string& value);
    void AddChangeEntry(const TFieldRec& e);
    void RequireHistoryValueColumns();
    bool HistoryRowWanted(const TFieldRec& e, bool TransDeleted) const;
    TXDS& NewHistoryRow();
    void AddTransHistoryRow(bool cancelled, const std::string& Rem);
    void AddFieldHistoryRow(const TFieldRec& e, int modno, bool TransDeleted);
    void SaveCancelHistory(const std::string& Rem);

    // ---- (uStoreData_sites.cpp)
    void AddSendPacket(int site, const std::string& action, const std::string& sendTransid);

    // ---- (uStoreData_images.cpp)
    bool ImagesInTables() const;
    void DeleteImageRow(const std::string& field, const std::string& name);

    // ---- (uStoreData_outbound.cpp)
    std::string OutboundSequenceValue();

    // ---- (uStoreData_autogen.cpp)
    TAutoGenCounter Counter() const;
    bool DeferredNumbers() const;
    std::string SequenceTable();
    std::string SequenceCondition(const std::string& transid, const std::string& field) const;
    std::string AutoGenCacheFile(const std::string& extension) const;
    void LoadAutoGenCache();
    void LoadAutoGenTable();
    void SaveAutoGenCache() const;
    std::string QueueDeferred(const std::string& FieldName, const std::string& Prefix, const std::string& PrefixField,
                              bool Active);
    void AfterNumber(const std::string& FieldName, const std::string& Value);
    void DrawNumber(TFieldRec& e);
    bool IsAutoGenField(const std::string& FieldName) const;
    bool NumberTaken(const TFieldRec& e);
    void LockedWrite(const std::string& table, const std::string& where, bool addOrEdit,
                     const std::function<void(TXDS&)>& submit);

    // ---- (uStoreData_mdmap.cpp)
    void BindMDMap();
    void SubmitMDMap();
    void MDMapDeleteRow(int FrameNo, int RowNo);

    // ---- (uStoreData.cpp)
    void CloseDatasets();
    TXDS& Dataset(std::unique_ptr<TXDS>& ds, const std::string& name);
    static std::string IdText(TRecordId id) { return IntToStr(id); }
    bool IsSubFrame(int FrameNo) const;
    int ParentFrameOf(int FrameNo) const;

    // ---- (uStoreData_values.cpp)
    int FindFieldRecIndex(const std::string& FieldName, const std::string& Table, int RowNo) const;
    int GetRecIndex(const std::string& FieldName, const std::string& Table, TRecordId RecordId) const;
    TFieldRec& NewEntry(const std::string& FieldName, const std::string& DataType, const std::string& Table,
                        int RowNo, int FrameNo, TRecordId Recordid, bool SourceKey, pFld definition);
    void ApplyValue(TFieldRec& e, const std::string& Value, TRecordId IdValue);
    void IndexEntry(int index);
    void ApplyCurrencyDecimals(const std::string& value);
    void NoteInsertedRow(int frame, int row);
    void NoteDeletedRecordId(int frame, TRecordId id);

    // ---- (uStoreData_rows.cpp)
    enum class NoteRows { None, EachRow, WholeGrid };
    void SortByFrameRow();
    void RemoveGridRow(int FrameNo, int Row, NoteRows notes);
    void AddRowNote(int frame, const std::string& note, bool once = false);
    int FindRowRecIndex(int FrmNo, int SgRow) const;
    void TraceRowRec(const std::string& what, const TRowRec& r) const;
    void ShiftRowRecsUp(int FrmNo, int SgRow, int SdRow);
    int MapRow(int FrmNo, int TRowRec::*from, int row, int TRowRec::*to) const;

    // ---- (uStoreData_load.cpp)
    void ResetForLoad(TRecordId RecordId);
    TLoadQuery LoadQuery();
    void LoadGroup(int first, int end);
    void ReadFirstTable(TXDS& ds, bool withSource);
    void LoadGroupRow(TXDS& ds, int first, int end, int q);
    void LoadValue(TXDS& ds, const TFld& f, int q, TRecordId rowId, bool masked);
    void LoadParentRow(TXDS& ds, const TFld& f, int q);
    void LoadWebFrame(const TFrm& frame);
    void LoadNoSaveFields();
    int GetFrameRowParentRow(int frame, int row) const;
    void FinishLoad();

    std::string FirstTableName;
    bool first = true;
    std::string MasterTableName;
    std::unique_ptr<TXDS> DQLoad, DQLoadQualified, xtemp, tlink, tparents;
    std::unique_ptr<TXDS> QSeq, QLockSeq, Qupdseq, work;  // automatic numbers
    std::unique_ptr<TXDS> qpkt;                           // site packets
    std::unique_ptr<TXDS> DQTrackFields, historytable;    // change history
    // The record being written: its entries, and its table's column widths.
    std::vector<int> fRecordEntries;
    std::map<std::string, int> fColumnSizes;
    TRecordId RecId = 0;
    std::string fTransType;
    TStringList RowCountList;
    std::string fCompanyName;
    std::string fPrimaryTableName;
    TRecordId SourcePrimaryId = 0;
    int fsiteno = 0;
    std::string ParentRowDefined;
    bool HasSendToSite = false;
    TStandardColumns fColumns;  // of the primary table
    bool IsInsertToOutbound = false;
    TStringList fOwnTrackList;
};

}  // namespace kv
