// A report's definition document built from SQL text and saved.
//
//   CheckIviewExists ─▶ stored definition (kept) or "<root></root>" (new report)
//     ─▶ iview (a0, a2 only when it exists), comps, row1 (lines replaced)
//     ─▶ a node per parameter item and per result column whose name is not yet a child
//     ─▶ SaveIview, one unit: dependencies ▶ SetStructure "iviews" ▶ access rows and,
//        on request, the page of a new report ▶ the copy into the IVIEW… tables
//
// Nothing is removed from a stored definition. A failure anywhere, the table copy's
// ErrorMsg included, leaves nothing of the call stored.
#include <exception>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "reportdefs/uCreateIview.h"
#include "reportdefs/uCreateIviewStructure.h"
#include "reportdefs/uDefinitionUnit.h"
#include "reportdefs/uIViewTables.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

const char kSaveSavepoint[] = "kv_save_iview_xml";

}  // namespace

std::string TCreateIview::CreateIviewXML(const std::string& ivName, const std::string& ivCap,
                                         const std::string& sqltext, const std::string& paramtext,
                                         const std::string& defPage) {
    Trace("CreateIviewXML module starts");
    std::string result;
    try {
        LoadIViewPropsXML();
        iViewName = ivName;
        iViewCap = ivCap;
        wNewIview = !TCreateIviewStructure::CheckIviewExists(*Kvpro, iViewName);
        vxml.reset();
        if (wNewIview) vxml.append_child("root");
        else vxml.reset(*Kvpro->GetStructure("iviews", iViewName, iViewCap, ""));
        venode = vxml.document_element();
        AddIviewNode();
        AddCompNode();
        AddSqlNode(sqltext);
        AddParamNodes(paramtext);
        ExecuteIviewSQL();
        AddColumnNodes();
        SaveIview(defPage);
    } catch (const std::exception& e) {
        result = e.what();
    }
    if (!result.empty()) {
        const std::string line = gf().Kvp_logstr + "\\uCreateIView\\CreateIviewXML - " + result;
        gf().DoDebug().Log(line);
        Trace(line);
    }
    Trace("CreateIviewXML module ends");
    return result;
}

void TCreateIview::AddParamNodes(const std::string& paramtext) {
    Trace("AddParamNodes module starts");
    ParseParamText(paramtext);
    for (int i = 0; i < ParamList.Count(); ++i) {
        const std::string name = ParamList.Names(i);
        if (venode.child(name.c_str())) continue;
        AddParamNode(name, ParamList.ValueFromIndex(i), i + 1);
    }
    Trace("AddParamNodes module ends");
}

void TCreateIview::AddColumnNodes() {
    Trace("AddColumnNodes module starts");
    for (const db::DescribedColumn& column : resultColumns)
        if (!venode.child(LowerCase(column.name).c_str())) AddColumnNode(column);
    Trace("AddColumnNodes module ends");
}

void TCreateIview::StoreDependencies() {
    Trace("StoreDependencies module starts");
    TCreateIviewStructure::SetParamDependencies(*Kvpro, venode, [this](pugi::xml_node root, const std::string& name) {
        Trace("FindParamNode module starts");
        const pugi::xml_node found = TCreateIviewStructure::FindRootChild(root, name);
        Trace("FindParamNode module ends");
        return found;
    });
    Trace("StoreDependencies module ends");
}

void TCreateIview::SaveIview(const std::string& defPage) {
    Trace("SaveIview module starts");
    RunAsOneUnit(*Kvpro->dbm, kSaveSavepoint, [&] {
        StoreDependencies();
        Kvpro->SetStructure("iviews", iViewName, iViewCap, vxml, false);
        if (wNewIview) {
            Trace("SavetoUserAccess module starts");
            TCreateIviewStructure::SavetoUserAccess(*Kvpro, iViewName);
            Trace("SavetoUserAccess module ends");
            const std::string page = LowerCase(defPage);
            if (page == "t" || page == "true") TCreateIviewStructure::CreatePageXML(*Kvpro, iViewName, iViewCap);
        }
        Trace("Inserting data into iview related tables starts");
        TIViewTables tables(Kvpro);
        tables.enode = venode;
        tables.InsertIntoIViewTables();
        // The writer keeps some failures only in ErrorMsg; tables behind the stored
        // definition must not stay.
        if (!tables.ErrorMsg.empty()) throw Exception(tables.ErrorMsg);
        Trace("Inserting data into iview related tables ends");
    });
    Trace("SaveIview module ends");
}

}  // namespace kv
