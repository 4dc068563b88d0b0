// src/documents/uDefinitionSettings.h
//
// What the definition-driven actions of this subsystem (the e-mail action, the print
// action) share: settings that come from a definition row or from the calling script's
// variables of the same names, the report SQL they may print or mail from, the
// parameters of their statements, and the items of a report's parameter text.
//
//   caller's evaluator ──CollectGivenVars(names)──▶ given: "name=value" lines
//   SettingValue(given, definition row, name) ──▶ the given value, else the row's column
//   RegisterDefinitionColumns / RegisterGivenVars ──▶ text variables of an evaluator
//   report name ──ReportSql──▶ the text of its first "reportsql" part
//   "name(t)=value~…" ──RegisterReportParams──▶ report variables, or lists "a|b" to the caller
//                      ──FillSelectionTable──▶ one row per value in the list's table
//
// Plain functions over the caller's fields; nothing is kept here.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/StringList.h"

namespace kv {

class TDoDebug;
class TKvProvider;
class TOmbrinEVAL;
class TXDS;

namespace defsettings {

// Adds "name=value" to `given` for each of `names` the caller's evaluator holds.
void CollectGivenVars(TOmbrinEVAL& caller, const std::vector<std::string>& names, TStringList& given);
// The given value of the setting, else its column of the definition row (none: ""). Traced.
std::string SettingValue(TDoDebug& debug, const TStringList& given, TXDS* definition, const std::string& name);
// The definition row's columns `names` as text variables; nothing without a row.
void RegisterDefinitionColumns(TXDS* definition, const std::vector<std::string>& names, TOmbrinEVAL& evaluator);
// Every "name=value" line as a text variable.
void RegisterGivenVars(const TStringList& given, TOmbrinEVAL& evaluator);
// Each parameter of the dataset's statement gets the evaluator's variable of its name,
// with that variable's type.
void BindVarParams(TXDS& dataset, TOmbrinEVAL& evaluator);
// The SQL of the report's first part of category "sql" whose a4 is "reportsql"; "" when none.
std::string ReportSql(TDoDebug& debug, TKvProvider& store, const std::string& name);

// One item of a report's parameter text: "name(t)=value", or "name=value" for a text.
struct TReportParam {
    std::string name, type, value;  // type: the upper-case letter, "" when none is given
};
// Nothing for an item without a name.
std::optional<TReportParam> ParseReportParam(const std::string& item);
// The items of a parameter text: the trimmed text split at each "~", a blank last item
// left out.
TStringList SplitReportParams(const std::string& text);
// Each named item: a single value becomes a variable of the report's evaluator (type "C"
// when none is given); a list of values joined by "|" goes to `selection`.
void RegisterReportParams(const TStringList& items, TOmbrinEVAL& report,
                          const std::function<void(const TReportParam&)>& selection);

// The selection table of a list parameter: name + "selection" + the session's SesCount,
// checked by the name rule and listed in the session's selectTable (the report engine
// drops the tables listed there). It is created with a "selection" column of the given
// type when missing and emptied, so an earlier report's values never join this one;
// then each value goes in as a bound parameter of the type letter.
void FillSelectionTable(TKvProvider& store, const std::string& name, const std::string& column,
                        const std::vector<std::string>& values, const std::string& bindType);

}  // namespace defsettings
}  // namespace kv
