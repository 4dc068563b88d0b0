/*
 * Checks the filtered and paged lists of users, groups and responsibilities on both servers, and
 * the paging SQL for each kind of database. ListStore builds one chain of data for it: users
 * belong to groups, groups carry responsibilities, and responsibilities grant pages or forms, so a
 * filter on one end must be followed through to the other. Listed and Child reduce a returned
 * document to short strings that can be compared. Page writes the paging settings into the
 * session, where they apply to each later list call. The PageSql test compares text alone and
 * needs no server.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "UserFixtures.h"

namespace kv {
namespace {

using test::Lit;
using test::Server;
using test::Text;

// The leading zero makes text order equal number order, and it gives all names the same length,
// which the paging test uses to cut its expected strings.
std::string Two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Users u01..u12 and admin; groups g01..g12 (gNN lists rNN) and default; r01 grants the
// pages p01..p12 (p01 is "Sales"), r02 the tstruct "Orders", r03..r12 the page p02.
class ListStore : public test::UserStore {
public:
    explicit ListStore(Server server) : UserStore(server) {
        Exec("insert into tstructs (name, caption, blobno) values ('t1', 'Orders', 1)");
        for (int n = 1; n <= 12; ++n) {
            const std::string nn = Two(n);
            Exec("insert into kvpages (name, caption, blobno) values ('p" + nn + "', " +
                 Lit(n == 1 ? "Sales" : "Page " + nn) + ", 1)");
            // User 3 has a blank active flag and user 5 is inactive. Blank is kept apart from "T"
            // because the lists must show it as active.
            AddUserRow("u" + nn, "pw", n == 3 ? "" : n == 5 ? "F" : "T", "u" + nn + "@x.org");
            AddGroup("g" + nn, "r" + nn, n == 3 ? "" : "T");
            Access("r01", "p" + nn, "p", "");
            // Responsibilities 3 to 12 share page p02, so its caption appears in many rows, while
            // Sales is granted by r01 alone.
            if (n >= 3) Access("r" + nn, "p02", "p", "T");
        }
        Access("r02", "t1", "t", "F");
        AddUserRow("admin", "pw");
        AddGroup("default", "default");
        // u02 is in two groups, to test joined role names. admin is in g02, so a filter that
        // reaches g02 would bring admin up if it were not held back.
        for (const auto& [user, group] : {std::pair{"u01", "g01"}, {"u02", "g02"}, {"u02", "g01"}, {"admin", "g02"}})
            AddMember(user, group);
    }
    void Page(int pageno) const {
        dbm->gf->pagination_pageno = pageno;
        dbm->gf->pagination_pagesize = 10;
    }
};

// The first child of every row, joined by ",", and "totalrows" when the list has it.
std::string Listed(const TXmlDocument& doc) {
    // Each entry ends with a comma, the last one too, so the expected strings do as well. With a
    // total, two users read as "u01,u02, of 2".
    std::string out;
    for (pugi::xml_node row : doc->document_element().children()) out += row.first_child().text().get() + std::string(",");
    const pugi::xml_attribute total = doc->document_element().attribute("totalrows");
    return total ? out + " of " + total.value() : out;
}

// "(none)" means that no row starts with this value; a row that lacks the child gives an empty
// string instead.
std::string Child(const TXmlDocument& doc, const std::string& first, const char* child) {
    for (pugi::xml_node row : doc->document_element().children())
        if (first == row.first_child().text().get()) return row.child_value(child);
    return "(none)";
}

using Lists = test::OnBothServers<ListStore>;

TEST_P(Lists, FiltersAreJoinedByOrAndAdminOrDefaultIsNeverListed) {
    // The expected names follow the seed. "SAL" finds Sales, page p01, granted by r01, listed by
    // g01, whose members are u01 and u02. "orders" leads through r02 to g02, whose members are u02
    // and admin, so just u02 is listed.
    struct Case {
        const char *user, *roles, *active, *resp, *page, *structs, *listed;
    } users[] = {
        {"u01", "g02", "", "", "", "", "u01,u02,"},
        {"u05", "g02", "t", "", "", "", "u02,"},  // the active filter restricts both
        {"", "", "", "r01", "", "", "u01,u02,"},
        {"", "", "", "", "SAL", "", "u01,u02,"},
        {"", "", "", "", "", "orders", "u02,"},
        {"u01", "", "", "", "", "orders", "u01,u02,"},
        {"adm", "", "", "", "", "", ""},
    };
    for (const Case& c : users)
        EXPECT_EQ(Listed(p().GetUsersList(c.user, c.roles, c.active, c.resp, c.page, c.structs)), c.listed) << c.user;
    const TXmlDocument all = p().GetUsersList("", "", "", "", "", "");
    EXPECT_EQ(Child(all, "u03", "act"), "Y");
    EXPECT_EQ(Child(all, "u01", "email"), "u01@x.org");
    const std::string roles = Child(all, "u02", "roles");
    // The order in which the servers join the two groups is not fixed, so both are accepted.
    EXPECT_TRUE(roles == "g02, g01" || roles == "g01, g02") << roles;
    EXPECT_EQ(Child(all, "admin", "act"), "(none)");

    EXPECT_EQ(Listed(p().GetRolesList("g01", "", "", "", "orders")), "g01,g02,");
    // "r1" finds r10, r11 and r12 but not r01; g01 comes in through the page Sales.
    EXPECT_EQ(Listed(p().GetRolesList("", "", "r1", "sales", "")), "g01,g10,g11,g12,");
    // g01 is active and g03 has a blank flag, so neither passes the inactive filter: blank does
    // not count as "F".
    EXPECT_EQ(Listed(p().GetRolesList("", "f", "r01,r03", "", "")), "");
    EXPECT_EQ(Listed(p().GetRolesList("def", "", "", "", "")), "");
    EXPECT_EQ(Child(p().GetRolesList("", "", "", "", ""), "g03", "act"), "Y");

    // Of the names beginning with r0 just r02 has the flag "F".
    EXPECT_EQ(Listed(p().GetResponsibilityList("R0", "f", "", "")), "r02,");
    EXPECT_EQ(Listed(p().GetResponsibilityList("r02", "", "sales", "")), "r01,r02,");
}

TEST_P(Lists, AFilterThatFindsNothingAnswersAnEmptyRoot) {
    // Paging is switched on to show that an empty answer carries no totalrows attribute either,
    // even from the responsibility list.
    Page(1);
    EXPECT_EQ(Text(*p().GetUsersList("", "", "", "", "no such page", "")), "<root/>");
    EXPECT_EQ(Text(*p().GetUsersList("nobody", "", "", "", "", "")), "<root/>");
    EXPECT_EQ(Text(*p().GetRolesList("", "", "", "", "no such form")), "<root/>");
    EXPECT_EQ(Text(*p().GetResponsibilityList("", "", "no such page", "")), "<root/>");
}

TEST_P(Lists, AResponsibilityListsTenCaptionsOfItsPages) {
    Exec("insert into kvpages (name, caption, blobno) values ('p02', 'Page 02', 2)");  // a second piece
    const TXmlDocument doc = p().GetResponsibilityList("", "", "", "");
    const std::string ar = Child(doc, "r01", "ar");
    // r01 grants twelve pages. Ten captions are listed, hence nine commas, and "more" says that
    // some were left out.
    EXPECT_EQ(std::count(ar.begin(), ar.end(), ','), 9) << ar;
    EXPECT_NE(ar.find("Sales"), std::string::npos) << ar;
    EXPECT_EQ(Child(doc, "r01", "more"), "yes");
    EXPECT_EQ(Child(doc, "r01", "act"), "Y");
    EXPECT_EQ(Child(doc, "r02", "ar"), "Orders");
    EXPECT_EQ(Child(doc, "r02", "act"), "F");
    // Page p02 now has two rows, and its caption must still appear once.
    EXPECT_EQ(Child(doc, "r12", "ar"), "Page 02");
}

TEST_P(Lists, PagesOfTenRows) {
    std::string users, roles, resps;
    for (int n = 1; n <= 12; ++n) {
        users += "u" + Two(n) + ",";
        roles += "g" + Two(n) + ",";
        resps += "r" + Two(n) + ",";
    }
    struct Step {
        int page;
        std::size_t from, count;  // of each list of 12
        bool total;
    } steps[] = {{1, 0, 10, true}, {2, 10, 2, true}, {3, 0, 0, false}};
    for (const Step& s : steps) {
        Page(s.page);
        const std::string total = s.total ? " of 12" : "";
        // Each entry takes four characters, such as "u01,", so positions and counts are multiplied
        // by 4: page 2 starts at character 40 and takes 8, giving "u11,u12,".
        EXPECT_EQ(Listed(p().GetUsersList("", "", "", "", "", "")), users.substr(s.from * 4, s.count * 4) + total);
        EXPECT_EQ(Listed(p().GetRolesList("", "", "", "", "")), roles.substr(s.from * 4, s.count * 4) + total);
        // The responsibility list reports the total whenever it runs.
        EXPECT_EQ(Listed(p().GetResponsibilityList("", "", "", "")), resps.substr(s.from * 4, s.count * 4) + " of 12");
    }
}

TEST(PageSql, FormsOfEachKind) {
    const std::string sql = "select distinct rname from kvuseraccess order by lower(rname)";
    struct Case {
        const char* kind;
        int page;
        std::string expected;
    } cases[] = {
        {"postgre", 0, sql},
        {"postgre", 1, sql + " LIMIT 10"},
        {"mysql", 2, sql + " LIMIT 10 OFFSET 10"},
        {"oracle", 2,
         "select  *  from (select  a.* , rownum kvrnum  from ( " + sql +
             " )a  where rownum <= 20 ) where kvrnum  >= 11"},
        {"ms sql", 2,
         "select * from (select row_number() over (  order by lower(rname)  ) as kvrnum, * from ( select distinct "
         "rname from kvuseraccess ) as abc  ) xy  where kvrnum between 11 and 20 order by kvrnum"},
        {"access", 2, sql},
    };
    // For page 2 of ten rows the limits are rows 11 to 20, or an offset of 10. Page 0 means no
    // paging, page 1 needs no offset, and the kind "access" gets its query back unchanged. SQL
    // Server does not accept a plain order by inside a derived table, so that form moves the sort
    // into row_number.
    for (const Case& c : cases) EXPECT_EQ(TKvProvider::PageSql(c.kind, sql, c.page, 10), c.expected) << c.kind;

    // Sort columns the query does not select join its select list; a table prefix goes.
    EXPECT_EQ(TKvProvider::PageSql("ms sql", "Select Name from T order by t.Code desc, caption", 1, 5),
              "select * from (select row_number() over (  order by code,caption  ) as kvrnum, * from ( select name "
              ",t.code,caption  from t ) as abc  ) xy  where kvrnum between 1 and 5 order by kvrnum");
    // Without an order by there is nothing to number the rows by, so the query is returned as it
    // came.
    EXPECT_EQ(TKvProvider::PageSql("ms sql", "select name from t", 1, 5), "select name from t");
}

// Covers the Lists tests alone; PageSql is a plain test and runs once.
INSTANTIATE_TEST_SUITE_P(Servers, Lists, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return test::ServerName(info.param); });

}  // namespace
}  // namespace kv
