// src/platform/db/Describe.h
//
// Learning the result columns of one SQL text without running it: the server
// prepares the statement and describes its result, and nothing is executed.
//
//   Describe(connection, sql, params) ──▶ PostgreSQL: PQprepare + PQdescribePrepared
//                                         MySQL:      mysql_stmt_prepare + result metadata
//                                         ODBC:       SQLPrepare + SQLDescribeCol
//
// Each column carries the type as the server itself names it, for callers that tell
// apart what ColumnType folds together (a 16-bit from a 64-bit integer, single from
// double precision, an unsigned or auto-increment column). A text of several
// statements, or one the server refuses, raises Error with the server's message; a
// statement without a result has no columns.
#pragma once
#include <string>
#include <vector>

#include "platform/db/Connection.h"

namespace kv::db {

struct ServerType {
    int code = 0;              // PostgreSQL: the type OID; MySQL: the field type; ODBC: the SQL type
    unsigned long length = 0;  // MySQL and ODBC: the declared display length
    bool isUnsigned = false;
    bool autoIncrement = false;
};

struct DescribedColumn {
    std::string name;
    ColumnType type = ColumnType::Text;
    ServerType server{};
};

// `params` give the markers the types a run would give them (values are not sent).
std::vector<DescribedColumn> Describe(Connection& connection, const std::string& sql, const Params& params);

}  // namespace kv::db
