#include <gtest/gtest.h>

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
    struct Case {
        const char* what;
        const char* failWhen;
        bool imgDropped, imgtmpDropped;
        const char* note;
    };
    const Case cases[] = {
        {"the copy into imgtmp is refused", "update images set imgtmp", false, false, ""},
        // The recorder keeps no imgtmp column, so reading the first image fails.
        {"an image cannot be read back", "", true, false, "the images wait in imgtmp"},
    };
    for (const Case& c : cases) {
        RecorderSession s("oracle");
        std::filesystem::create_directories(s.dir.path() + "/temp");
        s.recorder->DeclareTable("images", {"name", "img"}, {{"a.png", "abc"}, {"../x", "def"}});
        if (*c.failWhen) s.recorder->FailWhen(c.failWhen, "refused", "", 1);
        TupdateMgr mgr(*s.store);
        mgr.structureUpgraded = true;
        const TStepRecord record = RunStep(mgr, "createlviewtable");
        const std::string executed = Joined(s.recorder->Executed(), "\n");
        EXPECT_EQ(Count(executed, "alter table images drop column img\n"), c.imgDropped ? 1 : 0) << c.what;
        EXPECT_EQ(Count(executed, "drop column imgtmp"), c.imgtmpDropped ? 1 : 0) << c.what;
        EXPECT_EQ(Joined(record.notes).find(c.note) != std::string::npos, true) << c.what << ": " << Joined(record.notes);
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
    EXPECT_EQ(Count(LowerCase(executed), "create table"), 0) << executed;
    EXPECT_EQ(Count(executed, "DROP TABLE kvroles"), 1);
}

TEST(UpdateMgrBase, PrintKeysOnMsSqlAreReadDroppedAndAddedAgainByTheirNames) {
    RecorderSession s("ms sql");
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
    BaseSteps() : ServerStore(GetParam()) {
        dbm->gf->connectionname = "proj";
        std::filesystem::create_directories(dir.path() + "/temp");
    }
    std::string Date() const { return onPg() ? "timestamp without time zone" : "datetime"; }
};

TEST_P(BaseSteps, TheTablesOfTheOldestVersionsAndOfSeries3Stand) {
    Exec("create table kvusers (username varchar(30), usergroup varchar(30))");
    Exec("insert into kvusers values ('admin', 'default'), ('Ann', 'clerks')");
    if (!onPg()) Exec("create table kvuserlevelgroups (username varchar(50), usergroup varchar(50), startdate datetime)");
    Exec("insert into kvuserlevelgroups (username, usergroup, startdate) values ('admin', 'default', '2020-01-01')");
    Exec("create table connections (sessionid varchar(50), usergroup varchar(30))");
    Exec("create table kvpflds (tstruct varchar(5), customdatatype varchar(15))");
    TupdateMgr mgr(*store);
    const std::vector<TStepRecord> runs =
        RunSteps(mgr, {"update741", "createkvscheduler", "creategraphtable", "createpdfimagetable", "createkvmessagetable",
                       "workflowrelated", "createandaltertablesformassupdate", "adddebugfldinkvuserstable",
                       "adddebugfldinkvuserstable", "addfieldsinkvworkflowtable", "alterconstraintsinkvattachworkflowtable",
                       "createkvpcustomtypes", "createtstructtables", "addfieldsforworkflowmail"});
    const std::string v = Varchar(), n = Number();
    EXPECT_EQ(Columns("msgservice"), "username " + v + "(25), servno " + v + "(15), ipaddress " + v + "(15)");
    EXPECT_EQ(Columns("kvgraphcols").rfind("name " + v + "(15), xaxiscolumn", 0), 0u);
    EXPECT_NE(Columns("kvgraphsetting").find("legendfcolor " + v + "(100), barcolor"), std::string::npos);
    EXPECT_NE(Columns("pdfimage").find(onPg() ? "img bytea" : "img blob"), std::string::npos);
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
    EXPECT_EQ(Columns("images"), "name " + Varchar() + "(50), blobno " + Number() + ", updatedon " + Varchar() +
                                     "(50), img " + (onPg() ? "bytea" : "blob"));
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
    EXPECT_EQ(Joined(RunStep(mgr, "updatestructtablesforvelmar98").notes),
              "the structure tables were not created in this run");
    const std::vector<TStepRecord> runs = RunSteps(mgr, {"addfieldsfortstructprops", "updatestructtablesforvelmar98"});
    EXPECT_TRUE(mgr.structtablescreatedforkvp98);
    EXPECT_FALSE(Columns("kvptstructs").empty());
    EXPECT_EQ(Joined(runs[1].notes).find("not created"), std::string::npos);
}

TEST_P(BaseSteps, PublishingGetsItsUploadTypeAndMariaDBRefusesTheOtherKindsLongText) {
    Exec("create table publishprops (servername varchar(50))");
    Exec("insert into publishprops values ('s1')");
    Exec(onPg() ? "create table kvattachworkflow (wkid varchar(15), condition text)"
                : "create table kvattachworkflow (wkid varchar(15), `condition` text)");
    TupdateMgr mgr(*store);
    const std::vector<TStepRecord> runs = RunSteps(mgr, {"alterpublishpropstable", "updatekvattachworkflow"});
    EXPECT_EQ(Rows("select servername, uploadtype from publishprops"), "s1,FTP");
    ASSERT_EQ(runs[1].statements.size(), 2u);
    // Kept as the step gives it: MariaDB takes no varchar(MAX), and the copy then has no column to fill.
    EXPECT_EQ(runs[1].statements[0].ok, onPg());
    EXPECT_EQ(runs[1].statements[1].ok, onPg());
}

INSTANTIATE_TEST_SUITE_P(Servers, BaseSteps, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return info.param == Server::PostgreSQL ? "Pg" : "My"; });

}  // namespace
}  // namespace kv
