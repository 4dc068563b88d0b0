// src/platform/db/NamedParams.h
//
// Finds the named parameters (":name") of an SQL text, passing over what only
// looks like one: string literals ('hh24:mi:ss'), quoted identifiers, comments,
// PostgreSQL "::" casts and dollar-quoted bodies, and ":=" assignments.
//
//   "select :a, ':b', x::int from t where c = :a"
//      pieces: "select ", ", ':b', x::int from t where c = ", ""
//      names:  a, a
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace kv::db {

enum class SqlDialect { Standard, MySQL };  // MySQL: backslash escapes inside literals and `quoted` names

struct ParsedSql {
    std::vector<std::string> pieces;  // always names.size() + 1 texts
    std::vector<std::string> names;   // one per occurrence, as written

    // The text with each occurrence replaced by marker(index of the occurrence, its name).
    std::string Render(const std::function<std::string(std::size_t, const std::string&)>& marker) const;
};

ParsedSql ParseNamedParams(const std::string& sql, SqlDialect dialect = SqlDialect::Standard);

// The distinct parameter names in order of first appearance (compared without ASCII case).
std::vector<std::string> ParamNames(const std::string& sql, SqlDialect dialect = SqlDialect::Standard);

}  // namespace kv::db
