/*
 * Checks the text that ChangeSqlForPagination makes from a query, without opening a database: a
 * Pager gives the manager a record with just its DbType set, plus a page number and size. The call
 * either limits the query to one page or wraps it to count its rows. Results are compared as whole
 * strings, so doubled blanks and letter case in the expected text matter. The call can also change
 * the page number kept in gf, so the loops build a new Pager for each case.
 */
#include <gtest/gtest.h>

#include "session/uDBManager.h"
#include "support/TempDir.h"

namespace kv {
namespace {

struct Pager {
    test::TempDir dir;
    test::ScopedCurrentDir cwd{dir.path()};  // the manager's kvapps.xml lands here
    TDBManager dbm;
    TConnection record;
    Pager(const std::string& kind, int page, int size) {
        record.DbType = kind;
        dbm.Connection = &record;
        dbm.gf->pagination_pageno = page;
        dbm.gf->pagination_pagesize = size;
    }
    // record is declared after dbm and so destroyed before it; clearing the pointer keeps the
    // manager from holding a dangling one while it is torn down.
    ~Pager() { dbm.Connection = nullptr; }
};

const std::string kItems = "select code,name from items";

// Page 0 means no paging and wins over the other rules: even ms sql, which otherwise refuses a
// query without ORDER BY, returns the text as it came, for counting too.
TEST(ChangeSqlForPagination, PageNumberZeroLeavesEveryKindUnchanged) {
    for (const char* kind : {"oracle", "ms sql", "mysql", "postgre", "access", "mariadb"}) {
        Pager p(kind, 0, 20);
        EXPECT_EQ(p.dbm.ChangeSqlForPagination(kItems, false), kItems) << kind;
        EXPECT_EQ(p.dbm.ChangeSqlForPagination(kItems + " ordr", true), kItems + " ordr") << kind;
    }
}

// The offset is (page - 1) * size, so page 3 of 20 gives 40, and page 1 gets no OFFSET at all.
// Oracle rows run from (page - 1) * size + 1 to page * size: page 2 of 10 is 11 to 20, and size 0
// gives 1 to 0, which matches no row. Counting wraps the whole query, whatever the page.
TEST(ChangeSqlForPagination, LimitAndRowNumberFormsPerKind) {
    struct Case {
        const char* kind;
        int page, size;
        bool count;
        std::string want;
    } cases[] = {
        {"postgre", 3, 20, false, kItems + " LIMIT 20 OFFSET 40"},
        {"postgre", 1, 20, false, kItems + " LIMIT 20"},
        {"mysql", 2, 5, false, kItems + " LIMIT 5 OFFSET 5"},
        {"mariadb", 2, 5, false, kItems + " LIMIT 5 OFFSET 5"},
        {"mariadb", 1, 5, true, "select  count(*) recno from (select  a.*   from ( " + kItems + " )a) aa"},
        {"PostGre", 3, 20, true, "select  count(*) recno from (select  a.*   from ( " + kItems + " )a) aa"},
        {"postgre", 2, 0, false, kItems + " LIMIT 0 OFFSET 0"},
        {"oracle", 2, 10, false,
         "select  *  from (select  a.* , rownum kvrnum  from ( " + kItems + " )a  ) where kvrnum between 11 and 20"},
        {"oracle", 2, 10, true, "select  count(*) recno from (select  a.* , rownum rnum  from ( " + kItems + " )a)"},
        {"oracle", 1, 0, false,
         "select  *  from (select  a.* , rownum kvrnum  from ( " + kItems + " )a  ) where kvrnum between 1 and 0"},
        {"access", 3, 20, false, kItems},
    };
    for (const Case& c : cases) {
        Pager p(c.kind, c.page, c.size);
        EXPECT_EQ(p.dbm.ChangeSqlForPagination(kItems, c.count), c.want) << c.kind << " page " << c.page;
    }
}

TEST(ChangeSqlForPagination, PageMinusOneIsTheFirstPageAndStaysSo) {
    Pager p("postgre", -1, 20);
    EXPECT_EQ(p.dbm.ChangeSqlForPagination(kItems, false), kItems + " LIMIT 20");
    EXPECT_EQ(p.dbm.gf->pagination_pageno, 1);
}

std::string MsPage(const std::string& window, const std::string& inner, int first, int last) {
    return "select * from (select *,row_number() over (  order by " + window + " ) as kvrnum from ( " + inner +
           ") as abc  ) xy  where kvrnum between " + std::to_string(first) + " and " + std::to_string(last) +
           " order by kvrnum";
}

// A column number in the ORDER BY is replaced by that column's name, or by its alias if it has
// one: 2 becomes name in one case and nm in another. A comma inside parentheses does not end a
// sort term, so coalesce(price,0) joins the select list whole, while code, already there, is not
// added again.
TEST(ChangeSqlForPagination, MsSqlMovesTheOrderByIntoTheWindow) {
    struct Case {
        std::string sql, window, inner;
    } cases[] = {
        {"select code,name from items order by name desc", "name  desc", "select code,name from items "},
        {"select code,\r\nname  from items ORDER BY 2", "name", "select code, name from items "},
        {"select i.code,i.name as nm from items i order by 2 desc", "nm  desc",
         "select i.code,i.name as nm from items i "},
        {"select code,name from items order by code,name desc", "code,name  desc", "select code,name from items "},
        {"select code,name from items order by code asc,name desc", "code asc,name desc",
         "select code,name from items "},
        // A sort column the query does not select is added to its select list.
        {"select code,name from items order by price", "price", "select code,name,price   from items "},
        {"select distinct code,name from items order by price", "price", "select distinct code,name from items "},
        {"select code,name from items order by coalesce(price,0),code", "coalesce(price,0),code",
         "select code,name,coalesce(price,0)   from items "},
        // The ORDER BY of an inner query aliased ft goes; the outer query stays whole.
        {"select * from (select code from items order by code) ft where 1=1", "code",
         "select * from (select code from items ) ft where 1=1"},
    };
    for (const Case& c : cases) {
        Pager p("ms sql", 2, 10);
        EXPECT_EQ(p.dbm.ChangeSqlForPagination(c.sql, false), MsPage(c.window, c.inner, 11, 20)) << c.sql;
    }
    Pager p("ms sql", 1, 10);
    EXPECT_EQ(p.dbm.ChangeSqlForPagination("select code,name from items order by name", true),
              "select count(*) recno from (select row_number() over (  order by name ) as kvrnum, * from ( "
              "select code,name from items ) as abc  ) xy");
}

TEST(ChangeSqlForPagination, MsSqlWithoutOrderByIsRefused) {
    Pager p("ms sql", -1, 10);
    try {
        p.dbm.ChangeSqlForPagination(kItems, false);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Order by clause is must for SQL pagination. Please check the defined SQL");
    }
    // The page number was turned from -1 into 1 before the error was raised, so the change
    // outlives the failed call.
    EXPECT_EQ(p.dbm.gf->pagination_pageno, 1);
    EXPECT_EQ(p.dbm.gf->pagination_pagesize, 10);
}

}  // namespace
}  // namespace kv
