// src/reports/uOmbrinQuery_params.cpp
//
// Report parameters: their first values, the values computed for a run or saved for the
// user, and how they reach the report SQLs.
//
//   ExecuteQuery ──▶ AssignDefaultParamValues   caller's GetParamValue, else the default a56
//                ──▶ ProcessParams              the caller's entry | the saved values | per
//                       parameter: inherited value ─▶ a6 ─▶ a11's first field ─▶ a10 message
//                       ─▶ a12 recorded in the definition ─▶ registered in the evaluator
//                ──▶ GetMultiSelectParamTableForDrillDownIviews   selection tables found
//                ──▶ AssignParamValues          per SQL node: FillDynamicParams, ":name" bound
//
// A "{name}" placeholder writes a variable into the SQL text, once: what was put in is
// never read again. Inside a literal the literal is rebuilt by the session's quoting helper,
// so no value can end it. Standing bare, a report parameter's value, which a user types
// or a caller passes, must be a number or a name; the variables that the definition's own
// expressions set (dynamic filters and columns) stand as they are.
#include <filesystem>

#include "expr/UParse.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "reports/uOmbrinQuery.h"
#include "reports/uOmbrinQuery_codes.h"
#include "reports/uOmbrinQuery_sql.h"
#include "reports/uiViewXML.h"
#include "session/uDBManager.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

using reportcodes::Code;
using reportsql::CommandQuery;
using reportsql::CommandText;
using reportsql::SetCommandText;

// A parameter's data type (a4), "C" when it has none.
std::string ParamType(const pugi::xml_node& param) {
    // The result is never empty, which lets the callers take its first character without a check.
    const std::string type = Code(param, "a4");
    return type.empty() ? "C" : type;
}

// The type letter of a data type given as text: its first letter, "c" for none.
char TypeLetter(const std::string& type) { return type.empty() ? 'c' : type[0]; }

bool Blank(const std::string& text) { return Trim(text).empty(); }

// The first element child whose name is `name` in any letter case.
pugi::xml_node ChildNamed(const pugi::xml_node& parent, const std::string& name) {
    // Looks at direct children only and returns an empty node when there is no match;
    // RecordParamValue tests for that to decide whether to create the element.
    for (const pugi::xml_node child : parent.children())
        if (child.type() == pugi::node_element && SameText(child.name(), name)) return child;
    return {};
}

// A name added to the comma-terminated list of selection tables.
void AppendSelection(std::string& list, const std::string& name) {
    // The comma is added only where it is missing, since a list taken from saved parameters may
    // end without one: "a" plus "b" gives "a,b,".
    if (!list.empty() && list.back() != ',') list += ',';
    list += name + ",";
}

}  // namespace

// ---- First values

void TOmbrinQuery::AssignDefaultParamValues() {
    // Values the caller has already given must not be overwritten by defaults.
    if (ParamsGiven) return;
    for (const auto& record : XParams) {
        XParam = record->TNode;
        const std::string name = Code(XParam, "a0");
        const std::string type = ParamType(XParam);
        // System variables keep the value they have; registering a default under the same name
        // would hide it.
        if (gf().IsSysVar(name)) continue;
        std::string value = GetParamValue ? GetParamValue(name, type) : "";
        // An empty answer from the caller counts as no answer, so the default from the definition
        // is used.
        if (value.empty()) value = GetParamValues(name);
        parser->RegisterVar(name, type[0], value);
    }
}

std::string TOmbrinQuery::GetParamValues(const std::string& paramname) {
    // Without a definition this is an empty node, the loop finds nothing and the default is "".
    pnode = xml ? xml->document_element() : pugi::xml_node();
    for (const pugi::xml_node child : pnode.children())
        if (std::string(child.attribute("cat").value()) == "params" && SameText(child.name(), paramname))
            return Code(child, "a56");
    return "";
}

// ---- Computed values

void TOmbrinQuery::ProcessParams(std::string& message) {
    // Cleared first because only ComputeParam sets it; the paths that leave through EnterParams or
    // the saved values return an empty message.
    message.clear();
    const bool hasParams = !XParams.empty();
    if (displayParamWin && hasParams && !build) {
        RequireEnterParams();
        EnterParams();
        return;
    }
    // No window is to be shown, yet nobody has supplied or accepted values. The same entry
    // callback runs, with ProcessParamForHiddenWin telling it that the window stays hidden.
    if (!displayParamWin && !ParamsGiven && !build && !ParamsAccepted && hasParams) {
        RequireEnterParams();
        ProcessParamForHiddenWin = true;
        try {
            EnterParams();
        } catch (...) {
            // The flag is taken back on failure too, otherwise the next entry would still be
            // treated as hidden.
            ProcessParamForHiddenWin = false;
            throw;
        }
        ProcessParamForHiddenWin = false;
        return;
    }
    // When no saved file exists, LoadSavedParams returns false and the parameters are computed as
    // in any other run.
    if (PaginationParamsGiven && LoadSavedParams()) return;

    gf().DoDebug().Msg("Processing Params");
    // Must come before the loop, since ComputeParam starts from the values registered in the
    // evaluator.
    RegisterCallersValues();
    std::unique_ptr<TXDS> work;  // one dataset serves every parameter SQL of the run
    // Definition order matters: each parameter is registered before the next is computed, so a
    // later expression or SQL can use an earlier parameter.
    for (const auto& record : XParams) ComputeParam(record->TNode, work, message);
}

void TOmbrinQuery::RequireEnterParams() const {
    if (!EnterParams)
        throw Exception("The parameters of the report \"" + fQueryName +
                        "\" must be entered, but its caller has set no parameter entry (EnterParams)");
}

// Type names are cut to their lower-case first letter, so "Character" registers as 'c', and a
// missing type also gives 'c'.
void TOmbrinQuery::RegisterCallersValues() {
    if (!paramvalues) return;
    for (const pugi::xml_node value : paramvalues.children()) {
        if (value.type() != pugi::node_element) continue;
        parser->RegisterVar(value.attribute("param").value(),
                            TypeLetter(LowerCase(value.attribute("datatype").value())),
                            value.attribute("value").value());
    }
}

// Later sources replace earlier ones. An inherited "5" becomes "7" when a6 evaluates to 7, and "9"
// when a11 then returns 9 with a13 set to "accept". A blank a6 or a11 leaves the value alone.
void TOmbrinQuery::ComputeParam(const pugi::xml_node& param, std::unique_ptr<TXDS>& work, std::string& message) {
    XParam = param;
    const std::string name = Code(param, "a0");
    // A drill-down report takes the value from its parent's evaluator when there is one, and only
    // otherwise from its own.
    std::string value = (ParentParser ? ParentParser : parser.get())->GetVarValue(name);
    // The text "null" stands for no value and must not reach an SQL or a caption as a word.
    if (value == "null") value.clear();

    const std::string expression = Code(param, "a6");
    if (!Blank(expression)) value = Evaluated(expression);
    const std::string sql = reportsql::NodeSql(param.child("a11"));
    if (!Blank(sql)) value = FirstParamSqlValue(work, sql, LowerCase(Code(param, "a13")) == "accept");
    const std::string validation = Code(param, "a10");
    if (!Blank(validation)) {
        const std::string result = Evaluated(validation);
        message = LowerCase(result) == "t" ? "" : result;
    }
    if (LowerCase(Code(param, "a12")) == "true") RecordParamValue(name, value);

    const std::string letter = ParamType(param).substr(0, 1);
    gf().DoDebug().Msg(name + "[" + letter + "]=" + value);
    parser->RegisterVar(name, letter[0], value);
}

std::string TOmbrinQuery::Evaluated(const std::string& expression) {
    // A failed evaluation raises here, so the caller cannot go on with a Value left from an
    // earlier expression.
    if (!parser->Evaluate(expression)) throw Exception(parser->ErrorMsg);
    return parser->Value;
}

std::string TOmbrinQuery::FirstParamSqlValue(std::unique_ptr<TXDS>& work, const std::string& sql, bool accept) {
    // Created at the first parameter that has an SQL and passed on to the following ones. It is
    // closed before each use because it may still be open on the previous parameter's statement.
    if (!work) work = RequireDbm("ProcessParams").GetXDS();
    work->close();
    work->Setbuffered(true);
    SetCommandText(*work, LowerCase(sql).find("{dynamicfilter") != std::string::npos ? RemoveDynamicFilters(sql) : sql);
    // The parameters are read from the statement, so binding follows setting the text and precedes
    // opening.
    BindParams(*work);
    work->open();
    // The value is taken only for "accept" parameters; for others, or with no row, it is empty. A
    // database NULL in the first field also reads as "".
    if (work->isempty() || !accept) return "";
    work->first();
    return CommandQuery(*work).FieldValue(0).value_or("");
}

// Missing elements are created and existing ones overwritten, so a repeated run leaves one element
// per parameter. The definition document must be loaded, as xml is used without a test.
void TOmbrinQuery::RecordParamValue(const std::string& name, const std::string& value) {
    pnode = xml->document_element();
    pugi::xml_node master = ChildNamed(pnode, QueryMasterName);
    if (!master) master = pnode.append_child(QueryMasterName.c_str());
    pugi::xml_node saved = ChildNamed(master, name);
    if (!saved) saved = master.append_child(name.c_str());
    saved.text().set(value.c_str());
}

// ---- Saved values

bool TOmbrinQuery::LoadSavedParams() {
    TGeneralFunctions& g = gf();
    const std::string file = NamedPath(g.StartPath)
                                 .Text("Params\\")
                                 .Name("application", g.AppName)
                                 .Text("\\")
                                 .Name("user", g.username)
                                 .Text("\\")
                                 .Name("report", fQueryName)
                                 .Text(".xml")
                                 .Path();
    // A missing file is normal and leaves the work to ProcessParams; a file that exists but cannot
    // be parsed raises an exception instead of being passed over.
    if (!std::filesystem::exists(file)) return false;
    pugi::xml_document saved;
    const pugi::xml_parse_result read = saved.load_file(file.c_str());
    if (!read || !saved.document_element())
        throw Exception("The saved parameters " + file + " of the report \"" + fQueryName +
                        "\" are no XML document: " + (read ? "it has no element" : read.description()));
    for (const pugi::xml_node child : saved.document_element().children()) {
        if (child.type() != pugi::node_element) continue;
        // The selection tables may stand on an element without "param", so they are read before
        // such elements are skipped. If several elements name tables, the last one counts.
        if (const pugi::xml_attribute tables = child.attribute("seltable")) g.selectTable = tables.value();
        const pugi::xml_attribute param = child.attribute("param");
        if (!param) continue;
        const char type = TypeLetter(LowerCase(child.attribute("datatype").value()));
        const std::string value = child.attribute("value").value();
        parser->RegisterVar(param.value(), type, value);
        // The parent gets the value as well because PlaceholderVariable asks the parent first and
        // would otherwise find an older one.
        if (ParentParser) ParentParser->RegisterVar(param.value(), type, value);
    }
    return true;
}

// ---- Binding the report SQLs

void TOmbrinQuery::AssignParamValues() {
    gf().DoDebug().Msg("Assigning values to IView parameters");
    for (const auto& record : XSQLs) {
        TXDS* query = FindQuery(Trim(record->TNode.name()));
        // An SQL node for which no dataset was made is passed over.
        if (!query) continue;
        // Placeholders first: filling them rewrites the statement, and the ":name" parameters are
        // then read from the finished text.
        FillDynamicParams(*query);
        BindParams(*query);
    }
}

TXDS* TOmbrinQuery::FindQuery(const std::string& name) const {
    // QueryList is searched first, so it wins when both lists hold the name. The list keeps
    // ownership; the pointer is only borrowed.
    for (const auto* list : {&QueryList, &PQueryList})
        for (const auto& query : *list)
            if (SameText(query->Name(), name)) return query.get();
    return nullptr;
}

void TOmbrinQuery::BindParams(TXDS& query) {
    // A date parameter rewrites the statement around itself, so the count is read afresh.
    for (int i = 0; i < CommandQuery(query).ParamCount(); ++i) {
        const std::string name = CommandQuery(query).ParamName(i);
        const std::string value = parser->GetVarValue(name);
        // LastVarType belongs to the latest GetVarValue, so it is read before any other lookup can
        // change it.
        const std::string type = parser->LastVarType;
        gf().DoDebug().Msg(name + "(" + type + ")=" + value);
        query.AssignParam(i, value, type);
    }
}

// ---- Placeholders

void TOmbrinQuery::FillDynamicParams(TXDS& dataset) {
    const std::string sql = CommandText(dataset);
    // A statement without "{" keeps its text exactly as it is and is not set again.
    if (sql.find('{') == std::string::npos) return;
    gf().DoDebug().Msg("Filling dynamic params");
    gf().DoDebug().Msg(sql);
    const std::string kind = dataset.Connection ? LowerCase(dataset.Connection->DbType) : "";
    TSqlMacroWriters writers;
    // The two writers differ only in the flag: a placeholder outside a literal has its value
    // checked, while one inside is left to the literal writer, which quotes the whole text for the
    // database kind.
    writers.bare = [this](const std::string& placeholder) { return DynamicParamValue(placeholder, true); };
    writers.quoted = [this](const std::string& placeholder) { return DynamicParamValue(placeholder, false); };
    writers.literal = [this, &kind](const std::string& text) { return gf().SqlTextLiteral(kind, text); };
    std::string filled;
    if (!RebuildSqlMacros(sql, writers, filled)) throw EDatabaseError("Invalid SQL");
    SetCommandText(dataset, filled);
}

// Looking up a placeholder has side effects: it may register the variable in the parent and rename
// a column. A blank name such as "{ }" gives no value at all.
std::optional<std::string> TOmbrinQuery::DynamicParamValue(const std::string& placeholder, bool bare) {
    const std::string name = Trim(placeholder);
    if (name.empty()) return std::nullopt;
    const std::string value = PlaceholderVariable(name);
    // Called only for the exception it raises; its result is not used, and the value goes into the
    // SQL unchanged.
    if (bare && IsReportParam(name)) SqlMacroValue(name, value);  // raises for any other text
    if (!build) UseAsColumnName(name, value);
    return value;
}

std::string TOmbrinQuery::PlaceholderVariable(const std::string& name) {
    if (!ParentParser) return parser->GetVarValue(name);
    std::string value = ParentParser->GetVarValue(name);
    if (!value.empty()) return value;
    value = parser->GetVarValue(name);
    // Registered in the parent so that the next lookup finds it there. The type is that of the
    // lookup just made in the report's own evaluator.
    ParentParser->RegisterVar(name, TypeLetter(parser->LastVarType), value);
    return value;
}

// Decides whether a bare value is checked, so both the a0 name and the node's own name count, in
// any letter case. A parameter this fails to recognise would be written without the check.
bool TOmbrinQuery::IsReportParam(const std::string& name) const {
    for (const auto& record : XParams)
        if (SameText(Code(record->TNode, "a0"), name) || SameText(record->TNode.name(), name)) return true;
    return false;
}

// A placeholder can stand for a column chosen at run time; a column named like it then takes the
// chosen name, without the table part. The cut is at the first dot: "sales.region" gives "region".
void TOmbrinQuery::UseAsColumnName(const std::string& name, const std::string& value) {
    const std::size_t dot = value.find('.');
    const std::string column = dot == std::string::npos ? value : value.substr(dot + 1);
    const int listed = ColNames.IndexOf(name);
    if (listed >= 0) ColNames[listed] = column;
    for (const auto& col : Cols) {
        if (!SameText(col->columnname, name)) continue;
        gf().DoDebug().Msg("Param Name1 : " + name);
        gf().DoDebug().Msg("Param Type1 : " + col->datatype);
        gf().DoDebug().Msg("Param Value1 : " + column);
        col->columnname = column;
        parser->RegisterVar(name, 'c', column);
        // A heading is replaced only when it is empty or merely repeats the placeholder's name; a
        // heading written in the definition stays.
        if (col->ColumnHeading.empty() || SameText(col->ColumnHeading, name)) col->ColumnHeading = column;
    }
}

// ---- Selection tables of drill-down reports

void TOmbrinQuery::GetMultiSelectParamTableForDrillDownIviews() {
    TGeneralFunctions& g = gf();
    g.DoDebug().Msg("GetMultiSelectParamTableForDrillDownIviews");
    if (!displayParamWin) {
        for (const auto& record : XParams) {
            if (LowerCase(Code(record->TNode, "a13")) != "multi select") continue;
            // The name is built from the parameter and the session counter: "region" with counter
            // 12 gives "regionselection12". Only tables that exist are added to the list.
            const std::string table = Code(record->TNode, "a0") + "selection" + IntToStr(g.SesCount);
            if (KvProvider->TableFound(table)) AppendSelection(g.selectTable, table);
        }
    }
    g.DoDebug().Msg("Multi Select Table Names : " + g.selectTable);
}

// ---- Other operations

std::string TOmbrinQuery::GetQryParamValue(const std::string& ParamName) const { return PList.Values(ParamName); }

void TOmbrinQuery::SetChangedParamValue() {
    // The totals are reset before the second run so that it does not add to those of the first.
    ResetGroupTotals();
    ExecuteQuery();
}

void TOmbrinQuery::AddDefProps(const std::string& tname, pugi::xml_node tnode) {
    // The default definition is built on first use and kept for later calls. A name it does not
    // have leads to an empty node, and nothing is added. Properties are appended without looking
    // for existing ones, so a second call on the same node would double them.
    if (!dxml) dxml = TiViewXML().ConstructXML();
    const pugi::xml_node group = dxml->document_element().child(tname.c_str());
    for (const pugi::xml_node prop : group.children())
        if (prop.type() == pugi::node_element) tnode.append_child(prop.name()).text().set(prop.child_value());
}

}  // namespace kv
