// tests/structstore/UserFixtures.h
//
// A test store with the user administration tables: users, groups, memberships with
// date columns, the password policy rows and the role access table with its "actflag";
// helpers that add users, groups and request elements.
#pragma once
#include <string>

#include "AccessFixtures.h"
#include "StoreFixtures.h"

namespace kv::test {

class UserStore : public AccessStore {
public:
    explicit UserStore(Server server) : AccessStore(server) {
        Exec("create table kvusers (username varchar(50), password varchar(50), usergroup varchar(50),"
             " groupno numeric(5), build varchar(1), tools varchar(1), workflow varchar(1), actflag varchar(1),"
             " email varchar(100), exportstruct varchar(1), importstruct varchar(1), manage varchar(1),"
             " isfirsttime varchar(1), pwdexpdays numeric(5), logintry numeric(3))");
        Exec("create table kvusergroups (groupno numeric(5), groupname varchar(50), userroles varchar(500),"
             " actflag varchar(1))");
        // The project objects bring their own on PostgreSQL; these tests keep dates without times.
        Exec("drop table if exists kvuserlevelgroups");
        Exec("create table kvuserlevelgroups (username varchar(50), usergroup varchar(50), startdate date,"
             " enddate date)");
        Exec("create table kvuserspwdpolicy (username varchar(50), pwdchange varchar(1), pwdchangedate date,"
             " prevpwds varchar(500))");
        Exec("alter table kvuseraccess add actflag varchar(1)");
    }

    TKvProvider& p() const { return *store; }

    void AddUserRow(const std::string& name, const std::string& password, const std::string& actflag = "T",
                    const std::string& email = "") const {
        Exec("insert into kvusers (username, password, actflag, email, logintry) values (" + Lit(name) + ", " +
             Lit(password) + ", " + (actflag.empty() ? "null" : Lit(actflag)) + ", " + Lit(email) + ", 3)");
    }
    void AddGroup(const std::string& name, const std::string& roles, const std::string& actflag = "T") const {
        Exec("insert into kvusergroups values (0, " + Lit(name) + ", " + Lit(roles) + ", " +
             (actflag.empty() ? "null" : Lit(actflag)) + ")");
    }
    void AddMember(const std::string& user, const std::string& group) const {
        Exec("insert into kvuserlevelgroups (username, usergroup) values (" + Lit(user) + ", " + Lit(group) + ")");
    }
    // A role's access to a structure, with its "actflag" (null when empty).
    void Access(const std::string& role, const std::string& sname, const std::string& stype,
                const std::string& actflag = "") const {
        Exec("insert into kvuseraccess (rname, sname, stype, actflag) values (" + Lit(role) + ", " + Lit(sname) +
             ", " + Lit(stype) + ", " + (actflag.empty() ? "null" : Lit(actflag)) + ")");
    }
    std::string Count(const std::string& table, const std::string& where = "1=1") const {
        return Scalar("select count(*) from " + table + " where " + where);
    }
};

// A user request element: the flags and texts given, one membership per "group|start|end".
inline pugi::xml_node UserRequest(pugi::xml_document& doc, std::initializer_list<std::pair<const char*, std::string>> children,
                                  std::initializer_list<std::string> memberships, bool withUg = true) {
    pugi::xml_node root = doc.append_child("root");
    for (const auto& [name, value] : children) root.append_child(name).text().set(value.c_str());
    if (!withUg) return root;
    pugi::xml_node ug = root.append_child("ug");
    for (const std::string& member : memberships) {
        pugi::xml_node row = ug.append_child("row");
        const std::string start = AfterFirst(member, "|");
        row.append_child("USERGROUP").text().set(member.substr(0, member.find('|')).c_str());
        row.append_child("STARTDATE").text().set(start.substr(0, start.find('|')).c_str());
        row.append_child("ENDDATE").text().set(AfterFirst(start, "|").c_str());
    }
    return root;
}

}  // namespace kv::test
