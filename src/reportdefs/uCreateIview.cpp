// Building a report's nodes from its texts, and learning its columns from its SQL.
//
//   CreateIview ── LoadIViewPropsXML ─▶ one unit: StoreIviewDetails ─▶ StoreDefaultButtons
//                  (new) ─▶ StoreSqlDetails ─▶ StoreParams ─▶ ExecuteIviewSQL ─▶ StoreQueryCols
//
//   SQL text ─▶ ChangeSQLForDynamicFilter ─▶ query rule ─▶ parameters bound blank by
//               their letters ─▶ describe ─▶ result columns (name, server type)
#include "reportdefs/uCreateIview.h"

#include <exception>

#include "platform/db/Describe.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/NameRule.h"
#include "platform/rtl/Text.h"
#include "platform/xml/XmlNodes.h"
#include "reports/uiViewXML.h"
#include "reportdefs/uDefinitionUnit.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"
#include "structstore/uKvProvider.h"
#include "structstore/uStatementRule.h"

namespace kv {

namespace {

const char kCreateSavepoint[] = "kv_create_iview";
// The describe step runs inside the create unit, so its savepoint has a name of its own and cannot
// hide the outer one.
const char kDescribeSavepoint[] = "kv_describe_iview";

void SetCode(pugi::xml_node node, const char* code, const std::string& value) {
    ChildOrNew(node, code).text().set(value.c_str());
}

void SetAttr(pugi::xml_node node, const char* name, const std::string& value) {
    AttributeOrNew(node, name).set_value(value.c_str());
}

// Case does not matter, and any letter other than "n" or "d", an empty one included, counts as
// Character: "N" gives "Numeric", "x" gives "Character".
std::string ParamTypeWord(const std::string& letter) {
    const std::string l = LowerCase(letter);
    if (l == "n") return "Numeric";
    if (l == "d") return "Date/Time";
    return "Character";
}

// The element `name` under the root, once it has passed the XML name rule: the
// document library writes any name, and a definition under a name that is no XML
// name could not be read back.
pugi::xml_node NewElement(pugi::xml_node root, const std::string& name, const char* what) {
    if (!IsXmlName(name))
        throw Exception(std::string("The ") + what + " name \"" + name +
                        "\" cannot name an element of the report definition: give it a name of letters, "
                        "digits and \"_\"");
    return root.append_child(name.c_str());
}

}  // namespace

// Kvp is kept as a pointer and its session is used right here, so it must not be null and must
// outlive this object.
TCreateIview::TCreateIview(TKvProvider* Kvp) : Kvpro(Kvp) {
    vxds = Kvpro->dbm->GetXDS();
    cxds = Kvpro->dbm->GetXDS();
    qxds = Kvpro->dbm->GetXDS();
}

TCreateIview::~TCreateIview() = default;

TGeneralFunctions& TCreateIview::gf() const { return *Kvpro->dbm->gf; }

void TCreateIview::Trace(const std::string& line) const { gf().DoDebug().Msg(line); }

void TCreateIview::LogError(const std::string& method, const std::string& message) const {
    gf().DoDebug().Log(gf().Kvp_logstr + "\\uCreateIView\\" + method + " - " + message);
}

std::string TCreateIview::Q(const std::string& value) const {
    return gf().SqlTextLiteral(Kvpro->dbm->Connection->DbType, value);
}

// Runs one step between two trace lines. A failure is logged under the method's name, and its text
// is passed on as a kv Exception through db::RaiseAgain, so a caller sees the same message
// whatever the original type was. `begins` only picks the wording of the first trace line.
void TCreateIview::Guarded(const std::string& method, bool begins, const std::function<void()>& step) {
    Trace(method + (begins ? " module begins" : " module starts"));
    try {
        step();
    } catch (const std::exception& e) {
        LogError(method, e.what());
        Trace("Error in " + method + " - " + e.what());
        db::RaiseAgain(Exception(e.what()));
    }
    Trace(method + " module ends");
}

// ---- CreateIview

std::string TCreateIview::CreateIview(const std::string& ivName, const std::string& ivCap,
                                      const std::string& sqltext, const std::string& paramtext) {
    // Errors do not leave this method as exceptions: a std::exception raised by a step comes back
    // as its text, and an empty result means the report was stored.
    Trace("CreateIview module starts");
    std::string result;
    try {
        LoadIViewPropsXML();
        // A fresh tree for each call, so a second report built by the same object does not inherit
        // nodes from the first. reset() makes old node handles useless, which is why venode is
        // assigned again straight after it.
        vxml.reset();
        venode = vxml.append_child("root");
        // Set before the unit starts, because the node builders take the name and caption from
        // these fields and not from arguments.
        iViewName = ivName;
        iViewCap = ivCap;
        RunAsOneUnit(*Kvpro->dbm, kCreateSavepoint, [&] {
            StoreIviewDetails();
            if (wNewIview) StoreDefaultButtons();
            StoreSqlDetails(sqltext);
            StoreParams(paramtext);
            vxds->close();
            // ExecuteIviewSQL takes its text from vxds rather than from a parameter, so the
            // report's SQL is loaded immediately before it. StoreQueryCols comes last because the
            // columns are known only once the query has been described.
            vxds->SetSqlText(sqltext);
            ExecuteIviewSQL();
            StoreQueryCols();
        });
    } catch (const std::exception& e) {
        // Caught outside RunAsOneUnit, so the unit sees the exception first and can undo its work
        // before the error turns into text.
        result = e.what();
    }
    if (!result.empty()) {
        LogError("CreateIview", result);
        Trace("Error in CreateIview - " + result);
    }
    Trace("CreateIview module ends");
    return result;
}

// ---- Nodes

void TCreateIview::LoadIViewPropsXML() {
    Trace("LoadIViewPropsXML module starts");
    pxml = TiViewXML().ConstructXML();
    // penode is only a handle into pxml, so pxml has to stay alive for as long as AddDefProps
    // reads defaults through it.
    penode = pxml->document_element();
    Trace("LoadIViewPropsXML module ends");
}

// Copies the default codes of one kind, name and text only, without attributes or deeper levels.
// It appends without looking for an existing code, so it belongs before the SetCode calls on the
// same node: those then overwrite the default, while the other order would leave the code in
// twice. A kind without defaults adds nothing.
void TCreateIview::AddDefProps(const std::string& kind, pugi::xml_node node) {
    Trace("AddDefProps module starts");
    const pugi::xml_node group = penode.child(kind.c_str());
    if (!group) return;
    for (pugi::xml_node code = group.first_child(); code; code = code.next_sibling())
        if (code.type() == pugi::node_element) node.append_child(code.name()).text().set(code.text().get());
    Trace("AddDefProps module ends");
}

void TCreateIview::AddIviewNode() {
    Trace("AddIviewNode module starts");
    pugi::xml_node iview = venode.child("iview");
    // The defaults, b9 and a55 are written only when the node is made; a0 and a2 below are
    // refreshed on each call, so a changed name or caption reaches a node that already exists.
    if (!iview) {
        iview = venode.append_child("iview");
        SetAttr(iview, "cat", "iview");
        SetAttr(iview, "parrange", "1");
        AddDefProps("iview", iview);
        SetCode(iview, "b9", iViewName);
        SetCode(iview, "a55", "select row");
    }
    SetCode(iview, "a0", iViewName);
    SetCode(iview, "a2", iViewCap);
    Trace("AddIviewNode module ends");
}

void TCreateIview::AddCompNode() {
    Trace("AddCompNode module starts");
    // An existing comps node is left as it is, because defualtbtnadd appends its nodes without
    // checking and a second run would double them.
    if (!venode.child("comps")) {
        pugi::xml_node comps = venode.append_child("comps");
        SetAttr(comps, "cat", "comps");
        SetAttr(comps, "LocalNum", "9");
        defualtbtnadd(comps);
    }
    Trace("AddCompNode module ends");
}

void TCreateIview::defualtbtnadd(pugi::xml_node node) {
    Trace("defualtbtnadd module starts");
    SetAttr(node, "btn", "6");
    // An entry's place in this table gives its node name: "Print" becomes btn1 and "Tasks" btn6.
    // Inserting one in the middle renumbers those after it.
    const struct {
        const char *hint, *img, *task;
    } buttons[] = {{"Print", "print.bmp", "print"},
                   {"Preview", "preveiw.bmp", "preview"},
                   {"Page Setup / Printer Setting", "printersetting.bmp", "printersetting"},
                   {"View", "view.bmp", "view"},
                   {"Find", "find.bmp", "find"},
                   {"Tasks", "tasks.bmp", "tasks"}};
    int n = 0;
    for (const auto& b : buttons) {
        pugi::xml_node button = node.append_child(("btn" + std::to_string(++n)).c_str());
        for (const auto& [name, value] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"caption", ""}, {"hint", b.hint}, {"img", b.img}, {"position", "Left"}, {"flat", "True"},
                 {"sname", ""}, {"container", ""}, {"action", ""}, {"task", b.task}, {"def", "right"},
                 {"cat", "btn"}, {"parent", "btnPanel"}, {"tlhw", "7,1,20,20"},
                 {"font", "Tahoma,8,clWindowText,ffff"}})
            button.append_attribute(name) = value;
    }
    pugi::xml_node head = node.append_child("x__head");
    // The values are std::string here, unlike in the button loop, since the caption comes from
    // iViewCap, which must be set by this point.
    for (const auto& [name, value] : std::initializer_list<std::pair<const char*, std::string>>{
             {"caption", iViewCap}, {"cat", "txt"}, {"parent", "pnlButton"}, {"align", "none"}, {"def", "left"},
             {"tlhw", "7,5,24,75"}, {"font", "Tahoma,12,clWindowText,tfff"}})
        head.append_attribute(name) = value.c_str();
    Trace("defualtbtnadd module ends");
}

void TCreateIview::AddSqlNode(const std::string& sqltext) {
    Trace("AddSqlNode module starts");
    pugi::xml_node row1 = venode.child("row1");
    if (!row1) {
        row1 = venode.append_child("row1");
        SetAttr(row1, "cat", "sql");
        AddDefProps("sql", row1);
        SetCode(row1, "a1", "Task1");
        SetCode(row1, "a4", "reportsql");
    }
    // The old lines are removed before the new ones are written; otherwise a shorter text would
    // keep the tail of the longer one it replaces.
    pugi::xml_node lines = ChildOrNew(row1, "a2");
    while (lines.first_child()) lines.remove_child(lines.first_child());
    TStringList text;
    text.SetText(sqltext);
    // One element per line, numbered from 0: a text of "select a" and "from t" on two lines
    // becomes l0 and l1. The numbers keep the line order visible in the names.
    for (int i = 0; i < text.Count(); ++i) lines.append_child(("l" + std::to_string(i)).c_str()).text().set(text[i].c_str());
    vxds->close();
    vxds->SetSqlText(sqltext);
    Trace("AddSqlNode module ends");
}

pugi::xml_node TCreateIview::AddParamNode(const std::string& name, const std::string& type, int ord) {
    Trace("Adding param " + name);
    // The name is checked before anything is appended, so a refused parameter leaves no half-made
    // node in the tree.
    pugi::xml_node param = NewElement(venode, name, "parameter");
    // Defaults first, then the codes that differ for this parameter, which replace the defaults of
    // the same name.
    AddDefProps("params", param);
    SetAttr(param, "cat", "params");
    SetAttr(param, "ord", std::to_string(ord));
    SetCode(param, "a1", "Task1");
    SetCode(param, "a0", name);
    SetCode(param, "a2", name);
    SetCode(param, "a4", ParamTypeWord(type));
    SetCode(param, "a13", "Accept");
    return param;
}

// The name is lower-cased because servers differ in the case they report. A numeric column TOTAL
// becomes node "total" with a4 "Numeric" and a14 "Right". An expression without an alias can fail
// the name check: PostgreSQL calls it "?column?", which is no XML name, so such a column needs an
// alias in the SQL.
pugi::xml_node TCreateIview::AddColumnNode(const db::DescribedColumn& column) {
    const std::string name = LowerCase(column.name);
    Trace("Adding node for column " + name);
    pugi::xml_node node = NewElement(venode, name, "result column");
    SetAttr(node, "cat", "querycol");
    AddDefProps("querycol", node);
    const std::string word = ColumnTypeWord(Kvpro->dbm->Connection->Link()->backend(), column.server);
    // Only numeric columns get this code set here; for the others a14 stays as AddDefProps left
    // it.
    if (word == "Numeric") SetCode(node, "a14", "Right");
    SetCode(node, "a1", "Task1");
    SetCode(node, "a2", name);
    SetCode(node, "a3", name);
    SetCode(node, "a4", word);
    return node;
}

// Expects name=letter pairs parted by commas, such as "amount=n,region=c". TypeLetterOf reads the
// list afterwards, so this has to run before the parameters are bound.
void TCreateIview::ParseParamText(const std::string& paramtext) {
    ParamList.Clear();
    ParamList.SetCommaText(paramtext);
}

// The first entry whose name matches exactly, case included, decides. With "amount=N" the answer
// for "amount" is "n"; a name that is not listed, or one listed without a letter, is taken as
// character, "c".
std::string TCreateIview::TypeLetterOf(const std::string& name) const {
    for (int i = 0; i < ParamList.Count(); ++i)
        if (ParamList.Names(i) == name) {
            const std::string letter = LowerCase(ParamList.ValueFromIndex(i));
            return letter.empty() ? "c" : letter;
        }
    return "c";
}

// ---- The report SQL

void TCreateIview::ExecuteIviewSQL() {
    Trace("ExecuteIviewSQL module starts");
    try {
        // The filter markers are no SQL, so they go before the query rule and the server see the
        // text.
        const std::string sql = ChangeSQLForDynamicFilter(vxds->SqlText());
        // Only a query is described: a report's SQL must never change data.
        if (RunsAsStatement(sql, LowerCase(Kvpro->dbm->Connection->DbType), true))
            throw Exception("The SQL text of a report must be one query (SELECT or WITH, without INTO)");
        vxds->close();
        vxds->SetSqlText(sql);
        // Read only after the new text is set, so the positions used for binding belong to the
        // text that is described.
        const TStringList names = vxds->GetParamNames();
        for (int i = 0; i < names.Count(); ++i) {
            const std::string letter = TypeLetterOf(names[i]);
            // The blank has to suit the type: an empty text is no number or date, so "n" gets 0
            // and "d" the session's dummy date. Other letters get an empty text and are bound as
            // "c".
            const std::string blank = letter == "n" ? "0" : letter == "d" ? gf().DummyDate : "";
            vxds->AssignParam(i, blank, letter == "n" || letter == "d" ? letter : "c");
        }
        resultColumns = DescribeResult();
    } catch (const std::exception& e) {
        // Logged here with the name of this step, then raised on; within CreateIview the same text
        // is caught once more and becomes the return value.
        LogError("ExecuteIviewSQL", e.what());
        Trace(e.what());
        db::RaiseAgain(Exception(e.what()));
    }
    Trace("ExecuteIviewSQL module ends");
}

std::vector<db::DescribedColumn> TCreateIview::DescribeResult() {
    db::Query& query = vxds->Q();
    db::Params params;
    // Only parameters that have a value are copied from the query object, each under its own name,
    // into the set handed to db::Describe.
    for (int i = 0; i < query.ParamCount(); ++i)
        if (query.ParamBound(i)) params.Set(query.ParamName(i), query.ParamValue(i));
    db::Connection& link = *Kvpro->dbm->Connection->Link();
    Trace(query.Sql());
    std::vector<db::DescribedColumn> columns;
    // Shared by both paths below. A savepoint exists only within a transaction, so without one the
    // text is described directly. The columns are handed over through the captured variable, not
    // through the lambda's result.
    const auto describe = [&] {
        columns = db::Describe(link, query.Sql(), params);
        return true;
    };
    // A refused text must not leave a caller's PostgreSQL transaction aborted.
    if (link.InTransaction()) db::RunBehindSavepoint(link, kDescribeSavepoint, describe);
    else describe();
    return columns;
}

// Removes each marker from "{dynamicfilter" to the next "}", in any letter case. "select a from t
// {dynamicfilter and b=1} order by a" keeps everything outside the braces. Each pass shortens the
// text, so the loop ends; a marker that is never closed raises an error instead.
std::string TCreateIview::ChangeSQLForDynamicFilter(const std::string& sql) {
    std::string text = sql;
    for (;;) {
        // The position is found in a lower-cased copy but used on the original text, which relies
        // on LowerCase keeping the length unchanged.
        const std::size_t open = LowerCase(text).find("{dynamicfilter");
        if (open == std::string::npos) return text;
        const std::size_t close = text.find('}', open);
        if (close == std::string::npos) throw db::Error("Invalid SQL");
        text.erase(open, close - open + 1);
    }
}

// The codes are numbered by each server on its own, so the backend has to be looked at first: code
// 7 is a date or time on MySQL but falls to text in the default branch, and code 4 is text on
// MySQL but numeric there. A code that is not listed is shown as text.
std::string TCreateIview::ColumnTypeWord(db::Backend backend, const db::ServerType& type) {
    enum Group { Numeric, DateTime, Character };
    Group group = Character;
    switch (backend) {
    case db::Backend::PostgreSQL:
        switch (type.code) {
        case 20: case 21: case 23: case 701: case 790: case 1700: group = Numeric; break;  // int8 int2 int4 float8 money numeric
        case 1082: case 1083: case 1114: case 1184: case 1266: group = DateTime; break;
        default: break;
        }
        break;
    case db::Backend::MySQL:
        // MYSQL_TYPE_… codes: SHORT 2, LONG 3, DOUBLE 5, LONGLONG 8, INT24 9, DECIMAL 0, NEWDECIMAL 246;
        // DATE 10, NEWDATE 14, TIME 11, DATETIME 12, TIMESTAMP 7. TINY (1) and FLOAT (4) stay text.
        switch (type.code) {
        case 0: case 2: case 3: case 5: case 8: case 9: case 246: group = Numeric; break;
        case 7: case 10: case 11: case 12: case 14: group = DateTime; break;
        default: break;
        }
        break;
    default:
        // SQL types: SMALLINT 5, INTEGER 4, BIGINT -5, FLOAT 6, DOUBLE 8, DECIMAL 3, NUMERIC 2;
        // dates, times and time stamps 9 to 11 and 91 to 93. TINYINT (-6) and REAL (7) stay text.
        switch (type.code) {
        case 2: case 3: case 4: case 5: case 6: case 8: case -5: group = Numeric; break;
        case 9: case 10: case 11: case 91: case 92: case 93: group = DateTime; break;
        default: break;
        }
        break;
    }
    // Unsigned numbers and counters are shown as text, whatever their size.
    if (group == Numeric && (type.isUnsigned || type.autoIncrement)) group = Character;
    // A MySQL LONGLONG column, code 8, would be "Numeric", but as an auto-increment key it arrives
    // here as Character, and AddColumnNode then does not align it to the right.
    return group == Numeric ? "Numeric" : group == DateTime ? "Date/Time" : "Character";
}

}  // namespace kv
