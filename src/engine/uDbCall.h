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
#include "validation/uProvideLink.h"
#include "validation/uValidate.h"

namespace kv {

class TDBManager;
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
    std::string RecId;
    pugi::xml_node root;
};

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
    void CreateMapObjects();
    void PrepareFields();
    void LoadEventList();
    void Clear();
    void SubmitValue(const std::string& FieldName, const std::string& Value, const std::string& OldValue,
                     TRecordId IdValue, TRecordId OldIdValue, TRecordId Recordid);
    void DetailAddRow();
    void SetRecordid(int RowNo, TRecordId Recid);

    // ---- Handlers bound by the wiring (grid fills, pop-grid answers, event actions)
    void InitGrid(int FrameNo);
    void DoFillgrid(const std::string& FgName);
    void DoExecuteFillGrid(int frmno);
    void CopyTrans(double pRecordId);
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

private:
    TGeneralFunctions& gf() const;
    void Trace(const std::string& line) const;
    TXDS& LookupQuery();
    void BindParserEvents();
    void BindValidate();
    void BuildStore();
    void BuildWorkFlow();
    // Frees what CreateObjects and CreateMapObjects built, in the order of the
    // engine's destruction, tracing each step.
    void ReleaseObjects();

    std::unique_ptr<TXDS> WorkQuery;
    std::string fTransid;
    std::string fCaption;
    // The evaluator's views of the store and, on the fast import path, of the structure.
    std::unique_ptr<TStoreValues> fStoreValues;
    std::unique_ptr<TStructValues> fStructValues;
};

}  // namespace kv
