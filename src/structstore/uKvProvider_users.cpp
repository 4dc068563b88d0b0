// Administration of users, user groups and roles. A user row of "kvusers" carries the
// rights flags and the password; its group memberships are rows of "kvuserlevelgroups"
// with start and end dates; a group of "kvusergroups" lists its roles, and a role is a
// name of "kvuseraccess".
//
//   AddUser / UpdateUser ──kvusers (password bound)──▶ kvuserlevelgroups (one row per "ug" child)
//                        ──▶ kvuserspwdpolicy (uKvProvider_passwords.cpp)
//   RemoveUserGroup ──no member left──▶ group row deleted, committed ──▶ "msgs<no>" dropped
//   RemoveRole ──per role: still listed by a group? refused : its access rows deleted
//
// A change that finds no transaction open runs in one of its own: a failure half way
// leaves the user, group or memberships as they were.
#include <algorithm>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/xml/XmlNodes.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

// A missing child reads as empty text, because a null pugixml node answers with empty values;
// callers can't tell an absent element from an empty one.
std::string ChildText(pugi::xml_node node, const char* name) { return node.child(name).text().get(); }

// A LIKE pattern that matches `text` literally, with "!" as the escape character.
std::string LiteralPattern(const std::string& text) {
    // Wildcards get "!" in front and "!" itself is doubled, so "a_b" becomes "a!_b" and "x!"
    // becomes "x!!". The result fits only a LIKE that declares escape '!', as DeleteRole's does.
    std::string out;
    for (char c : text) {
        if (c == '!' || c == '%' || c == '_') out += '!';
        out += c;
    }
    return out;
}

// Whitespace and comments under "ug" don't count, and a missing "ug" has no children and gives
// false. AddUser and UpdateUser ask this before they write anything.
bool HasMembership(pugi::xml_node enode) {
    for (pugi::xml_node child : enode.child("ug").children())
        if (child.type() == pugi::node_element) return true;
    return false;
}

}  // namespace

// ---- Shared steps

TXmlDocument TKvProvider::RootDocument() {
    auto doc = std::make_unique<pugi::xml_document>();
    doc->append_child("root");
    return doc;
}

void TKvProvider::AddTextChild(pugi::xml_node parent, const char* name, const std::string& text) {
    pugi::xml_node child = parent.append_child(name);
    if (!text.empty()) child.text().set(text.c_str());
}

// x is the provider's shared query. It is closed first in case an earlier use left it open, and
// again after the test, so the caller can set its next SQL text at once.
bool TKvProvider::Found(const std::string& sql) {
    x->close();
    x->SetSqlText(sql);
    x->open();
    const bool found = !x->eof();
    x->close();
    return found;
}

// ---- Documents

TXmlDocument TKvProvider::GetDetails() {
    TXmlDocument doc = RootDocument();
    pugi::xml_node root = doc->document_element();
    const std::string L = gf().SQLLower;
    // Grouped rather than distinct: a sort on an expression of a distinct column is refused by
    // some servers.
    const std::pair<const char*, std::string> lists[] = {
        {"roles", "select rname from kvuseraccess group by rname order by " + L + "(rname)"},
        {"usergroup", "select groupname from kvusergroups order by " + L + "(groupname)"}};
    for (const auto& [element, sql] : lists) {
        pugi::xml_node list = root.append_child(element);
        x->close();
        x->SetSqlText(sql);
        x->open();
        // Elements are named by position, "l1", "l2" and so on, and the count restarts for the
        // second list. A null name becomes an empty element and still takes its number.
        for (int n = 1; !x->eof(); x->next(), ++n)
            AddTextChild(list, ("l" + std::to_string(n)).c_str(), Engine(*x).FieldValue(0).value_or(""));
        x->close();
    }
    return doc;
}

TXmlDocument TKvProvider::GetUserGroupDetails(const std::string& UserGrp) {
    x->close();
    x->SetSqlText("select userroles from kvusergroups where groupname = " + Quoted(UserGrp));
    x->open();
    const bool exists = !x->eof();
    // The list is copied out before x is reused for the roles. Both sides are lower-cased, so a
    // group listing "Sales" checks a role stored as "SALES". For a group that does not exist, the
    // role "default" alone is checked.
    const std::vector<std::string> listed = CommaItems(exists ? LowerCase(x->fieldbyname("userroles")->value) : "");
    x->close();

    TXmlDocument doc = RootDocument();
    pugi::xml_node root = doc->document_element();
    x->SetSqlText("select distinct rname from kvuseraccess");
    x->open();
    for (int n = 1; !x->eof(); x->next(), ++n) {
        const std::string role = x->fieldbyname("rname")->value;
        const bool checked = exists ? std::find(listed.begin(), listed.end(), LowerCase(role)) != listed.end()
                                    : LowerCase(role) == "default";
        pugi::xml_node item = root.append_child(("l" + std::to_string(n)).c_str());
        item.text().set(role.c_str());
        item.append_attribute("checked") = checked ? "true" : "false";
    }
    x->close();
    return doc;
}

// An unknown user yields a document of the same shape, with an empty group and mail, "F" for the
// rights and "0" for the expiry days, so a reader needs no second case.
TXmlDocument TKvProvider::GetUserDetails(const std::string& sUser) {
    TXmlDocument doc = RootDocument();
    pugi::xml_node root = doc->document_element();
    x->close();
    x->SetSqlText("select username,usergroup,build,tools,email,actflag,workflow,exportstruct,importstruct,manage,"
                  "pwdexpdays from kvusers where username = " +
                  Quoted(sUser));
    x->open();
    const bool exists = !x->eof();
    const auto column = [&](const char* name, const char* absent) {
        return exists ? x->fieldbyname(name)->value : std::string(absent);
    };
    AddTextChild(root, "uname", sUser);
    pugi::xml_node groups = root.append_child("usergroup");
    groups.append_attribute("value") = column("usergroup", "").c_str();
    // The values are copied while the row is still open; they are written further down, after the
    // membership rows.
    const std::pair<const char*, std::string> fields[] = {
        {"mailid", column("email", "")},         {"build", column("build", "F")},
        {"tools", column("tools", "F")},         {"act", column("actflag", "F")},
        {"workflow", column("workflow", "F")},   {"exp", column("exportstruct", "F")},
        {"imp", column("importstruct", "F")},    {"manage", column("manage", "F")},
        {"pwdexpdays", column("pwdexpdays", "0")}};
    x->close();

    std::unique_ptr<TXDS> rows = dbm->GetXDS();
    rows->Setbuffered(true);
    rows->CDS->SetSql("select usergroup,startdate,enddate from KVUSERLEVELGROUPS where username = " + Quoted(sUser));
    rows->open();
    for (; !rows->eof(); rows->next()) {
        AddRow(groups, *rows);
        Trace("CDS Value : " + std::string(groups.last_child().last_child().text().get()));
    }
    rows->close();
    for (const auto& [element, value] : fields) AddTextChild(root, element, value);
    return doc;
}

// ---- Groups

std::string TKvProvider::AddUserGroup(const std::string& gName, const std::string& sRoles,
                                      const std::string& /*roletype*/, const std::string& actflag) {
    // The duplicate error is thrown and caught inside the method, so the caller gets it as
    // returned text: anything but "success" is an error message. UpdateUserGroup and RemoveUser
    // report the same way, while RemoveUserGroup, AddUser and UpdateUser throw.
    try {
        if (Found("select groupname from kvusergroups where " + gf().SQLLower + "(groupname) = " +
                  Quoted(LowerCase(gName))))
            throw Exception("Usergroup already exists");
        x->SetSqlText("insert into kvusergroups(groupno,groupname,userroles,actflag) values(0," + Quoted(gName) +
                      "," + Quoted(sRoles) + "," + Quoted(actflag) + ")");
        x->execsql();
        return "success";
    } catch (const Exception& e) {
        x->close();
        return e.Message();
    }
}

std::string TKvProvider::UpdateUserGroup(const std::string& gName, const std::string& sRoles,
                                         const std::string& /*roletype*/, const std::string& actflag) {
    try {
        x->close();
        // The role list is replaced, not merged: sRoles must name each role the group is to keep.
        // The group name is not lower-cased, so how case matters is left to the server.
        x->SetSqlText("update kvusergroups set userroles = " + Quoted(sRoles) + ",actflag = " + Quoted(actflag) +
                      " where groupname = " + Quoted(gName));
        x->execsql();
        return "success";
    } catch (const Exception& e) {
        x->close();
        return e.Message();
    }
}

std::string TKvProvider::RemoveUserGroup(const std::string& gName) {
    try {
        // Declared outside the lambda because it names the table to drop after the transaction. It
        // is read before the delete, since the number can't be looked up once the row is gone.
        std::string groupno;
        AllOrNothing([&] {
            if (Found("select * from kvuserlevelgroups WHERE usergroup = " + Quoted(gName)))
                throw Exception("Since this role has been assigned to users, it can't be deleted");
            x->SetSqlText("select groupno from kvusergroups where groupname = " + Quoted(gName));
            x->open();
            if (!x->eof()) groupno = Trim(x->fieldbyname("groupno")->value);
            x->close();
            x->SetSqlText("delete from kvusergroups where groupname = " + Quoted(gName));
            x->execsql();
        });
        // Dropping a table ends the open transaction on some servers: it comes only after the
        // group's row is gone for good.
        if (TableFound("msgs" + groupno)) DropTable("msgs" + groupno);
        return "success";
    } catch (const Exception& e) {
        x->close();
        throw Exception(e.Message());
    }
}

// ---- Roles

std::string TKvProvider::DeleteRole(const std::string& role) {
    // Three outcomes share the returned string: empty when the access rows were deleted, the
    // role's own name when a group still lists it, and an error message when a statement failed.
    // RemoveRole treats non-empty text as a refusal.
    Trace("Delete Role " + role);
    try {
        const std::string kind = Kind();
        // The stored list is wrapped in commas so that a name matches as a whole item:
        // "presales,admin" becomes ",presales,admin,", which "%,admin,%" matches and "%,sales,%"
        // does not. MySQL needs concat(), because "||" is by default a logical or there.
        const std::string items = kind == "ms sql"  ? "','+userroles+','"
                                  : kind == "mysql" ? "concat(',',userroles,',')"
                                                    : "','||userroles||','";
        // Without LiteralPattern the "_" in a role "a_b" would match any character, and the role
        // would be refused because some group lists "axb".
        auto check = BoundStatement("select userroles from kvusergroups where " + items + " like :pattern escape '!'",
                                    {{"pattern", db::Value::Text("%," + LiteralPattern(role) + ",%")}});
        check->open();
        const bool listed = !check->eof();
        check->close();
        if (listed) return role;
        x->close();
        x->SetSqlText("delete from kvuseraccess where rname = " + Quoted(role));
        x->execsql();
        return "";
    } catch (const Exception& e) {
        x->close();
        return e.Message();
    }
}

std::string TKvProvider::RemoveRole(const std::string& rName) {
    std::string refused;
    if (rName.find(',') == std::string::npos) {
        refused = DeleteRole(rName);
    } else {
        // A refusal does not stop the loop: with "a,b" and "a" still in use, "b" is deleted
        // although the answer reports "a" as refused.
        for (const std::string& role : CommaItems(rName)) {
            refused += DeleteRole(role);
            if (!refused.empty()) refused += ",";
        }
    }
    return refused.empty() ? "success" : "Since " + refused + " assigned to User Roles, can't be deleted";
}

bool TKvProvider::RoleExists(const std::string& rName) {
    // A role exists as long as one access row carries its name, in whatever case; once DeleteRole
    // has removed those rows it is unknown.
    return Found("select distinct rname from kvuseraccess where " + gf().SQLLower + "(rname) = " +
                 Quoted(LowerCase(rName)));
}

// ---- Users

std::string TKvProvider::RemoveUser(const std::string& uName) {
    try {
        AllOrNothing([&] {
            // Memberships go first, so that no step leaves a membership whose user is gone. If the
            // second delete fails, the transaction brings the first one's rows back.
            for (const char* table : {"kvuserlevelgroups", "kvusers"}) {
                x->close();
                x->SetSqlText(std::string("delete from ") + table + " where username = " + Quoted(uName));
                x->execsql();
            }
        });
        return "success";
    } catch (const Exception& e) {
        x->close();
        return e.Message();
    }
}

std::string TKvProvider::AddUser(const std::string& uName, pugi::xml_node enode) {
    try {
        AllOrNothing([&] {
            // The lower-case name serves the duplicate test and the "admin" test below; the row
            // itself is stored with the case given in uName.
            const std::string user = LowerCase(uName);
            if (Found("select username from kvusers where " + gf().SQLLower + "(username) = " + Quoted(user)))
                throw Exception("Username already exists");
            if (!HasMembership(enode)) throw Exception("Usergroups is not assigned to this user");
            const std::string expdays = ChildText(enode, "pwdexpdays").empty() ? "0" : ChildText(enode, "pwdexpdays");
            // Values meet the insert's columns by position alone: name, password, group and group
            // number, then the four upper-cased flags, then mail, export, import and manage, last
            // isfirsttime and the expiry days. A column moved in the statement has to move here
            // too.
            std::string values = Quoted(uName) + ",:pwd," + Quoted(ChildText(enode, "usergroup")) + ",0";
            for (const char* flag : {"build", "tools", "workflow", "act"})
                values += "," + Quoted(UpperCase(ChildText(enode, flag)));
            for (const char* text : {"mailid", "exp", "imp", "manage"}) values += "," + Quoted(ChildText(enode, text));
            values += "," + Quoted("T") + "," + Quoted(expdays);
            BoundStatement("insert into kvusers(username,password,usergroup,groupno,build,tools,workflow,actflag,"
                           "email,exportstruct,importstruct,manage,isfirsttime,pwdexpdays) values(" +
                               values + ")",
                           {{"pwd", db::Value::Text(ChildText(enode, "pwd"))}})
                ->execsql();
            Trace("Adding Userlevel groups ");
            Trace("ug node : " + XmlText(enode.child("ug")));
            SaveUserLevelGroups(enode.child("ug"), uName);
            // "admin", in whatever case it is written, gets no policy row here; other users start
            // with "N", a change date and an empty history.
            if (user != "admin")
                WritePasswordPolicy(uName, {{"pwdchange", db::Value::Text("N")},
                                            {"pwdchangedate", ServerTimeValue()},
                                            {"prevpwds", db::Value::Text("")}});
        });
        return "success";
    } catch (const Exception& e) {
        x->close();
        throw Exception(e.Message());
    }
}

std::string TKvProvider::UpdateUser(const std::string& uName, pugi::xml_node enode) {
    try {
        AllOrNothing([&] {
            if (!HasMembership(enode)) throw Exception("Usergroups is not assigned to this user");
            // A change by an administrator skips the check against former passwords, sets logintry
            // back to 0 and marks the policy row "Y".
            const bool byAdmin = LowerCase(enode.attribute("changebyadmin").value()) == "yes";
            // An empty "pwd" means that the stored password stays: the check is skipped and the
            // update then has no password column.
            const std::string pwd = ChildText(enode, "pwd");
            // The history changes only when a new password passes its check: an edit that
            // keeps the password, or a session without the rule, writes it back as stored.
            prev_pwds = StoredPasswordHistory(uName);
            // The tests run left to right, so CheckPreviousPasswords is reached just when the user
            // sets a new password and the rule is on. A refusal throws before any row is written;
            // with pwdprevnos 3 the text says "last 3 passwords".
            if (!byAdmin && gf().pwdprevnos > 0 && !pwd.empty() && !CheckPreviousPasswords(pwd, uName))
                throw Exception("New password should not be same as last " + IntToStr(gf().pwdprevnos) +
                                " passwords");
            const std::string expdays = ChildText(enode, "pwdexpdays").empty() ? "0" : ChildText(enode, "pwdexpdays");
            const std::string sql =
                "update kvusers set usergroup=" + Quoted(ChildText(enode, "usergroup")) + ",groupno=0,build=" +
                Quoted(UpperCase(ChildText(enode, "build"))) + ",tools=" +
                Quoted(UpperCase(ChildText(enode, "tools"))) + ",email=" + Quoted(ChildText(enode, "mailid")) +
                (pwd.empty() ? "" : ",password=:pwd") + (byAdmin ? ",logintry=" + Quoted("0") : "") +
                ",actflag=" + Quoted(ChildText(enode, "act")) + ",workflow=" + Quoted(ChildText(enode, "workflow")) +
                ",exportstruct=" + Quoted(ChildText(enode, "exp")) + ",importstruct=" +
                Quoted(ChildText(enode, "imp")) + ",manage=" + Quoted(ChildText(enode, "manage")) +
                ",isfirsttime=" + Quoted("F") + ",pwdexpdays=" + Quoted(expdays) +
                " where username = " + Quoted(uName);
            // The parameter is bound just when the text contains ":pwd"; both choices hang on
            // pwd.empty() and have to stay in step.
            if (pwd.empty()) BoundStatement(sql, {})->execsql();
            else BoundStatement(sql, {{"pwd", db::Value::Text(pwd)}})->execsql();

            x->close();
            // Memberships are replaced, not compared: a group left out of "ug" is thereby taken
            // from the user. Matching in lower case also removes rows saved under another spelling
            // of the name.
            x->SetSqlText("delete  from kvuserlevelgroups where " + gf().SQLLower + "(username) = " +
                          Quoted(LowerCase(uName)));
            x->execsql();
            SaveUserLevelGroups(enode.child("ug"), uName);

            // An administrator's change leaves the date and the history as they are, and for
            // "admin" pwdchange alone is written. In the last branch prev_pwds is the stored
            // history, or what CheckPreviousPasswords made of it.
            const db::Value change = db::Value::Text(byAdmin ? "Y" : "N");
            if (LowerCase(uName) == "admin")
                WritePasswordPolicy(uName, {{"pwdchange", change}});
            else if (byAdmin)
                WritePasswordPolicy(uName, {{"username", db::Value::Text(Trim(uName))}, {"pwdchange", change}});
            else
                WritePasswordPolicy(uName, {{"username", db::Value::Text(Trim(uName))},
                                            {"pwdchange", change},
                                            {"pwdchangedate", ServerTimeValue()},
                                            {"prevpwds", db::Value::Text(prev_pwds)}});
        });
        return "success";
    } catch (const Exception& e) {
        x->close();
        throw Exception(e.Message());
    }
}

// ---- Memberships

std::string TKvProvider::MembershipDate(const std::string& text) const {
    // A date column takes no empty text: an open end is null.
    if (text.empty()) return "null";
    // The result is a piece of SQL, not a plain value: the converted date takes the place of
    // ":value" in DbDateString. The caller has to insert it without quoting it again.
    const TDateTime date = StrToDate(text, gf().FormatSettings);
    return gf().FindAndReplace(gf().DbDateString, ":value", gf().ConvertToDBDateTime(Kind(), date));
}

// Rows are added here, never removed. AddUser calls this for a name it has just found unused,
// UpdateUser after deleting the old rows; called alone for an existing user it would add
// memberships twice. Errors pass on to the caller's transaction.
void TKvProvider::SaveUserLevelGroups(pugi::xml_node G, const std::string& U) {
    Trace("Updating kvuserlevelgroups");
    Trace("ug node : " + XmlText(G));
    for (pugi::xml_node member = FirstElement(G); member; member = member.next_sibling()) {
        if (member.type() != pugi::node_element) continue;
        // XML names are case-sensitive, so these children have to be in capitals to be read. A
        // member without a group name is passed over.
        const std::string group = ChildText(member, "USERGROUP");
        if (group.empty()) continue;
        const std::string sql = "insert into kvuserlevelgroups(USERNAME,USERGROUP,STARTDATE,ENDDATE) values (" +
                                Quoted(U) + "," + Quoted(group) + "," + MembershipDate(ChildText(member, "STARTDATE")) +
                                "," + MembershipDate(ChildText(member, "ENDDATE")) + ")";
        Trace("SQL Text : " + sql);
        x->close();
        x->SetSqlText(sql);
        x->execsql();
    }
}

}  // namespace kv
