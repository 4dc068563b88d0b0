// src/import/uKestoProvidelink.h
//
// `TKestoProvideLink`, the gen-map poster of the fast import path. It loads the maps
// as the engine's poster does (chains, lists of maps to load and to leave out, looping
// chains cut) and posts each imported transaction's targets as SQL text:
//
//   SaveLinkTrans(source) ──each map (per source row for a grid-based map)──▶ ApplyMap
//     control field "t"? ──SaveTrans──▶ target sdef: cleared │ loaded (update)
//        ──MapFields──▶ values, ids, rows above the mapped ones taken out
//        ──"{onpostgenmap}", fill tasks (TKestoFillStruct), "On post genmap"
//        ──KestoFillAndValidate (the job's mode)──▶ failed: failed-records row
//        ──DeleteExtraRows + KestoStoreChildTrans──▶ target statements
//        ──▶ appended to the source's QueryStrList, then the chained maps
//
// The target statements ride with the source's: a failing target keeps them all out of
// the post script. One poster belongs to one import worker: nothing here is locked.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/StringList.h"
#include "transaction/uMDMap.h"
#include "transaction/uStructDef.h"
#include "transaction/uStructValues.h"
#include "validation/uProvideLink.h"

namespace kv {

class TKvProvider;

using TUpdateIntoKvFailedRecords = std::function<void(
    const std::string& transname, const std::string& pfieldVal, const std::string& Status, TRecordId RecID,
    const std::string& MapName, const std::string& ParentTransid, TRecordId ParentRecid)>;

// Hands the postings of the transaction held in `s` to the master-detail maps, whose
// statements then go to the post script rather than to the database.
void SubmitKestoMDMap(TMDMap& map, TStructDef& s);

class TKestoProvideLink : public TProvideLink {
public:
    // Loads the maps of `pstruct` (lent); `selected` (lent, may be null) and `excluded`
    // decide which maps load.
    TKestoProvideLink(TKvProvider& kvp, TStructDef& pstruct, const TStringList* selected, const std::string& excluded);

    // Posts every map for the source transaction held in the source definition. Raises
    // "Validation error in genMap" when a target fails its check and failing
    // transactions are not stored; other errors of a target are raised as they come.
    bool SaveLinkTrans(TRecordId ParentTableId);
    // Leaves every target empty and unposted.
    void EndSave();

    TUpdateIntoKvFailedRecords UpdateIntoKvFailedRecords;
    TImpProcessMode ImpProcessMode = TImpProcessMode::pmProcessWithError;
    std::string pFieldValue;  // key text of the source transaction
    bool ValidationFailed = false;

private:
    TStructDef& SourceOf(const TStoreDataRec& rec) const;
    void Use(TStoreDataRec& rec);
    // Posts the map in hand for source row `row` when its control field lets it.
    bool ApplyMap(int row);
    void PostMapRows(TStoreDataRec& rec, std::size_t index);
    void PostChained(std::size_t index);
    void SaveTrans(int row);
    void RunEventAction(const std::string& event);
    void OnFill(const std::string& xml);

    // Mapping (uKestoProvidelink_map.cpp)
    void MapFields();
    void MapToRow(int trow);
    void MapRows();
    void MapGroups();
    void GetMapValue(int row);
    bool SourceValue(const std::string& name, int row, std::string& value, TRecordId& id);
    bool CheckRowControl(int row);
    int& RowsAddedOf(const std::string& field);
    void WriteValue(int row);
    void TrimTargetRows();

    std::vector<std::unique_ptr<TStructValues>> fTargetValues;  // each target's evaluator view
    std::vector<std::pair<std::string, int>> fRowsAdded;        // per target field, the last row written
    int fParentRowNo = 0;
};

}  // namespace kv
