// src/documents/uDocumentSql.h
//
// SQL texts that the documents read from stored definitions and fill with the values of
// an evaluator before they run them:
//
//   report definition ("iviews") ──ReportSqlTexts──▶ the text of each "reportsql" element
//   "(:name)" in a statement ──FillSqlLists(value of name)──▶ "(item,item…)" | "(' ')"
//
// A list value never becomes words of the statement: it must be numbers and quoted texts
// (quotes doubled inside) separated by ",", and each text is written again by the
// session's quoting helper of the database kind; any other value is refused.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace kv {

class TGeneralFunctions;

// The report SQLs of the definition whose root element is `root`, in their order; a text
// written over "l0".. lines is those lines, each followed by a line break.
std::vector<std::string> ReportSqlTexts(pugi::xml_node root);

// Every "(:name)" replaced, in one pass from the left, by the list that `valueOf` gives for
// the name; `trace` hears the name and the replacement. Raises EDatabaseError for a value
// that is no such list.
std::string FillSqlLists(const std::string& sql, const TGeneralFunctions& gf, const std::string& kind,
                         const std::function<std::string(const std::string& name)>& valueOf,
                         const std::function<void(const std::string& name, const std::string& group)>& trace);

}  // namespace kv
