// tests/support/HostileValues.h
//
// Texts a record may hold that end, escape or stretch an SQL literal when a writer puts
// them into a statement as they are: every writer of values into SQL text is run with
// each of them, on PostgreSQL (a backslash is plain) and on MariaDB (a backslash is an
// escape), and judged by the rows its statement returns.
//
//   FillHostileTable(link, "hostile") ──▶ table hostile (v): each value once, bound
//   the writer's statement "… where v = <value>" ──▶ exactly that value's row, or none
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/Query.h"

namespace kv::test {

inline const std::vector<std::string>& HostileValues() {
    static const std::vector<std::string> values = {
        "\\",
        "x\\",
        "\\'",
        "'",
        " or 1=1 -- ",
        ") or 1=1 -- ",
        "two\nlines",
        std::string(1500, 'l') + "' or '1'='1\\",
        "Grüße € 日本",
    };
    return values;
}

// The values for a column of `width` characters: a longer value is cut to its last
// characters (the long one's end holds its quote and backslash), never inside a character.
inline std::vector<std::string> HostileValuesWithin(std::size_t width) {
    std::vector<std::string> values;
    for (const std::string& value : HostileValues()) {
        std::size_t from = value.size() > width ? value.size() - width : 0;
        while (from < value.size() && (static_cast<unsigned char>(value[from]) & 0xC0) == 0x80) ++from;
        values.push_back(value.substr(from));
    }
    return values;
}

// A table `table` with the text column v holding each hostile value once (bound, never
// written into the statement).
inline void FillHostileTable(db::Connection& link, const std::string& table) {
    link.Execute("create table " + table + " (v varchar(2000))");
    for (const std::string& value : HostileValues()) {
        db::Params params;
        params.Set("v", db::Value::Text(value));
        link.Execute("insert into " + table + " (v) values (:v)", params);
    }
}

// Column 0 of every row of an open query, sorted.
inline std::vector<std::string> SortedColumn0(db::Query& q) {
    std::vector<std::string> values;
    for (q.First(); !q.Eof(); q.Next()) values.push_back(q.FieldValue(0).value_or(""));
    std::sort(values.begin(), values.end());
    return values;
}

}  // namespace kv::test
