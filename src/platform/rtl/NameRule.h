// src/platform/rtl/NameRule.h
//
// The rule for names that the runner and the import posting put into SQL unquoted:
// staging columns and tables, and the group and primary fields of a job, which reach
// the workers' ORDER BY and WHERE. A name passes when it means the same unquoted on
// every server and PostgreSQL does not cut it short.
//
//   job / file name ──RequireName──▶ refused with a clear text, or
//                  ──RequireStagedColumn──▶ one of the staged columns (case aside)
//
// Names that become XML element names (query columns, report columns, definition parts)
// follow XML's own rule: the document library writes any name it is given, so a name
// that breaks the rule must be refused before it is written.
#pragma once
#include <string>
#include <vector>

namespace kv {

// Letters, digits and "_", not a digit first, at most 63 characters; raises naming `what`.
void RequireName(const std::string& what, const std::string& name);

// An empty `name` passes; any other must pass the name rule and be one of `columns`,
// compared ignoring case.
void RequireStagedColumn(const std::string& what, const std::string& name, const std::vector<std::string>& columns);

// XML element names: a letter or "_" first, then letters, digits, ".", "-" or "_"
// (characters beyond ASCII count as letters).
bool IsXmlName(const std::string& name);

}  // namespace kv
