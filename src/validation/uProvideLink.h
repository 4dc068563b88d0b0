// src/validation/uProvideLink.h
//
// `TProvideLink`, the poster of the gen-maps of one source structure: every map of
// the source's definition (and, in chains, every map of a map's target) becomes one
// loaded record with the target's definition, data store and validation object,
// built once and reused by every posting run.
//
//   source definition ──LoadGenMap──▶ each "genmap" element (active, not left out)
//        ──LoadMap──▶ TStoreDataRec: target TStructDef ─▶ TStoreData ─▶ TValidate (own evaluator)
//                                    session variables, prepared expressions, on-post lines
//   then, for each loaded record in turn ──LoadGenMap(its target's definition)──▶ chained maps
//
// The lists of maps to load and to leave out are given to the constructor, so that
// they take effect on the one load it runs. A map that cannot be loaded is left out
// with an error-log line naming it; loading as a whole never fails, and a map met
// again along its own chain is left out too, so a looping chain ends.
//
// One poster belongs to one transaction engine and its thread: nothing here is locked.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/rtl/StringList.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"
#include "transaction/uMDMap.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"
#include "validation/uValidate.h"

namespace kv {

class TKvProvider;

using TOnCallLinkAction = std::function<void(const std::string& aname, pugi::xml_node anode)>;
using TOnSqlPost = TOnSQLPost;
using TBeforeEventProc = std::function<void(TValidate* RecValidate)>;
using TAfterEventProc = std::function<void()>;

// One loaded gen-map and the objects that post its target.
struct TStoreDataRec {
    TStoreDataRec() = default;
    // The validation reads the store and the definition, and the store the definition:
    // they go in that order.
    ~TStoreDataRec();
    TStoreDataRec(const TStoreDataRec&) = delete;
    TStoreDataRec& operator=(const TStoreDataRec&) = delete;

    std::unique_ptr<TStoreData> StoreData;
    int SourceFrame = 0;  // source frame number less 1; 0 or less: one posting per transaction
    std::string MapName;
    std::string SourceTransId, TargetTransId;
    std::string ControlFieldName, CompanyFieldName;
    TStringList MaxRowList;  // per target frame, the highest row written by the mapping
    std::string SubTypeField;
    bool Posted = false;
    bool PostOnApprove = false, PostOnReject = false;
    std::unique_ptr<TValidate> Validate;  // owns the target's evaluator
    char UpdatePosted = ' ';
    std::unique_ptr<TStructDef> Struct;
    pugi::xml_node node;  // the mapping ("a8"), inside the source's definition
    TStringList Expr;     // the on-post expression set
    std::string SourceMapName;
    int SourcePopIndex = -1, PopParentFrameNo = -1;
    int SourceIndex = -1, MapIndex = 0;
};
using pStoreDataRec = TStoreDataRec*;

class TProvideLink {
public:
    // Loads every gen-map of `pstruct` (lent) and their chains. `selected` (lent, may be
    // null) names the only maps to load; `excluded` is a comma list of map names to leave out.
    TProvideLink(TKvProvider& kvp, TStructDef& pstruct, const TStringList* selected = nullptr,
                 const std::string& excluded = "");
    ~TProvideLink();
    TProvideLink(const TProvideLink&) = delete;
    TProvideLink& operator=(const TProvideLink&) = delete;

    void LoadGenMap(pugi::xml_node node);
    void LoadMap(const std::string& sourceTransId, pugi::xml_node mapNode);
    void PrepareExpressions(TStoreDataRec& rec);
    void LoadOnPost(TStoreDataRec& rec, pugi::xml_node node);
    // Handler of a target evaluator's grid initialisation: empties that grid of the
    // target being posted.
    void DoInitGrid(int FrameNo);
    void FreeMaps();
    // Gives every target store a master-detail map object: `map`, which takes the
    // target's definitions, or the one of an earlier map to the same target.
    void ShareMDMap(TMDMap& map);

    // ---- Posting the targets of a saved, deleted or cancelled source. A source without
    // gen-maps has nothing to post; posting the targets refuses clearly until it is built.
    void SaveLinkTrans(TRecordId SourceRecordId);
    // False when a target could not be removed.
    bool DeleteLinkTrans(TRecordId SourceRecordId);

    // ---- Fields set by the creator and read by the posting
    std::vector<std::unique_ptr<TStoreDataRec>> StoreDataList;  // in load order
    TStringList mlist, dmlist;
    std::vector<std::unique_ptr<TEventRec>> EventList;
    pugi::xml_node ActNode;
    int UserId = 0;
    bool Modify = false;
    TStoreData* ParentStoreData = nullptr;  // lent
    bool CancelTrans = false;
    std::string CancelRemarks;
    bool WorkOnQuery = false;
    TXDS* ProviderQuery = nullptr;  // lent
    const TStringList* SelectedList = nullptr;  // lent
    std::string ShowSubForm;
    std::string ExcludeMapIds;
    TOnCallLinkAction CallLinkAction;
    std::string WorkFlow;
    TOnSqlPost SqlPost;
    TBeforeEventProc BeforeEventProc;
    TAfterEventProc AfterEventProc;
    TStringList GenMapsForRepost;
    bool PostChildGenMaps = true;

protected:
    pStoreDataRec StoreDataRec = nullptr;  // the map being posted
    TStoreData* StoreData = nullptr;       // its store

    // The session and the posting state, shared with the fast import's poster.
    TGeneralFunctions& gf() const;
    TKvProvider& kvp;
    std::string fTransId;
    std::string FieldValue, OldFieldValue;
    TRecordId IdValue = 0, OldIdValue = 0;
    std::string MapName;
    TStringList FieldValueList, GroupFieldValues, IdValueList;
    TRecordId ParentRecordId = 0, ParentDocId = 0, ParentPrimaryId = 0;
    TStringList FieldsAdded, RowsAdded, InvalidRows;
    pFld fld = nullptr;
    TStructDef& fStruct;  // the main source, lent
    pugi::xml_node map;
    bool rowexists = false;

private:
    bool LeftOut(const std::string& name) const;
    // True when the map `name` of `sourceTransId` is already on the chain that leads to
    // the record at SourceIndex.
    bool OnOwnChain(const std::string& sourceTransId, const std::string& name) const;
    void RegisterSessionVars(TStoreDataRec& rec);
    void LogLeftOut(const std::string& name, const std::string& reason);

    std::string ParentTransid, ParentFldName;
    std::unique_ptr<TXDS> PostedQ, QCheck;
    int ParentRowNo = 0;
    std::string SourceMapName;
    int SourceIndex = -1;

    friend struct TProvideLinkTestAccess;  // tests post as the poster does
};

}  // namespace kv
