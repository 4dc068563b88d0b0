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
//   saved source ──SaveLinkTrans──▶ per map (and per source row): ProcessTarget
//        ──SaveTrans: MapFields (uProvideLink_map.cpp) ─▶ validate ─▶ StoreChildTrans
//        └─DeleteTrans: the earlier target deleted or cancelled ──▶ then chained maps
//   deleted or cancelled source ──DeleteLinkTrans──▶ DeleteTrans per map and row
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

    // ---- Posting the targets of a saved, deleted or cancelled source
    // (uProvideLink_post.cpp). All of it runs in the caller's database transaction; a
    // failing target raises, and the caller's rollback takes back what went before.
    // False only when removing the targets of deleted source rows fails.
    bool SaveLinkTrans(TRecordId ParentTableId);
    // Deletes the targets, or cancels them with CancelRemarks when CancelTrans is set.
    bool DeleteLinkTrans(TRecordId ParentTableId);
    // Leaves every target store empty and every map unposted.
    void EndSave();
    // The same for a repost: only the maps named in GenMapsForRepost (all when it is
    // empty), their chained maps only with PostChildGenMaps.
    bool SaveLinkTransForRepost(TRecordId ParentTableId);
    bool DeleteLinkTransForRepost(TRecordId ParentTableId);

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

    // Reading a mapping element: an attribute's text and number (none: 0), an id given
    // as text (none: 0, anything but a number fails the mapping), a numeric field.
    static std::string Attr(pugi::xml_node node, const char* name);
    static int AttrInt(pugi::xml_node node, const char* name);
    static TRecordId IdOf(const std::string& text);
    static bool IsNumeric(const TFld& f);
    // Shared with the fast import's poster: the target's event actions, the value
    // adjustments of a mapped field, the source frame that drives an element, and the
    // highest row written per target frame.
    void LoadEventList();
    void AdjustValue(bool onlyKey);
    int GetSourceFrame();
    void RaiseMaxRow(int frame, int row);
    // Adds the value in hand to the group `key`: numbers are summed, any other value
    // is the group's first non-empty one.
    void AddToGroup(const std::string& key);
    // Applies the mapping elements in order: a fixed row (with its "trow"), rows that
    // follow the source, or groups; an element naming no target field fails.
    void ForEachMapElement(const std::function<void(int trow)>& toRow, const std::function<void()>& rows,
                           const std::function<void()>& groups);
    // Fixed rows of a frame whose source row was not admitted close up: the row that
    // "trow" lands in, and the note of a row not admitted (true the first time).
    int FixedTargetRow(int trow) const;
    bool NoteRowNotAdmitted(int trow);
    // Runs the named block of the target's expression sets; a fill that failed inside
    // it fails the target.
    void DoEvalExprSet(const std::string& name);
    // Parses a fill text and hands its document element to `fill`; a failure is
    // logged, kept for DoEvalExprSet and raised again.
    void RunFill(const std::string& xmlstring, const std::function<void(pugi::xml_node)>& fill);

private:
    // ---- Posting (uProvideLink_post.cpp)
    bool ForEachMainMap(TRecordId ParentTableId, bool forRepost,
                        const std::function<bool(TStoreDataRec&, TStoreData&)>& each);
    bool PostMaps(TRecordId ParentTableId, bool forRepost);
    bool RemoveMaps(TRecordId ParentTableId, bool forRepost);
    bool RepostTakes(const TStoreDataRec& rec) const;
    void Use(TStoreDataRec& rec);
    TStoreData* SourceStoreOf(const TStoreDataRec& rec) const;
    void UseCompany(const std::string& company);
    void PostChained(int row);
    bool ProcessTarget(int row);
    bool SaveTrans(int row);
    void StoreTarget();
    bool ApprovalGateOpen() const;
    bool DeleteTrans();
    void RemoveTarget();
    void RequireTransaction(const std::string& checking, const std::string& none, const std::string& lost);
    enum class ChainStep { Go, Prune, Stop };  // walk on; leave out the maps reading from it; end
    bool ForEachSourceRow(TStoreDataRec& rec, TStoreData& source, bool trace, const std::function<bool(int)>& each);
    bool WalkChainedMaps(TStringList& reached, const std::function<ChainStep(TStoreDataRec&, TStoreData&)>& step);
    bool SaveChildMaps(int row);
    bool DeleteChildMaps(int row);
    bool DeleteRemovedRowTargets();
    TRecordId GetSourceRowId(const TStoreData& store, int frame, int row) const;
    TRecordId GetParentRowId(const TStoreData& store, int frame, int row) const;
    void ExecuteEventAction(const std::string& event, const std::string& element, std::string& result);
    void ExecuteEventAction(const std::string& event);
    void ClosePickQueries(TStructDef& target);
    void ResetMaxRows(TStoreDataRec& rec);
    void OnFill(const std::string& xmlstring);

    // ---- Mapping (uProvideLink_map.cpp)
    void MapFields();
    void MapToRow();
    void MapRows();
    void MapGroups();
    void GetMapValue(const std::string& targetField, int row);
    void WriteValue(int row);
    void GetSourceValue(const std::string& name, int row, std::string& value);
    // The value in `row`, or in row 1 when that row holds none.
    std::string SourceValueOrFirstRow(const std::string& name, int row);
    bool HasSourceValue(const std::string& name, int row) const;
    int SourceRowOf(const TStoreData& store, int frame, int row) const;
    bool CheckRowControl(int row);
    int RowsAddedIndex(const std::string& field);
    std::string InvalidRowKey(int trow) const;
    void TrimTargetRows(int frame, int maxRow, int rowCount);
    int FindPopParentRow(const TStoreData& store, int popRow, int popIndex) const;
    void GetPopKeyValues(const TStoreData& store, int popFrame, TStringList& list, const TStringList& keyFields,
                         int row) const;
    bool HasAutoGenParent(const std::string& transid, const std::string& field) const;
    void AddAutoGenDependents(const std::string& field);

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
    bool fWithChained = true;  // the run posts and removes chained maps too
    std::string fFillError;    // a fill that failed inside the lines being evaluated

    friend struct TProvideLinkTestAccess;  // tests post as the poster does
};

}  // namespace kv
