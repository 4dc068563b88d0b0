// The real kvupgrade program, started in a temporary working folder against a fresh
// project database, as an installation starts it.
#include "upgrade/uUpgradeHost.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

#include "StepRuns.h"
#include "support/TempDir.h"
#include "upgrade/uUpgradeLock.h"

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

    std::string Recorded() const { return Scalar("select appverno from kvupgradeversion"); }
    // Each value of the stored form as "path=value", one a line; the definition upgrade may
    // add the properties a form lacks, so the test reads the values a form had by their paths.
    std::string FormValues(const std::string& name, const std::string& paths = "") const {
        const TXmlDocument form = store->GetStructure("tstructs", name, "", "");
        std::string out;
        const auto add = [&](const std::string& path) {
            out += path + "=" + form->first_element_by_path(path.c_str()).child_value() + "\n";
        };
        if (!paths.empty()) {
            std::istringstream lines(paths);
            for (std::string line; std::getline(lines, line);) add(line.substr(0, line.find('=')));
            return out;
        }
        const std::function<void(pugi::xml_node, const std::string&)> walk = [&](pugi::xml_node node,
                                                                              const std::string& path) {
            for (pugi::xml_node child : node.children()) {
                if (child.type() != pugi::node_element) continue;
                const std::string at = path + "/" + child.name();
                if (child.first_child().type() == pugi::node_pcdata) add(at);
                walk(child, at);
            }
        };
        walk(*form, "");
        return out;
    }
    void Record(const std::string& version) const {
        Exec("update kvupgradeversion set appverno = '" + version + "'");
    }

    // A project in use: a 5-digit counter, and a heading with a page under it.
    void SeedLiveData() const {
        Exec("insert into sequence (sequenceid, transtype, fieldname, prefix, prefixfield, activesequence, lastno, "
             "noofdigits) values (1, 'sinv', 'docno', 'IN', '', 'T', 41, 5)");
        Exec("insert into kvpages (name, caption, blobno, type, parent, ordno, levelno) values ('hsales', 'Sales', 1, "
             "'h', null, 1, 0)");
        Exec("insert into kvpages (name, caption, blobno, type, parent, ordno, levelno) values ('pinv', 'Invoices', 1, "
             "'p', 'hsales', 2, 1)");
    }
    // The stored form sinv with its tables.
    void SaveSalesInvoice() const {
        Save("sinv", false);
        Exec("create table sinvhdr (sinvhdrid numeric(16), cust varchar(20))");
        Exec("create table sinvitems (sinvitemsid numeric(16), sinvhdrid numeric(16), sinvitemsrow numeric(5), item "
             "varchar(20))");
    }
    std::string LiveData() const {
        return Rows("select noofdigits, lastno from sequence") + " / " +
               Rows("select name, type, coalesce(parent, '-'), ordno, levelno from kvpages where name in ('hsales', "
                    "'pinv') order by ordno");
    }

    test::TempDir io;
};

class KvUpgrade : public ::testing::TestWithParam<Server>, public UpgradeProject {
protected:
    KvUpgrade() : UpgradeProject(GetParam()) {}
};

// The line of the output that begins with `start`; "" when there is none.
std::string Line(const Outcome& run, const std::string& start) {
    const std::size_t at = run.out.find("\n" + start);
    return at == std::string::npos ? "" : run.out.substr(at + 1, run.out.find('\n', at + 1) - at - 1);
}

// A run whose first failure is the entry `key` of `version`: exit 2, that version recorded and said.
void ExpectFirstFailure(const Outcome& run, const std::string& version, const std::string& key,
                        const UpgradeProject& project) {
    EXPECT_EQ(run.status, 2) << run.err << run.out;
    const std::string entry = "[" + version + "] " + key + ": ";
    EXPECT_EQ(Line(run, entry).rfind(entry + "failed - ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\nthe project's version is recorded as " + version +
                           ", the version of the first entry that failed (every entry before it finished): "),
              std::string::npos)
        << run.out;
    EXPECT_EQ(project.Recorded(), version);
}

TEST_P(KvUpgrade, AnEmptyProjectIsBroughtToTheProgramsVersionWithoutAFailedStepAndRunsAgainCleanly) {
    const Outcome first = Kvupgrade("proj admin");
    ASSERT_EQ(first.status, 0) << first.err << first.out;
    EXPECT_EQ(first.out.rfind("upgrading proj from version (none) to 10.2.0.0\n", 0), 0u) << first.out;
    // The definition conversion before the list, then each of the 153 entries, none failed.
    EXPECT_EQ(Count(first.out, "\n["), 154) << first.out;
    EXPECT_EQ(Count(first.out, ": failed"), 0) << first.out;
    EXPECT_NE(first.out.find("\nsteps run: 154, failed: 0, re-run: "), std::string::npos) << first.out;
    // The last line names the patch files that were not applied: no later run lists them.
    const std::string kind = onPg() ? "postgre" : "mysql";
    EXPECT_NE(first.out.find("\nthe project's version is now 10.2.0.0; patch files not applied: " + kind +
                             "_UpgradeScripts_10.1.sql, " + kind + "_UpgradeScripts_10.2.sql\n"),
              std::string::npos)
        << first.out;
    // The project's own tables stand already: the step's refusals say only that.
    EXPECT_EQ(Line(first, "[3.2] update32: "), "[3.2] update32: re-run");
    EXPECT_EQ(Line(first, "[7.6.1.11] upgradetstruct: "), "[7.6.1.11] upgradetstruct: ok - done earlier in this run");
    // The new project's velmarlog never gets structname: its widening is left out, as known.
    EXPECT_EQ(Line(first, "[8.6.6.5] altervelmarlogtable: "),
              "[8.6.6.5] altervelmarlogtable: ok - column velmarlog.structname not found: nothing to change");
    // The missing upgrade-script patches are named, and none is run.
    EXPECT_NE(first.out.find("\npatch files are missing (see the message); kvupgrade runs none: place them and "
                             "apply them by hand\n"),
              std::string::npos);
    EXPECT_NE(first.err.find("_UpgradeScripts_10.1.sql"), std::string::npos) << first.err;
    EXPECT_EQ(Recorded(), "10.2.0.0");
    // What the steps MySQL once refused make: the workflow tables with their reserved
    // column, the widened columns.
    EXPECT_EQ(Columns("kvattachworkflow"),
              "wkid " + Varchar() + "(15), transid " + Varchar() + "(5), condition text, condtext text, blobno " +
                  Number() + ", updatedon " + Varchar() + "(25), readonly " + Varchar() + "(1), updusername " +
                  Varchar() + "(25), wf_condition text, wf_cancel " + Varchar() + "(1), wf_edit " + Varchar() +
                  "(1), subtype " + Varchar() + "(50)");
    for (const auto& [table, column] : std::vector<std::pair<std::string, std::string>>{
             {"pdfimage", "pdfname " + Varchar() + "(50)"},
             {"connections", "usergroup " + Varchar() + "(250)"},
             {"kvlanguage", "compname " + Varchar() + "(50)"},
             {"usersequence", "prefix " + Varchar() + "(30)"},
             {"sequence", "prefix " + Varchar() + "(30)"}})
        EXPECT_NE(Columns(table).find(column), std::string::npos) << table << ": " << Columns(table);
    EXPECT_FALSE(Columns("kvpagedetail").empty());

    const std::string tables = Tables();
    const Outcome second = Kvupgrade("proj admin");
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "nothing to do: the project is at version 10.2.0.0\n");
    EXPECT_EQ(Tables(), tables);

    // Every step once more, from the start, on what the first run made.
    Record("");
    const Outcome again = Kvupgrade("proj admin");
    EXPECT_EQ(again.status, 0) << again.err << again.out;
    EXPECT_EQ(Count(again.out, ": failed"), 0) << again.out;
    EXPECT_EQ(Recorded(), "10.2.0.0");
}

TEST_P(KvUpgrade, AProjectInUseWithoutAVersionRecordIsRefusedUntilItsVersionIsGiven) {
    ASSERT_EQ(Kvupgrade("proj admin").status, 0);
    // As a project an earlier program upgraded, which kept no record.
    Exec("drop table kvupgradeversion");
    SeedLiveData();
    const std::string tables = Tables(), live = LiveData();

    const Outcome refused = Kvupgrade("proj admin");
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("records no version but is in use (kvpages 3 rows, iviews 1 row, sequence 1 row); run "
                               "kvupgrade --from <version> proj admin"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(Tables(), tables);
    EXPECT_EQ(LiveData(), live);

    const Outcome given = Kvupgrade("--from 9.9.0.0 proj admin");
    EXPECT_EQ(given.status, 0) << given.err << given.out;
    EXPECT_EQ(given.out.rfind("upgrading proj from version 9.9.0.0 to 10.2.0.0\n", 0), 0u) << given.out;
    EXPECT_EQ(given.out.find("[9.8.0.0]"), std::string::npos);
    EXPECT_EQ(Count(given.out, ": failed"), 0) << given.out;
    EXPECT_EQ(LiveData(), live);
    EXPECT_EQ(Recorded(), "10.2.0.0");

    // A version is recorded now: --from is no longer taken.
    const Outcome again = Kvupgrade("--from 9.9.0.0 proj admin");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("records its version (10.2.0.0 in kvupgradeversion); --from is only for a project "
                             "without a version record"),
              std::string::npos)
        << again.err;
    EXPECT_EQ(Recorded(), "10.2.0.0");
}

TEST_P(KvUpgrade, FailedStepsKeepTheVersionUntilTheProjectIsMendedOrTheFailuresAccepted) {
    ASSERT_EQ(Kvupgrade("proj admin").status, 0);
    // A stored form that cannot be read, and a version whose entries read every form again.
    Exec("insert into tstructs (name, caption, props, blobno) values ('bad', 'Bad', 'plain text', 1)");
    Record("8.4.8.0");

    ExpectFirstFailure(Kvupgrade("proj admin"), "8.4.8.0", "upgradetstruct", *this);

    // Mended (the damaged form taken away): the next run takes it up from the version kept.
    Exec("delete from tstructs where name = 'bad'");
    const Outcome mended = Kvupgrade("proj admin");
    EXPECT_EQ(mended.status, 0) << mended.err << mended.out;
    EXPECT_EQ(mended.out.rfind("upgrading proj from version 8.4.8.0 to 10.2.0.0\n", 0), 0u) << mended.out;
    EXPECT_EQ(Line(mended, "[8.4.8.0] upgradetstruct: "), "[8.4.8.0] upgradetstruct: ok");
    EXPECT_EQ(Count(mended.out, ": failed"), 0) << mended.out;
    EXPECT_EQ(Recorded(), "10.2.0.0");

    // Accepted on purpose: recorded although a step failed.
    Exec("insert into tstructs (name, caption, props, blobno) values ('bad', 'Bad', 'plain text', 1)");
    Record("8.4.8.0");
    const Outcome accepted = Kvupgrade("--accept-failures proj admin");
    EXPECT_EQ(accepted.status, 0) << accepted.err << accepted.out;
    EXPECT_NE(accepted.out.find("\nthe project's version is now 10.2.0.0 ("), std::string::npos) << accepted.out;
    EXPECT_EQ(Recorded(), "10.2.0.0");
}

TEST_P(KvUpgrade, AFailedRunRecordsItsFirstFailedVersionSoTheNextRunLeavesDataEnteredSinceAlone) {
    // A view holds the name of a table the workflow entry (7.7.5.0) makes.
    Exec("create view kvattachworkflow as select 1 as x");
    ExpectFirstFailure(Kvupgrade("proj admin"), "7.7.5.0", "Workflowrelated", *this);

    // Used meanwhile, then mended: the next run starts at the failed entry.
    SeedLiveData();
    const std::string live = LiveData();
    Exec("drop view kvattachworkflow");
    const Outcome mended = Kvupgrade("proj admin");
    EXPECT_EQ(mended.status, 0) << mended.err << mended.out;
    EXPECT_EQ(mended.out.rfind("upgrading proj from version 7.7.5.0 to 10.2.0.0\n", 0), 0u) << mended.out;
    EXPECT_EQ(Count(mended.out, ": failed"), 0) << mended.out;
    EXPECT_EQ(LiveData(), live);
    EXPECT_EQ(Recorded(), "10.2.0.0");

    // Every entry once more, as after a failure of the first: the once-only conversions
    // find their work done and leave the counter, the heading and its page as they are.
    Record("");
    const Outcome replay = Kvupgrade("proj admin");
    EXPECT_EQ(replay.status, 0) << replay.err << replay.out;
    EXPECT_EQ(Count(replay.out, ": failed"), 0) << replay.out;
    EXPECT_EQ(LiveData(), live);
    EXPECT_EQ(Line(replay, "[7.3] createpageOrder: "),
              "[7.3] createpageOrder: ok - the page tree is in kvpages' own columns already: left as it is");
}

TEST_P(KvUpgrade, AReplayAfterAFailureBeforeTheListKeepsTheUsersImagesAndTheAdminsGroup) {
    // A damaged stored form fails the conversion of the definitions, which runs before the list.
    Exec("insert into tstructs (name, caption, props, blobno) values ('bad', 'Bad', 'plain text', 1)");
    const Outcome failed = Kvupgrade("proj admin");
    EXPECT_EQ(failed.status, 2) << failed.err << failed.out;
    EXPECT_EQ(Line(failed, "[before the list] prodidupdate: ").rfind("[before the list] prodidupdate: failed - ", 0), 0u)
        << failed.out;
    EXPECT_NE(failed.out.find("\nthe project's version is kept at (none), where this run started: the step before "
                              "the list failed, so the next run repeats all of this run's entries: "),
              std::string::npos)
        << failed.out;
    EXPECT_EQ(Recorded(), "");

    // Used meanwhile: an image for a definition still to come, a page saved without a place
    // in the tree, the admin moved to the group sales, and the rights the administrator gave.
    Exec("insert into images (name, blobno) values ('logo.png', 1)");
    Exec("insert into kvpages (name, caption, blobno, props, img, visible, ordno) values ('pmain', 'Main', 1, "
         "'<root name=\"pmain\"/>', 'm.png', 'T', 1)");
    Exec("insert into kvusers (username, usergroup, build, workflow, importstruct, appmanager, debug) values ('admin', "
         "'sales', 'T', 'F', 'F', 'F', 'F')");
    Exec("insert into kvusers (username, usergroup, build, workflow, importstruct, appmanager, debug) values ('bert', "
         "'sales', 'T', 'T', 'T', 'F', 'F')");
    const std::string page = Rows("select name, img, visible, ordno, coalesce(type, '-'), coalesce(levelno, -1) from "
                                  "kvpages where name = 'pmain'");
    // Mended: every entry runs again, the once-only ones among them.
    Exec("delete from tstructs where name = 'bad'");
    const Outcome replay = Kvupgrade("proj admin");
    EXPECT_EQ(replay.status, 0) << replay.err << replay.out;
    EXPECT_NE(replay.out.find("\nsteps run: 154, failed: 0, re-run: "), std::string::npos) << replay.out;
    EXPECT_EQ(Rows("select name from images"), "logo.png");
    EXPECT_EQ(Rows("select username, build, workflow, importstruct, appmanager, debug from kvusers order by 1"),
              "admin,T,F,F,F,F|bert,T,T,T,F,F");
    // The first run knew the project was made from sql/: its page tree stands in kvpages.
    EXPECT_EQ(Rows("select name, img, visible, ordno, coalesce(type, '-'), coalesce(levelno, -1) from kvpages where "
                   "name = 'pmain'"),
              page);
    EXPECT_EQ(Rows("select usergroup from kvusers where username = 'admin'"), "sales");
    EXPECT_EQ(Rows("select usergroup from kvuserlevelgroups where username = 'admin'"), "sales");
    EXPECT_EQ(Recorded(), "10.2.0.0");
}

// A project an earlier program kept at 7.3: the list's first entries made its user and role
// tables, and its kvpages holds each page's place in img, visible and ordno, without the tree
// columns of 7.4.3.0. Its pages: a heading and two pages, the last one's definition `lastProps`.
void MakeOldProject(UpgradeProject& project, const std::string& lastProps) {
    test::RunUpgradeSteps(*project.store, {"update32", "update33"});
    for (const char* column : {"type", "parent", "levelno", "pagetype"})
        project.Exec(std::string("alter table kvpages drop column ") + column);
    const auto page = [&project](const std::string& name, int ordno, const std::string& img,
                                 const std::string& visible, const std::string& props) {
        project.Exec("insert into kvpages (name, caption, blobno, props, img, visible, ordno) values ('" + name +
                     "', '" + name + "', 1, '" + props + "', '" + img + "', '" + visible + "', " +
                     std::to_string(ordno) + ")");
    };
    page("headsales", 1, "", "T", "<root name=\"headsales\"/>");
    page("pinv", 2, "inv.png", "T", "<root name=\"pinv\"/>");
    page("pquote", 3, "q.png", "F", lastProps);
    project.Exec("insert into kvusers (username, build) values ('admin', 'T')");
    project.Exec("insert into kvusers (username, build) values ('bert', 'T')");
}

// The page tree of the old project's pages. The inbox page, which 7.3 adds without a place, is
// left out: its place depends on where the server sorts nulls.
const char* const kOldProjectTree = "select name, type, coalesce(parent, ''), levelno, img, visible from kvpages "
                                    "where name <> 'inbox' order by ordno";

// A damaged page fails the move of the page order; mended, the run again from the version
// recorded builds the tree, although the first run added pagetype, and leaves the rights the
// administrator gave since as they are.
TEST_P(KvUpgrade, AnOldProjectGetsItsPageTreeAndARunAgainFromItsVersionKeepsTreeAndRights) {
    MakeOldProject(*this, "not a definition");
    const std::string placed = "select name, img, visible, ordno from kvpages where name <> 'inbox' order by ordno";
    const std::string places = Rows(placed);
    const std::string rights = "select username, build, workflow, importstruct, coalesce(appmanager, '-'), debug from "
                               "kvusers order by 1";

    ExpectFirstFailure(Kvupgrade("--from 7.3 proj admin"), "7.3", "createpageOrder", *this);
    // The pages before the damaged one took their place into their definitions, and kept it in their rows.
    EXPECT_EQ(Rows(placed), places);
    EXPECT_NE(Rows("select props from kvpages where name = 'pinv'").find("img=\"inv.png\""), std::string::npos);
    // The run that adds each right gives it its first values.
    EXPECT_EQ(Rows(rights), "admin,T,T,T,T,T|bert,T,T,T,-,T");

    // Used meanwhile: the administrator takes rights away. Then the page is mended.
    Exec("update kvusers set workflow = 'F', importstruct = 'F', appmanager = 'F', debug = 'F' where username = "
         "'admin'");
    Exec("update kvusers set appmanager = 'F', debug = 'F' where username = 'bert'");
    Exec("update kvpages set props = '<root name=\"pquote\"/>' where name = 'pquote'");
    const std::string given = Rows(rights);
    const Outcome mended = Kvupgrade("proj admin");
    EXPECT_EQ(mended.status, 0) << mended.err << mended.out;
    EXPECT_EQ(mended.out.rfind("upgrading proj from version 7.3 to 10.2.0.0\n", 0), 0u) << mended.out;
    EXPECT_EQ(Count(mended.out, ": failed"), 0) << mended.out;
    // createlviewtable (7.5.0.0) dropped kvroles in the first run.
    EXPECT_EQ(Line(mended, "[7.3] update736: "), "[7.3] update736: re-run - table kvroles not found");
    const std::string treeQuery = kOldProjectTree;
    EXPECT_EQ(Rows(treeQuery), "headsales,h,,1,,T|pinv,p,,1,inv.png,T|pquote,p,,1,q.png,F");
    EXPECT_EQ(Rows(rights), given);
    EXPECT_EQ(Recorded(), "10.2.0.0");

    // Once more from 7.3, as after another failure there: the tree and the rights stay.
    const std::string tree = Rows(treeQuery);
    Record("7.3");
    const Outcome again = Kvupgrade("proj admin");
    EXPECT_EQ(again.status, 0) << again.err << again.out;
    EXPECT_EQ(Line(again, "[7.3] createpageOrder: "),
              "[7.3] createpageOrder: ok - the page tree is in kvpages' own columns already: left as it is");
    EXPECT_EQ(Rows(treeQuery), tree);
    EXPECT_EQ(Rows(rights), given);
}

// The same project as it stood before 8.9.0.6, with a stored form: its definition tables lack
// the columns AlterStructTables adds (the stamps, and lviews' transid). The saves of 7.3 write
// the columns the tables have, so one run builds the tree and keeps the form.
TEST_P(KvUpgrade, AnOldProjectWithoutStampColumnsGetsItsPageTreeInOneRun) {
    MakeOldProject(*this, "<root name=\"pquote\"/>");
    SaveSalesInvoice();
    const std::string form = FormValues("sinv");
    const std::string added = "lower(column_name) in ('createdon', 'createdby', 'importedon', 'importedby', "
                              "'updatedby') or (lower(table_name) = 'lviews' and lower(column_name) = 'transid')";
    const std::string schema = onPg() ? "table_schema = current_schema()" : "table_schema = database()";
    const std::string tables = "lower(table_name) in ('tstructs', 'iviews', 'kvpages', 'pdfprops', 'lviews', "
                               "'kvprops', 'printprops', 'kvptree', 'kvworkflow', 'kvcustomviews')";
    const std::string stamped = "select lower(table_name), lower(column_name) from information_schema.columns where " +
                                schema + " and " + tables + " and (" + added + ")";
    const std::string dropped = Rows(stamped + " order by 1, 2");
    std::istringstream columns(dropped);
    for (std::string column; std::getline(columns, column, '|');)
        Exec("alter table " + column.substr(0, column.find(',')) + " drop column " +
             column.substr(column.find(',') + 1));
    ASSERT_EQ(Rows(stamped), "");

    const Outcome run = Kvupgrade("--from 7.3 proj admin");
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(Count(run.out, ": failed"), 0) << run.out;
    EXPECT_EQ(Rows(kOldProjectTree), "headsales,h,,1,,T|pinv,p,,1,inv.png,T|pquote,p,,1,q.png,F");
    EXPECT_EQ(Recorded(), "10.2.0.0");
    EXPECT_EQ(FormValues("sinv", form), form);
    EXPECT_EQ(Rows(stamped + " and lower(table_name) = 'kvpages' order by 2"),
              "kvpages,createdby|kvpages,createdon|kvpages,importedby|kvpages,importedon|kvpages,updatedby");
}

TEST_P(KvUpgrade, AProjectMadeFromSqlAndUsedBeforeItsFirstUpgradeIsBroughtUpByThePlainCommand) {
    SeedLiveData();
    SaveSalesInvoice();
    pugi::xml_document report;
    report.load_string("<root name=\"rsales\" caption=\"Sales\"><amount cat=\"column\"><a4>n</a4><a14>Right</a14>"
                       "</amount></root>");
    store->SetStructure("iviews", "rsales", "Sales", report, false);
    const std::string live = LiveData(), form = FormValues("sinv");
    const std::string tables = Tables();

    // No listed version names sql/'s layout: --from is refused and changes nothing.
    const Outcome from = Kvupgrade("--from 7.5.0.0 proj admin");
    EXPECT_EQ(from.status, 1) << from.out;
    EXPECT_NE(from.err.find("the project proj was made from sql/ and never upgraded; no listed version names its "
                            "layout: run kvupgrade proj admin without --from"),
              std::string::npos)
        << from.err;
    EXPECT_EQ(Tables(), tables);

    const Outcome first = Kvupgrade("proj admin");
    ASSERT_EQ(first.status, 0) << first.err << first.out;
    EXPECT_NE(first.out.find("\nsteps run: 154, failed: 0, re-run: "), std::string::npos) << first.out;
    EXPECT_EQ(Recorded(), "10.2.0.0");
    EXPECT_EQ(LiveData(), live);
    EXPECT_EQ(FormValues("sinv", form), form);
    EXPECT_EQ(std::string(store->GetStructure("iviews", "rsales", "", "")->document_element()
                              .child("amount").child("a14").text().get()),
              "Right");
    const Outcome second = Kvupgrade("proj admin");
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "nothing to do: the project is at version 10.2.0.0\n");
}

TEST_P(KvUpgrade, ASecondRunWhileOneHoldsTheLockSaysWhoAndChangesNothing) {
    // This session stands for a run in progress.
    ASSERT_TRUE(TakeUpgradeLock(*store).taken);
    const std::string tables = Tables();
    const Outcome second = Kvupgrade("proj admin");
    EXPECT_EQ(second.status, 1) << second.out;
    EXPECT_EQ(second.out, "");
    EXPECT_NE(second.err.find("kvupgrade: another run is upgrading the project proj: " +
                              std::string(onPg() ? "server process " : "connection ")),
              std::string::npos)
        << second.err;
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
        {"a bad command line", "proj", apps, "<root/>", "usage: kvupgrade [--from <version>] [--accept-failures]"},
        {"an unknown option", "--force proj admin", apps, "<root/>", "unknown option --force"},
        {"--from without a version", "proj admin --from", apps, "<root/>", "--from needs the version"},
        {"--from a version not in the list", "--from 7.9 proj admin", apps, "<root/>",
         "--from 7.9: no entry of the upgrade's version list has this version"},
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
