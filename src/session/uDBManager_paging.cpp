// Paging SQL: one page of a query, or the count of all its rows, in the dialect of
// the session's database kind. MS SQL pages with row_number() over the query's own
// ORDER BY, which is taken out of the query and turned into the window's order.
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"

namespace kv {

namespace {

// Items of a comma-separated list; commas inside parentheses (function calls) do not split.
std::vector<std::string> SplitOutsideParentheses(const std::string& text) {
    std::vector<std::string> items(1);
    int depth = 0;
    for (char c : text) {
        if (c == '(') ++depth;
        else if (c == ')' && depth > 0) --depth;
        if (c == ',' && depth == 0) items.emplace_back();
        else items.back() += c;
    }
    return items;
}

// The name a select-list item goes by in the derived table: its alias, or its column
// without the table prefix ("a.name as nm" → "nm", "a.code" → "code").
std::string ResultName(const std::string& item) {
    std::string name = Trim(item);
    if (Pos(" ", name) > 0) {
        name = AfterFirst(name, " ");
        if (Pos(" ", name) > 0) name = AfterFirst(name, " ");
    } else if (Pos(".", name) > 0) {
        name = AfterFirst(name, ".");
    }
    return name;
}

// The select list of the lower-cased query; the search-value form has no FROM to cut at.
std::vector<std::string> SelectList(const std::string& l) {
    std::string list;
    if (Pos(":kvp_searchval1", l) > 0) {
        list = Trim(Copy(l, 22, static_cast<int>(l.size())));
    } else {
        list = Copy(l, 8, static_cast<int>(l.size()));
        const int from = Pos(" from ", " " + list);
        if (from > 0) list = Copy(list, 1, from - 1);
        list = Trim(list);
    }
    return SplitOutsideParentheses(list);
}

}  // namespace

std::string TDBManager::ChangeSqlForPagination(const std::string& orgSql, bool findCount) {
    if (gf->pagination_pageno == 0) return orgSql;
    if (gf->pagination_pageno == -1) gf->pagination_pageno = 1;
    const long long page = gf->pagination_pageno, size = gf->pagination_pagesize;
    const std::string first = IntToStr(page * size - size + 1), last = IntToStr(page * size);
    const std::string offset = IntToStr(page * size - size);
    const std::string kind = Connection ? LowerCase(Connection->DbType) : "";
    if (kind == "oracle") {
        if (findCount) return "select  count(*) recno from (select  a.* , rownum rnum  from ( " + orgSql + " )a)";
        return "select  *  from (select  a.* , rownum kvrnum  from ( " + orgSql + " )a  ) where kvrnum between " +
               first + " and " + last;
    }
    // A MariaDB connection speaks MySQL's dialect, LIMIT and OFFSET included.
    if (kind == "mysql" || kind == "mariadb" || kind == "postgre") {
        if (findCount) return "select  count(*) recno from (select  a.*   from ( " + orgSql + " )a) aa";
        return orgSql + " LIMIT " + IntToStr(size) + (page == 1 ? "" : " OFFSET " + offset);
    }
    if (kind == "ms sql") return MsSqlPagination(orgSql, findCount, first, last);
    return orgSql;
}

std::string TDBManager::MsSqlPagination(const std::string& orgSql, bool findCount, const std::string& first,
                                        const std::string& last) const {
    std::string s = gf->RemoveExtraSpaces(StringReplace(orgSql, "\r\n", " ", rfReplaceAll));
    std::string l = LowerCase(s);
    if (Pos("order by", l) == 0)
        throw Exception("Order by clause is must for SQL pagination. Please check the defined SQL");

    // Take the last ORDER BY out of the query: up to the ") ft" that closes an inner
    // query aliased ft, or else to the end.
    const int at = LastPos("order by", l);
    const int innerEnd = PosEx(") ft", l, at);
    std::string columns;
    if (innerEnd > 0) {
        const std::string clause = "order by " + Trim(Copy(l, at + 8, innerEnd - at - 8));
        Delete(s, at, static_cast<int>(clause.size()));
        Delete(l, at, static_cast<int>(clause.size()));
        columns = Trim(AfterFirst(clause, "by"));
    } else {
        columns = Trim(Copy(l, at + 8, static_cast<int>(l.size())));
        s = Copy(s, 1, at - 1);
        l = Copy(l, 1, at - 1);
    }

    // Sort columns: positions become the select list's result names, columns the query
    // does not select are added to it, table prefixes go (the window sorts the derived table).
    const std::vector<std::string> selected = SelectList(l);
    const std::vector<std::string> items = SplitOutsideParentheses(columns);
    const bool ownDirections = items.size() > 1 && Pos(" ", Trim(items.front())) > 0;
    std::string extra, suffix, sortList;
    for (const std::string& item : items) {
        std::string column = Trim(item), direction;
        const int blank = Pos(" ", column);
        if (blank > 0) {
            direction = Copy(column, blank, static_cast<int>(column.size()));
            column = Copy(column, 1, blank - 1);
        }
        if (!IsDigits(column) && Pos(column, l) == 0) extra += "," + column;
        if (Pos(".", column) > 0) column = AfterFirst(column, ".");
        int n = 0;
        if (IsDigits(column) && TryStrToInt(column, n) && n >= 1 && n <= static_cast<int>(selected.size()))
            column = ResultName(selected[n - 1]);
        if (ownDirections) column += " " + Trim(direction);
        else if (!direction.empty()) suffix = direction;
        sortList += (sortList.empty() ? "" : ",") + column;
    }

    if (Pos(" distinct ", l) == 0 && !extra.empty()) {
        const int from = Pos(":kvp_searchval1", l) > 0 ? PosEx(" from ", l, 22) : Pos(" from ", l);
        if (from > 0) Insert(extra + "  ", s, from);
    }
    if (!suffix.empty()) sortList += " " + suffix;
    const std::string window = " order by " + sortList;
    if (findCount)
        return "select count(*) recno from (select row_number() over ( " + window + " ) as kvrnum, * from ( " + s +
               ") as abc  ) xy";
    return "select * from (select *,row_number() over ( " + window + " ) as kvrnum from ( " + s +
           ") as abc  ) xy  where kvrnum between " + first + " and " + last + " order by kvrnum";
}

}  // namespace kv
