// src/expr/uBOM.h
//
// `TBOM` maintains the bill-of-materials tree table `bomtree`: it explodes an item's tree
// from the application's component query, applies revisions of an item's tree and carries
// them into the trees of the items that use it, and copies one item's tree as of a date
// into a result table for the current session.
//
//   ExplodeBOM ──CreateBOM queue, one item at a time (one unit of work each)──▶
//       "new": delete the item's tree, walk the component query depth first, inserting
//              each parent's components ──▶ renumber in depth-first order
//       other: revision passes ──▶ carry the revised tree into its users
//   PrepareBOM(table, item | select, date) ──▶ btemp<session> ──▶ table (connectno = session)
//       ──▶ versions not valid on the date and the lines under removed ones deleted
//
// The queries come from the `xbom` element of the bill-of-materials definition (the
// structure store's GetBOMXML). A missing element or a cycle is reported to the user
// through the ui layer's message sink (never waiting) and leaves the item's tree and its
// queue row as they were. One object serves one evaluator call on one thread.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"

namespace kv {

class TDBManager;
class TGeneralFunctions;
class TKvProvider;
class TXDS;

class TBOM {
public:
    TBOM();
    ~TBOM();
    TBOM(const TBOM&) = delete;
    TBOM& operator=(const TBOM&) = delete;

    void ExplodeBOM();
    // Itemid is an item id, or a query (beginning with "select") whose first column lists them.
    void PrepareBOM(const std::string& TableName, const std::string& Itemid, TDateTime EffectiveDate);

    std::unique_ptr<TXDS> work;
    TStringList ords;     // order numbers in depth-first order, between two sentinels
    TStringList parents;  // the ids on the current path
    std::vector<std::unique_ptr<TXDS>> QList;  // the open component queries, one per depth
    TDBManager* dbm = nullptr;                 // lent
    std::function<std::string(std::string s)> OnReplaceTempTable;
    TKvProvider* kvp = nullptr;  // lent

private:
    struct Param {
        std::string name, value;
        std::string type = "n";
    };
    TGeneralFunctions& gf() const;
    std::unique_ptr<TXDS> Prepared(const std::string& name, const std::string& sql, const std::vector<Param>& params);
    void Run(const std::string& sql, const std::vector<Param>& params);
    std::unique_ptr<TXDS> Open(const std::string& sql, const std::vector<Param>& params);
    void Trace(const std::string& line) const;
    // Runs `step` as one unit of work; its false answer (or its failure) undoes its changes.
    bool AsOneUnit(const std::function<bool()>& step);

    bool Explode(pugi::xml_node xbom, const std::string& item);
    std::unique_ptr<TXDS> OpenComponents(const std::string& sql, const std::string& parent, int orderno,
                                         const std::string& item, int level);
    bool Revise(pugi::xml_node xbom, const std::string& item);
    int RenumberTemp(const std::string& component, int start);
    void CarryInto(const std::string& item, const std::string& user);

    void PrepareItem(const std::string& table, const std::string& item, TDateTime date);
};

}  // namespace kv
