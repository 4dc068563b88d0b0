// src/transaction/uTreeObj.h
//
// `TTreeObj`, the tree of a structure that keeps its transactions in a hierarchy: one
// node per transaction in the tree table (TreeTable) and, for every node, one link row
// per ancestor in the link table (TreeLink).
//
//   TreeAdd ──lock from the parent's place──▶ later nodes move up ──▶ node row ──▶ link rows
//   TreeDel ──lock from the parent's place──▶ link rows, node row ──▶ later nodes move down
//   SortN ──lock──▶ the node takes a sibling's place, the nodes between move by one
//   FixTreeLink ──nodes in tree order──▶ link table rebuilt
//
// Nodes are kept in one dense depth-first order (treeorder from 1) with their depth
// (treelevel from 1). The lock statement holds the rows from the parent's place to the
// end until the caller's database transaction ends, so two connections changing one
// tree take turns. The object runs inside the caller's transaction and rolls back nothing.
#pragma once
#include <memory>
#include <string>

#include "session/uXDS.h"
#include "transaction/uStructDef.h"

namespace kv {

class TDBManager;
class TKvProvider;

class TTreeObj {
public:
    TDBManager* DBM = nullptr;  // lent, as is kvp
    TKvProvider* kvp = nullptr;
    std::string TreeTable, TreeLink, ptable;

    // Inserts node Treeid as the last child of Parent (0: a top node at the end). A
    // parent that has no node fails, so no node names a parent that does not exist.
    void TreeAdd(const std::string& Name, const std::string& gori, const std::string& transid,
                 const std::string& ptable, const std::string& pfield, TRecordId Parent, TRecordId Treeid,
                 TRecordId recid);
    void TreeEdit(TRecordId Treeid, const std::string& newname);
    // Deletes the node of Recordid (when > 0) or else node Treeid; its children stay,
    // so callers ask isChildExists first. Without such a node nothing changes.
    void TreeDel(TRecordId Treeid, TRecordId Parent, TRecordId Recordid);
    // Moves node Treeid (nm1 under the parent named pname, "Root" for none) to the place
    // of its sibling nm2; its sub-tree stays where it was. Without both nodes nothing moves.
    void SortN(const std::string& nm1, const std::string& nm2, TRecordId Treeid, TRecordId parent,
               const std::string& pname, const std::string& treename);
    std::string FixTreeLink();
    TRecordId GetPRecordid(TRecordId treeid);
    // Logs a failing statement and goes on with the next.
    void UpdateParentid(TRecordId recid, TRecordId PRecordid, const std::string& PrimaryTable,
                        const std::string& tparent);
    bool duplicate(const std::string& nm, TRecordId pid);
    // False for a record that has no node.
    bool isChildExists(TRecordId Treeid, TRecordId Recordid);

private:
    struct TNode {
        bool found = false;
        TRecordId treeid = 0, parent = 0;
        std::int64_t order = 0, level = 0;
    };
    TGeneralFunctions& gf() const;
    std::unique_ptr<TXDS> NewQuery(const std::string& sql, bool buffered = true) const;
    void Run(const std::string& sql, const std::vector<std::string>& values = {});
    std::int64_t Number(const std::string& sql, const std::string& value = "");
    TNode ReadNode(const std::string& condition);
    std::unique_ptr<TXDS> Lock(const std::string& condition);
    std::int64_t NewNodeOrder(TRecordId Parent);
    void AddLink(TRecordId parent, TRecordId child);
    void LinkToAncestors(TRecordId parent, TRecordId node);
    std::string SiblingOrderSql() const;
};

}  // namespace kv
