// src/structstore/uStatementRule.h
//
// The store's rule that tells a statement from a query in a caller's SQL text, by its
// words outside quoted literals and names:
//
//   "select …" / "with …"            ──▶ a query
//   "select … into …" (intoRule)     ──▶ a statement (not on MS SQL, where INTO is a query's)
//   anything else ("delete", "call") ──▶ a statement
#pragma once
#include <string>

namespace kv {

// `kind` is the connection's database kind, lower-cased ("ms sql", "postgre", …).
bool RunsAsStatement(const std::string& SQLText, const std::string& kind, bool intoRule);

}  // namespace kv
