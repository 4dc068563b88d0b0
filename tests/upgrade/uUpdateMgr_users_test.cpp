/*
 * Runs single steps of TupdateMgr by their key and checks what each one leaves behind. The first
 * tests use a RecorderSession, where the tables a step may find are declared and refusals are
 * scripted, and then read the statement texts and the step record. The UserSteps tests and the
 * last one run the same manager against real servers and compare columns and rows. In both kinds
 * the tables and rows have to be set up before the step runs, because its course depends on what
 * already stands.
 */
#include <gtest/gtest.h>

#include <iostream>

#include "StepRuns.h"
#include "platform/rtl/Text.h"
#include "structstore/KvProviderSession.h"
#include "support/RecorderSession.h"
#include "upgrade/uUpdateMgr.h"

namespace kv {
namespace {

using test::Count;
using test::Joined;
using test::RecorderSession;
using test::RunStep;
using test::RunSteps;
using test::Server;

// ---- Recorded for the kinds without a server here

TEST(UpdateMgrUsers, UserFieldWidthsAreNumberedOverTheNamesThatAreKvusersColumns) {
    RecorderSession s("oracle");
    // Four names, of which three are kvusers columns. The name nosuch is left out of kvusers to
    // test the matching, and o'x carries a quote that has to be doubled inside an SQL literal.
    s.recorder->DeclareTable("kvtempuserfields", {"fldname"}, {{"username"}, {"nosuch"}, {"email"}, {"o'x"}});
    s.recorder->DeclareTable("kvusers", {"username", "email", "o'x"});
    TupdateMgr mgr(*s.store);
    const TStepRecord record = RunStep(mgr, "updateforaddfields");
    EXPECT_TRUE(record.notes.empty()) << Joined(record.notes);
    const std::string executed = Joined(s.recorder->Executed(), "\n");
    EXPECT_EQ(Count(executed, "update kvtempuserfields set fldtype = 'C'"), 3);
    EXPECT_NE(executed.find("fldordno=1 where fldname = 'username'"), std::string::npos);
    // email is the third row but gets 2: nosuch, the second row, takes no number, so the order
    // numbers run 1, 2, 3 without a gap.
    EXPECT_NE(executed.find("fldordno=2 where fldname = 'email'"), std::string::npos);
    EXPECT_NE(executed.find("fldordno=3 where fldname = 'o''x'"), std::string::npos);
    EXPECT_EQ(executed.find("nosuch"), std::string::npos);
}

TEST(UpdateMgrUsers, UserFieldsThatCannotBeReadEndTheStepBeforeAnyStatement) {
    RecorderSession s("oracle");
    s.recorder->DeclareTable("kvtempuserfields", {"fldname"}, {{"username"}});
    // kvusers is not declared: reading it is refused.
    TupdateMgr mgr(*s.store);
    const TStepRecord record = RunStep(mgr, "updateforaddfields");
    // With kvusers unreadable the step can't tell which names are columns, so it must stop before
    // it numbers even username. The refused read leaves exactly one failure in the record.
    EXPECT_TRUE(s.recorder->Executed().empty());
    EXPECT_EQ(record.failures.size(), 1u);
    EXPECT_TRUE(record.Failed());
}

TEST(UpdateMgrUsers, MsSqlGetsTheStartRowOfConnectNoSeqOnlyOnce) {
    RecorderSession s("ms sql");
    // One row in the table is what makes the step treat the start row as given. The step must then
    // neither create the table again nor insert a second row, yet still go on to create
    // GetNextVal.
    s.recorder->DeclareTable("ConnectNoSeq", {"cno"}, {{"17"}});
    TupdateMgr mgr(*s.store);
    const TStepRecord record = RunStep(mgr, "createsequence");
    const std::string executed = Joined(s.recorder->Executed(), "\n");
    EXPECT_EQ(executed.find("insert ConnectNoSeq"), std::string::npos);
    EXPECT_EQ(executed.find("create table ConnectNoSeq"), std::string::npos);
    EXPECT_NE(executed.find("create procedure GetNextVal"), std::string::npos);
    EXPECT_EQ(Joined(record.notes), "ConnectNoSeq holds its start row");
}

TEST(UpdateMgrUsers, TheFirstRefusalEndsTheDelegatedTasksColumns) {
    RecorderSession s("oracle");
    // Refuses the first column. One statement in all and no trace line about uroles show that the
    // step didn't go on to the next column.
    s.recorder->FailWhen("alter table kvdelegatedtasks add finalapprove", "column exists", "", 1430);
    TupdateMgr mgr(*s.store);
    RunStep(mgr, "addcolfinalapproveindeltasks");
    EXPECT_EQ(s.recorder->Executed().size(), 1u);
    EXPECT_EQ(Count(s.Trace(), "Creating uroles column"), 0);
}

TEST(UpdateMgrUsers, APresentTransControlTableStillLeavesThePolicyTableAndTheLogColumn) {
    RecorderSession s("oracle");
    // kvtranscontrol stands, so only its own creation may be skipped. velmarlog is declared
    // without callfinished, which leaves the step a column to add there.
    s.recorder->DeclareTable("kvtranscontrol", {"username"});
    s.recorder->DeclareTable("velmarlog", {"username"});
    TupdateMgr mgr(*s.store);
    const TStepRecord record = RunStep(mgr, "createkvtranscontroltable");
    const std::string executed = Joined(s.recorder->Executed(), "\n");
    EXPECT_EQ(executed.find("KvTransControl"), std::string::npos);
    EXPECT_NE(executed.find("create table kvuserspwdpolicy"), std::string::npos);
    // An ASSERT, not an EXPECT: back() on an empty list is undefined, so the test has to stop here
    // if nothing was recorded.
    ASSERT_FALSE(record.statements.empty());
    EXPECT_NE(record.statements.back().sql.find("callfinished"), std::string::npos);
}

TEST(UpdateMgrUsers, SendPktsFailuresAreRaisedTogetherAtTheEnd) {
    RecorderSession s("oracle");
    // sendpkts lacks only mstatus, and recvpkts lacks nothing. The ALTER that starts with msenton
    // is therefore the one statement expected, although msenton itself is already there.
    s.recorder->DeclareTable("sendpkts", {"status", "msenton"});
    s.recorder->DeclareTable("recvpkts", {"mstatus"});
    s.recorder->FailWhen("alter table sendpkts add (msenton", "column being added already exists", "", 1430);
    TupdateMgr mgr(*s.store);
    const TStepRecord record = RunStep(mgr, "altertableforsendrecvpkts");
    EXPECT_TRUE(record.ended);
    // rfind with position 0 can match only at the start, so this is a test for the prefix. What
    // follows the prefix is left open.
    EXPECT_EQ(record.endError.rfind("Error in alteration of table sendpkts. ", 0), 0u);
    EXPECT_EQ(s.recorder->Executed().size(), 1u);
}

// ---- On the real servers

class UserSteps : public ::testing::TestWithParam<Server>, public test::ServerStore {
protected:
    // gtest sets the parameter before it constructs the fixture, so GetParam() can be used here.
    // Each test gets a fixture object of its own, and with it its own ServerStore.
    UserSteps() : ServerStore(GetParam()) {}
};

TEST_P(UserSteps, TheUserTaskAndLogTablesStandWithTheirColumns) {
    // These tables start with few or narrow columns, so that the steps have something to alter:
    // kvtasks with taskid alone, and compcaption 50 wide where 300 is expected afterwards.
    Exec("create table kvtasks (taskid numeric(10))");
    Exec("create table kvlanguage (lngname varchar(25), compcaption varchar(50))");
    // inout is a reserved word in MariaDB and needs backticks there; PostgreSQL accepts it bare as
    // a column name.
    Exec(onPg() ? "create table kvpexchange (transid varchar(5), inout varchar(1))"
                : "create table kvpexchange (transid varchar(5), `inout` varchar(1))");
    TupdateMgr mgr(*store);
    // The order counts: createtableforlog has to make velmarlog before the later velmarlog steps
    // meet it, as the columns expected below are those of the first form plus the additions.
    RunSteps(mgr, {"adddelegatetable", "adddelegatedtaskstable", "alterkvtaskstable", "createreportingto",
                   "createdueactinkvtasks", "createmultiselecttables", "languageupdate", "createkvconstraints",
                   "alterkvlanguage", "createerrorlogtable", "createkvsites", "createtableforlog",
                   "createpktsandlogtables", "createaltervelmarlogtable", "altervelmarlogtablefordbtime",
                   "createalterkvaudittable", "createimportdetailstables", "inouttozuvinout",
                   "createtableforsqlperfomance", "createtableforreportjobs"});
    // The server's own type names, so that one expected text serves both servers.
    const std::string v = Varchar(), n = Number();
    EXPECT_EQ(Columns("kvdelegatedtasks"), "fromuser " + v + "(30), sname " + v + "(5), recordid " + n +
                                               ", delegated " + v + "(1), del_user " + v + "(30)");
    EXPECT_EQ(Columns("kvtasks"), "taskid " + n + ", app_level " + n + ", reportingto " + v + "(30), dueact " + n);
    EXPECT_EQ(Columns("kvlanguage"), "lngname " + v + "(25), compcaption " + v + "(300), dispname " + v +
                                         "(75), comphint " + v + "(300)");
    // The velmarlog of createtableforlog stays; the later step adds what it lacks but never sessionid.
    EXPECT_EQ(Columns("velmarlog"), "username " + v + "(50), calledon " +
                                        (onPg() ? "timestamp without time zone" : "datetime") + ", servicename " + v +
                                        "(100), recordid " + n + ", timetaken " + n + ", serviceresult " + v +
                                        "(200), dbtimetaken " + n);
    EXPECT_NE(Columns("kvaudit").find("nologout " + v + "(1)"), std::string::npos);
    if (onPg()) {
        // PostgreSQL takes the Oracle form, with the column renamed.
        EXPECT_NE(Columns("kvpexchange").find("zuvinout"), std::string::npos);
        EXPECT_NE(Columns("importdatadetails").find("infile"), std::string::npos);
    } else {
        // MariaDB keeps the name inout, and its import table has inptfile in place of infile,
        // which is a reserved word there.
        EXPECT_NE(Columns("kvpexchange").find("inout"), std::string::npos);
        EXPECT_NE(Columns("importdatadetails").find("inptfile"), std::string::npos);
    }
    // For the remaining tables it is enough that they stand; an empty column list counts as a
    // missing table.
    for (const char* table : {"kvdelegateusers", "kvpselectionc", "kvpselectionn", "kvpselectiond", "kvlangsource",
                              "kvconstraints", "kverrorlog", "kvsites", "sendpkts", "recvpkts",
                              "importdataexceptions", "kvsql_perf", "kvp_reportjobs"})
        EXPECT_FALSE(Columns(table).empty()) << table;
}

// An UPDATE that gives a new column its first values runs in the run that adds the column,
// and again only while the column is null in every row (a run stopped between the two): the
// values set since, a user's rights among them, stay through a run again over the entry.
TEST_P(UserSteps, AColumnGetsItsFirstValuesOnceAndWhatWasSetSinceStays) {
    // The rows below have to be in place before the steps under test add their columns, since the
    // first values come from an UPDATE over the rows that exist.
    test::RunUpgradeSteps(*store, {"update32", "workflowrelated", "createpublishpropstable", "createpktsandlogtables"});
    Exec("insert into kvusers (username, build) values ('admin', 'T')");
    Exec("insert into kvusers (username, build) values ('bert', 'T')");
    // condition is reserved in MariaDB, hence the backticks. Its text, amount > 0, is what the new
    // wf_condition is expected to start with.
    Exec(std::string("insert into kvattachworkflow (wkid, transid, ") + (onPg() ? "condition" : "`condition`") +
         ") values ('w1', 'sinv', 'amount > 0')");
    Exec("insert into publishprops (servername) values ('s1')");
    Exec("insert into kvaudit (sessionid, username) values ('s1', 'admin')");
    // Each case names the step, the cell to watch, the value the step must give first and a
    // different one set afterwards. The two values must differ, or a second run that overwrites
    // the cell would go unnoticed.
    const struct {
        const char *key, *table, *column, *row, *first, *set;
    } cases[] = {
        {"updateforaddfields", "kvusers", "workflow", "username = 'bert'", "T", "F"},
        {"createcolumnimportstruct", "kvusers", "importstruct", "username = 'bert'", "T", "F"},
        {"createandaltertablesformassupdate", "kvusers", "appmanager", "username = 'admin'", "T", "F"},
        {"updatekvattachworkflow", "kvattachworkflow", "wf_condition", "wkid = 'w1'", "amount > 0", "amount > 9"},
        {"alterpublishpropstable", "publishprops", "uploadtype", "servername = 's1'", "FTP", "HTTP"},
        {"createalterkvaudittable", "kvaudit", "nologout", "sessionid = 's1'", "F", "T"},
    };
    TupdateMgr mgr(*store);
    // Each case runs its step three times. For workflow of bert: the first run gives T, the test
    // sets F, the second run must leave F, then all rows are set to null and the third run gives T
    // again.
    for (const auto& c : cases) {
        const std::string table = c.table, column = c.column;
        const std::string value = "select " + column + " from " + table + " where " + c.row;
        RunStep(mgr, c.key);
        EXPECT_EQ(Rows(value), c.first) << c.key;
        Exec("update " + table + " set " + column + " = '" + c.set + "' where " + c.row);
        const TStepRecord again = RunStep(mgr, c.key);
        EXPECT_EQ(Rows(value), c.set) << c.key;
        // The note shows that the second run saw the values and kept them, and didn't merely
        // happen to leave the cell alone.
        EXPECT_NE(Joined(again.notes).find("column " + table + "." + column + " holds values: kept"), std::string::npos)
            << c.key << ": " << Joined(again.notes);
        // A run stopped between the ALTER and the UPDATE: the next one gives the values.
        Exec("update " + table + " set " + column + " = null");
        // The UPDATE above has no where clause because a value left in any one row would make the
        // step keep the column as it is.
        RunStep(mgr, c.key);
        EXPECT_EQ(Rows(value), c.first) << c.key;
    }
}

TEST_P(UserSteps, ATstructWithoutADefinitionGivesOneLineAndKvconstraintsIsCreated) {
    // A row without a stored definition cannot be loaded.
    Exec("insert into tstructs (name, caption, blobno) values ('sinv ', 'Sales', 1)");
    TupdateMgr mgr(*store);
    const std::vector<TStepRecord> runs = RunSteps(mgr, {"createappslevelcolumn", "createwfrolescolumn"});
    // A failed load must not leave a structure behind in the manager.
    EXPECT_EQ(mgr.sdef, nullptr);
    // Two lines for two steps, one each. The stored name has a trailing blank, and the message
    // gives it without.
    EXPECT_EQ(Count(Trace(), "Structure sinv not found. transid :sinv"), 2);
    for (const TStepRecord& run : runs) EXPECT_EQ(Joined(run.failures), "Structure sinv not found. transid :sinv");
    // The table comes although the only structure can't be loaded: the failure is recorded and the
    // step carries on, so ended stays false.
    EXPECT_EQ(Columns("kvconstraints"), "constraint_name " + Varchar() + "(30), msg " + Varchar() + "(200)");
    EXPECT_FALSE(runs[0].ended);
}

TEST_P(UserSteps, TheWorkflowColumnsComeOnEveryPrimaryTableThatStands) {
    Save("xs", false);
    Save("ys", true);  // its primary table yshdr is missing
    // Quoted, the name keeps its capitals in PostgreSQL, where an unquoted one is folded to lower
    // case. A step that compared names by exact case would miss WFRoles and add a second column.
    Exec(onPg() ? "create table xshdr (xshdrid numeric(15), \"WFRoles\" varchar(250))"
                : "create table xshdr (xshdrid numeric(15), WFRoles varchar(250))");
    TupdateMgr mgr(*store);
    const std::vector<TStepRecord> runs = RunSteps(mgr, {"createappslevelcolumn", "createwfrolescolumn"});
    const std::string v = Varchar(), n = Number();
    std::string columns = Columns("xshdr");
    // Lower case evens out the spelling of WFRoles. It appears once, in its old place, with the
    // added columns after it.
    EXPECT_EQ(LowerCase(columns), "xshdrid " + n + ", wfroles " + v + "(250), wkid " + v + "(15), app_level " + n +
                                      ", app_desc " + n + ", app_slevel " + n + ", cancelremarks " + v + "(150)");
    // WFRoles already stands on xshdr and yshdr doesn't exist, so the second step has nothing to
    // send. The missing table isn't reported as a failure either.
    EXPECT_EQ(runs[1].statements.size(), 0u);
    EXPECT_EQ(Count(Trace(), "transid :"), 0);
    EXPECT_EQ(mgr.sdef, nullptr);
}

TEST_P(UserSteps, PacketColumnsComeOnPostgreSQLAndMariaDBRefusesTheTwoColumnText) {
    Exec("create table sendpkts (pktdate varchar(30))");
    Exec("create table recvpkts (pktdate varchar(30))");
    TupdateMgr mgr(*store);
    // The second run meets the columns the first one made: PostgreSQL must pass without an error,
    // and MariaDB must fail in the same way again.
    for (int run = 0; run < 2; ++run) {
        const TStepRecord record = RunStep(mgr, "altertableforsendrecvpkts");
        if (onPg()) {
            EXPECT_FALSE(record.ended) << record.endError;
        } else {
            // The text of the other kinds is kept as it is: MariaDB refuses it at every run.
            EXPECT_TRUE(record.ended);
            EXPECT_EQ(record.endError.rfind("Error in alteration of table sendpkts. ", 0), 0u) << record.endError;
        }
    }
    const std::string v = Varchar();
    // On MariaDB status comes by a statement of its own, while msenton and mstatus share the
    // refused one, so neither of them is added.
    EXPECT_EQ(Columns("sendpkts"), onPg() ? "pktdate " + v + "(30), status " + v + "(7), msenton " + v + "(30), mstatus " +
                                                v + "(7)"
                                          : "pktdate " + v + "(30), status " + v + "(7)");
    // recvpkts gets its column on both servers: the error about sendpkts is raised only after
    // recvpkts has been dealt with.
    EXPECT_EQ(Columns("recvpkts"), "pktdate " + v + "(30), mstatus " + v + "(1000)");
}

// The key (user, time to the second) keeps one error of a user a second; a second error
// of that second is refused, and the error log keeps what the refused row said.
TEST_P(UserSteps, AnErrorRowTheKeyRefusesKeepsItsFormActionAndMessageInTheLog) {
    test::RunUpgradeSteps(*store, {"createerrorlogtable"});
    // The action name isn't an argument of update_errorlog; it is taken from here and has to turn
    // up in the logged line.
    store->dbm->gf->execActName = "postinv";
    std::string refused;
    // Two calls at once share their second unless they straddle its end; a few pairs make sure.
    for (int pair = 0; pair < 5 && refused.empty(); ++pair) {
        // Emptied before each pair, so that what is read afterwards comes from this pair alone. If
        // both rows were accepted the file stays empty and the next pair is tried.
        dir.write("errors.txt", "");
        store->dbm->update_errorlog("sinv", "stock too low for line 3");
        store->dbm->update_errorlog("sinv", "stock too low for line 3");
        refused = dir.read("errors.txt");
    }
    EXPECT_NE(refused.find("\\uDBManager\\update_errorlog - "), std::string::npos) << refused;
    EXPECT_NE(refused.find(" - the error row refused: form sinv, action postinv, message stock too low for line 3"),
              std::string::npos)
        << refused;
}

// The suffix becomes part of the test name, where gtest allows only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Servers, UserSteps, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return info.param == Server::PostgreSQL ? "Pg" : "My"; });

// A MariaDB project whose usersequence the step of 7.7.9.2 made keeps a 4-wide prefix
// until the next step widens it, with what the column keeps besides its width.
TEST(UpdateMgrUsersOnMariaDB, ThePrefixOfTheUserCountersIsWidenedWhereItIsNarrower) {
    test::ServerStore s(Server::MariaDB);
    // The table the store starts with has to go first, so that the step creates its own.
    s.Exec("drop table usersequence");
    TupdateMgr mgr(*s.store);
    RunSteps(mgr, {"createusersequencetable", "altersequencetable"});
    EXPECT_NE(s.Columns("usersequence").find("prefix varchar(30)"), std::string::npos) << s.Columns("usersequence");
    // INV25 has five characters, one more than a prefix 4 wide can hold.
    s.Exec("insert into usersequence (transtype, fieldname, uname, prefix) values ('sinv', 'docno', 'ann', 'INV25')");

    // The row has to go before the column is narrowed to 4, as its prefix would no longer fit.
    s.Exec("delete from usersequence");
    // MODIFY COLUMN in MariaDB replaces the whole definition. A widening that named only the new
    // type would lose NOT NULL and the default, so both are set here to be found again.
    s.Exec("alter table usersequence modify column prefix varchar(4) not null default 'X'");
    const std::string sequence = s.Columns("sequence");
    const TStepRecord record = RunStep(mgr, "altersequencetable");
    EXPECT_FALSE(record.Failed()) << Joined(record.notes);
    // Width, nullability and default are read together. MariaDB lists a text default with its
    // quotes, hence 'X' in the expected row.
    EXPECT_EQ(s.Rows("select character_maximum_length, is_nullable, column_default from information_schema.columns "
                     "where table_schema = database() and table_name = 'usersequence' and column_name = 'prefix'"),
              "30,NO,'X'");
    // sql/'s counter table is 30 wide already: left as it is.
    EXPECT_EQ(s.Columns("sequence"), sequence);
    EXPECT_NE(Joined(record.notes).find("sequence.prefix is 30 wide already"), std::string::npos) << Joined(record.notes);
}

}  // namespace
}  // namespace kv
