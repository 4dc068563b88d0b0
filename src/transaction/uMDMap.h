// src/transaction/uMDMap.h
//
// Master-detail maps: a transaction (the "detail") posts its values into rows of
// other tables (the "master") when it is stored, deleted, cancelled or decided in a
// workflow: it adds to or subtracts from a balance, keeps the highest or lowest value,
// counts rows or copies a value.
//
//   definition XML ("mdmap" elements, "{mdmap" script lines) ──LoadDef──▶ defs (TDef)
//   owner ──binds GetFieldData / GetRowCount──▶ Submit / SubmitOnApprove / DeleteRow
//        rows of the transaction ──MakeWhere, AddData──▶ datalist (TData, one per target row)
//   DoUpdate ──ExpandTree (ancestors)──▶ PostTarget: lock, read, insert/update (direct)
//                                    └─▶ MakeTargetSQL: relative statements in DataQryStr
//
// The map never reads field values itself: the owner answers through the two
// callbacks, from the data store or from the structure definition that holds the
// transaction. One map belongs to one session and thread.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/rtl/StringList.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"

namespace kv {

class TKvProvider;
class TStructDef;

// Fills FieldData for the field in the row (a header field for any row). The special
// names "__autoinc", "__autodec" and the primary table followed by "id" answer 1, -1 and
// the transaction's record id; an unknown field gives empty texts and zero ids.
using TGetFieldData = std::function<void(const std::string& FieldName, int RowNo, pFieldData FieldData)>;
// The number of rows of a frame (frames counted from 1); 0 for a frame the owner does not know.
using TGetRowcount = std::function<int(int FrameNo)>;

// One map definition. `target` entries are an operator character and a column:
// "@" key, "+" add, "-" subtract, ">" highest, "<" lowest, "*" replace.
struct TDef {
    std::string Transid, Table, ControlField, TargetTypes, TreeTable, TreeLink, CompanyName;
    TStringList target, source, decs;
    int SourceFrame = 0;
    bool Append = false, Tree = false, InitOnDel = false, PostOnApprove = false, PostOnReject = false;
};
using pDef = TDef*;

// One pending posting to one target row; `SQLString` ("table where key=value and …")
// identifies the row, and two postings with the same text are the same posting.
struct TData {
    std::string SQLString, table, TargetTypes;
    TStringList target, source, decs, value;
    bool Append = false, NoChange = false, Positive = true;
    pDef def = nullptr;
};
using pData = TData*;

class TMDMap {
public:
    // The map runs its queries on the store's connection and traces through its session.
    explicit TMDMap(TKvProvider& kvp);
    ~TMDMap();
    TMDMap(const TMDMap&) = delete;
    TMDMap& operator=(const TMDMap&) = delete;

    // Appends the map definitions of the structure (elements, then its script lines).
    // A faulty element is traced and skipped; a faulty script line of the structure raises.
    void LoadDef(TStructDef& pStruct);
    // Pending postings of the current transaction of Transid: its rows' current values
    // (Delete false: store) or the removal of their previous values (Delete true).
    void Submit(const std::string& Transid, bool Delete);
    // The same for the definitions bound to a workflow decision (`WorkFlow`).
    void SubmitOnApprove(const std::string& transid, bool Delete);
    // Removes the previous values of one stored grid row that is about to be dropped.
    void DeleteRow(const std::string& transid, int FrameNo, int RowNo);
    // Writes every pending posting (tree roll-up first) and clears them. In SQL-text mode
    // (`ForKestoImport`) the statements go to DataQryStr instead of the database.
    void DoUpdate();
    void ClearDataList();
    std::vector<pDef> GetDefList() const;
    void ShowDefList();
    void ShowDataList(int i);

    std::vector<std::unique_ptr<TData>> datalist;  // pending postings, in creation order
    std::vector<std::unique_ptr<TDef>> defs;       // definitions, in load order
    TGetFieldData GetFieldData;                    // bound by the owner before each submit
    TGetRowcount GetRowCount;                      // bound by the owner before each submit
    bool NewTrans = true;                          // kept for the owners; the map does not read it
    std::string MTransid;                          // "mastertransid" of a script (kept, not read)
    std::string WorkFlow;                          // "approve", "reject" or empty
    bool SetInitOld = true;                        // approval-bound postings ignore previous values
    bool HasWorkFlow = false;
    bool ForKestoImport = false;
    TStringList DataQryStr;                        // statements of the last DoUpdate in SQL-text mode

private:
    // A pending value of a "Highest" or "Lowest" entry that comes from a removed row.
    static constexpr char kRemovedMark[] = "~@*";

    // ---- Queries and value helpers (uMDMap.cpp)
    TXDS& Query(std::unique_ptr<TXDS>& q, const char* name);
    std::string DbKind() const;
    static std::string TypeAt(const std::string& types, int k);
    static std::string Unmarked(const std::string& value);
    static bool Marked(const std::string& value);
    static std::string BareTable(const std::string& table);
    std::string FixedAmount(double amount, const std::string& decs) const;
    // A number in the form SQL reads; raises EConvertError for anything else.
    std::string SqlNumber(const std::string& value) const;
    std::string SQLValue(const std::string& value, const std::string& t) const;
    std::string ValueLiteral(const std::string& value, const std::string& t) const;
    double CompareValues(const std::string& a, const std::string& b, const std::string& t) const;

    // ---- Loading (uMDMap_load.cpp)
    void LoadElement(pugi::xml_node map);
    int GetSourceFrame(pugi::xml_node map);
    std::string GetSchemaPrefix(const std::string& transid);
    std::string GetColumnType(const std::string& table, const std::string& column);
    pDef FindDef(const std::string& transid, const std::string& table, const std::string& control,
                 const std::string& keyTarget, const std::string& keySource) const;
    void LoadMapScript(const TStringList& lines, pugi::xml_node map);
    void ParseMapLine(TDef& d, const std::string& line);
    void SetTargetTypes(TDef& d);

    // ---- Pending postings (uMDMap_submit.cpp)
    void SubmitDefs(const std::string& transid, bool Delete, bool onApproveOnly);
    void SubmitRow(TDef& d, int row, bool Delete);
    int RowCount(int frame);
    void Field(const std::string& name, int row);
    bool KeyIsRecordId(const std::string& t) const;
    std::string CurrentKey(const std::string& t) const;
    std::string PreviousKey(const std::string& t) const;
    void MakeWhere(TDef& d, int row, std::string& current, std::string& previous);
    void AddData(TDef& d, const std::string& text, int row);
    pData FindData(const std::string& text) const;
    int GetDataIndex(TData& p, const std::string& source, const std::string& target, const std::string& decs,
                     const std::string& type) const;
    int GetDataIndex(TData& p, const TDef& d, int k) const;
    void ForRowEntries(TData& p, TDef& d, int row, const std::function<void(int, char, const std::string&)>& visit);
    void AccumulateValues(TData& p, TDef& d, int row);
    void ReverseValues(TData& p, TDef& d, int row);
    std::string Accumulated(char op, const std::string& pending, const std::string& cur, const std::string& prev,
                            const std::string& decs, const std::string& t) const;
    std::string Reversed(char op, const std::string& pending, const std::string& prev, const std::string& decs,
                         const std::string& t) const;
    static void ReverseReplace(TData& p, int c, bool initOnDel);

    // ---- Writing (uMDMap_post.cpp)
    void ExpandTrees();
    void ExpandTree(const TData& p);
    void LoadParents(const TDef& d, const std::string& node);
    static std::string AncestorText(const std::string& sqlString, const std::string& link, const std::string& parent);
    void MergeIntoAncestor(TData& ancestor, const TData& p);
    void PostTarget(TData& p);
    void SubmitMaxMin(TData& p, int k, bool highest, const std::string& current, TXDS& write);
    std::string ExtremeQuery(TData& p, int k, bool highest);
    void MakeTargetSQL(TData& p);
    std::string MaxMinSQL(TData& p, int k, bool highest);
    void AppendMissingRowSQL(TData& p, const std::string& table, const std::string& condition);
    std::string KeyLockSQL(const std::string& table, const std::string& condition) const;
    void RunKeyLock(const std::string& table, const std::string& condition);
    std::vector<std::string> NumberColumns(TXDS& q) const;
    void ForEachEntry(const TData& p, char op,
                      const std::function<void(int, const std::string&, const std::string&)>& visit) const;

    TKvProvider& kvp;
    TGeneralFunctions& gf;
    TFieldData FieldData;  // scratch record handed to GetFieldData
    pDef def = nullptr;
    pData data = nullptr;
    // Pass state: direction (true adds current values, false removes previous ones),
    // roll-up in progress, control field or key changed, previous values ignored.
    bool positive = true, Treecall = false, ControlChanged = false, LinkChanged = false, InitOld = false;
    // Row lock, write, column-type probe, tree ancestors, extreme recomputation, target read.
    std::unique_ptr<TXDS> QUAL, QUA, w, QTree, QMaxMin, QUS;
    TStringList Parents;        // ancestor ids of the node being rolled up
    TStructDef* sdef = nullptr;  // structure of the last LoadDef
    std::string CompanyName;    // schema prefix of the element being loaded
};

}  // namespace kv
