// src/reports/uOmbrinQuery_sql.h
//
// How the report object reaches the statement of one of its datasets. Every report and
// parameter dataset is buffered: its client dataset holds the statement, its parameters
// and its rows; a plain dataset keeps them in the query of its backend. Shared by the
// parts of the report object that prepare, fill and run the statements.
#pragma once
#include <pugixml.hpp>
#include <string>

#include "platform/db/Query.h"
#include "platform/rtl/StringList.h"
#include "session/uXDS.h"

namespace kv::reportsql {

// The query that holds the dataset's statement, parameters and rows.
inline db::Query& CommandQuery(const TXDS& query) { return query.buffered() ? *query.CDS : query.Q(); }

inline std::string CommandText(const TXDS& query) { return CommandQuery(query).Sql(); }

inline void SetCommandText(TXDS& query, const std::string& sql) { CommandQuery(query).SetSql(sql); }

// The SQL text of a node: its own text, or its child elements one per line.
inline std::string NodeSql(const pugi::xml_node& node) {
    if (!node.child("l0")) return node.child_value();
    TStringList lines;
    for (const pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element) lines.Add(child.child_value());
    return lines.Text();
}

}  // namespace kv::reportsql
