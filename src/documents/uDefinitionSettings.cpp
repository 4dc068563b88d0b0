/*
 * Turns settings, script variables and parameter texts into what a report or stored statement runs
 * with: evaluator variables, bound parameters and filled tables. CollectGivenVars writes the lines
 * that SettingValue and RegisterGivenVars read back, so a script's value outranks the definition
 * row. SplitReportParams cuts a parameter text into items, which RegisterReportParams parses and
 * passes on as variables or lists.
 */
#include "documents/uDefinitionSettings.h"

#include <algorithm>

#include "documents/uDocumentSql.h"
#include "expr/UOmbrinEVAL.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "reports/uOmbrinQuery_sql.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "session/uXDS.h"
#include "structstore/uKvProvider.h"

namespace kv::defsettings {

void CollectGivenVars(TOmbrinEVAL& caller, const std::vector<std::string>& names, TStringList& given) {
    // Only the lookup uses the lower-case name; the line keeps the spelling of `names`.
    for (const std::string& name : names)
        if (caller.Varlist.IndexOf(LowerCase(name)) >= 0) given.Add(name + "=" + caller.GetVarValue(name));
}

std::string SettingValue(TDoDebug& debug, const TStringList& given, TXDS* definition, const std::string& name) {
    debug.Msg("Getting value for " + name);
    std::string value;
    // Presence decides, not content: a given line "name=" yields an empty value and the
    // definition's column is not consulted.
    const int at = given.IndexOfName(name);
    if (at >= 0)
        value = given.ValueFromIndex(at);
    else if (definition)
        value = definition->fieldbyname(name)->value;
    debug.Msg(name + "=" + value);
    return value;
}

void RegisterDefinitionColumns(TXDS* definition, const std::vector<std::string>& names, TOmbrinEVAL& evaluator) {
    if (!definition || !definition->Active() || definition->eof()) return;
    for (const std::string& name : names) evaluator.RegisterVar(name, 'c', definition->fieldbyname(name)->value);
}

void RegisterGivenVars(const TStringList& given, TOmbrinEVAL& evaluator) {
    for (int i = 0; i < given.Count(); ++i) evaluator.RegisterVar(given.Names(i), 'c', given.ValueFromIndex(i));
}

void BindVarParams(TXDS& dataset, TOmbrinEVAL& evaluator) {
    const db::Query& q = reportsql::CommandQuery(dataset);
    for (int i = 0; i < q.ParamCount(); ++i) {
        // Fetched in a statement of its own, because LastVarType belongs to the variable read last
        // and C++ does not fix the order in which call arguments are evaluated.
        const std::string value = evaluator.GetVarValue(q.ParamName(i));
        dataset.AssignParam(i, value, evaluator.LastVarType);
    }
}

std::string ReportSql(TDoDebug& debug, TKvProvider& store, const std::string& name) {
    debug.Msg(" ");
    debug.Msg("Getting sql from iview " + name);
    const TXmlDocument doc = store.GetStructure("iviews", name, "", "");
    const std::vector<std::string> texts = ReportSqlTexts(doc ? doc->document_element() : pugi::xml_node());
    debug.Msg(" ");
    debug.Msg("GetIviewSQL ends");
    return texts.empty() ? "" : texts.front();
}

std::optional<TReportParam> ParseReportParam(const std::string& item) {
    // "from(d)=5" has open 4 and eq 7: name "from", type "D", value "5". In "note=a(b)" the
    // bracket follows the "=", so it stays in the value and the type is empty.
    const std::size_t open = item.find('(');
    const std::size_t eq = item.find('=');
    const std::string name = Trim(item.substr(0, std::min(open, eq)));
    if (name.empty()) return std::nullopt;
    TReportParam param;
    param.name = name;
    param.value = eq == std::string::npos ? "" : Trim(item.substr(eq + 1));
    if (open != std::string::npos && open < eq && open + 1 < item.size())
        param.type = UpperCase(Trim(item.substr(open + 1, 1)));
    return param;
}

TStringList SplitReportParams(const std::string& text) {
    TStringList items;
    const std::string trimmed = Trim(text);
    std::size_t at = 0;
    // "a=1~~b=2~" gives "a=1", "" and "b=2"; the blank middle item stays here and is skipped
    // later, when ParseReportParam finds no name.
    for (std::size_t cut; (cut = trimmed.find('~', at)) != std::string::npos; at = cut + 1)
        items.Add(trimmed.substr(at, cut - at));
    if (!Trim(trimmed.substr(at)).empty()) items.Add(trimmed.substr(at));
    return items;
}

void RegisterReportParams(const TStringList& items, TOmbrinEVAL& report,
                          const std::function<void(const TReportParam&)>& selection) {
    for (int i = 0; i < items.Count(); ++i) {
        const auto param = ParseReportParam(items[i]);
        if (!param) continue;
        // A list is handed on unsplit, with its "|" still inside.
        if (param->value.find('|') == std::string::npos)
            report.RegisterVar(param->name, param->type.empty() ? 'C' : param->type[0], param->value);
        else
            selection(*param);
    }
}

void FillSelectionTable(TKvProvider& store, const std::string& name, const std::string& column,
                        const std::vector<std::string>& values, const std::string& bindType) {
    TGeneralFunctions& g = *store.dbm->gf;
    // With name "cust" and SesCount 3 this is "custselection3". A table name cannot be a bound
    // parameter, so it is checked before it enters any statement.
    const std::string table = name + "selection" + IntToStr(g.SesCount);
    const std::string fault = g.isValidName(table);
    if (!fault.empty()) throw Exception("Invalid selection table name \"" + table + "\": " + fault);
    g.selectTable += table + ",";
    std::unique_ptr<TXDS> x = store.dbm->GetXDS();
    try {
        x->SetSqlText("create table " + table + " (selection " + column + " primary key)");
        if (g.RemoteLogin)
            x->open();
        else
            x->execsql();
    } catch (const Exception&) {
        // The table may be there from an earlier report of the session.
    }
    x->close();
    // Stands outside the try block, so if the table could not be created for another reason, the
    // failure shows here instead of being swallowed.
    x->SetSqlText("delete from " + table);
    x->execsql();
    for (const std::string& value : values) {
        x->close();
        x->SetSqlText("insert into " + table + " values (:v)");
        x->AssignParam(0, value, bindType);
        x->execsql();
    }
}

}  // namespace kv::defsettings
