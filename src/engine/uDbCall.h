// src/engine/uDbCall.h
//
// `TDbCall`, the transaction engine: the screenless form of one transaction type. Once
// its caller has given it the structure store and the database manager, setting
// `transid` builds and wires everything a transaction of that type needs.
//
//   transid ──CreateObjects──▶ Parser (TOmbrinEVAL over the session)
//                              Struct (TStructDef, ids from the connection)
//                              StoreData (TStoreData) ◀─TFormStore─ Parser
//                                                     (fast import: Struct ◀─TFormStructure─ Parser)
//                              MainValidate (TValidate sharing Parser; entry procedures per field)
//                              EventList (the definition's "actions"), WorkFlow (TWorkflowRuntime)
//   CreateMapObjects ──▶ MDMap (master-detail maps, shared by the gen-map targets' stores)
//                    └─▶ ProvideLink (TProvideLink: the gen-maps, loaded once)
//   SubmitValue(field, value) ──row: 1, or the n-th submit of a grid field──▶ StoreData, Parser
//   ValidateAndSave ──TrimExtraRows─▶ DataValidate ──error──▶ ErrorStr, TransDetails, TLines (store cleared)
//                                                  └─ok──▶ SaveData: actions ─▶ StoreTrans ─▶ workflow
//                     ─▶ gen-maps ─▶ md-maps ─▶ "aftersave" ─▶ guards ─▶ history ─▶ images ─▶ actions ─▶ EndSave
//   LoadData / DeleteData / CancelTransaction ──▶ lock, store, maps, workflow, "after…" sets and actions
//   event actions ──ExecuteEventAction──▶ the action's script on Parser (SQLPost, OnFill bound)
//                 ──RunEventActions──▶ the caller's action engine (TDbCallAction)
//   grid fills (DoFillgrid, DoExecuteFillGrid on save) ──SQL rows or a source frame──▶ target rows
//                 ──▶ the frame and its dependents elsewhere computed again
//   pop-grid functions ──parent row's keys──▶ the pop rows that carry them ──▶ total, list, value, row
//   PostXML ──one database transaction per record──▶ ValidateAndSave;  Createpkt ──▶ compressed packet
//   EnableApprovalBar / LoadDataForWeb / CreateObjects(web) ──▶ the "approval" element for clients
//
// Save, delete and cancel run inside the caller's database transaction and open none of
// their own; a failure raises and leaves the rollback to the caller. PostXML alone opens
// and ends its own, one per record, and refuses to run inside the caller's.
//
// The engine owns what it builds and frees it in a fixed order, tracing each step. It
// never frees the structure store, the database manager, the caller's gen-map list or the
// caller's action engine. One engine belongs to one thread: nothing here is locked.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "engine/uWorkFlowRuntime.h"
#include "expr/UOmbrinEVAL.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"
#include "transaction/uMDMap.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"
#include "transaction/uTreeObj.h"
#include "validation/uProvideLink.h"
#include "validation/uValidate.h"

namespace kv {

class TDBManager;
class TDbCall;
class TKvProvider;
class TStoreValues;
class TStructValues;

// What the engine uses of its caller's action engine, which lives in a higher
// subsystem and implements this: the action node to run and what it runs on.
class TDbCallAction {
public:
    virtual ~TDbCallAction() = default;
    // Runs the node in `root`; a result beginning with "@error*" reports a failure.
    virtual std::string Execute() = 0;
    // Works on `tp` until ReSetParser gives it its own evaluator back.
    virtual void SetParser(TOmbrinEVAL* tp) = 0;
    virtual void ReSetParser() = 0;

    std::string stype, sName;
    TStoreData* StoreData = nullptr;
    TValidate* Validate = nullptr;  // lent along with StoreData: the one that checks that store
    std::string RecId;
    pugi::xml_node root;
};
using TCreateDbCallAction = std::function<std::unique_ptr<TDbCallAction>(TKvProvider& kvp)>;

// What SQLPost uses of the import engine, a higher subsystem that implements it: the
// rows of an SQL result posted as transactions of a target structure.
class TDbCallSqlPost {
public:
    virtual ~TDbCallSqlPost() = default;
    // Raises with the reason when the posting fails.
    virtual void ReadFromSqlResult(const std::string& SQLText, const std::string& Target,
                                   const std::string& GroupField, const std::string& PrimaryField,
                                   const std::string& HeaderLine) = 0;

    bool AsUserDefinedTask = false;
    TValidate* MainValidate = nullptr;  // the validation object of the structure posting, lent
    TRecordId PrimaryId = 0;
    std::string SQLName;
    bool actSqlpost = false, breakonerror = false, isScheduled = false;
};
using TCreateDbCallSqlPost = std::function<std::unique_ptr<TDbCallSqlPost>(TKvProvider& kvp)>;

// The higher subsystems' factories every new engine starts with; the program binds them
// once, before any engine is made.
struct TDbCallBindings {
    TCreateDbCallAction CreateAction;
    TCreateDbCallSqlPost CreateSqlPost;
    // The approval workflow's mails go through the documents' mailer, and the printed forms
    // they carry come from the documents' print objects over the approving engine.
    std::function<std::unique_ptr<TWorkflowMailSender>()> CreateMailSender;
    std::function<void(TDbCall& engine, TWorkflowRuntime& flow)> BindWorkflowPrints;
};
TDbCallBindings& DbCallBindings();

// A row of a detail structure held for saving with its master.
struct TDetailRow {
    int RowNo = 0;  // -1: not to be saved
    std::vector<std::unique_ptr<TFieldRec>> FieldList;
    TRecordId RecordId = 0;
};

using TSaveImages = std::function<void()>;
using TSaveAttach = std::function<void()>;
using TLoadSDValue = std::function<void(pugi::xml_node dnode, TStoreData* sd)>;
using TSaveTrans = std::function<std::string()>;

class TDbCall {
public:
    TDbCall();
    ~TDbCall();
    TDbCall(const TDbCall&) = delete;
    TDbCall& operator=(const TDbCall&) = delete;

    const std::string& transid() const { return fTransid; }
    // A non-empty type other than the current one builds its objects (those of an
    // earlier type are freed first).
    void Settransid(const std::string& value);
    const std::string& caption() const { return fCaption; }
    // Chooses the type by its caption in transdefmaster; an unknown caption changes nothing.
    void Setcaption(const std::string& value);

    void CreateObjects();
    // The wiring for a web client, from the definition held in `sxml` (which must be
    // set): the type is taken as given, no entry procedures are bound and no tree
    // object is made. act and the four lists are accepted and not read.
    void CreateObjects(const std::string& act, const std::string& transid, const std::string& fldlist,
                       const std::string& visibleDCs, const std::string& fglist, const std::string& fillgriddc);
    void CreateMapObjects();
    void PrepareFields();
    void LoadEventList();
    void Clear();
    void SubmitValue(const std::string& FieldName, const std::string& Value, const std::string& OldValue,
                     TRecordId IdValue, TRecordId OldIdValue, TRecordId Recordid);
    void DetailAddRow();
    void SetRecordid(int RowNo, TRecordId Recid);

    // ---- Save (uDbCall_save.cpp)
    // The validation error (store cleared, nothing stored) or SaveData's result.
    std::string ValidateAndSave();
    void ValidateAndMap();
    // Stores a validated transaction and runs every step after it; raises for a refusal.
    std::string SaveData();
    void MapData();
    void DataValidate(const std::string& context, bool DoValidation);
    void DoEvalExprSet(const std::string& CompName, const std::string& EventName);
    void MakeDetailStr();
    void TrimExtraRows();
    void SaveDetailStructs(pugi::xml_node mnode);
    void StoreDataToFList(int RowNo);
    void FListToStoreData(int Rowno);
    void SaveHistory(bool DeletedTrans, bool DetailStruct, TStringList* ParentTrackList);
    void SaveHistoryTable(bool DeletedTrans);

    // ---- Load, delete, cancel and record lookups (uDbCall_load.cpp)
    void LoadData(TRecordId ModifyRecordId);
    // LoadData for a web client: the store's web load, the validation told it loads.
    void LoadDataForWeb(TRecordId ModifyRecordId);
    // The approval element of a record without loading it; false (element untouched)
    // when the record has no approval bar.
    bool EnableApprovalBar(TRecordId ModifyRecordId);
    void DeleteData(TRecordId ModifyRecordId);
    void CancelTransaction(TRecordId ModifyRecordId, const std::string& Rem);
    bool IsFound(const std::string& SearchField);
    // The values are bound: "c" as text, "n" as a number, "d" as a date of the session.
    TRecordId GetRecordId(const std::string& SearchField, const std::string& SearchValue,
                          const std::string& FieldTypes);
    TRecordId GetRecordId(const std::string& FieldName, const std::string& FieldValue);
    bool IsRecFound(TRecordId RecId);
    std::string RunEventActions(const std::string& Event, const std::string& Element);

    // ---- Event actions and their hooks (uDbCall_events.cpp)
    std::string ExecuteEventAction(const std::string& Event, const std::string& Element);
    void CancelData(TRecordId ModifyRecordId, const std::string& Rem);
    bool DoPopup(int FrameNo, int RowNo);
    void RegWFFields();
    // Steps of the save and of the validation of posted data.
    void PostAutoGenNumbers();
    void CheckImageFields();
    void SaveImageFields();

    // ---- Handlers bound by the wiring (grid fills, pop-grid answers, event actions)
    void InitGrid(int FrameNo);
    void DoFillgrid(const std::string& FgName);
    void DoExecuteFillGrid(int frmno);
    void CopyTrans(TRecordId pRecordId);
    void NewTrans();
    void RefreshFrame(int FrmNo);
    void DoFillOnLoad(const std::string& SQLText);
    std::string RefreshField(const std::string& FldName, int RowNo);
    double DoGetSubTotal(const std::string& DetFldName, int ParentRowNo);
    std::string DoGetSubDelimitedStr(const std::string& DetFldName, const std::string& Delimiter,
                                     const std::string& Quoted, int ParentRowNo);
    std::string DoGetSubValue(const std::string& Fieldname, int RowNo, int ParentRowNo);
    int DoGetSubRow(const std::string& Fieldname, const std::string& FieldValue, int ParentRowNo);
    void DoWorkFlowAction();
    std::string SQLPost(const std::string& SQLText, const std::string& Target, const std::string& GroupField,
                        const std::string& PrimaryField, const std::string& SQLName);
    void DoBeforeLinkEvent(TValidate* RecValidate);
    void DoAfterLinkEvent();
    void DoEventFill(const std::string& xmlstring);

    // ---- Grid fills and the validation of posted data (uDbCall_fillgrid.cpp)
    void FillValues(const std::string& SQLText, const std::string& MapString, const std::string& groupfld,
                    int sframe);
    void FillGridRows(TFg& fg, const std::string& SQLText, int StartRow, int TargetFrame, int SourceFrame,
                      const std::string& Groupfield, const std::string& MapString);
    void FillGrid(TFg& fg);
    void FillGridGroups(TFg& fg, int RowCount);
    // One target row per element child of xnode (a picked row).
    void DoMultiSelectFillGrid(TFg& fg, pugi::xml_node xnode);
    std::string GetXmlRowValue(pugi::xml_node node, const std::string& name);
    // The frame of the pop grid that pops at the field; -1 when none.
    int PopAtThisField(const TFld& fd) const;
    void RefreshGridDependents(const TFrm& fm);
    void RefreshGridRowDependents(const TFrm& fm, const TFld& fd);
    void DoFillGridRefresh(int fno);
    void RefreshFrameDependents(const TFrm& fm);
    // The validation error (store cleared) or ""; nothing is stored.
    std::string ValidateData();
    std::string ValidateFrame(int fno);

    // ---- Pop-grid values (uDbCall_popgrid.cpp)
    void GetParentValue(int popindex, int rowno, TStringList& sList);
    std::string GetActualRows(int popindex, const TStringList& PList);
    std::string FormatDecimals(const TFld& field, const std::string& value) const;

    // ---- Transactions in and out as XML (uDbCall_xml.cpp)
    // Saves each child of the document's root as a transaction of wtransid, each in a
    // database transaction of its own; refuses to run inside one of the caller's.
    std::string PostXML(const std::string& filename, const std::string& wtransid);
    // Writes the exchange packet of q's current row into pktfile; raises when the
    // packet could not be written.
    void Createpkt(TXDS& q, const std::string& pktfile);
    // Saves doc as <start path><pktdate>.xml, compresses it into pktfile and removes
    // the XML file; an empty document writes nothing.
    void WritePkt(const pugi::xml_document& doc, const std::string& pktdate, const std::string& pktfile);

    // ---- Fields
    std::unique_ptr<TStringList> poststr;  // a caller's; the engine frees it
    TStringList maxrows;
    std::vector<std::unique_ptr<TEventRec>> EventList;
    pugi::xml_node ActNode;
    std::string KvpAttPath, KvpImgPath;
    std::unique_ptr<TValidate> MainValidate;  // the engine's own validation object
    bool BreakOnError = false;
    std::string GridDependentFields;
    std::string DependentFgs = ",";
    std::string attachments;
    std::unique_ptr<TStructDef> Struct;
    TDBManager* Dbm = nullptr;  // lent by the caller
    std::unique_ptr<TStoreData> StoreData;
    std::unique_ptr<TMDMap> MDMap;
    std::unique_ptr<TProvideLink> ProvideLink;
    std::unique_ptr<TOmbrinEVAL> Parser;
    TValidate* Validate = nullptr;  // in use: MainValidate, or for a while a gen-map target's
    std::string ErrorStr;
    std::string TransDetails;
    std::string ErrorDisplay;
    TKvProvider* kvprovider = nullptr;  // lent by the caller
    bool ClearFields = true;
    std::string OptionName;
    std::unique_ptr<TWorkflowRuntime> WorkFlow;
    std::unique_ptr<TTreeObj> TreeObj;  // only for a structure kept as a tree
    const TStringList* GenMapIds = nullptr;  // lent by the caller; null: all gen-maps
    TStringList TLines;
    TStringList NewMaxRows;
    std::string ExcludeMapIds;
    std::string TableNames;
    std::string AutoGenString, AutoGenFldStr;
    TRecordId LastSavedId = 0;
    pugi::xml_node attNode, imgNode;
    TSaveImages SaveImages;
    TSaveAttach SaveAttach;
    pugi::xml_node ApprovalNode;
    std::vector<std::unique_ptr<TDetailRow>> DetailData;
    TRecordId MasterRecord = 0, SecondaryRecord = 0;
    TStringList SecRecList;
    TLoadSDValue LoadSDValue;
    int LastRowNo = 0;
    const pugi::xml_document* sxml = nullptr;  // a definition handed in by the caller, lent
    std::string fillgrid_targetdc;
    bool DoFillRefresh = false;
    bool RefreshInLoadDc = false;
    TStringList fnames;
    TDateTime starttime = 0;
    bool CallWorkFlowApproval = false;
    bool dataval = true;
    TSaveTrans SaveTrans;
    TDbCallAction* act = nullptr;  // the caller's action engine, lent
    TStringList ParentList, ActualRows;
    bool FromSync = false;
    bool CallFromSaveDataInWFAction = false;
    std::string cmdnode = "{\"command\":[";
    std::string sqlpostkeyfld;
    std::shared_ptr<pugi::xml_document> XMLData;
    bool RecordLocked = false;
    int activerow = -1, fg_record_count = -1;
    std::string act_fgname, VisibleDCs;
    bool dc_image_fillgrid = false;
    bool imagesavetodb = false;
    bool WorkFlowProcessed = false;
    bool IsScheduled = false;
    std::string FrameNames;
    // Factories of the higher subsystems (DbCallBindings() when the engine is made).
    TCreateDbCallAction CreateAction;
    TCreateDbCallSqlPost CreateSqlPost;

private:
    void AddTreeNode();
    void RemoveTreeNode(TRecordId id);
    static char TypeLetter(const TFld& f) { return f.DataType.empty() ? 'c' : f.DataType[0]; }
    TGeneralFunctions& gf() const;
    void Trace(const std::string& line) const;
    TXDS& LookupQuery();
    void BuildObjects(bool forWeb);
    void BindParserEvents();
    void BindValidate();
    void BuildStore(bool forWeb);
    void PrepareFieldExpressions();
    void BuildWorkFlow();
    // Frees what CreateObjects and CreateMapObjects built, in the order of the
    // engine's destruction, tracing each step.
    void ReleaseObjects();

    // ---- (uDbCall_save.cpp)
    void MakeTransLines();
    // The traces, TransDetails and TLines of a failed validation; the store cleared.
    std::string DropInvalidTransaction();
    void RunWorkFlowStep();
    void SetMapMode(const std::string& status, bool submitOnApprove);
    void MakeAutoGenStrings(const std::string& displayField);
    void SaveAttachments();
    // Raises the value of an "after…status" variable unless it lets the operation finish.
    std::string CheckStatusVar(const std::string& name);
    std::string Elapsed() const;
    // The gen-maps' transaction check after a posting; `again` asks the user to repeat.
    void RequireTransCheck(const std::string& again);
    bool HasGenMapTargets() const { return ProvideLink && !ProvideLink->StoreDataList.empty(); }
    std::string DbKind() const;
    // The items of a comma list up to its first empty one.
    std::vector<std::string> Items(const std::string& list) const;

    // ---- (uDbCall_load.cpp)
    void LoadRecord(TRecordId ModifyRecordId, bool forWeb);
    void RegisterLoaded(TRecordId id);
    void RecomputeLoaded();
    // The delete control's refusal raised; the transaction check counted.
    void RequireRemovable();
    // What delete and cancel do between loading the record and removing it.
    void PrepareRemoval(TRecordId id);
    // Cancels the gen-map targets of `id`; the link's cancel mark is cleared on every way
    // out, so that a later save of this engine deletes the targets it should.
    void CancelLinkTargets(TRecordId id);
    // `delegated`: "dlgusr" is set too (a load knows the record's delegation).
    void BuildApprovalNode(bool cancelled, bool delegated);
    void CountLoadedRows();
    TRecordId FirstRecordId(TXDS& q);
    void RequireFieldName(const std::string& name) const;

    // ---- (uDbCall_fillgrid.cpp)
    // Where a filled row's mapped values come from: the value and the id of a source
    // column, field or element.
    struct TRowSource {
        std::function<std::string(const std::string& source)> Value;
        std::function<TRecordId(const std::string& source)> Id;
    };
    TRowSource DatasetRow(TXDS& ds) const;
    TRecordId NumericId(const std::string& text) const;
    TFrm& FrameOf(int FrameNo) const;
    std::vector<pFld> FrameFields(const TFrm& frame) const;
    std::unique_ptr<TXDS> OpenFill(const std::string& SQLText);
    bool LoneRowValid(const TFg& fg);
    void FillFromFrame(int SourceFrame, const std::string& Groupfield, const TStringList& map);
    bool FilledFromFrame(const std::string& SQLText, const std::string& MapString, int SourceFrame,
                         const std::string& Groupfield, TStringList& map);
    void FillGroups(int rows, const std::string& groupfld, const TStringList& map,
                    const std::function<std::string(const std::string&, int)>& read, int refreshFrame);
    void FillTargetRow(const TFrm& target, int row, const TStringList& map, const TRowSource& source, bool depcall,
                       bool imageRule, bool recomputeAutoselect);
    void RefreshDependentsElsewhere(const TFrm& frame, TStringList TFld::*list, bool singleDepcall,
                                    const TFrm* popFrame);

    // ---- (uDbCall_popgrid.cpp)
    // The store's records of the field in the pop rows of the parent row (ParentList and
    // ActualRows rebuilt); none for a field outside a pop grid.
    std::vector<const TFieldRec*> PopRowValues(const std::string& FieldName, int ParentRowNo);

    // ---- (uDbCall_events.cpp)
    void createcmdnode(const std::string& cmd, const std::string& value);
    std::string PostedValue(const std::string& FieldName) const;

    std::unique_ptr<TXDS> WorkQuery;
    pugi::xml_document fApprovalDoc;  // holds ApprovalNode
    std::string fTransid;
    std::string fCaption;
    // The evaluator's views of the store and, on the fast import path, of the structure.
    std::unique_ptr<TStoreValues> fStoreValues;
    std::unique_ptr<TStructValues> fStructValues;
};

}  // namespace kv
