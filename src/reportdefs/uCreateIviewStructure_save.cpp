// Saving a rebuilt report definition as one unit: the parameter dependencies, the
// stored structure, the access rows and page of a new report, and the copy into the
// plain report-definition tables.
#include <memory>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"
#include "platform/xml/XmlNodes.h"
#include "reportdefs/uAutoPageCreate.h"
#include "reportdefs/uCreateIviewStructure.h"
#include "reportdefs/uDefinitionUnit.h"
#include "reportdefs/uIViewCodes.h"
#include "reportdefs/uIViewTables.h"
#include "reportdefs/uUserAccess.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

const char kStructureSavepoint[] = "kv_iview_structure";

void TraceLine(TKvProvider& kvp, const std::string& line) { kvp.dbm->gf->DoDebug().Msg(line); }

// The SQL text of a parameter: its lines l0, l1 … joined, or the text of a11 itself.
std::string ParamSql(pugi::xml_node a11) {
    const std::vector<pugi::xml_node> lines = TIViewCodes::Elements(a11);
    if (lines.empty()) return a11.text().get();
    std::string sql;
    for (pugi::xml_node line : lines) sql += (sql.empty() ? "" : "\n") + std::string(line.text().get());
    return sql;
}

bool IsListItem(const std::string& list, const std::string& item) {
    return ("," + list + ",").find("," + item + ",") != std::string::npos;
}

// Adds the parameter `dependent` to the dependency list of `master` once.
void AddDependent(pugi::xml_node master, const std::string& dependent) {
    pugi::xml_node list = ChildOrNew(ChildOrNew(master, "a15"), "s");
    std::string deps = Trim(list.text().get());
    if (!IsListItem(deps, dependent)) deps += (deps.empty() ? "" : ",") + dependent;
    while (!deps.empty() && deps.back() == ',') deps.pop_back();
    list.text().set(deps.c_str());
}

}  // namespace

void TCreateIviewStructure::SaveIviewStructure(const std::string& DefPg) {
    RunAsOneUnit(*Kvpro->dbm, kStructureSavepoint, [&] {
        const bool isNew = !CheckIviewExists(*Kvpro, iviewname);
        SetParamDependencies(*Kvpro, enode);
        Kvpro->SetStructure("iviews", iviewname, iviewCap, ivxml, false);
        if (isNew) {
            SavetoUserAccess(*Kvpro, iviewname);
            const std::string page = LowerCase(DefPg);
            if (page == "t" || page == "true") CreatePageXML(*Kvpro, iviewname, iviewCap);
        }
        if (!TblPrefix.empty() && servicename != "CreateStruct") CopyIntoIViewTables();
    });
}

void TCreateIviewStructure::CopyIntoIViewTables() {
    TIViewTables tables(Kvpro);
    tables.enode = enode;
    tables.InsertIntoIViewTables();
    // The writer keeps some failures only in ErrorMsg; a copy that lost its main row
    // must not leave the tables behind the stored definition.
    if (!tables.ErrorMsg.empty()) throw Exception(tables.ErrorMsg);
}

bool TCreateIviewStructure::CheckIviewExists(TKvProvider& kvp, const std::string& name) {
    TraceLine(kvp, "CheckIviewExists module starts");
    const std::unique_ptr<TXDS> ds = kvp.dbm->GetXDS();
    ds->SetSqlText("select name from iviews where name=" +
                   kvp.dbm->gf->SqlTextLiteral(kvp.dbm->Connection->DbType, name));
    ds->open();
    const bool exists = !ds->eof();
    ds->close();
    TraceLine(kvp, "CheckIviewExists module ends");
    return exists;
}

void TCreateIviewStructure::SavetoUserAccess(TKvProvider& kvp, const std::string& name) {
    InsertRoleAccessRows(kvp, "\\uCreateIView\\SavetoUserAccess", name, "i");
}

void TCreateIviewStructure::CreatePageXML(TKvProvider& kvp, const std::string& name, const std::string& caption) {
    TraceLine(kvp, "CreatePageXML module starts");
    TAutoPageCreate page;
    page.Kvp = &kvp;
    page.dtopint = kvp.dbm->gf->dtopint;
    page.stype = "iview";
    page.name = name;
    page.caption = caption;
    page.SavePageXML();
    TraceLine(kvp, "CreatePageXML module ends");
}

void TCreateIviewStructure::SetParamDependencies(TKvProvider& kvp, pugi::xml_node root, const ChildFinder& find) {
    const std::vector<pugi::xml_node> params = TIViewCodes::ChildrenOf(root, {"params"});
    // All lists are emptied before any is filled: a parameter's list names parameters
    // that may come after it.
    for (pugi::xml_node param : params) {
        pugi::xml_node deps = ChildOrNew(param, "a15");
        while (deps.first_child()) deps.remove_child(deps.first_child());
    }
    const std::unique_ptr<TXDS> work = kvp.dbm->GetXDS();
    for (pugi::xml_node param : params) {
        pugi::xml_node a11 = ChildOrNew(param, "a11");
        const std::string sql = ParamSql(a11);
        if (Trim(sql).empty()) continue;
        work->SetSqlText(sql);
        const TStringList& references = work->GetParamNames();
        if (references.Count() == 0) continue;
        int count = 0;
        for (int i = 0; i < references.Count(); ++i) {
            const pugi::xml_node master = find(root, references[i]);
            if (!master) continue;
            ++count;  // the names come once each
            AddDependent(master, param.name());
        }
        AttributeOrNew(a11, "pcount").set_value(std::to_string(count).c_str());
    }
}

pugi::xml_node TCreateIviewStructure::FindRootChild(pugi::xml_node root, const std::string& name) {
    const std::string wanted = LowerCase(name);
    pugi::xml_node found;
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && LowerCase(child.name()) == wanted) found = child;
    return found;
}

}  // namespace kv
