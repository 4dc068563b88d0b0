// src/upgrade/uStructUpgrade.cpp
//
// The two passes share one walk; they differ in their sheets, their categories, where a
// missing property is placed and how a write on MS SQL is wrapped.
//
//   element ──cat, lower-cased──▶ group of the sheet? ──no──▶ left as stored
//           ──yes──▶ unknown properties go (highest position first)
//                ──▶ each sheet property in sheet order: present? keep : new at its place
#include "upgrade/uStructUpgrade.h"

#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Dialogs.h"
#include "platform/xml/XmlNodes.h"
#include "reports/uiViewXML.h"
#include "upgrade/uPropsXML.h"
#include "upgrade/uUpgradeStep.h"

namespace kv {

struct TStructUpgrade::TPass {
    const char* kind;    // the definition table
    const char* label;   // "Upgrading " + label + " " + caption
    const char* method;  // the error line's operation
    const char* what;    // "Error in upgrading " + what + " " …
    void (TStructUpgrade::*align)();
    // The iview pass opens its own transaction for every write; the tstruct pass joins
    // one that is open.
    bool ownTransactionAlways;
};

namespace {

std::size_t ChildCount(pugi::xml_node node) {
    return static_cast<std::size_t>(std::distance(node.begin(), node.end()));
}

pugi::xml_node ChildAt(pugi::xml_node node, std::size_t position) {
    auto child = node.begin();
    std::advance(child, static_cast<std::ptrdiff_t>(position));
    return *child;
}

bool HasChildNamed(pugi::xml_node node, const char* name) { return static_cast<bool>(node.child(name)); }

// The element's category as the passes compare it; "" when it has none.
std::string CategoryOf(pugi::xml_node element) { return LowerCase(element.attribute("cat").value()); }

void FindGroups(pugi::xml_node sheets, std::initializer_list<std::pair<pugi::xml_node*, const char*>> groups) {
    for (const auto& [field, name] : groups) *field = sheets.child(name);
}

pugi::xml_node GroupOf(const std::string& cat, std::initializer_list<pugi::xml_node> groups) {
    if (cat.empty()) return {};
    for (const pugi::xml_node& group : groups)
        if (group && cat == group.name()) return group;
    return {};
}

}  // namespace

void TStructUpgrade::Trace(const std::string& line) const { gf().DoDebug().Msg(line); }

void TStructUpgrade::Execute() {
    if (!kvp) throw Exception("The definition upgrade has no structure store");
    // The roles come back however Execute ends: later lists of the session must see
    // the user's own roles again.
    const TDefaultRoles roles(gf());
    LoadTStructTemplate();
    FindTStructGroups();
    UpgradeTStruct();
    LoadIViewTemplate();
    FindIViewGroups();
    UpgradeIView();
    Trace("Structure upgradation is over");
}

// ---- The tstruct pass

void TStructUpgrade::LoadTStructTemplate() { UseSheets(TPropsXML().ConstructXML()); }

void TStructUpgrade::FindTStructGroups() {
    FindGroups(xenode, {{&tsnode, "tstruct"}, {&dcnode, "dc"}, {&fldnode, "field"}, {&fgnode, "fillgrid"},
                        {&gennode, "genmap"}, {&mdnode, "mdmap"}});
}

bool TStructUpgrade::UpgradeTStruct() {
    static const TPass pass{"tstructs", "TStruct", "UpgradeTStruct", "tstruct", &TStructUpgrade::AlignTStruct, false};
    return RunPass(pass);
}

pugi::xml_node TStructUpgrade::TStructGroupOf(const std::string& cat) const {
    return GroupOf(cat, {tsnode, dcnode, fldnode, fgnode, gennode, mdnode});
}

void TStructUpgrade::AlignTStruct() { AlignElements(&TStructUpgrade::TStructGroupOf, true); }

// ---- The iview pass

void TStructUpgrade::LoadIViewTemplate() { UseSheets(TiViewXML().ConstructXML()); }

void TStructUpgrade::FindIViewGroups() {
    FindGroups(xenode, {{&ivnode, "iview"}, {&sqlnode, "sql"}, {&qcolnode, "querycol"}, {&colnode, "column"},
                        {&paramnode, "params"}, {&stnode, "subtotals"}});
}

bool TStructUpgrade::UpgradeIView() {
    static const TPass pass{"iviews", "IView", "UpgradeIView", "iview", &TStructUpgrade::AlignIView, true};
    return RunPass(pass);
}

pugi::xml_node TStructUpgrade::IViewGroupOf(const std::string& cat) const {
    return GroupOf(cat, {ivnode, sqlnode, qcolnode, colnode, paramnode, stnode});
}

void TStructUpgrade::AlignIView() { AlignElements(&TStructUpgrade::IViewGroupOf, false); }

// ---- Aligning one definition

void TStructUpgrade::UseSheets(std::unique_ptr<pugi::xml_document> sheets) {
    pxml = std::move(sheets);
    xenode = pxml->document_element();
}

void TStructUpgrade::AlignElements(TGroupOf groupOf, bool tstructPass) {
    for (pugi::xml_node element : enode.children())
        if (pugi::xml_node group = (this->*groupOf)(CategoryOf(element))) AlignElement(element, group, tstructPass);
}

void TStructUpgrade::AlignElement(pugi::xml_node element, pugi::xml_node group, bool tstructPass) const {
    std::vector<pugi::xml_node> unknown;
    for (pugi::xml_node property : element.children())
        if (!HasChildNamed(group, property.name())) unknown.push_back(property);
    for (auto property = unknown.rbegin(); property != unknown.rend(); ++property) element.remove_child(*property);

    // The sheet's list-view default is for new forms; a stored form without the flag
    // gets it off.
    const bool tstructElement = tstructPass && group == tsnode;
    std::size_t j = 0;
    for (pugi::xml_node sheet : group.children()) {
        const std::size_t position = j++;
        if (HasChildNamed(element, sheet.name())) continue;
        const std::size_t count = ChildCount(element);
        // Each pass keeps its own placement: both add the same properties, only the
        // order of the added ones differs where the stored order is not the sheet's.
        const bool append = tstructPass ? position == count : count == position + 1 || position == count;
        pugi::xml_node added = append ? element.append_child(sheet.name())
                                      : element.insert_child_before(sheet.name(), ChildAt(element, position));
        const std::string text = tstructElement && std::string(sheet.name()) == "a20" ? "False" : sheet.text().get();
        if (!text.empty()) added.text().set(text.c_str());
    }
}

// ---- The walk over one kind

bool TStructUpgrade::RunPass(const TPass& pass) {
    std::vector<std::pair<std::string, std::string>> entries;  // name, caption
    try {
        const TXmlDocument list = kvp->GetAllStructures(pass.kind);
        for (const pugi::xml_node& item : list->document_element().children())
            if (item.type() == pugi::node_element) entries.emplace_back(item.name(), item.text().get());
    } catch (const std::exception& e) {
        Trace(LogPassError(pass, std::string("GetAllStructures(") + pass.kind + ")", e.what()));
        return true;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& [name, caption] = entries[i];
        try {
            UpgradeOne(pass, name, caption);
        } catch (const std::exception& e) {
            LogPassError(pass, std::string(pass.kind) + " " + name, e.what());
            const std::string line = std::string("Error in upgrading ") + pass.what + " " + caption + "(" + name + ").";
            Trace(line);
            ui::ShowMessage(line);
            for (std::size_t k = i + 1; record && k < entries.size(); ++k)
                record->notes.push_back(std::string("skipped after the failure of ") + pass.kind + " " + name + ": " +
                                        entries[k].first);
            break;
        }
    }
    return true;
}

void TStructUpgrade::UpgradeOne(const TPass& pass, const std::string& name, const std::string& caption) {
    xml.reset();
    enode = pugi::xml_node();
    xml = kvp->GetStructure(pass.kind, name, "", "");
    enode = xml->document_element();
    const std::string snapshot = XmlText(enode);
    Trace(std::string("Upgrading ") + pass.label + " " + caption);
    if (pb) pb();
    (this->*pass.align)();
    if (XmlText(enode) == snapshot) return;
    WriteBack(pass, name, caption);
    if (record) {
        TStatementOutcome written;
        written.sql = std::string("SetStructure(") + pass.kind + ", " + name + ")";
        written.ok = true;
        record->statements.push_back(written);
    }
}

void TStructUpgrade::WriteBack(const TPass& pass, const std::string& name, const std::string& caption) {
    if (UpgradeKind(*kvp) != "ms sql") return kvp->SetStructure(pass.kind, name, caption, *xml, false);
    TDBManager& dbm = *kvp->dbm;
    const std::string& connection = gf().connectionname;
    // Only a transaction this write opened is its own to take back: one that was open
    // before belongs to the caller.
    const bool own = !dbm.InTransaction();
    if (own || pass.ownTransactionAlways) dbm.StartTransaction(connection);
    try {
        kvp->SetStructure(pass.kind, name, caption, *xml, false);
    } catch (const std::exception&) {
        if (own) {
            try {
                dbm.RollBack(connection);
            } catch (const std::exception& e) {
                gf().DoDebug().Log(gf().Kvp_logstr + "\\uStructUpgrade\\" + pass.method +
                                   " - rollback failed: " + e.what());
            }
        }
        throw;
    }
    if (pass.ownTransactionAlways || dbm.InTransaction()) dbm.Commit(connection);
}

std::string TStructUpgrade::LogPassError(const TPass& pass, const std::string& operation,
                                         const std::string& message) {
    const std::string line = gf().Kvp_logstr + "\\uStructUpgrade\\" + pass.method + " - " + message;
    gf().DoDebug().Log(line);
    if (record) {
        TStatementOutcome failed;
        failed.sql = operation;
        failed.message = message;
        record->statements.push_back(failed);
    }
    return line;
}

}  // namespace kv
