// tests/structstore/AccessFixtures.h
//
// A test store with the role access table "kvuseraccess", the language table
// "kvlanguage" and the menu columns of "kvpages", plus helpers that grant roles,
// add pages and set the session's roles.
#pragma once
#include <initializer_list>
#include <string>

#include "KvProviderSession.h"
#include "platform/rtl/Text.h"

namespace kv::test {

// A text literal for the test's own SQL.
inline std::string Lit(const std::string& text) { return "'" + StringReplace(text, "'", "''", rfReplaceAll) + "'"; }

struct MenuPage {
    int ordno, level;
    std::string name, type, visible, parent, pagetype, props, category;
};

class AccessStore : public StoreSession {
public:
    explicit AccessStore(Server server) : StoreSession(server) {
        Exec("create table kvuseraccess (rname varchar(30), sname varchar(30), stype varchar(1), props text,"
             " blobno numeric(3))");
        Exec("create table kvlanguage (sname varchar(30), dispname varchar(30), compname varchar(30),"
             " compcaption varchar(50), comphint varchar(50), fontname varchar(30), fontsize numeric(3))");
        for (const char* column : {"intview varchar(10)", "category varchar(20)", "webenable varchar(1)"})
            Exec(std::string("alter table kvpages add ") + column);
    }

    void Grant(const std::string& role, const std::string& sname, const std::string& stype,
               const std::string& props = "") const {
        Exec("insert into kvuseraccess values (" + Lit(role) + ", " + Lit(sname) + ", " + Lit(stype) + ", " +
             Lit(props) + ", 1)");
    }

    // Pages with caption the upper-cased name and the image "<name>.png".
    void AddPages(std::initializer_list<MenuPage> pages) const {
        for (const MenuPage& p : pages)
            Exec("insert into kvpages (name, caption, blobno, type, visible, img, parent, ordno, levelno, pagetype,"
                 " props, category) values (" +
                 Lit(p.name) + ", " + Lit(UpperCase(p.name)) + ", 1, " + Lit(p.type) + ", " + Lit(p.visible) + ", " +
                 Lit(p.name + ".png") + ", " + Lit(p.parent) + ", " + std::to_string(p.ordno) + ", " +
                 std::to_string(p.level) + ", " + Lit(p.pagetype) + ", " + Lit(p.props) + ", " + Lit(p.category) +
                 ")");
    }

    void Roles(const std::string& roles) const {
        dbm->gf->userroles = roles;
        dbm->gf->inuserroles.clear();
    }
};

}  // namespace kv::test
