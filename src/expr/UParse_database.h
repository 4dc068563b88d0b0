// src/expr/UParse_database.h
//
// What the evaluator's database functions share: their readers on the session's
// connection, the text of a result column, parameters filled from variables, the
// error-log line and the name rule that every table or column name from an
// expression passes before it reaches SQL text.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "expr/UParse.h"
#include "session/uXDS.h"

namespace kv::dbfn {

// A dataset on the session's current connection; raises when the session has none.
std::unique_ptr<TXDS> Reader(TEVAL& ev, const std::string& name, const std::string& clientName);

// The current row's text of the result column at `index` (from 0), as the session shows it.
std::string ColumnText(TXDS& ds, int index);

// Each ":name" of the dataset's text takes the value and type letter of the variable `name`.
void BindVariables(TEVAL& ev, TXDS& ds);

void Trace(TEVAL& ev, const std::string& line);
// One error-log line of the evaluator's unit: "\uParse\" + method + " - " + message.
void LogError(TEVAL& ev, const std::string& method, const std::string& message);

// A column of constructtable's definition for a database kind ("postgre", "oracle", "ms sql",
// "access", "mysql", "mariadb"): the name followed by the kind's type for the type letter.
std::string GetColumnDef(const std::string& name, const std::string& letter, int width, int decimals,
                         const std::string& kind);

// The trimmed comma-separated items of a list, up to its first empty one.
std::vector<std::string> ListItems(const TGeneralFunctions& gf, const std::string& list);

// Runs a statement that changes data: opened as a query under a remote login, else executed.
void RunStatement(TEVAL& ev, TXDS& ds);

}  // namespace kv::dbfn
