// The real kvupgrade program, started in a temporary working folder against a fresh
// project database, as an installation starts it.
#include "upgrade/uUpgradeHost.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "StepRuns.h"
#include "support/TempDir.h"

namespace kv {
namespace {

using test::Count;
using test::Server;

struct Outcome {
    int status = -1;
    std::string out, err;
};

// A project "proj" in kvapps.xml with what kvimport needs to open it: the project SQL,
// kvprops.xml and the application properties.
class UpgradeProject : public test::ServerStore {
public:
    explicit UpgradeProject(Server server) : ServerStore(server) {
        dir.write("kvprops.xml", "<root/>");
        Exec("insert into kvprops (name, blobno, props) values ('app', 1, '<root><props/></root>')");
    }

    Outcome Kvupgrade(const std::string& args) const {
        const std::string cmd = "cd '" + dir.path() + "' && '" + test::BinaryDir() + "/kvupgrade' " + args + " >'" +
                                io.file("out") + "' 2>'" + io.file("err") + "'";
        const int raw = std::system(cmd.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, io.read("out"), io.read("err")};
    }

    // The project's tables, so that a run that must change nothing can be seen to.
    std::string Tables() const {
        return Rows(std::string("select lower(table_name) from information_schema.tables where ") +
                    (onPg() ? "table_schema = current_schema()" : "table_schema = database()") + " order by 1");
    }

    test::TempDir io;
};

class KvUpgrade : public ::testing::TestWithParam<Server>, public UpgradeProject {
protected:
    KvUpgrade() : UpgradeProject(GetParam()) {}
};

TEST_P(KvUpgrade, AnEmptyProjectIsBroughtToTheProgramsVersionAndASecondRunHasNothingToDo) {
    const Outcome first = Kvupgrade("proj admin");
    ASSERT_EQ(first.status, 0) << first.err << first.out;
    EXPECT_EQ(first.out.rfind("upgrading proj from version (none) to 10.2.0.0\n", 0), 0u) << first.out;
    // The definition conversion before the list, then each of the 153 entries.
    EXPECT_EQ(Count(first.out, "\n["), 154) << first.out;
    EXPECT_NE(first.out.find("\n[before the list] prodidupdate: "), std::string::npos);
    // The project's own tables stand already: the step's refusals say only that.
    EXPECT_NE(first.out.find("\n[3.2] update32: re-run\n"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("\n[7.6.1.11] upgradetstruct: ok - done earlier in this run\n"), std::string::npos);
    // The missing upgrade-script patches are named, and none is run.
    EXPECT_NE(first.out.find("\npatch files are missing (see the message); kvupgrade runs none\n"), std::string::npos);
    EXPECT_NE(first.err.find("_UpgradeScripts_10.1.sql"), std::string::npos) << first.err;
    const int failed = Count(first.out, ": failed"), rerun = Count(first.out, ": re-run");
    EXPECT_GT(failed, 0);  // texts of the steps that this server refuses
    EXPECT_NE(first.out.find("\nsteps run: 154, failed: " + std::to_string(failed) + ", re-run: " +
                             std::to_string(rerun) + "\n"),
              std::string::npos)
        << first.out;
    EXPECT_EQ(Scalar("select appverno from kvupgradeversion"), "10.2.0.0");
    EXPECT_FALSE(Columns("kvpagedetail").empty());

    const std::string tables = Tables();
    const Outcome second = Kvupgrade("proj admin");
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "nothing to do: the project is at version 10.2.0.0\n");
    EXPECT_EQ(Tables(), tables);
}

INSTANTIATE_TEST_SUITE_P(Servers, KvUpgrade, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

TEST(KvUpgradeStart, WhatKeepsTheUpgradeFromRunningIsSaidAndChangesNothing) {
    UpgradeProject p(Server::PostgreSQL);
    const std::string apps = p.dir.read("kvapps.xml");
    const std::string pwd = apps.substr(apps.find("<pwd>"), apps.find("</pwd>") - apps.find("<pwd>"));
    struct Case {
        const char* name;
        const char* args;
        std::string kvapps;  // "": no file
        std::string kvprops;
        const char* said;
    } cases[] = {
        {"a bad command line", "proj", apps, "<root/>", "usage: kvupgrade <project> <user>"},
        {"no kvapps.xml", "proj admin", "", "<root/>", "kvapps.xml not found in "},
        {"an unreadable kvapps.xml", "proj admin", "<connections><proj>", "<root/>", "kvapps.xml"},
        {"an unknown project", "nosuch admin", apps, "<root/>", "The project \"nosuch\" is not defined in kvapps.xml"},
        {"a wrong password", "proj admin",
         std::string(apps).replace(apps.find(pwd), pwd.size(), "<pwd>" + TGeneralFunctions().EncryptPwd("wrong")),
         "<root/>", "the project proj cannot be opened: "},
        {"no kvprops.xml", "proj admin", apps, "", "kvprops.xml"},
    };
    const std::string tables = p.Tables();
    for (const Case& c : cases) {
        std::filesystem::remove(p.dir.file("kvapps.xml"));
        std::filesystem::remove(p.dir.file("kvprops.xml"));
        if (!c.kvapps.empty()) p.dir.write("kvapps.xml", c.kvapps);
        if (!c.kvprops.empty()) p.dir.write("kvprops.xml", c.kvprops);
        const Outcome run = p.Kvupgrade(c.args);
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(p.Tables(), tables) << c.name;
        EXPECT_EQ(p.dir.exists("kvapps.xml"), !c.kvapps.empty()) << c.name;
    }

    // A project at the program's version: nothing to do, and nothing done.
    p.dir.write("kvapps.xml", apps);
    p.dir.write("kvprops.xml", "<root/>");
    p.Exec("create table kvupgradeversion (appverno varchar(30))");
    p.Exec("insert into kvupgradeversion (appverno) values ('10.2.0.0')");
    const std::string atVersion = p.Tables();
    const Outcome run = p.Kvupgrade("proj admin");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "nothing to do: the project is at version 10.2.0.0\n");
    EXPECT_EQ(p.Tables(), atVersion);
}

}  // namespace
}  // namespace kv
