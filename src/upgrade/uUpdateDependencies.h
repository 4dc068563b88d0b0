// src/upgrade/uUpdateDependencies.h
//
// `TUDependencies`, the dependency rebuilder: for every stored tstruct it works out which
// fields use which other fields of the same structure, records each relation as a row
// of kvrelations and writes it into the definition, which it then stores again.
//
//   UpdateDependencies ──list of "tstructs" as the role "default" reads it──▶ per structure:
//     GetStructure ──▶ delete its "ex","vx","sp","fl" rows ──▶ every field's a58 emptied ──▶
//     walk of the root's children:
//       field:    sample variable (by a3) ──▶ a7/a22 params ("sp"), a13 ("ex"), a14 ("vx"),
//                 a7/a27 ("fl"); the used fields get the dependent's name in a58/s, e, f
//       fillgrid: a5 params (param, pcount, plist)
//     ──▶ SetStructure
//
// The evaluator that runs the stored expressions with sample values has neither
// connection nor store: a function that would send SQL (a firesql that deletes) answers
// empty, and the relations come from the names the evaluation met. A failing structure
// is logged, traced and kept in Failures, and the next one follows. Single-threaded; no
// transaction of its own.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "expr/UOmbrinEVAL.h"
#include "structstore/uKvProvider.h"

namespace kv {

class TUDependencies {
public:
    TUDependencies() = default;
    ~TUDependencies();
    TUDependencies(const TUDependencies&) = delete;
    TUDependencies& operator=(const TUDependencies&) = delete;

    // Nothing is read or written while no store is assigned.
    void UpdateDependencies();

    TKvProvider* Kvprovider = nullptr;  // lent
    // One line per structure that failed in the last UpdateDependencies: its name and the error.
    std::vector<std::string> Failures;

private:
    void UpdateStructDependencies(const std::string& name);
    void DeleteRelationData(const std::string& name);
    bool CreateRelation(const std::string& mstruct, const std::string& dstruct, const std::string& mfield,
                        const std::string& dfield, const std::string& rtype);
    void SetFillGridParams(pugi::xml_node fillgrid);
    void RegisterFieldVar(pugi::xml_node field);
    void AddSqlRelations(pugi::xml_node field, pugi::xml_node root, const std::string& name);
    void AddExpressionRelations(pugi::xml_node field, pugi::xml_node root, int position);
    void AddLinkRelation(pugi::xml_node field, pugi::xml_node root);
    pugi::xml_node FindElementByName(const std::string& name, pugi::xml_node root) const;
    int FieldPosition(const std::string& name, pugi::xml_node root) const;
    bool IsEarlierField(const std::string& name, int position, pugi::xml_node root) const;
    // The distinct ":name" parameters of the SQL, in order of first appearance.
    std::vector<std::string> ParamsOf(const std::string& sql) const;
    TGeneralFunctions& gf() const { return *Kvprovider->dbm->gf; }
    std::string Quoted(const std::string& text) const;

    std::unique_ptr<TOmbrinEVAL> ExpParser;
};

}  // namespace kv
