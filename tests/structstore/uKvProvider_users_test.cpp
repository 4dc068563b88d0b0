/*
 * Calls the store's user, group and role methods on PostgreSQL and MariaDB and reads back the rows
 * they leave. Tests on the Users fixture run once per server; the last one is for MariaDB alone,
 * because it switches that server's SQL mode. Each test seeds rows through fixture helpers or
 * plain SQL, calls the store through p(), and compares answers, raised messages or row counts.
 * Steps inside a test build on each other, so later expectations rest on rows left by earlier
 * calls.
 */
#include <gtest/gtest.h>

#include "UserFixtures.h"

namespace kv {
namespace {

using test::ErrorOf;
using test::Server;
using test::Text;
using test::UserRequest;

using Users = test::OnBothServers<test::UserStore>;

TEST_P(Users, DocumentsOfUsersAndGroups) {
    Access("sales", "p1", "p");
    Access("Default", "p1", "p");
    // This name is a prefix of "sales", so a substring search in the group's list "Sales,acct"
    // would check it too.
    Access("sale", "p2", "p");
    AddGroup("g1", "Sales,acct");
    AddUserRow("bob", "pw");
    Exec("update kvusers set usergroup='g1', email='b@x.org', build='T', pwdexpdays=30 where username='bob'");
    Exec("insert into kvuserlevelgroups values ('bob', 'g1', '2024-03-05', null)");

    // An unknown user raises nothing and gives a full document of defaults: the flags are F and
    // the expiry is 0 days.
    EXPECT_EQ(Text(*p().GetUserDetails("nobody")),
              "<root><uname>nobody</uname><usergroup value=\"\"/><mailid/><build>F</build><tools>F</tools>"
              "<act>F</act><workflow>F</workflow><exp>F</exp><imp>F</imp><manage>F</manage>"
              "<pwdexpdays>0</pwdexpdays></root>");
    const TXmlDocument bob = p().GetUserDetails("bob");
    const pugi::xml_node root = bob->document_element();
    EXPECT_STREQ(root.child("usergroup").attribute("value").value(), "g1");
    EXPECT_STREQ(root.child_value("mailid"), "b@x.org");
    EXPECT_STREQ(root.child_value("build"), "T");
    EXPECT_STREQ(root.child_value("pwdexpdays"), "30");
    const pugi::xml_node row = root.child("usergroup").child("row");
    EXPECT_STREQ(row.child_value("usergroup"), "g1");
    EXPECT_STREQ(row.child_value("startdate"), "05/03/2024");
    EXPECT_TRUE(row.child("enddate"));
    EXPECT_NE(Trace().find("CDS Value : "), std::string::npos);

    // Whole items of the role list, lower-cased; a new group checks only "default".
    const auto checked = [&](const std::string& group) {
        std::string out;
        const TXmlDocument doc = p().GetUserGroupDetails(group);
        for (pugi::xml_node item : doc->document_element().children())
            if (std::string(item.attribute("checked").value()) == "true") out += item.text().get() + std::string(" ");
        return out;
    };
    EXPECT_EQ(checked("g1"), "sales ");
    EXPECT_EQ(checked("new"), "Default ");

    // The roles come from the access rows, not from the group lists: "acct" stands only in g1's
    // list and is absent here.
    EXPECT_EQ(Text(*p().GetDetails()),
              "<root><roles><l1>Default</l1><l2>sale</l2><l3>sales</l3></roles><usergroup><l1>g1</l1></usergroup>"
              "</root>");
}

TEST_P(Users, GroupsAreAddedUpdatedAndRemovedOnlyWithoutMembers) {
    EXPECT_EQ(p().AddUserGroup("O'Neil", "a,b", "", "T"), "success");
    // Differs from the stored name only in case and still counts as taken.
    EXPECT_EQ(p().AddUserGroup("o'neil", "c", "", "T"), "Usergroup already exists");
    EXPECT_EQ(p().UpdateUserGroup("O'Neil", "c,d", "", "F"), "success");
    EXPECT_EQ(Count("kvusergroups", "userroles='c,d' and actflag='F' and groupno=0"), "1");

    AddMember("bob", "O'Neil");
    EXPECT_EQ(ErrorOf([&] { p().RemoveUserGroup("O'Neil"); }),
              "Since this role has been assigned to users, it can't be deleted");
    EXPECT_EQ(Count("kvusergroups"), "1");

    Exec("delete from kvuserlevelgroups");
    // The group has groupno 0, as counted above, and removing it must drop msgs0 as well.
    Exec("create table msgs0 (id numeric(3))");
    EXPECT_EQ(p().RemoveUserGroup("O'Neil"), "success");
    EXPECT_EQ(Count("kvusergroups"), "0");
    EXPECT_FALSE(p().TableFound("msgs0"));
}

TEST_P(Users, ARoleAGroupStillListsIsNotRemoved) {
    // "||" is no concatenation on MariaDB, and a role's "%" or "_" must match only itself.
    AddGroup("g1", "a,cxd,x%y");
    for (const char* role : {"a", "b", "c_d", "x%y", "o'q"}) Access(role, "p1", "p");
    // The cases share one store and run in order, so each starts from the roles the one before it
    // left. In "a,b" the group holds a back but b goes, so a list is handled role by role and not
    // refused as a whole. As a pattern c_d would match the listed cxd and be kept; read literally
    // it matches nothing and is removed. In the last case x%y stays and o'q goes.
    struct Case {
        const char* roles;
        const char* answer;
        const char* left;  // roles of kvuseraccess afterwards
    } cases[] = {
        {"a", "Since a assigned to User Roles, can't be deleted", "a,b,c_d,o'q,x%y,"},
        {"a,b", "Since a,, assigned to User Roles, can't be deleted", "a,c_d,o'q,x%y,"},
        {"c_d", "success", "a,o'q,x%y,"},
        {"x%y,o'q", "Since x%y,, assigned to User Roles, can't be deleted", "a,x%y,"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(p().RemoveRole(c.roles), c.answer) << c.roles;
        std::string left;
        for (const std::string role : {"a", "b", "c_d", "o'q", "x%y"})
            if (p().RoleExists(UpperCase(role))) left += role + ",";
        EXPECT_EQ(left, c.left) << c.roles;
    }
}

TEST_P(Users, AddUserWritesTheUserItsMembershipsAndItsPolicyRow) {
    AddUserRow("Bob", "x");
    pugi::xml_document request;
    // Each membership reads group|start|end with day-first dates: "g1|05/03/2024|" must be stored
    // as start 2024-03-05 with a null end, and "g2||31/12/2025" as a null start with end
    // 2025-12-31. The middle one names no group, and AddUser still has to succeed.
    const pugi::xml_node enode =
        UserRequest(request,
                    {{"usergroup", "g1"}, {"pwd", "Pw1"}, {"mailid", "o@x.org"}, {"build", "t"}, {"tools", "f"},
                     {"workflow", "t"}, {"act", "t"}, {"exp", "e"}, {"imp", "i"}, {"manage", "m"}},
                    {"g1|05/03/2024|", "|01/01/2024|", "g2||31/12/2025"});
    EXPECT_EQ(p().AddUser("O'Hara", enode), "success");
    // Flags sent as t and f are expected in upper case, while exp, imp and manage stay as sent. No
    // pwdexpdays was sent, so 0 is stored.
    EXPECT_EQ(Count("kvusers", "username='O''Hara' and password='Pw1' and usergroup='g1' and groupno=0 and "
                               "build='T' and tools='F' and workflow='T' and actflag='T' and email='o@x.org' and "
                               "exportstruct='e' and importstruct='i' and manage='m' and isfirsttime='T' and "
                               "pwdexpdays=0"),
              "1");
    EXPECT_EQ(Count("kvuserlevelgroups", "username='O''Hara' and usergroup='g1' and startdate='2024-03-05' and "
                                         "enddate is null"),
              "1");
    EXPECT_EQ(Count("kvuserlevelgroups", "username='O''Hara' and usergroup='g2' and startdate is null and "
                                         "enddate='2025-12-31'"),
              "1");
    EXPECT_EQ(Count("kvuserspwdpolicy", "username='O''Hara' and pwdchange='N' and pwdchangedate is not null"), "1");
    EXPECT_NE(Trace().find("SQL Text : insert into kvuserlevelgroups"), std::string::npos);

    // "Bob" exists, so "BOB" is a duplicate. Admin is added like another user but gets no policy
    // row.
    EXPECT_EQ(ErrorOf([&] { p().AddUser("BOB", enode); }), "Username already exists");
    EXPECT_EQ(p().AddUser("Admin", enode), "success");
    EXPECT_EQ(Count("kvuserspwdpolicy", "username='Admin'"), "0");
}

TEST_P(Users, AFailedAddOrUpdateLeavesNothingHalfWritten) {
    pugi::xml_document noUg, emptyUg, badDate;
    // The third request has a valid first membership and an impossible second date, 31 February,
    // so the failure may come after something was written; the counts then show that nothing of it
    // stayed.
    struct Case {
        pugi::xml_node request;
        const char* error;
    } cases[] = {
        {UserRequest(noUg, {{"pwd", "p"}}, {}, false), "Usergroups is not assigned to this user"},
        {UserRequest(emptyUg, {{"pwd", "p"}}, {}), "Usergroups is not assigned to this user"},
        {UserRequest(badDate, {{"pwd", "p"}}, {"g1|05/03/2024|", "g2|31/02/2024|"}), "31/02/2024"},
    };
    for (const Case& c : cases) {
        EXPECT_NE(ErrorOf([&] { p().AddUser("carl", c.request); }).find(c.error), std::string::npos) << c.error;
        // Count gives text, so the three results join: "000" means that each of the tables is
        // empty.
        EXPECT_EQ(Count("kvusers") + Count("kvuserlevelgroups") + Count("kvuserspwdpolicy"), "000") << c.error;
    }

    pugi::xml_document good;
    ASSERT_EQ(p().AddUser("carl", UserRequest(good, {{"pwd", "p"}, {"build", "t"}}, {"g1||"})), "success");
    for (const Case& c : cases) {
        EXPECT_NE(ErrorOf([&] { p().UpdateUser("carl", c.request); }).find(c.error), std::string::npos) << c.error;
        EXPECT_EQ(Count("kvusers", "build='T' and password='p'"), "1") << c.error;
        EXPECT_EQ(Count("kvuserlevelgroups", "usergroup='g1'"), "1") << c.error;
    }
}

TEST_P(Users, UpdateUserKeepsAnEmptyPasswordAndWritesTheRightPolicyRow) {
    AddUserRow("dora", "old");
    AddUserRow("admin", "root");
    Exec("insert into kvuserspwdpolicy values ('dora', 'N', '2020-01-01', 'p1,p2')");
    Exec("insert into kvuserspwdpolicy values ('admin', 'N', '2020-01-01', 'r1')");
    pugi::xml_document keep, byAdmin, own, reused;
    const auto request = [](pugi::xml_document& doc, const std::string& pwd) {
        return UserRequest(doc,
                           {{"usergroup", "g1"}, {"pwd", pwd}, {"build", "t"}, {"tools", "t"}, {"workflow", "t"},
                            {"act", "t"}, {"pwdexpdays", "9"}},
                           {"g1||"});
    };

    EXPECT_EQ(p().UpdateUser("dora", request(keep, "")), "success");
    // An empty password keeps 'old' and logintry at 3, while the new password further down brings
    // logintry to 0. Unlike AddUser, the update keeps workflow and actflag in the case they were
    // sent; PostgreSQL compares text by case, so the difference shows there.
    EXPECT_EQ(Count("kvusers", "password='old' and build='T' and tools='T' and workflow='t' and actflag='t' and "
                               "isfirsttime='F' and pwdexpdays=9 and logintry=3"),
              "1");
    EXPECT_EQ(Count("kvuserspwdpolicy", "username='dora' and prevpwds='p1,p2' and pwdchange='N'"), "1");

    // A known old date makes it visible whether a later update touches the column: the changes
    // marked changebyadmin must leave it, the user's own change must move it.
    Exec("update kvuserspwdpolicy set pwdchangedate='2020-01-01'");
    pugi::xml_node admin = request(byAdmin, "new");
    admin.append_attribute("changebyadmin") = "Yes";
    EXPECT_EQ(p().UpdateUser("dora", admin), "success");
    EXPECT_EQ(Count("kvusers", "username='dora' and password='new' and logintry=0"), "1");
    EXPECT_EQ(Count("kvuserspwdpolicy", "username='dora' and pwdchange='Y' and prevpwds='p1,p2' and "
                                        "pwdchangedate='2020-01-01'"),
              "1");
    EXPECT_EQ(p().UpdateUser("ADMIN", admin), "success");
    EXPECT_EQ(Count("kvuserspwdpolicy", "username='admin' and pwdchange='Y' and prevpwds='r1' and "
                                        "pwdchangedate='2020-01-01'"),
              "1");

    // With 2 previous passwords kept, the history 'p1,p2' refuses "P1", so the comparison ignores
    // case. "p3" is accepted and pushes out the oldest entry, which leaves 'p2,p3'. The password
    // set by the administrator never entered this list.
    dbm->gf->pwdprevnos = 2;
    EXPECT_EQ(ErrorOf([&] { p().UpdateUser("dora", request(reused, "P1")); }),
              "New password should not be same as last 2 passwords");
    EXPECT_EQ(p().UpdateUser("dora", request(own, "p3")), "success");
    EXPECT_EQ(Count("kvuserspwdpolicy", "username='dora' and pwdchange='N' and prevpwds='p2,p3' and "
                                        "pwdchangedate > '2020-01-01'"),
              "1");
}

TEST_P(Users, RemoveUserTakesTheUserAndItsMemberships) {
    AddUserRow("O'Malley", "p");
    AddMember("O'Malley", "g1");
    AddMember("other", "g1");
    EXPECT_EQ(p().RemoveUser("O'Malley"), "success");
    EXPECT_EQ(Count("kvusers"), "0");
    EXPECT_EQ(Count("kvuserlevelgroups"), "1");
    Exec("drop table kvusers");
    // Without the user table the removal has to fail. The failure comes back as the answer, not as
    // an exception, and the membership of "other" must still be there.
    EXPECT_NE(p().RemoveUser("other"), "success");
    EXPECT_EQ(Count("kvuserlevelgroups"), "1");
}

INSTANTIATE_TEST_SUITE_P(Servers, Users, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return test::ServerName(info.param); });

// Operators may run MariaDB with NO_BACKSLASH_ESCAPES. Under either mode a user or group
// name with a backslash is stored as it is, and the store's own reads and searches find it.
TEST(UsersOnMariaDb, ANameWithABackslashIsStoredAsItIsUnderEitherMode) {
    for (const char* mode : {"", ",NO_BACKSLASH_ESCAPES"}) {
        SCOPED_TRACE(mode);
        test::UserStore s(Server::MariaDB);
        // sql_mode belongs to the session, so it is set over the store's own connection; on
        // another one the store would keep its old mode. The empty suffix appends nothing and
        // leaves the mode as it was.
        TXDS session("mode", s.dbm->Connection, s.dbm->gf);
        session.SetSqlText(std::string("set session sql_mode = concat(@@sql_mode, '") + mode + "')");
        session.execsql();
        pugi::xml_document request;
        const pugi::xml_node enode = UserRequest(request, {{"usergroup", "g1"}, {"pwd", "Pw1"}, {"mailid", "a@x.org"}},
                                                 {"g1|05/03/2024|"});
        EXPECT_EQ(s.p().AddUser("CORP\\ann", enode), "success");
        EXPECT_EQ(s.Scalar("select username from kvusers"), "CORP\\ann");
        EXPECT_EQ(s.Scalar("select username from kvuserlevelgroups"), "CORP\\ann");
        EXPECT_STREQ(s.p().GetUserDetails("CORP\\ann")->document_element().child_value("mailid"), "a@x.org");
        // The search text p\a must find the P\a inside CORP\ann, so the search ignores case and
        // takes the backslash as a plain character, although LIKE can treat it as an escape.
        EXPECT_NE(Text(*s.p().GetUsersList("p\\a", "", "", "", "", "")).find("<users>CORP\\ann</users>"),
                  std::string::npos);
        EXPECT_EQ(s.p().AddUserGroup("CORP\\grp", "a", "", "T"), "success");
        EXPECT_EQ(s.Scalar("select groupname from kvusergroups"), "CORP\\grp");
        EXPECT_EQ(s.p().AddUserGroup("corp\\GRP", "b", "", "T"), "Usergroup already exists");
    }
}

}  // namespace
}  // namespace kv
