// src/upgrade/uStructUpgrade.h
//
// `TStructUpgrade` aligns every stored tstruct and iview definition with the property
// sheets of the running program: in each element of a definition, the properties its
// sheet does not know go, and the missing ones come with the sheet's default.
//
//   Execute ──roles "default"──▶ tstruct pass ──▶ iview pass ──▶ roles back
//   a pass: sheets (TPropsXML / TiViewXML) ──▶ GetAllStructures(kind), by lower-cased caption
//           ──▶ each: GetStructure ──Align──▶ root's text changed? ──▶ SetStructure
//           ──error──▶ error line, trace, message; the rest of the pass is skipped
//
// A definition is written only when its text changed, so running the upgrade again
// writes nothing. What each pass wrote, where it stopped and what it left are kept in
// the step's record when the caller lends one. Single-threaded: the caller's thread.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "structstore/uKvProvider.h"
#include "upgrade/uUpgradeRecord.h"

namespace kv {

class TStructUpgrade {
public:
    TStructUpgrade() = default;
    ~TStructUpgrade() = default;
    TStructUpgrade(const TStructUpgrade&) = delete;
    TStructUpgrade& operator=(const TStructUpgrade&) = delete;

    // Both passes; `kvp` must be set. Errors of single definitions never leave it.
    void Execute();

    std::unique_ptr<pugi::xml_document> pxml;  // the sheets of the current pass
    TXmlDocument xml;                          // the definition being aligned
    pugi::xml_node enode;                      // root of xml
    pugi::xml_node xenode;                     // root of pxml
    pugi::xml_node tsnode, dcnode, fldnode, fgnode, gennode, mdnode;
    pugi::xml_node ivnode, sqlnode, qcolnode, colnode, paramnode, stnode;
    TKvProvider* kvp = nullptr;        // lent
    std::function<void()> pb;          // stepped once per definition
    TStepRecord* record = nullptr;     // lent; writes, the failure and what it skipped

private:
    struct TPass;

    void LoadTStructTemplate();
    void FindTStructGroups();
    bool UpgradeTStruct();
    void AlignTStruct();
    pugi::xml_node TStructGroupOf(const std::string& cat) const;
    void LoadIViewTemplate();
    void FindIViewGroups();
    bool UpgradeIView();
    void AlignIView();
    pugi::xml_node IViewGroupOf(const std::string& cat) const;

    using TGroupOf = pugi::xml_node (TStructUpgrade::*)(const std::string& cat) const;
    void UseSheets(std::unique_ptr<pugi::xml_document> sheets);
    // Aligns each child of enode whose category has a group in the current sheets.
    void AlignElements(TGroupOf groupOf, bool tstructPass);
    bool RunPass(const TPass& pass);
    void UpgradeOne(const TPass& pass, const std::string& name, const std::string& caption);
    void WriteBack(const TPass& pass, const std::string& name, const std::string& caption);
    // Removes the element's properties that `group` lacks and adds the missing ones.
    void AlignElement(pugi::xml_node element, pugi::xml_node group, bool tstructPass) const;
    // Writes the pass's error line and records the failed operation; gives the line back.
    std::string LogPassError(const TPass& pass, const std::string& operation, const std::string& message);
    TGeneralFunctions& gf() const { return *kvp->dbm->gf; }
    void Trace(const std::string& line) const;
};

}  // namespace kv
