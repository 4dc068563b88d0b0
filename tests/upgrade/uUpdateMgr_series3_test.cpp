#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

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
using test::Server;

// ---- Recorded for the kinds without a server here

// Whether `lines` stand in the trace as whole lines, in this order.
bool LinesInOrder(const std::string& trace, const std::vector<std::string>& lines) {
    std::istringstream in(trace);
    std::size_t next = 0;
    for (std::string line; next < lines.size() && std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == lines[next]) ++next;
    }
    return next == lines.size();
}

TEST(Series3Steps, OpeningLinesAndLoggingFormsAreTheSteps) {
    struct Case {
        const char* kind;
        const char* key;
        const char* declared;  // a table that stands, "" for none
        const char* failWhen;
        std::vector<std::string> lines;  // in the trace, in order
        const char* absent;              // a text the trace must not hold
        std::size_t statements;
    };
    const Case cases[] = {
        // Failure logging: the statement and the message after a refusal, nothing after a success.
        {"oracle", "alterkvpexchangetableforprefix", "kvpexchange", "Prefix",
         {"Altering kvpexchange table for adding prefix field",
          "Firing SQL alter table kvpexchange add Prefix VARCHAR2(30) <error> refused"},
         "", 1},
        {"oracle", "addpublishdbversion", "", "", {}, "Firing SQL", 1},
        {"ms sql", "addmacidinkvaudittable", "kvaudit", "",
         {"Creating/Altering KvAudit tables", "Firing SQL alter table kvaudit add mac varchar(20) <OK>"}, "", 1},
        // Error logging: the message alone, and the refusal ends the step.
        {"mysql", "createkvprintingtable", "", "create table KvPrinting", {"refused"}, "Firing SQL", 1},
        {"oracle", "createkvprintingtable", "KvPrinting", "", {}, "create table", 0},
        // The MySQL list for a "mariadb" kind: the refused widget table does not stop the last one.
        {"mariadb", "createnoderelatedtables", "", "KV_WIDGET (",
         {"Creating CreateNodeRelated Tables", "Firing SQL create table kvuser.kvp_sales_data (first_name "
          "varchar(50), country varchar(50), sales_year INT, sales_qty INT, sales_amount INT) <OK>"},
         "", 7},
        {"access", "createnoderelatedtables", "", "", {"Creating CreateNodeRelated Tables"}, "Firing SQL", 0},
    };
    for (const Case& c : cases) {
        RecorderSession s(c.kind);
        if (*c.declared) s.recorder->DeclareTable(c.declared, {"x"});
        if (*c.failWhen) s.recorder->FailWhen(c.failWhen, "refused", "", 1);
        s.recorder->Answer("select database() as answer", {"answer"}, {{"kvuser"}});
        TupdateMgr mgr(*s.store);
        const TStepRecord record = RunStep(mgr, c.key);
        const std::string trace = s.Trace();
        EXPECT_TRUE(LinesInOrder(trace, c.lines)) << c.kind << " " << c.key << "\n" << trace;
        if (*c.absent) EXPECT_EQ(trace.find(c.absent), std::string::npos) << c.kind << " " << c.key;
        ASSERT_EQ(record.statements.size(), c.statements) << c.kind << " " << c.key;
        if (c.statements > 1) EXPECT_TRUE(record.statements.back().ok) << c.kind << " " << c.key;
    }
}

TEST(Series3Steps, AProcedureStepGoesOnAfterARefusedStatementAndNamesIt) {
    RecorderSession s("oracle");
    s.recorder->FailAt(2, "ORA-01031: insufficient privileges", "", 1031);
    TupdateMgr mgr(*s.store);
    const TStepRecord record = RunStep(mgr, "addstructureforperfiviewchanges");
    ASSERT_EQ(record.statements.size(), 5u);
    EXPECT_FALSE(record.statements[1].ok);
    EXPECT_NE(record.statements[1].sql.find("SP_GETCHOICES"), std::string::npos);
    EXPECT_TRUE(record.statements[4].ok);
    EXPECT_TRUE(record.Failed());
    // The procedures go to the connection unchanged, the table through the store.
    const auto& entries = s.recorder->Entries();
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const auto& e) { return e.sql.find(":=") != std::string::npos; }),
              4);
    const std::string trace = s.Trace();
    EXPECT_NE(trace.find("Firing SQL CREATE OR REPLACE PROCEDURE kvuser.SP_GETCHOICES"), std::string::npos);
    EXPECT_NE(trace.find("<error> ORA-01031: insufficient privileges"), std::string::npos);
    // A success: an empty line, the statement, an empty line.
    EXPECT_TRUE(LinesInOrder(
        trace, {"", "create table kvuser.KVIVIEW_STRUCTURE (NAME VARCHAR2(50), XML NCLOB, DT DATE default sysdate)", ""}));
}

// ---- On the real servers

class Series3 : public ::testing::TestWithParam<Server>, public test::ServerStore {
protected:
    Series3() : ServerStore(GetParam()) { dbm->gf->connectionname = "proj"; }
    std::string Schema() const { return Scalar(onPg() ? "select current_schema()" : "select database()"); }

    // What a project's users made before its first upgrade: a tracked form whose definition
    // names an image, an image no definition names, a custom view with its list view, users
    // with a level group for one of them, and the tracked form's history in its first layout.
    void SeedProject() const {
        std::string sinv = test::Definition("sinv", true);
        sinv.insert(sinv.rfind("</root>"), "<comps><b1 cat=\"button\" img=\"sinv.png\"/></comps>");
        pugi::xml_document doc;
        doc.load_string(sinv.c_str());
        store->SetStructure("tstructs", "sinv", "X", doc, false);
        Save("cust", false);
        Exec("create table images (name varchar(50), img text, blobno numeric(3), updatedon varchar(50), primary key "
             "(name, blobno))");
        Exec("insert into images values ('sinv.png', 'png1', 1, ''), ('stray.png', 'png2', 1, '')");
        Exec("create table kvusers (username varchar(30), password varchar(50), usergroup varchar(30), build char(1))");
        Exec("insert into kvusers values ('ann', '', 'clerks', 'F'), ('bob', '', 'sales', 'F')");
        // The level-group table comes with the project on PostgreSQL; on MariaDB it is the one the steps make.
        Exec("create table if not exists kvuserlevelgroups (username varchar(30), usergroup varchar(30), startdate "
             "date, enddate date)");
        Exec("insert into kvuserlevelgroups (username, usergroup, startdate) values ('ann', 'clerks', '2020-01-01')");
        Exec("insert into kvcustomviews (name, caption, username, transid, props, blobno) values ('Open', 'Open', "
             "'ann', 'sinv', '<root><v1/></root>', 1)");
        Exec("insert into lviews (name, username, transid, blobno) values ('Open', 'ann', 'sinv', 1)");
        Exec(std::string("create table sinvhistory (recordid numeric(15), username varchar(50), modifieddate ") +
             (onPg() ? "timestamp" : "datetime") +
             ", transdeleted varchar(5), fieldname varchar(50), rowno numeric(5), delflag varchar(1), oldvalue "
             "varchar(200), newvalue varchar(200))");
        Exec("insert into sinvhistory values (1, 'ann', '2024-01-02 10:00:00', 'f', 'cust', 1, 'F', 'a', 'b'), "
             "(1, 'ann', '2024-01-01 09:00:00', 'f', 'cust', 1, 'F', '', 'a'), "
             "(2, 'bob', '2024-02-01 08:00:00', 'f', 'item', 2, 'F', 'x', 'y')");
    }
    // What the seeded data reads as, one text, so two moments of the run can be compared whole.
    std::string Seeded() const {
        return Rows(onPg() ? "select name, convert_from(img, 'UTF8') from images order by name"
                           : "select name, cast(img as char) from images order by name") + "\n" +
               Rows("select lower(username), usergroup, extract(year from startdate) from kvuserlevelgroups order by 1") +
               "\n" + Rows("select name, username, transid, props from kvcustomviews order by name") + "\n" +
               Rows("select name, username, transid from lviews order by name") + "\n" +
               Rows("select recordid, modno, transdeleted, changedvalue from sinvhistory order by recordid") + "\n" +
               Columns("sinvhistory");
    }
};

const std::vector<std::string> kSeries3Keys = {
    "createkvprintingtable", "alterkvpexchangetableforprefix", "addstructurefordigitalsignature",
    "alterkvpagestablefororvexa", "addtablesfordotnetchanges", "alterstructurefordigitalsignature",
    "addmacidinkvaudittable", "addfieldsinkvscheduler", "addfieldsiniviewsubtotals", "addfieldsiniviewsql",
    "addfieldsiniviewparams", "addfieldsiniviewbuttons", "addfieldsiniviewmain", "addfieldsiniviewcolumns",
    "createtableiviewhyperlink", "createtableiviewhypparamvalues", "addstructureforperfiviewchanges",
    "addfieldsinpublishpropstable", "addfieldsinpublishpropstableforcloud", "createmysqlsequence",
    "alterconnectionandlogtable", "addkvpclouddevsettingstable", "createnoderelatedtables",
    "createtablesforsearchmode", "addshortcutintokvpages", "addpublishdbversion", "addvelmarmobiletablechanges"};

TEST_P(Series3, TheTwentySevenStepsBuildTheirTablesOneByOne) {
    // The project objects bring the print queue with the columns of its jobs: here the
    // step makes it on a project that lacks it.
    Exec("drop table kvprinting");
    // What earlier steps made; IVIEWSUBTOTALS holds one of the two new columns already.
    for (const char* sql :
         {"create table if not exists kvpages (name varchar(15), caption varchar(50))", "create table if not exists publishprops (servername "
          "varchar(50))", "create table if not exists connections (sessionid varchar(50))", "create table if not exists velmarlog (sessionid "
          "varchar(30))", "create table if not exists searchdef (transid varchar(50), username varchar(30))",
          "create table if not exists kvpexchange (transid varchar(5))",
          "create table if not exists IVIEWSUBTOTALS (INAME varchar(8), LINE_SPACE varchar(1))",
          "create table if not exists IVIEWCOLS (INAME varchar(8), F_NAME varchar(50))"})
        Exec(sql);
    TupdateMgr mgr(*store);
    std::vector<TStepRecord> records;
    for (const std::string& key : kSeries3Keys) records.push_back(RunStep(mgr, key));
    const std::string v = Varchar(), n = Number();
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_FALSE(records[i].ended) << kSeries3Keys[i] << ": " << records[i].endError;
        // IVIEWSUBTOTALS is shown by its columns below.
        for (const TStatementOutcome& s : records[i].statements)
            if (kSeries3Keys[i] != "addfieldsiniviewsubtotals")
                EXPECT_TRUE(s.ok) << kSeries3Keys[i] << ": " << s.sql << ": " << s.message;
    }
    EXPECT_EQ(Columns("kvprinting"), "transid " + v + "(10), recordid " + n + ", printfilename " + v +
                                         "(250), filepath " + v + "(100), filename " + v + "(100), status " + v +
                                         "(100), source " + v + "(1)");
    // The one-statement form fails whole on PostgreSQL, and is no re-run since PAGESKIP is missing;
    // MySQL adds the missing column alone.
    EXPECT_EQ(records[8].Failed(), onPg());
    EXPECT_EQ(Columns("iviewsubtotals"), "iname " + v + "(8), line_space " + v + "(1)" +
                                             (onPg() ? "" : ", pageskip " + v + "(1)"));
    EXPECT_NE(Columns("iviewcols").find("f_name " + v + "(50), query_name " + v + "(20), no_repeat"),
              std::string::npos);
    EXPECT_NE(Columns("iviewmain").find("trailing_page " + n), std::string::npos);
    EXPECT_NE(Columns("iviewsql").find(onPg() ? "scripttext bytea" : "scripttext longblob"), std::string::npos);
    for (const char* table : {"iviewparams", "iviewbuttons", "iviewhyplink", "iviewhypparval", "kvdsignmail",
                              "kvorvexadet", "kviconmenu", "kvmyviews", "kvsms", "kvquicklinks", "kvaudit",
                              "kvscheduler", "kvpclouddevsettings", "kvp_sales_data", "kv_homebuild_saved",
                              "kv_homebuild_master", "kv_widget", "kvappconfig", "kvtsuserconfig", "kvivuserconfig",
                              "kvmaudit", "kvmconnections", "kvmwslog", "kvmtranscontrol"})
        EXPECT_FALSE(Columns(table).empty()) << table;
    // Oracle has no responsibility tables, and PostgreSQL runs its texts.
    EXPECT_EQ(Columns("kv_widget_responsibility").empty(), onPg());
    EXPECT_NE(Columns("kvdsignconfig").find("sendsms " + v + "(1)"), std::string::npos);
    EXPECT_NE(Columns("kvdsigntrans").find("smsstatus " + n), std::string::npos);
    EXPECT_NE(Columns("publishprops").find("cloudflag " + v + "(1)"), std::string::npos);
    EXPECT_NE(Columns("publishprops").find("db_version " + v + "(20)"), std::string::npos);
    EXPECT_NE(Columns("searchdef").find("smode " + v + "(10)"), std::string::npos);
    EXPECT_NE(Columns("kvpages").find("orvview " + v + "(1), shortcut " + v + "(30)"), std::string::npos);
    EXPECT_NE(Columns("connections").find("ip " + v + "(20)"), std::string::npos);
    EXPECT_NE(Columns("velmarlog").find("db_conntime " + n), std::string::npos);
    EXPECT_NE(Columns("kvpexchange").find("prefix " + v + "(30)"), std::string::npos);
    // The mail id numbers itself on MySQL and the signature rows reference it.
    if (!onPg()) {
        Exec("insert into kvdsignmail (filename) values ('a'), ('b')");
        EXPECT_EQ(Rows("select kvpmailid from kvdsignmail order by 1"), "1|2");
        Exec("insert into kvdsignconfig (stransid, kvpmailid) values ('t1', 2)");
    }
    EXPECT_THROW(Exec("insert into kvdsignconfig (stransid, kvpmailid) values ('t1', 99)"), std::exception);
    // The procedure step keeps no form for these servers.
    EXPECT_EQ(Joined(records[16].notes), "not for this kind");

    // A second run: what stands is refused and said to be there already, nothing is added twice.
    const std::string printing = Columns("kvprinting");
    const TStepRecord again = RunStep(mgr, "createkvprintingtable");
    EXPECT_TRUE(again.statements.empty());
    EXPECT_EQ(Joined(again.notes), "table KvPrinting found");
    for (const char* key : {"addtablesfordotnetchanges", "createnoderelatedtables", "addvelmarmobiletablechanges",
                            "addshortcutintokvpages"}) {
        const TStepRecord rerun = RunStep(mgr, key);
        for (const TStatementOutcome& s : rerun.statements)
            EXPECT_TRUE(!s.ok && s.knownRerun) << key << ": " << s.sql << ": " << s.message;
    }
}

TEST_P(Series3, TheConnectionCounterCountsAndCyclesForEveryConnection) {
    TupdateMgr mgr(*store);
    const TStepRecord first = RunStep(mgr, "createmysqlsequence");
    if (onPg()) {
        EXPECT_EQ(Joined(first.notes), "not for this kind");
        EXPECT_TRUE(first.statements.empty());
        return;
    }
    ASSERT_EQ(first.statements.size(), 3u);
    for (const TStatementOutcome& s : first.statements) EXPECT_TRUE(s.ok) << s.sql << ": " << s.message;
    // MariaDB has a NEXTVAL of its own: the function is called by its schema.
    const std::string call = "select " + Schema() + ".nextval('connectno')";
    EXPECT_EQ(Scalar(call), "1");
    EXPECT_EQ(Scalar(call), "2");
    EXPECT_EQ(Scalar("select " + Schema() + ".nextval('nosuch')"), "");
    Exec("update ConnectNoSeq set cur_value = 9999");
    EXPECT_EQ(Scalar(call), "9999");
    EXPECT_EQ(Scalar("select cur_value from ConnectNoSeq"), "1");

    // Callers at the same moment each get a number of their own.
    std::vector<std::string> got(16);
    std::vector<std::thread> callers;
    for (std::size_t i = 0; i < got.size(); ++i) callers.emplace_back([&, i] { got[i] = Scalar(call); });
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), got.size()) << Joined(got);

    // A second run stops at the table, logs it, and inserts nothing.
    const TStepRecord second = RunStep(mgr, "createmysqlsequence");
    ASSERT_EQ(second.statements.size(), 1u);
    EXPECT_TRUE(second.statements[0].knownRerun);
    EXPECT_NE(ErrorLog().find("\\uAppTables\\CreateMySqlSequence - "), std::string::npos) << ErrorLog();
    EXPECT_EQ(Scalar("select count(*) from ConnectNoSeq"), "1");
    EXPECT_EQ(Scalar(call), "17");
}

// The steps of a run that failed other than by a known re-run refusal, in order.
std::string FailedSteps(const TUpdateRun& run) {
    std::string out;
    for (const TEntryRun& entry : run.entries)
        if (entry.step.Failed()) out += (out.empty() ? "" : "|") + LowerCase(entry.progname);
    return out;
}

// The whole version list from an empty project (holding only the project tables no step
// makes, and the few its users filled): every entry runs once, the definitions are converted
// once, the 10.2 layout stands, and what the users made outlives a second run from the start.
TEST_P(Series3, AWholeRunFromAnEmptyProjectReachesTheLatestLayout) {
    std::filesystem::create_directories(dir.path() + "/temp");
    Exec("create table kvpkt (pktid varchar(50))");
    SeedProject();
    TGeneralFunctions& gf = *dbm->gf;
    gf.appverno = "";
    gf.exeverno = "10.2.0.0";
    gf.fileverno = "";
    TupdateMgr mgr(*store);
    const TUpdateRun run = mgr.execUpdate();
    EXPECT_EQ(Count(Trace(), ">> Updating version "), 153);
    EXPECT_EQ(run.entries.size(), 154u);  // and the conversion of the definitions before the list
    EXPECT_EQ(Count(Trace(), "Executing upgradeTstruct"), 1);
    // No step fails. The first run writes the definition tables before 9.8.0.0 completes
    // them, which the writer of that version mends in the same run: a known outcome.
    EXPECT_EQ(FailedSteps(run), "");
    const auto structTables = std::find_if(run.entries.begin(), run.entries.end(),
                                           [](const TEntryRun& e) { return LowerCase(e.progname) == "updatestructtables"; });
    ASSERT_NE(structTables, run.entries.end());
    EXPECT_TRUE(structTables->step.WentWrong());
    EXPECT_NE(structTables->step.known.find("updatestructtablesforvelmar98"), std::string::npos);
    EXPECT_FALSE(Columns("kvptstructs").empty());
    const std::string fields = Columns("kvpflds");
    for (const char* column : {"allowempty", "allowduplicate", "tabstop", "setcarry", "applycomma", "onlypositive",
                               "clientvalidate", "mask", "pattern", "hint", "pwordchar", "srckey", "sgwidth",
                               "sgheight", "cfield", "srctrans", "scol", "linkfield", "suggestive", "ctype",
                               "disptype", "sep", "font", "color", "refreshonsave", "searchsql", "dispdet", "depflds",
                               "parentflds", "listvalues", "autogendet", "tablename", "asgrid"})
        EXPECT_NE(fields.find(std::string(", ") + column + " "), std::string::npos) << column;
    const std::string structs = Columns("tstructs");
    EXPECT_NE(structs.find(onPg() ? "props bytea" : "props longblob"), std::string::npos) << structs;
    // The named image is a blob now and the unnamed one is gone; bob gets a level group and ann
    // keeps hers; the history has one row per record, its changes in one text, and the cancel columns.
    const std::string seeded = Seeded();
    EXPECT_EQ(seeded.substr(0, seeded.find("\n1,")),
              "sinv.png,png1\nann,clerks,2020|bob,sales," + Scalar("select extract(year from current_timestamp)") +
                  "\nOpen,ann,sinv,<root><v1/></root>\nOpen,ann,sinv");
    EXPECT_EQ(Columns("images"), "name " + Varchar() + "(50), blobno " + Number() + ", updatedon " + Varchar() +
                                     "(50), imgcount " + Number() + ", img " + (onPg() ? "bytea" : "longblob"));
    EXPECT_EQ(Rows("select recordid, modno from sinvhistory order by recordid"), "1,3|2,2");
    const std::string history = Columns("sinvhistory");
    EXPECT_NE(history.find("changedvalue text, blobno " + Number() + ", canceltrans " + Varchar() + "(1)"),
              std::string::npos) << history;
    // The rows kvschema gets for the tstructs are the user's own, and a later step of the run deletes them.
    EXPECT_EQ(Rows("select count(*) from kvschema"), "0");
    Exec("insert into kvschema (transid, schemaname) values ('sinv', 'other')");

    // The project's own version: nothing runs, only the version lines are written.
    gf.appverno = "10.2.0.0";
    const TUpdateRun again = mgr.execUpdate();
    EXPECT_TRUE(again.entries.empty());
    EXPECT_EQ(Count(Trace(), ">> Updating version "), 153);

    // From the start again: nothing fails (MariaDB refuses the signature keys again under a
    // code of its own, errno 121 inside "can't create table", which is a re-run as well).
    gf.appverno = "";
    const TUpdateRun third = mgr.execUpdate();
    EXPECT_EQ(third.entries.size(), 154u);
    EXPECT_EQ(FailedSteps(third), "");
    // What the first run made, and the definitions the project held, are all still there.
    EXPECT_EQ(Columns("tstructs"), structs);
    EXPECT_EQ(Rows("select distinct name from tstructs order by name"), "cust|sinv");
    EXPECT_EQ(Rows("select distinct lower(tstruct) from kvpflds order by 1"), "cust|sinv");
    EXPECT_EQ(Seeded(), seeded);
    // The steps' own effects of a second run: kvschema got a second row per tstruct, which the
    // delete of the user's rows took again; kvroles is dropped once more.
    const auto schemaStep = std::find_if(third.entries.begin(), third.entries.end(),
                                         [](const TEntryRun& e) { return LowerCase(e.progname) == "createkvschematable"; });
    ASSERT_NE(schemaStep, third.entries.end());
    ASSERT_EQ(schemaStep->step.statements.size(), 3u);
    EXPECT_TRUE(schemaStep->step.statements[0].knownRerun);
    EXPECT_TRUE(schemaStep->step.statements[1].ok && schemaStep->step.statements[2].ok);
    EXPECT_EQ(Rows("select transid, schemaname from kvschema"), "sinv,other");
    EXPECT_TRUE(Columns("kvroles").empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, Series3, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return info.param == Server::PostgreSQL ? "Pg" : "My"; });

}  // namespace
}  // namespace kv
