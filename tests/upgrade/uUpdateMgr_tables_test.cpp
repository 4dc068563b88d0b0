/*
 * Runs the table-making steps of TupdateMgr by key and checks what they send and what they leave
 * behind. Against a recording session the tests first declare which tables stand and what the
 * catalog answers, then run a step, then read the executed statements, the trace and the returned
 * TStepRecord; the declarations come first because a step looks at what stands before it chooses
 * to create, alter or send nothing. One test joins the result of many steps on seven database
 * kinds into a text compared with a stored golden file, and another compares chosen steps with
 * statements written by hand. The parameterised tests run steps on live PostgreSQL and MariaDB
 * servers and read back columns, rows and stored templates. State that outlives a step, such as
 * structtablescreated, sits in the manager, so steps that depend on each other share one manager.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "StepRuns.h"
#include "documents/uKvfastRun.h"
#include "platform/rtl/Text.h"
#include "reportdefs/ReportDefFixtures.h"
#include "structstore/KvProviderSession.h"
#include "support/RecorderSession.h"
#include "support/TestSettings.h"
#include "upgrade/uUpdateMgr.h"

namespace kv {
namespace {

using test::Count;
using test::Joined;
using test::RecorderSession;
using test::RunStep;
using test::RunSteps;
using test::Server;
using test::StoreSession;

// The lines a step writes of its own: its opening line and the statement lines.
std::string StepLines(const std::string& trace) {
    // A line counts only when it begins with one of these texts, letter for letter, so both
    // "Updating " and "updating " are listed and the spelling "encounterd" has to stay as the
    // trace writes it. A step that opens with some other word would drop out of the golden text
    // without a failure until its prefix is added here.
    static const char* const prefixes[] = {"Creating ", "Executing ", "altering ", "Updating ", "Firing SQL ",
                                           "Reading ", "updating ", "Update PDF", "Error while", "error encounterd"};
    std::istringstream in(trace);
    std::string line, out;
    while (std::getline(in, line)) {
        // The trace ends its lines with CR LF and getline cuts at LF alone; a CR left in place
        // would end up in the golden text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        for (const char* prefix : prefixes)
            if (line.rfind(prefix, 0) == 0) {
                // The "> " sets trace lines apart from the bare SQL in the golden text, and the
                // break keeps a line from being written twice if two prefixes should fit it.
                out += "> " + line + "\n";
                break;
            }
    }
    return out;
}

// Steps build their case-blind conditions from the function name in SQLLower, so it has to be set
// before the step runs. With "access", deletefromkvschema sends lcase(schemaname); the other kinds
// get lower.
void Dialect(RecorderSession& s, const std::string& kind) { s.dbm->gf->SQLLower = kind == "access" ? "lcase" : "lower"; }

// ---- The statements of every kind, against the golden text

TEST(UpdateMgrTables, EachKindGetsTheStatementsAndLinesOfTheGoldenText) {
    // "informix" is a kind no step names: each step sends its last branch, or nothing.
    const char* const kinds[] = {"oracle", "ms sql", "access", "mariadb", "mysql", "postgre", "informix"};
    // The order matters in two ways: the golden text follows it, and the keys from
    // addfieldsiniviewsubtotals to the end receive the answer to "select database()" further down.
    // A new key therefore belongs before or after that one according to whether its step needs the
    // answer. UpdatePorderOneTime keeps its capitals because the dispatcher does not know it in
    // lower case.
    const char* const keys[] = {"createfillgriddeftable", "createkvschematable", "updateinbox", "createpopupsizes",
                                "deletefromkvschema", "createprintprmstable", "createtableforpromotion",
                                "createstructtables", "alterkvpfldstable", "alterstructtables",
                                "createkvfastreportstables", "alterkvfastlink", "createpublishpropstable",
                                "createkvp_versions", "createiviewtables", "UpdatePorderOneTime", "updpagetype",
                                "createkvpagedetail", "updateimgtable", "alterconnectiontable", "update7760",
                                "update7763", "updateforaddfields", "adddelegatetable", "adddelegatedtaskstable",
                                "alterkvtaskstable", "createmultiselecttables", "createreportingto",
                                "alterkvusertable", "createusersequencetable", "altersequencetable",
                                "languageupdate", "addactiveflag", "createkvconstraints", "createcolumnimportstruct",
                                "alterattachworkflowtbl", "createsequence", "createalterkvlanguagetable",
                                "createdueactinkvtasks", "addcolfinalapproveindeltasks", "createkvtranscontroltable",
                                "alterkvlanguage", "createerrorlogtable", "createkvsites", "createtableforlog",
                                "createpktsandlogtables", "createtablesforzuvinmssql", "createtablesforzuvinoracle",
                                "alterkvpexchangetable", "alteroutboundtable", "createtablesforzuvinmysql",
                                "inouttozuvinout", "altervelmarlogtable", "createaltervelmarlogtable",
                                "createalterkvaudittable", "altervelmarlogtablefordbtime",
                                "altertableforsendrecvpkts", "createimportdetailstables",
                                "createtableforsqlperfomance", "createtableforreportjobs", "update32", "update33",
                                "update731", "update733", "update736", "update741", "update7444",
                                "createformsizetable", "createlviewtable", "upgradetree", "upgraderelation",
                                "createkvscheduler", "creategraphtable", "createpdfimagetable", "createkvcustomviews",
                                "alterprintstable", "alterpdfimagetable", "workflowrelated", "updatekvattachworkflow",
                                "createkvmessagetable", "createuserprofiletables", "alterpublishpropstable",
                                "createkvpcustomtypes", "createandaltertablesformassupdate",
                                "adddebugfldinkvuserstable", "addfieldsinkvworkflowtable", "addfieldsfortstructprops",
                                "alterconstraintsinkvattachworkflowtable", "createtstructtables",
                                "addfieldsforworkflowmail", "addfieldsiniviewsubtotals", "addfieldsiniviewsql",
                                "addfieldsiniviewparams", "addfieldsiniviewbuttons", "addfieldsiniviewmain",
                                "createtableiviewhyperlink", "createtableiviewhypparamvalues",
                                "addfieldsiniviewcolumns", "addstructureforperfiviewchanges",
                                "alterkvpexchangetableforprefix", "addmacidinkvaudittable", "addfieldsinkvscheduler",
                                "addfieldsinpublishpropstableforcloud", "addfieldsinpublishpropstable",
                                "createmysqlsequence", "addkvpclouddevsettingstable", "alterconnectionandlogtable",
                                "addpublishdbversion", "addvelmarmobiletablechanges", "createkvprintingtable",
                                "addstructurefordigitalsignature", "alterkvpagestablefororvexa",
                                "addtablesfordotnetchanges", "alterstructurefordigitalsignature",
                                "createnoderelatedtables", "createtablesforsearchmode", "addshortcutintokvpages"};
    std::string actual;
    for (const char* kind : kinds) {
        // The key is taken by reference because its address is compared below with a position
        // inside keys. A copy would have an address of its own, and the comparison would say
        // nothing about the place in the list.
        for (const char* const& key : keys) {
            // Each pair of kind and key gets a new session, so tables declared, statements sent
            // and lines traced for one step cannot show up in the block of the next.
            RecorderSession s(kind);
            Dialect(s, kind);
            std::filesystem::create_directories(s.dir.path() + "/temp");
            // A std::string makes the comparisons below compare text; with the plain pointers, ==
            // would compare addresses.
            const std::string k = key;
            // The step writes a kvschema row per tstruct. The second name holds an apostrophe, so
            // the golden text also pins how names are quoted in those inserts.
            if (k == "createkvschematable")
                s.recorder->DeclareTable("tstructs", {"name", "blobno"}, {{"sinv", "1"}, {"o'rder", "1"}});
            if (k == "alterkvfastlink") s.recorder->DeclareTable("kvfastlink", {"transid", "caption"});
            // The report-definition writer finds no stored report.
            if (k == "createiviewtables") s.recorder->Answer("select distinct name from iviews", {"name"}, {});
            // No page order to restore: the step adds its columns and ends.
            if (k == "UpdatePorderOneTime") s.recorder->DeclareTable("kvprops", {"name", "props", "blobno"});
            // The steps that alter what stands, shown on the tables they alter.
            if (k == "alterkvlanguage") s.recorder->DeclareTable("kvlanguage", {"lngname", "compcaption"});
            if (k == "alterkvpexchangetable" || k == "inouttozuvinout")
                s.recorder->DeclareTable("kvpexchange", {"transid", "inout"});
            if (k == "alteroutboundtable") s.recorder->DeclareTable("outbound", {"outboundid"});
            if (k == "alterkvusertable") s.recorder->DeclareTable("kvpkt", {"pktid"});
            if (k == "update33" || k == "update736") s.recorder->DeclareTable("kvroles", {"rolename"});
            // MySQL's prefixes as the catalog shows them: the old step's 4 wide, sql/'s 30.
            if (k == "altersequencetable")
                s.recorder->Answer("select lower(table_name) as tname, character_maximum_length as width, is_nullable "
                                   "as nullable, coalesce(column_default, '') as dflt from information_schema.columns "
                                   "where table_schema = database() and lower(table_name) in ('usersequence', "
                                   "'sequence') and lower(column_name) = 'prefix' order by 1 desc",
                                   {"tname", "width", "nullable", "dflt"},
                                   {{"usersequence", "4", "YES", ""}, {"sequence", "30", "NO", "''"}});
            // Report and scheduler tables: some steps shown adding columns, the others creating the table.
            // The series-3 steps (the last of the list) name MySQL tables by their schema.
            if (&key >= std::find(std::begin(keys), std::end(keys), std::string("addfieldsiniviewsubtotals")))
                s.recorder->Answer("select database() as answer", {"answer"}, {{"kvuser"}});
            if (k == "addfieldsiniviewsubtotals") s.recorder->DeclareTable("IVIEWSUBTOTALS", {"iname"});
            if (k == "addfieldsiniviewparams") s.recorder->DeclareTable("IVIEWPARAMS", {"iname"});
            if (k == "addfieldsiniviewmain") s.recorder->DeclareTable("IVIEWMAIN", {"iname"});
            if (k == "addfieldsiniviewcolumns") s.recorder->DeclareTable("IVIEWCOLS", {"iname"});
            if (k == "alterkvpexchangetableforprefix") s.recorder->DeclareTable("kvpexchange", {"transid"});
            if (k == "addfieldsinkvscheduler") s.recorder->DeclareTable("kvscheduler", {"name"});
            if (k == "altervelmarlogtable" || k == "createaltervelmarlogtable" || k == "altervelmarlogtablefordbtime")
                s.recorder->DeclareTable("velmarlog", {"username", "calledon", "servicename", "structname"});
            // The step meets two users: admin, who has a row in kvuserlevelgroups, and o'x, who
            // has none and whose name carries an apostrophe, so both situations and the quoting
            // are covered.
            if (k == "workflowrelated") {
                s.recorder->DeclareTable("Kvusers", {"username", "usergroup"}, {{"admin", "default"}, {"o'x", "g"}});
                s.recorder->DeclareTable("kvuserlevelgroups", {"username"}, {{"admin"}});
            }
            if (k == "createlviewtable") {
                s.recorder->DeclareTable("kvroles", {"rolename"});
                s.recorder->DeclareTable("kvusers", {"username"});
            }
            // Of the three field names, username and email are columns of kvusers and nosuch is
            // not, so the step meets a field that exists as well as one that does not.
            if (k == "updateforaddfields") {
                s.recorder->DeclareTable("kvtempuserfields", {"fldname"}, {{"username"}, {"nosuch"}, {"email"}});
                s.recorder->DeclareTable("kvusers", {"username", "email"});
            }
            // The conditions give each step its own share of the four tables: updateimgtable sees
            // all of them, updateinbox sees all but kvptree, and updpagetype and
            // createkvpagedetail see kvpages alone. For the other keys the loop declares nothing.
            for (const char* table : {"kvpages", "iviews", "tstructs", "kvptree"})
                if (k == "updateimgtable" || (k == "updateinbox" && std::string(table) != "kvptree") ||
                    ((k == "updpagetype" || k == "createkvpagedetail") && std::string(table) == "kvpages"))
                    s.recorder->DeclareTable(table, {"name", "caption", "props", "blobno"});
            TupdateMgr mgr(*s.store);
            const TStepRecord record = std::string(key) == "createiviewtables" ? mgr.CreateIViewTables()
                                                                                : RunStep(mgr, key);
            // A block starts with "[kind] key" and then holds four groups in a fixed order: trace
            // lines with "> ", the statements bare, notes with "# " and the reason for an early
            // end with "! ". The groups are not interleaved, so a trace line does not stand beside
            // the statement it reports. The empty line closes the block.
            actual += "[" + std::string(kind) + "] " + key + "\n" + StepLines(s.Trace());
            for (const std::string& sql : s.recorder->Executed()) actual += sql + "\n";
            for (const std::string& note : record.notes) actual += "# " + note + "\n";
            if (record.ended) actual += "! " + record.endError + "\n";
            actual += "\n";
        }
    }
    const std::string golden = test::SourceDir() + "/tests/fixtures/upgrade/table_steps.txt";
    // Setting KV_WRITE_GOLDEN to anything, even to nothing, rewrites the stored text from the
    // present result, so that run passes by construction and the change in the file has to be read
    // by a person. The stream is a temporary that closes at the end of the statement, before the
    // file is opened again for reading.
    if (std::getenv("KV_WRITE_GOLDEN")) std::ofstream(golden) << actual;
    std::ifstream in(golden);
    std::stringstream expected;
    // If the golden file is missing, nothing is copied and expected stays empty, so the comparison
    // fails instead of passing unnoticed.
    expected << in.rdbuf();
    EXPECT_EQ(actual, expected.str());
}

// The statements as the step descriptions print them, written here by hand: the golden text
// above is rewritten from the code on request, so it cannot show that the code has drifted.
// PostgreSQL receives the Oracle text in its own types; "kvuser" is the database user.
TEST(UpdateMgrTables, StepsSendTheTextsTheirDescriptionsPrint) {
    // One step on one kind. The list in sent is compared whole and in order, so an additional
    // statement fails the case just as a changed one does.
    struct Case {
        const char* kind;
        const char* key;
        const char* table;  // a table that stands, "" for none
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        // Pages
        {"oracle", "updpagetype", "kvpages", {"alter table kvpages add pagetype varchar2(15)"}},
        {"ms sql", "updpagetype", "kvpages", {"alter table kvpages add pagetype varchar(15)"}},
        // Definition, page and report tables
        {"oracle", "alterkvpfldstable", "", {"alter table kvpflds add ordno number(4,0)"}},
        {"access", "alterkvpfldstable", "", {"alter table kvpflds add ordno numeric(4,0)"}},
        {"access", "deletefromkvschema", "", {"delete kvschema where lcase(schemaname) = 'kvuser'"}},
        {"mariadb", "createpopupsizes", "", {"create table popupsizes (name varchar2(5), tlhw varchar2(25))"}},
        // User, task, workflow and language tables
        {"postgre", "alterkvtaskstable", "", {"alter table kvtasks add app_level numeric(3)"}},
        {"mysql", "createkvconstraints", "",
         {"create table kvconstraints (constraint_name varchar(30) unique, msg varchar(200))"}},
        // MS SQL's own long text and binary types, not the other kinds' longtext and blob
        {"ms sql", "createuserprofiletables", "",
         {"create table kvuserprofile (username varchar(50), userprofile varchar(MAX), blobno numeric(3))",
          "create table kvuserprofileimage (username varchar(50), userimage varbinary(MAX), blobno numeric(3))"}},
        // Log, history, audit and data-exchange tables
        {"postgre", "altervelmarlogtablefordbtime", "velmarlog", {"alter table velmarlog add dbtimetaken numeric(10)"}},
        {"ms sql", "inouttozuvinout", "kvpexchange", {"EXEC sp_rename 'kvpexchange.inout','zuvinout','COLUMN'"}},
        {"oracle", "inouttozuvinout", "kvpexchange", {"alter table kvpexchange rename column inout to zuvinout"}},
        // Print, signature, page, home-page and search tables
        {"oracle", "addshortcutintokvpages", "", {"alter table kvuser.KvPages add shortcut VARCHAR2(30)"}},
        {"mysql", "addshortcutintokvpages", "", {"alter table kvuser.KvPages add shortcut varchar(30)"}},
    };
    for (const Case& c : cases) {
        RecorderSession s(c.kind);
        Dialect(s, c.kind);
        // The same four columns serve whichever table is named. What counts for these steps is
        // that the table stands and that the column to be added is not among the four: pagetype,
        // for instance, is absent from kvpages, so updpagetype sends its ALTER.
        if (*c.table) s.recorder->DeclareTable(c.table, {"name", "caption", "props", "blobno"});
        // The schema name for MySQL comes from this query; the answer is what turns KvPages into
        // kvuser.KvPages in the mysql case of addshortcutintokvpages.
        s.recorder->Answer("select database() as answer", {"answer"}, {{"kvuser"}});
        TupdateMgr mgr(*s.store);
        RunStep(mgr, c.key);
        EXPECT_EQ(s.recorder->Executed(), c.sent) << c.kind << " " << c.key;
    }
}

TEST(UpdateMgrTables, ARefusedVersionTableEndsItsStepAndOtherStepsGoOnAfterARefusal) {
    RecorderSession s("oracle");
    // A rule refuses the statements that contain the given fragment. Code 1031 is a missing
    // privilege, not an object that is already there, so the refusal counts as a failure of the
    // step.
    s.recorder->FailWhen("create table Kvp_versions ", "insufficient privileges", "", 1031);
    s.recorder->FailWhen("create table printprms", "insufficient privileges", "", 1031);
    TupdateMgr mgr(*s.store);
    const std::vector<TStepRecord> records = RunSteps(mgr, {"createkvp_versions", "createprintprmstable"});
    // One statement and no more: nothing was sent after the refused CREATE. The print step below
    // meets the same refusal on its first statement and still sends its second. The size is
    // asserted before the records are indexed, because an index past the end would be undefined
    // behaviour.
    ASSERT_EQ(records[0].statements.size(), 1u);
    EXPECT_TRUE(records[0].Failed());
    ASSERT_EQ(records[1].statements.size(), 2u);
    EXPECT_TRUE(records[1].statements[1].ok);
    // Error logging: the message alone; full logging: the statement and the message.
    EXPECT_NE(s.Trace().find("\ninsufficient privileges"), std::string::npos);
    EXPECT_NE(s.Trace().find("Firing SQL create table printprms (iview varchar2(30) primary key, prms varchar2(250)) "
                             "<error> insufficient privileges"),
              std::string::npos);
}

TEST(UpdateMgrTables, TheDefinitionTablesAreWrittenOnlyInTheRunThatCreatedThem) {
    RecorderSession s("oracle");
    // Here each CREATE is answered with Oracle's 955, the code for a name already in use, as on a
    // database where the tables exist.
    s.recorder->FailWhen("create table", "name is already used by an existing object", "", 955);
    TupdateMgr fresh(*s.store);
    // The flag belongs to the manager, so a manager that has not run createstructtables has
    // nothing to write and says so in a note.
    EXPECT_EQ(Joined(RunStep(fresh, "updatestructtables").notes), "the structure tables were not created in this run");
    // The path is relative, so this check relies on a working directory that held no dataupd.txt
    // before the test.
    EXPECT_FALSE(std::filesystem::exists("dataupd.txt"));

    // Every CREATE refused: the flag is set all the same, and the writer runs.
    TupdateMgr mgr(*s.store);
    // Both steps run on the same manager and in this order, since the first sets the flag that the
    // second reads.
    const std::vector<TStepRecord> records = RunSteps(mgr, {"createstructtables", "updatestructtables"});
    // Seven refusals and seven statements: unlike the version-table step, this one goes on to its
    // next CREATE after a refusal.
    EXPECT_EQ(records[0].statements.size(), 7u);
    EXPECT_TRUE(mgr.structtablescreated);
    EXPECT_TRUE(std::filesystem::exists("dataupd.txt"));
}

// ---- On the real servers

class TableSteps : public ::testing::TestWithParam<Server>, public test::ServerStore {
protected:
    // GetParam can be used in the initialiser because GoogleTest sets the parameter before it
    // builds the fixture. The base class then connects to that server.
    TableSteps() : ServerStore(GetParam()) {}
};

TEST_P(TableSteps, TheTablesStandWithTheirColumnsAndARerunRefusesOnlyWhatIsAlreadyThere) {
    TupdateMgr mgr(*store);
    // The rerun checks below find their records by position: 3 is createtableforpromotion, 7
    // createkvfastreportstables, 9 createpublishpropstable and 10 createkvp_versions. A key
    // inserted before one of them shifts those numbers. Steps that alter a table or fill it stand
    // after the step that makes it.
    const std::initializer_list<std::string> keys = {
        "createfillgriddeftable", "createpopupsizes", "createprintprmstable", "createtableforpromotion",
        "createstructtables", "updatestructtables", "alterkvpfldstable", "createkvfastreportstables",
        "alterkvfastlink", "createpublishpropstable", "createkvp_versions"};
    for (const TStepRecord& record : RunSteps(mgr, keys)) EXPECT_FALSE(record.Failed()) << record.key;
    EXPECT_FALSE(mgr.CreateIViewTables().Failed());

    const std::string v = Varchar();
    // Columns gives name, type and width in table order as one string. Comparing it whole fixes
    // the order and the widths too, so a column added to the step has to be added here.
    EXPECT_EQ(Columns("fillgriddef"), "transid " + v + "(5), fg_name " + v + "(50), formsize " + v + "(30), colsize " +
                                          v + "(150)");
    EXPECT_EQ(Columns("structchanges"), "transid " + v + "(5), username " + v + "(30), changedon " +
                                            (onPg() ? "timestamp without time zone" : "datetime") + ", sqltext " + v +
                                            "(3000)");
    EXPECT_EQ(Columns("kvfastlink"), "transid " + v + "(15), caption " + v + "(50), output " + v + "(50), efont " + v +
                                         "(1)");
    // On MariaDB the type has to be longblob; a plain blob ends at 65,535 bytes and could not hold
    // the large template written further down.
    EXPECT_EQ(Columns("vavizoradorod"), "caption " + v + "(50), design " + (onPg() ? "bytea" : "longblob") + ", blobno " +
                                            (onPg() ? "numeric" : "decimal"));
    // For the wide tables a fragment is enough. It ties the long-text type to its column, and the
    // name that follows shows that the type carries no width.
    EXPECT_NE(Columns("kvpflds").find("fldsql text, srcfld"), std::string::npos);
    EXPECT_NE(Columns("kvpflds").find(", ordno " + std::string(onPg() ? "numeric" : "decimal")), std::string::npos);
    EXPECT_NE(Columns("kvp_versionchangedetails").find("oldvalueclob text, newvalueclob text"), std::string::npos);
    EXPECT_NE(Columns("iviewparams").find("scripttext text, blobno"), std::string::npos);
    // Columns returns an empty string for a table that does not exist, so a non-empty result is
    // the proof that the table was made.
    for (const char* table : {"popupsizes", "printprms", "structlock", "kvpdc", "kvpmdmaps", "kvpfillgrid",
                              "kvpfgdtl", "kvpgenmaps", "kvpgenmapdtl", "publishprops", "kvp_versions",
                              "kvp_versionchanges", "iviewmain", "iviewcols", "iviewsubtotals", "iviewbuttons",
                              "iviewsql"})
        EXPECT_FALSE(Columns(table).empty()) << table;
    EXPECT_TRUE(mgr.structtablescreated);
    EXPECT_TRUE(std::filesystem::exists("dataupd.txt"));

    // Again: the guarded steps write only their opening line, the others are refused as re-runs.
    const std::string before = Trace();
    const std::vector<TStepRecord> again = RunSteps(mgr, keys);
    // A statement refused because its object is already there does not make a step fail, which is
    // why the same steps can run again without a failed record.
    for (const TStepRecord& record : again) EXPECT_FALSE(record.Failed()) << record.key;
    // The trace only grows, so cutting off its length from before the rerun leaves the lines of
    // the rerun.
    const std::string after = Trace().substr(before.size());
    EXPECT_EQ(Count(after, "Creating Kvfastreportstables"), 1);
    EXPECT_EQ(Joined(again[7].notes), "table VAVIZORADOROD found|table KVFASTLINK found");
    EXPECT_EQ(Joined(again[3].notes), "table structchanges found");
    EXPECT_EQ(Joined(again[9].notes), "table publishprops found");
    // These steps look before they create: when their tables stand they send nothing at all, so
    // there is not even a refused statement in the record.
    EXPECT_TRUE(again[3].statements.empty());
    EXPECT_TRUE(again[7].statements.empty());
    EXPECT_TRUE(again[9].statements.empty());
    EXPECT_TRUE(again[10].statements.empty());
}

// A report template of about 200 KB whose memo text does not compress away, so that its
// compressed form is still far past the 64 KB a MySQL BLOB holds.
std::string LargeTemplate() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string text;
    // A fixed seed and 32-bit unsigned arithmetic, which wraps by definition, give the same text
    // on each run and platform, so a failure can be repeated.
    std::uint32_t seed = 12345;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The upper 16 bits are used because the low bits of such a generator repeat after short
        // periods. The remainder by 62 matches the 26 + 26 + 10 characters of letters, so its
        // closing zero is never picked. At about 5.95 bits a character, 200,000 characters cannot
        // shrink much below 149,000 bytes. Letters and digits also need no escaping inside the
        // attribute.
        text += letters[(seed >> 16) % 62];
    }
    return "<report name=\"big\"><page name=\"p\" width=\"300\" height=\"200\"><masterdata name=\"m\" "
           "height=\"40\"><memo name=\"t\" left=\"10\" top=\"10\" width=\"250\" height=\"15\" text=\"" +
           text + "\"/></masterdata></page></report>";
}

// The report-template writer keeps a template in one row, compressed: the column the step
// makes holds it whole, and the reader gives back every byte.
TEST_P(TableSteps, AWholeTemplateReadsBackFromTheTableTheStepMade) {
    TupdateMgr mgr(*store);
    ASSERT_FALSE(RunStep(mgr, "createkvfastreportstables").Failed());
    // The row exists without a design before the writer runs; the writer finds it by its caption.
    Exec("insert into vavizoradorod (caption, blobno) values ('big', 1)");
    const std::string content = LargeTemplate();
    dir.write("big.fr3", content);
    TKvfastRun run(store.get());
    run.Structname = "sorder";
    run.Reportname = "big";
    run.WriteFastReport("caption = 'big'", dir.file("big.fr3"), dir.file("big.RFDB"));
    // Still one row: the writer filled the existing row, and neither added another nor split the
    // template over several.
    EXPECT_EQ(Scalar("select count(*) from vavizoradorod"), "1");
    // The template is read into files with other names, so the comparison cannot pick up the file
    // that was written as input.
    run.ReadFastReport("caption = 'big'", dir.file("read.RFDB"), dir.file("read.fr3"));
    const std::string back = dir.read("read.fr3");
    EXPECT_EQ(back.size(), content.size());
    // The comparison is wrapped in EXPECT_TRUE so that a difference does not print two strings of
    // 200 KB; the sizes above give the first hint.
    EXPECT_TRUE(back == content) << "the template read back differs from the one written";
}

TEST_P(TableSteps, KvschemaGetsARowPerTstructEachRunAndLosesTheUsersRowsInAnyCase) {
    Exec("insert into tstructs (name, caption, blobno) values ('sinv', 'Sales', 1)");
    // The definition o'rd is stored in two pieces, blobno 1 and 2. It must still count as one
    // tstruct.
    Exec("insert into tstructs (name, caption, blobno) values ('o''rd', 'Orders', 1)");
    Exec("insert into tstructs (name, caption, blobno) values ('o''rd', 'Orders', 2)");
    TupdateMgr mgr(*store);
    const std::vector<TStepRecord> runs = RunSteps(mgr, {"createkvschematable", "createkvschematable"});
    EXPECT_FALSE(runs[1].Failed());
    // The step sends its CREATE in both runs. The second is refused, which gives the single error
    // in the trace, and the step goes on to its inserts.
    EXPECT_EQ(Count(Trace(), "Firing SQL create table kvschema"), 2);
    EXPECT_EQ(Count(Trace(), "<error>"), 1);
    const std::string user = dbm->Connection->ProjectName;
    // Two tstructs times two runs make four rows. Counting pieces instead of definitions would
    // have given six.
    EXPECT_EQ(Scalar("select count(*) from kvschema"), "4");
    EXPECT_EQ(Scalar("select count(*) from kvschema where transid = 'o''rd' and tablename is null"), "2");

    // MariaDB reads a backslash in a literal as an escape, so it is doubled there; PostgreSQL
    // takes it as it stands. Without this a user name with a backslash would be stored changed and
    // would not match.
    const std::string upper = UpperCase(onPg() ? user : StringReplace(user, "\\", "\\\\", rfReplaceAll));
    Exec("insert into kvschema (transid, schemaname) values ('sinv', '" + upper + "')");
    Exec("insert into kvschema (transid, schemaname) values ('sinv', 'other')");
    EXPECT_FALSE(RunStep(mgr, "deletefromkvschema").Failed());
    // Six rows stood before the delete: four from the two runs, one under the user's name in
    // capitals and one under "other". The delete compares in lower case and so removes the first
    // five.
    EXPECT_EQ(Rows("select transid, schemaname from kvschema"), "sinv,other");
}

TEST_P(TableSteps, TheAuditColumnsComeInOneStatementPerTable) {
    // The two tables start with a single column, so their ALTER can succeed. The five audit
    // columns travel in one statement, which means a table that has them already refuses the whole
    // statement.
    Exec("create table kvptree (name varchar(15))");
    Exec("create table kvworkflow (name varchar(15))");
    TupdateMgr mgr(*store);
    const TStepRecord record = RunStep(mgr, "alterstructtables");
    const std::string v = Varchar();
    for (const char* table : {"kvptree", "kvworkflow"})
        EXPECT_EQ(Columns(table), "name " + v + "(15), createdon " + v + "(25), importedon " + v + "(25), createdby " +
                                      v + "(25), updatedby " + v + "(25), importedby " + v + "(25)")
            << table;
    // The installed tables have the columns already: their statements are refused, one line each.
    ASSERT_EQ(record.statements.size(), 10u);
    EXPECT_EQ(Count(Trace(), "Executing AlterStructTables"), 1);
    // Two of the ten statements succeed, one for each table made above, while the step writes its
    // opening line once for all ten.
    EXPECT_EQ(Count(Trace(), "<OK>"), 2);
    EXPECT_TRUE(record.statements[7].ok);
    EXPECT_FALSE(record.statements[0].ok);
}

// The tests of the fixture run once per server, and the lambda puts the server's name into the
// test name where a bare index would stand.
INSTANTIATE_TEST_SUITE_P(Servers, TableSteps, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

// ---- The report-definition writer, over a project whose report tables are complete

using ReportTables = test::ReportDefOnBothServers<test::ReportDefProject>;

TEST_P(ReportTables, CreateIViewTablesWritesEveryStoredReportAndRecordsTheOneThatFails) {
    pugi::xml_document bad;
    SalesWithoutComps(bad);
    StoreReport("aone", test::Text(bad));
    StoreReport("btwo", test::Text(sales));
    TupdateMgr mgr(*store);
    std::vector<std::string> labels;
    mgr.pbtm = [&labels](const std::string& text) { labels.push_back(text); };
    const TStepRecord record = mgr.CreateIViewTables();
    // btwo alone is stored: the report that fails leaves no row in iviewmain and does not keep the
    // other from being written.
    EXPECT_EQ(Scalar("select iname from iviewmain"), "btwo");
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Storing Values to btwo(IView) tables"), labels.end());
    EXPECT_TRUE(record.Failed());
    // The failure of a single report is collected in failures and makes the step count as failed.
    // The text is checked for its prefix and for the name of the report, while the reason in
    // between is left free.
    ASSERT_EQ(record.failures.size(), 1u);
    EXPECT_EQ(record.failures[0].rfind("report-definition writer: ", 0), 0u) << record.failures[0];
    EXPECT_NE(record.failures[0].find("aone"), std::string::npos) << record.failures[0];
}

INSTANTIATE_TEST_SUITE_P(Servers, ReportTables, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

}  // namespace
}  // namespace kv
