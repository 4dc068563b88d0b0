/*
 * Runs upgrade steps of TupdateMgr by their keys and checks what they leave behind. For Oracle and
 * MS SQL a recorder takes the place of the server, and the tests look at the statements it was
 * sent; for PostgreSQL and MariaDB the steps change a real database, whose catalog and rows are
 * read afterwards. RunStep and RunSteps return records holding a step's statements, notes and
 * failures. A test keeps one manager throughout, because a flag set by one step can decide what a
 * later one does.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "ShownMessages.h"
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

TEST(UpdateMgrBase, TheImagesAreNeverDroppedBeforeTheirCopyStands) {
    // The cases stop the image conversion at two points. img may go only once imgtmp holds the
    // copy, and imgtmp only once the images are back in the new img. In the first case neither
    // column may be dropped; in the second img is gone and imgtmp holds what is left, so it must
    // stay.
    struct Case {
        const char* what;
        const char* failWhen;
        bool imgDropped, imgtmpDropped;
    };
    const Case cases[] = {
        {"the copy into imgtmp is refused", "update images set imgtmp", false, false},
        // The recorder keeps no imgtmp column, so reading the first image fails.
        {"an image cannot be read back", "", true, false},
    };
    for (const Case& c : cases) {
        RecorderSession s("oracle");
        std::filesystem::create_directories(s.dir.path() + "/temp");
        // The name ../x leads out of temp when used as a file name: temp/../x is x in the
        // session's directory, which is looked for at the end of the loop.
        s.recorder->DeclareTable("images", {"name", "img"}, {{"a.png", "abc"}, {"../x", "def"}});
        if (*c.failWhen) s.recorder->FailWhen(c.failWhen, "refused", "", 1);
        TupdateMgr mgr(*s.store);
        mgr.structureUpgraded = true;
        const TStepRecord record = RunStep(mgr, "createlviewtable");
        const std::string executed = Joined(s.recorder->Executed(), "\n");
        // The line feed ends the pattern, as "drop column img" alone would be found in "drop
        // column imgtmp" too. Joined puts one after the drop because the sequence statement still
        // follows it.
        EXPECT_EQ(Count(executed, "alter table images drop column img\n"), c.imgDropped ? 1 : 0) << c.what;
        EXPECT_EQ(Count(executed, "drop column imgtmp"), c.imgtmpDropped ? 1 : 0) << c.what;
        // Both cases fail the step, for different reasons. In the first a statement was refused
        // while img still stood, so no image waits in imgtmp and the message checked next must be
        // absent.
        EXPECT_TRUE(record.Failed()) << c.what;
        // A copy that stopped is a failure of the step that says where the images wait.
        EXPECT_EQ(Count(Joined(record.failures), "image copy stopped, the images left wait in imgtmp (the next run "
                                                 "takes the copy up): "),
                  *c.failWhen ? 0 : 1)
            << c.what;
        // The sequence column still comes at the end.
        EXPECT_NE(executed.find("ALTER TABLE SEQUENCE ADD (PREFIXFIELD VARCHAR2(30))"), std::string::npos) << c.what;
        EXPECT_FALSE(std::filesystem::exists(s.dir.path() + "/x")) << c.what;
    }
}

TEST(UpdateMgrBase, StandingListViewTablesAreNotCreatedAgainYetKvrolesIsDropped) {
    RecorderSession s("oracle");
    for (const char* table : {"lviews", "kvrelations", "kvlanguage", "kvpdflanguage", "kvpcal", "kvuseraccess",
                              "kvroles"})
        s.recorder->DeclareTable(table, {"name"});
    TupdateMgr mgr(*s.store);
    mgr.structureUpgraded = true;
    RunStep(mgr, "createlviewtable");
    const std::string executed = Joined(s.recorder->Executed(), "\n");
    // Lowered first because the steps write keywords in either case. With no create sent at all,
    // kvroles is dropped and not made again.
    EXPECT_EQ(Count(LowerCase(executed), "create table"), 0) << executed;
    EXPECT_EQ(Count(executed, "DROP TABLE kvroles"), 1);
}

TEST(UpdateMgrBase, PrintKeysOnMsSqlAreReadDroppedAndAddedAgainByTheirNames) {
    RecorderSession s("ms sql");
    // The two answers differ: prints has a key whose name can only be learned from the catalog,
    // printprops has none. So a drop is expected for prints alone.
    s.recorder->Answer("SELECT OBJECT_NAME(OBJECT_ID) AS NameofConstraint FROM sys.objects WHERE type_desc LIKE "
                       "'PRIMARY_KEY%' and lower(OBJECT_NAME(parent_object_id)) = 'prints'",
                       {"NameofConstraint"}, {{"PK__prints__77"}});
    s.recorder->Answer("SELECT OBJECT_NAME(OBJECT_ID) AS NameofConstraint FROM sys.objects WHERE type_desc LIKE "
                       "'PRIMARY_KEY%' and lower(OBJECT_NAME(parent_object_id)) = 'printprops'",
                       {"NameofConstraint"}, {});
    s.recorder->FailWhen("alter table printprops add constraint", "duplicate key", "", 1779);
    test::ShownMessages shown;
    TupdateMgr mgr(*s.store);
    RunStep(mgr, "alterprintstable");
    // The whole list is compared, so the order counts. The old key goes before its table's columns
    // are altered, and name is made not null before the key over it is added, since SQL Server
    // takes no nullable column into a primary key. The refused last statement is listed as well.
    EXPECT_EQ(Joined(s.recorder->Executed(), "\n"),
              "Alter table prints Drop constraint PK__prints__77\n"
              "Alter table prints alter column name varchar(25) not null\n"
              "Alter table prints alter column caption varchar(25) not null\n"
              "Alter table printprops alter column name varchar(25) not null\n"
              "Alter table printprops alter column caption varchar(25) not null\n"
              "alter table printprops Add constraint PK_printprops_008 Primary Key(name,blobno)");
    EXPECT_EQ(Joined(shown.shown), "duplicate key");
}

// ---- On the real servers

class BaseSteps : public ::testing::TestWithParam<Server>, public test::ServerStore {
protected:
    // The temp directory has to exist before an image step runs, because the work files, such as
    // temp/image1.tmp, are written there.
    BaseSteps() : ServerStore(GetParam()) {
        dbm->gf->connectionname = "proj";
        std::filesystem::create_directories(dir.path() + "/temp");
    }
    std::string Date() const { return onPg() ? "timestamp without time zone" : "datetime"; }
};

TEST_P(BaseSteps, TheTablesOfTheOldestVersionsAndOfSeries3Stand) {
    Exec("create table kvusers (username varchar(30), usergroup varchar(30))");
    Exec("insert into kvusers values ('admin', 'default'), ('Ann', 'clerks')");
    // On PostgreSQL this table stands in the store already, so it is created for MariaDB alone and
    // the insert works on both.
    if (!onPg()) Exec("create table kvuserlevelgroups (username varchar(50), usergroup varchar(50), startdate datetime)");
    Exec("insert into kvuserlevelgroups (username, usergroup, startdate) values ('admin', 'default', '2020-01-01')");
    Exec("create table connections (sessionid varchar(50), usergroup varchar(30))");
    Exec("create table kvpflds (tstruct varchar(5), customdatatype varchar(15))");
    TupdateMgr mgr(*store);
    // The records are read by index. adddebugfldinkvuserstable is listed twice, at 7 and 8, so
    // runs[8] is its second run; a key added before it shifts that number.
    const std::vector<TStepRecord> runs =
        RunSteps(mgr, {"update741", "createkvscheduler", "creategraphtable", "createpdfimagetable", "createkvmessagetable",
                       "workflowrelated", "createandaltertablesformassupdate", "adddebugfldinkvuserstable",
                       "adddebugfldinkvuserstable", "addfieldsinkvworkflowtable", "alterconstraintsinkvattachworkflowtable",
                       "createkvpcustomtypes", "createtstructtables", "addfieldsforworkflowmail"});
    const std::string v = Varchar(), n = Number();
    EXPECT_EQ(Columns("msgservice"), "username " + v + "(25), servno " + v + "(15), ipaddress " + v + "(15)");
    EXPECT_EQ(Columns("kvgraphcols").rfind("name " + v + "(15), xaxiscolumn", 0), 0u);
    EXPECT_NE(Columns("kvgraphsetting").find("legendfcolor " + v + "(100), barcolor"), std::string::npos);
    EXPECT_NE(Columns("pdfimage").find(onPg() ? "img bytea" : "img longblob"), std::string::npos);
    EXPECT_FALSE(Columns("kvmessage_archive").empty());
    EXPECT_FALSE(Columns("kvscheduler").empty());
    // The user that had a level-group row keeps its date; the other one gets a row.
    EXPECT_EQ(Rows("select lower(username), usergroup, extract(year from startdate) from kvuserlevelgroups order by 1"),
              "admin,default,2020|ann,clerks," + Scalar("select extract(year from current_timestamp)"));
    EXPECT_EQ(Rows("select username, appmanager, debug from kvusers order by lower(username)"), "admin,T,T|Ann,,T");
    // debug stood at the second run: nothing was sent.
    EXPECT_TRUE(runs[8].statements.empty());
    EXPECT_EQ(Joined(runs[8].notes), "column kvusers.debug found");
    EXPECT_FALSE(Columns("kvp__appmgrms1").empty());
    EXPECT_FALSE(Columns("kvppopdc").empty());
    // CUSTOMDATATYPE stood: the column statement is refused and no table is made.
    EXPECT_TRUE(Columns("kvp_customtypes").empty());
    for (const char* table : {"kvp_formload", "kvp_dependent", "kvp_params", "kv_user_settings"})
        EXPECT_FALSE(Columns(table).empty()) << table;
    const std::string workflow = Columns("kvworkflow");
    EXPECT_NE(workflow.find("wf_reapproval " + v + "(1)"), std::string::npos) << workflow;
    if (onPg()) {
        // The key is found by its name in the catalog and added again over wkid and transid.
        EXPECT_EQ(Rows("select conname, pg_get_constraintdef(oid) from pg_constraint where conrelid = "
                       "'kvattachworkflow'::regclass and contype = 'p'"),
                  "pk__kvattach_wkidtransid,PRIMARY KEY (wkid, transid)");
    }
}

TEST_P(BaseSteps, TextImagesBecomeBlobsThroughWorkFilesOfTheirOwnNames) {
    Exec(std::string("create table images (name varchar(50), img ") + "text, blobno numeric(3), updatedon varchar(50))");
    Exec("insert into images values ('a.png', 'abc', 1, ''), ('../x', 'xyz', 1, '')");
    TupdateMgr mgr(*store);
    mgr.structureUpgraded = true;
    const TStepRecord first = RunStep(mgr, "createlviewtable");
    EXPECT_FALSE(first.ended) << first.endError;
    // img was the second column and is now the last, so it was dropped and added again as a blob,
    // not altered in place. The full list also shows that imgtmp is gone.
    EXPECT_EQ(Columns("images"), "name " + Varchar() + "(50), blobno " + Number() + ", updatedon " + Varchar() +
                                     "(50), img " + (onPg() ? "bytea" : "longblob"));
    EXPECT_EQ(Rows(onPg() ? "select name, convert_from(img, 'UTF8') from images order by name"
                          : "select name, cast(img as char) from images order by name"),
              "../x,xyz|a.png,abc");
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/x"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() + "/temp"));
    for (const char* table : {"kvrelations", "kvlanguage", "kvpdflanguage", "kvpcal", "kvuseraccess"})
        EXPECT_FALSE(Columns(table).empty()) << table;

    const TStepRecord again = RunStep(mgr, "createlviewtable");
    EXPECT_NE(Joined(again.notes).find("images.img is a blob already"), std::string::npos) << Joined(again.notes);
    EXPECT_EQ(Rows("select count(*) from images"), "2");
}

TEST_P(BaseSteps, TheDefinitionTablesAreRewrittenOnlyAfterTheirColumnsWereAdded) {
    TupdateMgr mgr(*store);
    // Run first, the step leaves this note. It needs structtablescreatedforkvp98, which is set on
    // the manager once addfieldsfortstructprops has run, so both steps must go through the same
    // manager.
    EXPECT_EQ(Joined(RunStep(mgr, "updatestructtablesforvelmar98").notes),
              "the structure tables were not created in this run");
    const std::vector<TStepRecord> runs = RunSteps(mgr, {"addfieldsfortstructprops", "updatestructtablesforvelmar98"});
    EXPECT_TRUE(mgr.structtablescreatedforkvp98);
    EXPECT_FALSE(Columns("kvptstructs").empty());
    EXPECT_EQ(Joined(runs[1].notes).find("not created"), std::string::npos);
}

TEST_P(BaseSteps, PublishingGetsItsUploadTypeAndTheWorkflowConditionIsCopiedOnEitherServer) {
    // The row stands before uploadtype exists, so the step must give the value FTP to rows already
    // there as well as add the column.
    Exec("create table publishprops (servername varchar(50))");
    Exec("insert into publishprops values ('s1')");
    Exec(onPg() ? "create table kvattachworkflow (wkid varchar(15), condition text)"
                : "create table kvattachworkflow (wkid varchar(15), `condition` text)");
    TupdateMgr mgr(*store);
    const std::vector<TStepRecord> runs = RunSteps(mgr, {"alterpublishpropstable", "updatekvattachworkflow"});
    EXPECT_EQ(Rows("select servername, uploadtype from publishprops"), "s1,FTP");
    // ASSERT, as both statements are read by index below. The table made here has no wf_condition,
    // so that column must be added before the copy into it can work.
    ASSERT_EQ(runs[1].statements.size(), 2u);
    // MariaDB gets its own long text and the reserved column quoted.
    EXPECT_FALSE(runs[1].Failed()) << runs[1].statements[0].message << runs[1].statements[1].message;
    EXPECT_EQ(runs[1].statements[1].sql, onPg() ? "update kvattachworkflow set wf_condition = condition"
                                                : "update kvattachworkflow set wf_condition = `condition`");
}

// A conversion of the images that stopped once img was a blob (here: the work file of the
// first copy cannot be written) fails, and the next run takes the copy up from the images
// still waiting in imgtmp.
TEST_P(BaseSteps, AStoppedImageConversionIsTakenUpWhereItStopped) {
    TupdateMgr mgr(*store);
    RunSteps(mgr, {"update32", "update731"});
    Exec("insert into images (name, img, blobno) values ('a.png', 'png-a', 1)");
    Exec("insert into images (name, img, blobno) values ('b.png', 'png-b', 1)");
    const std::string blocker = dir.path() + "/temp/image1.tmp";
    // Writing kept makes temp/image1.tmp a directory with a file in it, so the step can neither
    // open that path as a work file nor clear it with a plain file delete.
    dir.write("temp/image1.tmp/kept", "");
    const TStepRecord stopped = RunStep(mgr, "createlviewtable");
    EXPECT_TRUE(stopped.Failed());
    EXPECT_EQ(Joined(stopped.failures).rfind("image copy stopped, the images left wait in imgtmp", 0), 0u)
        << Joined(stopped.failures);
    // Both images wait, although only the first work file is blocked: the copy stops at the first
    // failure and does not go on to b.png. img is the new, empty column by now.
    EXPECT_EQ(Rows("select count(*) from images where img is null and imgtmp is not null"), "2");

    std::filesystem::remove_all(blocker);
    // Here img is a blob while imgtmp still stands, which marks an unfinished conversion. A
    // finished one has no imgtmp, and a run after it just notes that img is a blob already.
    const TStepRecord resumed = RunStep(mgr, "createlviewtable");
    EXPECT_FALSE(resumed.Failed()) << resumed.endError << Joined(resumed.failures);
    EXPECT_NE(Joined(resumed.notes).find("resuming the copy of the images waiting in imgtmp"), std::string::npos);
    // PostgreSQL prints a bytea in hexadecimal: 70 6e 67 2d 61 spells png-a, and a last byte of 62
    // gives png-b. The bytes are thus those inserted before the conversion.
    EXPECT_EQ(Rows("select name, img from images order by name"), onPg() ? "a.png,\\x706e672d61|b.png,\\x706e672d62"
                                                                        : "a.png,png-a|b.png,png-b");
    EXPECT_EQ(Columns("images").find("imgtmp"), std::string::npos) << Columns("images");
}

// Each step of the oldest versions on its own, in version order, over the tables the ones
// before it made: the server's own catalog shows what stands afterwards.
TEST_P(BaseSteps, TheOldestStepsBuildTheirTablesOneByOne) {
    // The table has a row but no rtype column; upgraderelation has to add it and give r1 the value
    // md.
    Exec("create table kvrelations (name varchar(20))");
    Exec("insert into kvrelations values ('r1')");
    // The project's own sequence table has its digits column already.
    Exec("insert into sequence (sequenceid, transtype, fieldname) values (1, 's1', 'no')");
    TupdateMgr mgr(*store);
    const std::vector<std::string> keys = {"update32",         "update33",          "update731",
                                           "update733",        "update736",         "createformsizetable",
                                           "upgradetree",      "upgraderelation",   "createpdfimagetable",
                                           "alterpdfimagetable", "createkvcustomviews", "createuserprofiletables"};
    std::vector<TStepRecord> runs;
    // One record is added per key, so runs[i] belongs to keys[i], which the loop at the end relies
    // on.
    for (const std::string& key : keys) runs.push_back(RunStep(mgr, key));
    const std::string v = Varchar(), n = Number();
    // The store's own definition tables stood already; the others of the oldest version are new.
    for (const char* table : {"searchdef", "tstructs", "iviews", "kvprops", "images", "kvroles", "kvusergroups",
                              "kvusers", "kvpages", "printprops", "prints", "kvptree", "kvptreeviews",
                              "kvptreeviewdetails", "connectinfo", "connections", "lviews"})
        EXPECT_FALSE(Columns(table).empty()) << table;
    EXPECT_EQ(Columns("searchdef"), "transid " + v + "(50), username " + v + "(30), props text");
    EXPECT_EQ(Columns("kvusergroups"), "groupno " + n + ", groupname " + v + "(30), userroles " + v + "(250)");
    EXPECT_NE(Columns("kvusers").find("email " + v + "(50)"), std::string::npos) << Columns("kvusers");
    EXPECT_NE(Columns("kvusers").find("manage " + v + "(1), groupno " + n), std::string::npos) << Columns("kvusers");
    // The inbox page and the inbox report are stored.
    EXPECT_EQ(Rows("select name, caption, blobno from kvpages"), "inbox,inbox,1");
    const std::string page = Scalar("select props from kvpages");
    EXPECT_EQ(page.rfind("<root img=\"send.bmp\" visible=\"T\"", 0), 0u) << page;
    // Counts tags by their opening brackets; a start tag and its end tag count as two.
    EXPECT_EQ(Count(page, "<"), 10);
    EXPECT_EQ(Rows("select name, caption from iviews"), "inbox,Inbox");
    EXPECT_FALSE(Columns("msgs2").empty());
    EXPECT_NE(Columns("pdfprops").find("transid " + v + "(5)"), std::string::npos);
    EXPECT_EQ(Columns("formsize"), "username " + v + "(30), formname " + v + "(16), tlhw " + v + "(25)");
    EXPECT_NE(Columns("kvptreeviews").find("img " + v + "(75), type " + v + "(1)"), std::string::npos);
    EXPECT_NE(Columns("kvptreeviewdetails").find("img " + v + "(75), type " + v + "(1)"), std::string::npos);
    EXPECT_EQ(Rows("select name, rtype from kvrelations"), "r1,md");
    // The counters keep their digits: the column stood before the step, so it holds the project's own.
    EXPECT_EQ(Rows("select transtype, noofdigits from sequence"), "s1,0");
    // A counter table before 7.6.0.4, without the column: the run that adds it fills it with 6.
    Exec("alter table sequence drop column noofdigits");
    // xx is a value the step does not write. rtype stands by now, so this run must leave it alone,
    // while noofdigits is new again and gets its 6: a fill goes with adding the column, not with
    // running the step.
    Exec("update kvrelations set rtype = 'xx'");
    EXPECT_FALSE(RunStep(mgr, "upgraderelation").Failed());
    EXPECT_EQ(Rows("select transtype, noofdigits from sequence"), "s1,6");
    EXPECT_EQ(Rows("select name, rtype from kvrelations"), "r1,xx");
    // MariaDB widens only pdfname: name is made 50 wide.
    EXPECT_NE(Columns("pdfimage").find("name " + v + "(50), pdfname " + v + "(50)"), std::string::npos)
        << Columns("pdfimage");
    // Position of alterpdfimagetable in keys, counted from 0; it must follow any change to that
    // list.
    const std::size_t alterPdfImage = 9;
    EXPECT_EQ(runs[alterPdfImage].statements.size(), onPg() ? 2u : 1u);
    EXPECT_EQ(Columns("kvuserprofile").rfind("username " + v + "(50), userprofile", 0), 0u) << Columns("kvuserprofile");
    EXPECT_NE(Columns("kvuserprofileimage").find(onPg() ? "userimage bytea" : "userimage longblob"), std::string::npos);
    // No other step failed: the only refusals are columns added again, which a re-run expects.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // A refusal marked knownRerun does not make a step fail, so Failed() alone would not show
        // which statements were refused. The inner loop checks them one by one and prints the SQL
        // of one refused for another reason.
        EXPECT_FALSE(runs[i].Failed()) << keys[i] << ": " << runs[i].endError;
        for (const TStatementOutcome& s : runs[i].statements)
            EXPECT_TRUE(s.ok || s.knownRerun) << keys[i] << ": " << s.sql << ": " << s.message;
    }
}

// Test names end in Pg or My. Any server but PostgreSQL gets My, so a third one would need its own
// suffix, as gtest wants the names to differ.
INSTANTIATE_TEST_SUITE_P(Servers, BaseSteps, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return info.param == Server::PostgreSQL ? "Pg" : "My"; });

}  // namespace
}  // namespace kv
