// src/upgrade/uUpdateDependencies.cpp
//
// A relation names the field that is used (master) and the field that uses it
// (dependent). Expressions relate only to fields placed before the dependent, since a
// field's variable is registered when the walk reaches it; SQL parameters and link
// fields relate to any element of that name.
//
//   field ──a7/a22 :params──▶ "sp" rows, master's a58/s; param, pcount, firesql
//         ──a13 names used────▶ "ex" rows, master's a58/e
//         ──a14 names used────▶ "vx" rows
//         ──a7/a27────────────▶ "fl" row, master's a58/f
#include "upgrade/uUpdateDependencies.h"

#include "platform/db/NamedParams.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/xml/XmlNodes.h"
#include "transaction/uStructDef_xml.h"
#include "upgrade/uStructInTable_xml.h"
#include "upgrade/uUpgradeStep.h"

namespace kv {

using structdef::ChildText;
using structdef::ElementLines;
using structintable::IsBlank;
using structintable::LinesText;

namespace {

// The match is case-sensitive, and an element without a cat attribute compares as empty text, so
// it matches neither "field" nor "fillgrid".
bool IsCategory(pugi::xml_node element, const char* cat) {
    return element.type() == pugi::node_element && std::string(element.attribute("cat").value()) == cat;
}

void SetAttribute(pugi::xml_node node, const char* name, const std::string& value) {
    AttributeOrNew(node, name).set_value(value.c_str());
}

// Adds `name` to the comma list that is the text of the master's a58/`code`, once.
void AddToDependents(pugi::xml_node master, const char* code, const std::string& name) {
    // Both a58 and its code child are made on demand, so a master needs no preparation before its
    // first dependent arrives.
    pugi::xml_node list = ChildOrNew(ChildOrNew(master, "a58"), code);
    const std::string text = list.text().get();
    // Commas around both texts make this a whole-name test: "qty" is not found in "qty2,rate",
    // because ",qty," does not occur in ",qty2,rate,".
    if (Pos("," + name + ",", "," + text + ",") > 0) return;
    list.text().set((text.empty() ? name : text + "," + name).c_str());
}

// Takes the first child until none is left, so no iterator ever points at a removed node.
// Attributes of the node stay.
void RemoveChildren(pugi::xml_node node) {
    while (node.first_child()) node.remove_child(node.first_child());
}

}  // namespace

TUDependencies::~TUDependencies() = default;

// The literal's form depends on the connection's database type. The statements below are built as
// text, so names and field values must pass through here before they are joined in.
std::string TUDependencies::Quoted(const std::string& text) const {
    return gf().SqlTextLiteral(Kvprovider->dbm->Connection->DbType, text);
}

// Rebuilds the relations of the listed tstructs one at a time. An exception inside one structure
// is logged, noted in Failures and does not stop the next; an exception while reading the list
// itself leaves the method. Without a provider nothing runs and Failures ends empty.
void TUDependencies::UpdateDependencies() {
    Failures.clear();
    if (!Kvprovider) return;
    const TXmlDocument list = AllStructures(*Kvprovider, "tstructs");
    for (pugi::xml_node item : list->document_element().children()) {
        if (item.type() != pugi::node_element) continue;
        const std::string name = item.name();
        // No connection and no store: what an expression would send to the database
        // answers empty instead.
        ExpParser = std::make_unique<TOmbrinEVAL>(TEvalServices{gf(), nullptr, nullptr});
        ExpParser->FromDev = true;
        try {
            UpdateStructDependencies(name);
        } catch (const std::exception& e) {
            gf().DoDebug().Log(gf().Kvp_logstr + "\\uUpdateDependencies\\UpdateDependencies - " + e.what());
            gf().DoDebug().Msg("error in " + name);
            Failures.push_back(name + ": " + e.what());
        }
        // The evaluator lives for one structure only, so variables registered for its fields are
        // unknown to the next structure's expressions.
        ExpParser.reset();
    }
}

void TUDependencies::UpdateStructDependencies(const std::string& name) {
    // Read before the old rows are deleted: if this throws, the relation rows stay as they were.
    const TXmlDocument doc = Kvprovider->GetStructure("tstructs", name, "", "");
    const pugi::xml_node root = doc->document_element();
    DeleteRelationData(name);
    // Emptied before the walk: a field's SQL or link field may name a field placed after
    // it, whose list would otherwise be emptied again when the walk reaches that field.
    for (pugi::xml_node child : root.children())
        if (IsCategory(child, "field")) RemoveChildren(ChildOrNew(child, "a58"));

    // Counts elements of any category, as FieldPosition does. The two counts must stay in step,
    // since IsEarlierField compares them: with a dc, field A and field B in that order, the
    // positions are 0, 1 and 2.
    int position = 0;
    for (pugi::xml_node child : root.children()) {
        if (child.type() != pugi::node_element) continue;
        const int at = position++;
        if (IsCategory(child, "fillgrid")) {
            SetFillGridParams(child);
            continue;
        }
        if (!IsCategory(child, "field")) continue;
        // Must come before AddExpressionRelations, so that the variables of this field and of
        // those before it are known when the expressions are evaluated.
        RegisterFieldVar(child);
        AddSqlRelations(child, root, name);
        AddExpressionRelations(child, root, at);
        AddLinkRelation(child, root);
    }
    // The walk changes the document only in memory and this one call stores it, so an exception on
    // the way leaves the stored definition unwritten.
    Kvprovider->SetStructure("tstructs", name, root.attribute("caption").value(), *doc, false);
}

// Deletes only rows with this structure on both sides and one of the four types this walk creates;
// relations to other structures stay. A failure is logged and the walk goes on.
void TUDependencies::DeleteRelationData(const std::string& name) {
    try {
        Kvprovider->ExecSQL("delete from kvrelations where mstruct = " + Quoted(name) + " and dstruct = " +
                                Quoted(name) + " and (rtype = 'ex' or rtype = 'vx' or rtype = 'sp' or rtype = 'fl')",
                            "", "", false);
    } catch (const std::exception& e) {
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uUpdateDependencies\\DeleteRelationData - " + e.what());
    }
}

// A refused insert is logged and answered with false instead of thrown, so one bad row does not
// end the structure's walk.
bool TUDependencies::CreateRelation(const std::string& mstruct, const std::string& dstruct, const std::string& mfield,
                                    const std::string& dfield, const std::string& rtype) {
    try {
        Kvprovider->ExecSQL("insert into kvrelations(mstruct,dstruct,mfield,dfield,rtype) values(" + Quoted(mstruct) +
                                "," + Quoted(dstruct) + "," + Quoted(mfield) + "," + Quoted(dfield) + "," +
                                Quoted(rtype) + ")",
                            "", "", false);
        return true;
    } catch (const std::exception& e) {
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uUpdateDependencies\\CreateRelation - " + e.what());
        return false;
    }
}

// The dialect decides how the SQL text is scanned for parameters; MariaDB is read as MySQL, any
// other type as standard SQL.
std::vector<std::string> TUDependencies::ParamsOf(const std::string& sql) const {
    const std::string kind = LowerCase(Kvprovider->dbm->Connection->DbType);
    const bool mysql = kind == "mysql" || kind == "mariadb";
    return db::ParamNames(sql, mysql ? db::SqlDialect::MySQL : db::SqlDialect::Standard);
}

// Only the first letter of a3 counts, in either case, so "numeric" registers as N. Other letters,
// or an empty a3, register nothing.
void TUDependencies::RegisterFieldVar(pugi::xml_node field) {
    if (!field.child("a3")) return;
    const std::string letter = UpperCase(Copy(ChildText(field, "a3"), 1, 1));
    if (letter == "C") ExpParser->RegisterVar(field.name(), 'C', "1");
    else if (letter == "N") ExpParser->RegisterVar(field.name(), 'N', "197509");
    else if (letter == "D") ExpParser->RegisterVar(field.name(), 'D', "01/01/2002");
}

void TUDependencies::AddSqlRelations(pugi::xml_node field, pugi::xml_node root, const std::string& name) {
    const pugi::xml_node a22 = ChildOrNew(ChildOrNew(field, "a7"), "a22");
    // Reset before the early returns, so a field whose SQL or parameters have gone does not keep
    // the values of an earlier run.
    SetAttribute(a22, "param", "n");
    SetAttribute(a22, "pcount", "0");
    const TStringList sql = ElementLines(a22);
    if (IsBlank(sql)) return;
    // A stored firesql survives only while the SQL has no parameters; with parameters it is
    // overwritten with "False" below.
    if (!a22.attribute("firesql")) SetAttribute(a22, "firesql", "True");
    const std::vector<std::string> params = ParamsOf(LinesText(sql));
    if (params.empty()) return;
    SetAttribute(a22, "param", "y");
    SetAttribute(a22, "firesql", "False");
    int count = 0;
    for (const std::string& param : params) {
        // The master may be an element of any category, before or after the field. Parameters
        // naming no element are passed over: for :cust and :other, where only cust exists, param
        // is "y" and pcount is "1".
        const pugi::xml_node master = FindElementByName(param, root);
        if (!master) continue;
        CreateRelation(name, name, param, field.name(), "sp");
        ++count;
        AddToDependents(master, "s", field.name());
    }
    SetAttribute(a22, "pcount", IntToStr(count));
}

// Evaluates a13 and a14 for the names they use, not for their result, which is dropped. The names
// are read from Varsused; system variables, the field itself and fields not placed before it are
// left out.
void TUDependencies::AddExpressionRelations(pugi::xml_node field, pugi::xml_node root, int position) {
    const std::string structure = root.attribute("name").value(), own = field.name();
    for (const auto& [code, rtype] : {std::pair{"a13", "ex"}, std::pair{"a14", "vx"}}) {
        const std::string expression = ChildText(field, code);
        if (Trim(expression).empty()) continue;
        // The evaluator is shared by the structure's fields, so names left from the previous
        // expression must not be credited to this one.
        ExpParser->Varsused.Clear();
        ExpParser->Evaluate(expression);
        const std::vector<std::string> used = ExpParser->Varsused.Items();
        for (const std::string& usedName : used) {
            if (gf().IsSysVar(usedName) || SameText(usedName, own)) continue;
            if (!IsEarlierField(usedName, position, root)) continue;
            CreateRelation(structure, structure, usedName, own, rtype);
            // The master exists here: system variables were skipped above, so IsEarlierField can
            // only have answered true for a field it found. Names used by a14 get a row but no
            // entry in a58.
            if (std::string(rtype) == "ex") AddToDependents(FindElementByName(usedName, root), "e", own);
        }
    }
}

void TUDependencies::AddLinkRelation(pugi::xml_node field, pugi::xml_node root) {
    const std::string link = ChildText(field.child("a7"), "a27");
    if (Trim(link).empty()) return;
    const std::string structure = root.attribute("name").value();
    // The row is written even when no element bears the link's name; only the a58 entry needs one.
    CreateRelation(structure, structure, link, field.name(), "fl");
    if (const pugi::xml_node master = FindElementByName(link, root)) AddToDependents(master, "f", field.name());
}

// Fill grids get attributes only, no relation rows. Unlike a field's pcount, this one counts the
// parameters without looking for matching elements: names a and b give pcount "2" and plist "a,b".
void TUDependencies::SetFillGridParams(pugi::xml_node fillgrid) {
    const pugi::xml_node a5 = ChildOrNew(fillgrid, "a5");
    SetAttribute(a5, "param", "n");
    SetAttribute(a5, "pcount", "0");
    SetAttribute(a5, "plist", "");
    const TStringList sql = ElementLines(a5);
    if (IsBlank(sql)) return;
    const std::vector<std::string> params = ParamsOf(LinesText(sql));
    if (params.empty()) return;
    std::string plist;
    for (const std::string& param : params) plist += (plist.empty() ? "" : ",") + param;
    SetAttribute(a5, "param", "y");
    SetAttribute(a5, "pcount", IntToStr(static_cast<std::int64_t>(params.size())));
    SetAttribute(a5, "plist", plist);
}

// Ignores case, and the last match wins when names repeat. The result is a null node when nothing
// matches, which callers must test.
pugi::xml_node TUDependencies::FindElementByName(const std::string& name, pugi::xml_node root) const {
    pugi::xml_node found;
    for (pugi::xml_node child : root.children())
        if (child.type() == pugi::node_element && SameText(child.name(), name)) found = child;
    return found;
}

// Zero-based position of the first field with this name, or -1. Elements of other categories never
// match but still advance the count.
int TUDependencies::FieldPosition(const std::string& name, pugi::xml_node root) const {
    int position = 0;
    for (pugi::xml_node child : root.children()) {
        if (child.type() != pugi::node_element) continue;
        if (IsCategory(child, "field") && SameText(child.name(), name)) return position;
        ++position;
    }
    return -1;
}

bool TUDependencies::IsEarlierField(const std::string& name, int position, pugi::xml_node root) const {
    const int at = FieldPosition(name, root);
    // A field is not earlier than itself: at position 3, a field at 2 passes and one at 3 or 4
    // does not. A negative position switches the order test off, so any existing field passes.
    if (at >= 0) return at < position || position < 0;
    return gf().IsSysVar(name);
}

}  // namespace kv
