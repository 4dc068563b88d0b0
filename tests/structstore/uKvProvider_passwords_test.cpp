/*
 * Checks ChangePassword on PostgreSQL and MariaDB: the rules for a new password, the test of the
 * old one, the history and the change made by an administrator. A request is a small XML tree, and
 * the outcome is read back from kvusers and its companion kvuserspwdpolicy, which must change
 * together or not at all. The rules come from fields of the session that each test sets before the
 * call. A last test searches the trace and the error log for the passwords used.
 */
#include <list>

#include <gtest/gtest.h>

#include "UserFixtures.h"

namespace kv {
namespace {

using test::ErrorOf;
using test::Server;
using test::UserRequest;

// Adds requests and quick reads of user eve to the user store.
class PasswordStore : public test::UserStore {
public:
    explicit PasswordStore(Server server) : UserStore(server) {}
    // Returns a handle into a document kept in docs, so the request stays valid after this method
    // ends.
    pugi::xml_node Request(const std::string& pwd, const std::string& oldpwd, const std::string& byAdmin = "") {
        docs.emplace_back();
        pugi::xml_node root = docs.back().append_child("root");
        root.append_child("pwd").text().set(pwd.c_str());
        root.append_child("oldpwd").text().set(oldpwd.c_str());
        root.append_child("changebyadmin").text().set(byAdmin.c_str());
        return root;
    }
    std::string Password() const { return Scalar("select password from kvusers where username='eve'"); }
    std::string History() const { return Scalar("select prevpwds from kvuserspwdpolicy where username='eve'"); }
    // A list, because adding a document leaves the others where they are and the handles already
    // given out remain good.
    std::list<pugi::xml_document> docs;
};

using Passwords = test::OnBothServers<PasswordStore>;

TEST_P(Passwords, TheRulesAndTheOldPasswordRefuseBeforeAnythingIsWritten) {
    AddUserRow("eve", "Old1");
    dbm->gf->pwdalphanum = true;
    dbm->gf->pwdminchars = 4;
    // The cases run in order on the same user. The last one succeeds and changes the password, so
    // it has to stay last. Blanks around a password do not count: " ab " has four characters and
    // is still too short.
    struct Case {
        const char *pwd, *oldpwd, *answer;
    } cases[] = {
        {"ab-12", "Old1", "Password should be Alpha Numeric"},
        {" ab ", "Old1", "Password should be minimum 4 characters"},
        {"abcd", "old1", "Incorrect old password."},
        {"", "wrong", "Incorrect old password."},
        {"", "Old1", ""},  // an empty password passes both rules, not the old-password test
    };
    for (const Case& c : cases) {
        // EVE finds the user stored as eve. ErrorOf gives an empty string when nothing is thrown,
        // which is the answer of the last case.
        EXPECT_EQ(ErrorOf([&] { p().ChangePassword("EVE", Request(c.pwd, c.oldpwd), "F"); }), c.answer) << c.pwd;
        // The policy row appears only with the first success, so a refusal has left nothing
        // behind.
        EXPECT_EQ(Count("kvuserspwdpolicy"), *c.answer ? "0" : "1") << c.pwd;
    }
    EXPECT_EQ(Password(), "");
}

TEST_P(Passwords, TheMinimumLengthCountsCharactersNotBytes) {
    AddUserRow("eve", "Old1");
    // Six lies between the four letters and the eight bytes of the first try, so counting bytes
    // would let it through.
    dbm->gf->pwdminchars = 6;
    EXPECT_EQ(ErrorOf([&] { p().ChangePassword("eve", Request("\u00e4\u00f6\u00fc\u00df", "Old1"), "F"); }),
              "Password should be minimum 6 characters");  // eight bytes, four letters
    EXPECT_EQ(p().ChangePassword("eve", Request("\u00e4\u00f6\u00fc\u00df\u00e9\u00e8", "Old1"), "F"),
              "Password is changed successfully");
    EXPECT_EQ(Password(), "\u00e4\u00f6\u00fc\u00df\u00e9\u00e8");
}

TEST_P(Passwords, TheHistoryKeepsTheLastPasswords) {
    AddUserRow("eve", "c");
    // The history is full at three entries, the oldest first.
    Exec("insert into kvuserspwdpolicy values ('eve', 'Y', '2020-01-01', 'a,b,c')");
    dbm->gf->pwdprevnos = 3;
    EXPECT_EQ(p().ChangePassword("eve", Request("d", "c"), "F"), "Password is changed successfully");
    // "d" joins at the end and "a" falls out, which keeps the last three.
    EXPECT_EQ(History(), "b,c,d");
    EXPECT_EQ(Count("kvuserspwdpolicy", "pwdchange='N' and pwdchangedate > '2020-01-01'"), "1");
    // The capital B is refused because of the stored "b": the history is compared without regard
    // to case.
    EXPECT_EQ(ErrorOf([&] { p().ChangePassword("eve", Request("B", "d"), "F"); }),
              "New password should not be same as last 3 passwords");
    EXPECT_EQ(Password(), "d");

    // Without the rule the stored history is written back as it is.
    dbm->gf->pwdprevnos = 0;
    // The last argument "T" marks the password as a first-time one and changes the answer.
    EXPECT_EQ(p().ChangePassword("eve", Request("e", "d"), "T"), "Password is reset");
    EXPECT_EQ(History(), "b,c,d");
    EXPECT_EQ(Count("kvusers", "password='e' and isfirsttime='T'"), "1");
}

TEST_P(Passwords, AnAdministratorsChangeResetsTheLoginCountAndLeavesTheHistory) {
    AddUserRow("eve", "old");
    AddUserRow("fred", "old");
    Exec("insert into kvuserspwdpolicy values ('eve', 'N', '2020-01-01', 'x,y')");
    // Both this length and the wrong old password would refuse an ordinary change; the
    // administrator's passes both.
    dbm->gf->pwdminchars = 10;
    EXPECT_EQ(p().ChangePassword("eve", Request("n-1", "wrong", "YES"), "F"), "Password is changed successfully");
    // AddUserRow starts a user with a logintry of 3, so the 0 comes from this change.
    EXPECT_EQ(Count("kvusers", "username='eve' and password='n-1' and logintry=0 and isfirsttime='F'"), "1");
    EXPECT_EQ(Count("kvuserspwdpolicy", "username='eve' and pwdchange='Y' and pwdchangedate='2020-01-01' and "
                                        "prevpwds='x,y'"),
              "1");
    // A missing policy row is made, and names its user.
    EXPECT_EQ(p().ChangePassword("Fred", Request("n2", "", "yes"), "T"), "Password is reset");
    // The row holds the name as the caller wrote it, not the stored "fred"; PostgreSQL, which
    // compares case, is where this shows.
    EXPECT_EQ(Count("kvuserspwdpolicy", "username='Fred' and pwdchange='Y'"), "1");
}

TEST_P(Passwords, NothingIsWrittenForAnUnknownUserOrWhenTheSecondWriteFails) {
    AddUserRow("eve", "old");
    EXPECT_EQ(ErrorOf([&] { p().ChangePassword("nobody", Request("n", "", "yes"), "F"); }),
              "The user \"nobody\" does not exist.");
    EXPECT_EQ(Count("kvuserspwdpolicy"), "0");

    // The policy row cannot be written: the user's row stays as it was.
    Exec("alter table kvuserspwdpolicy drop column pwdchange");
    // The ordinary and the administrator's change write different things, so each has to undo the
    // first write by itself.
    for (const char* byAdmin : {"", "yes"}) {
        EXPECT_NE(ErrorOf([&] { p().ChangePassword("eve", Request("new", "old", byAdmin), "F"); }), "") << byAdmin;
        EXPECT_EQ(Count("kvusers", "password='old' and logintry=3"), "1") << byAdmin;
    }
}

TEST_P(Passwords, NoPasswordReachesTheTraceOrTheErrorLog) {
    // Distinctive texts, so that a hit in a log can only be the password itself.
    const std::string secrets[] = {"Zq7Secret1", "Zq7Secret2", "Zq7Secret3", "Zq7Secret4"};
    // With the history rule on, earlier passwords pass through the statements as well.
    dbm->gf->pwdprevnos = 3;
    pugi::xml_document added, updated;
    ASSERT_EQ(p().AddUser("eve", UserRequest(added, {{"pwd", secrets[0]}}, {"g1||"})), "success");
    ASSERT_EQ(p().UpdateUser("eve", UserRequest(updated, {{"pwd", secrets[1]}}, {"g1||"})), "success");
    ASSERT_EQ(p().ChangePassword("eve", Request(secrets[2], secrets[1]), "F"), "Password is changed successfully");
    // Forces a database error, the moment when a statement and its values are likeliest to be
    // logged.
    Exec("alter table kvuserspwdpolicy drop column pwdchange");
    EXPECT_NE(ErrorOf([&] { p().ChangePassword("eve", Request(secrets[3], secrets[2]), "F"); }), "");
    // An empty error log would make the searches below pass without proving anything.
    EXPECT_NE(ErrorLog(), "");
    for (const std::string& secret : secrets) {
        EXPECT_EQ(Trace().find(secret), std::string::npos) << secret;
        EXPECT_EQ(ErrorLog().find(secret), std::string::npos) << secret;
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, Passwords, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return test::ServerName(info.param); });

}  // namespace
}  // namespace kv
