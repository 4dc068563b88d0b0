// The fast path of one import worker against a real PostgreSQL project: rows staged by
// the runner, transactions posted by the worker's script, failure and ping rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "import/KestoPostProject.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "runner/RunnerProject.h"
#include "runner/uMain.h"
#include "support/RecorderSession.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;

// Target "inv": a header (invno, customer, a positive discount whose check warns, the
// upload status) on table inv and a grid of lines (item, qty) on table invdtl.
const char kInvoice[] =
    "<root><inv cat=\"tstruct\"><a1>inv</a1><a2>Invoice</a2></inv>"
    "<dc1 cat=\"dc\"><a2>Invoice</a2><a3>1</a3><a5>inv</a5><a6>False</a6></dc1>"
    "<invno cat=\"field\"><a1>invno</a1><a2>Inv No</a2><a3>c</a3><a4>10</a4><a5>0</a5><a12>True</a12>"
    "<a15>True</a15></invno>"
    "<customer cat=\"field\"><a1>customer</a1><a2>Customer</a2><a3>c</a3><a4>60</a4><a5>0</a5><a9>True</a9>"
    "<a12>True</a12><a15>True</a15></customer>"
    "<disc cat=\"field\"><a1>disc</a1><a2>Disc</a2><a3>n</a3><a4>10</a4><a5>2</a5><a9>True</a9><a12>True</a12>"
    "<a14>{_check the disc}</a14><a15>True</a15><a16>True</a16></disc>"
    "<kvuploadstatus cat=\"field\"><a1>kvuploadstatus</a1><a2>Status</a2><a3>c</a3><a4>4000</a4><a5>0</a5>"
    "<a9>True</a9><a12>True</a12><a15>True</a15></kvuploadstatus>"
    "<dc2 cat=\"dc\"><a2>Lines</a2><a3>2</a3><a5>invdtl</a5><a6>True</a6></dc2>"
    "<item cat=\"field\"><a1>item</a1><a2>Item</a2><a3>c</a3><a4>20</a4><a5>0</a5><a12>True</a12>"
    "<a15>True</a15></item>"
    "<qty cat=\"field\"><a1>qty</a1><a2>Qty</a2><a3>n</a3><a4>10</a4><a5>2</a5><a12>True</a12>"
    "<a15>True</a15></qty></root>";

// The invoice with a due date on each line and a master-detail map keyed by it into the
// numeric key of "bal": a line with a due date fails the map while the transaction is
// saved; lines without one post nothing.
std::string InvoiceWithMap() {
    std::string xml = kInvoice;
    xml.insert(xml.size() - 7,
               "<due cat=\"field\"><a1>due</a1><a2>Due</a2><a3>d</a3><a4>10</a4><a5>0</a5><a9>True</a9>"
               "<a12>True</a12><a15>True</a15></due>"
               "<mdmap1 cat=\"mdmap\"><a15><l>transid=inv</l><l>sourceframe=2</l><l>tablename=bal</l>"
               "<l>append=true</l><l>@balid=due</l><l>+amt=qty</l></a15></mdmap1>");
    return xml;
}

class KestoPost : public ::testing::Test, public test::KestoPostProject {
protected:
    KestoPost() : KestoPostProject("inv", "invno") {
        p.StoreStructure("inv", kInvoice);
        p.db.Exec("create table inv (invid numeric(16), sourceid numeric(16), createdby varchar(50), createdon "
                  "timestamp, modifiedon timestamp, username varchar(50), cancel varchar(1), cancelremarks "
                  "varchar(100), mapname varchar(30), invno varchar(10), customer varchar(60), disc numeric(10,2), "
                  "kvuploadstatus varchar(4000))");
        p.db.Exec("create table invdtl (invdtlid numeric(16), invid numeric(16), invdtlrow numeric(5), "
                  "item varchar(20), qty numeric(10,2))");
    }

    std::string Ping() { return p.db.Scalar("select status || '|' || coalesce(remarks, '') from kvappping"); }
    // The names (without extension) of the files in the post scripts' folder, sorted.
    std::vector<std::string> ScriptFiles() const {
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(p.dir.path() + "/scripts")) files.push_back(entry.path().stem());
        std::sort(files.begin(), files.end());
        return files;
    }
    std::string Lines() {
        return p.db.Scalar("select coalesce(string_agg(h.invno || ':' || d.invdtlrow || ':' || d.item || ':' || "
                           "d.qty, ',' order by h.invno, d.invdtlrow), '') from inv h join invdtl d on "
                           "d.invid = h.invid");
    }
};

TEST_F(KestoPost, ANewObjectHasItsDefaultsAndAServiceEngineHasNoMapObjectsUnlessScheduled) {
    TImport imp(r.kvprovider.get());
    EXPECT_TRUE(imp.OnlyAppend);
    EXPECT_EQ(imp.seperator, ",");
    EXPECT_EQ(imp.ReportFile, p.dir.path() + "/Results.txt");
    EXPECT_EQ(imp.ImpProcessMode, TImpProcessMode::pmProcessWithError);
    EXPECT_EQ(Counters(imp), (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0}));
    imp.fTransType = "inv";
    for (const bool scheduled : {false, true}) {
        imp.isScheduled = scheduled;
        imp.CreateDbCall();
        EXPECT_EQ(imp.DbCall->transid(), "inv");
        EXPECT_EQ(imp.DbCall->MDMap != nullptr, scheduled);
        EXPECT_EQ(imp.DbCall->ProvideLink != nullptr, scheduled);
        EXPECT_FALSE(r.dbm->gf->GenMapTrans);  // the target has no gen-map
    }
}

TEST_F(KestoPost, RowsOfOneGroupValueBecomeOneTransactionWithGridRowsInFileOrder) {
    Stage("invno,customer,item,qty\r\nA,Acme,pen,1\r\nA,Bolt,ink,2\r\nB,Core,cap,3\r\n");
    auto imp = Import();
    ASSERT_EQ(Post(*imp), "");
    EXPECT_EQ(Counters(*imp), (std::vector<std::int32_t>{2, 0, 0, 0, 2, 0}));
    // The header takes the non-grid values of the transaction's last row.
    EXPECT_EQ(p.db.Rows("select invno, customer from inv order by invno"), (Rows{{"A", "Bolt"}, {"B", "Core"}}));
    EXPECT_EQ(Lines(), "A:1:pen:1.00,A:2:ink:2.00,B:1:cap:3.00");
    EXPECT_EQ(Ping().substr(0, 97), "completed|Total Records:2, Inserted:2, Updated:0, Inserted with error:0, "
                                    "Updated with error:0 Obj");
    // The script file stays as the run's record; its table and its work tables (header,
    // lines) go once the script ran.
    const std::vector<std::string> files = ScriptFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(p.db.Scalar("select count(*) from information_schema.tables where table_name = '" +
                          LowerCase(files[0]) + "' or table_name like 'kvp\\_w%'"),
              "0");
}

// A script whose own statement fails (a number its column cannot hold, read from a work
// table) leaves the work tables' rows in files beside the kept script, named by its error
// line; nothing of the worker is stored.
TEST_F(KestoPost, AFailedScriptWritesItsWorkTablesBesideItAndItsErrorLineNamesThem) {
    p.db.Exec("alter table inv alter disc type numeric(4,2)");
    r.dbm->gf->DoDebug().Kvp_logfname = p.dir.file("errors.txt");
    r.dbm->gf->DoDebug().IsKestoPost = true;  // a worker's logger writes its error lines
    Stage("invno,customer,disc\r\nA,Acme,1\r\nB,Bolt,123.45\r\nC,Core,2.5\r\n");
    auto imp = Import();
    EXPECT_NE(Post(*imp).find("numeric field overflow"), std::string::npos);
    EXPECT_EQ(p.db.Scalar("select count(*) from inv"), "0");
    const std::string log = p.dir.read("errors.txt");
    std::smatch named;
    ASSERT_TRUE(std::regex_search(log, named, std::regex("the rows of its work tables are in ([^)]+)\\)"))) << log;
    std::string rows;
    std::stringstream list(named[1].str());
    for (std::string file; std::getline(list, file, ',');) {
        file = Trim(file);
        EXPECT_EQ(fs::path(file).parent_path(), fs::path(p.dir.path() + "/scripts")) << file;
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_LT(text.find("\"kvp_row\""), text.find("\r\n")) << text;  // a head line of the columns
        rows += text;
    }
    EXPECT_NE(rows.find("\"123.45\""), std::string::npos) << rows;
    EXPECT_NE(log.find("(the post script " + p.dir.path() + "/scripts/"), std::string::npos) << log;
}

// Each line brings the header again: what the checks made of a value on an earlier line
// (too wide, held as null) is not taken for the same text on a later one.
TEST_F(KestoPost, TheHeaderIsTheLastLinesWhateverTheLinesBeforeIt) {
    // 60 characters for the staging's column, 61 UTF-16 units for the field's width.
    const std::string wide = std::string(59, 'w') + "\xF0\x9F\x98\x80";
    Stage("invno,customer,item,qty\r\nA,Acme,pen,1\r\nA,Bolt,ink,2\r\nA,Acme,cap,3\r\nB," + wide + ",pen,1\r\nB," +
          wide + ",ink,2\r\nC,Acme,pen,1\r\nC,,ink,2\r\nD,,pen,1\r\nD,Core,ink,2\r\n");
    auto imp = Import();
    ASSERT_EQ(Post(*imp), "");
    EXPECT_EQ(p.db.Rows("select invno, coalesce(customer, '-') from inv order by invno"),
              (Rows{{"A", "Acme"}, {"B", "-"}, {"C", "-"}, {"D", "Core"}}));
    EXPECT_EQ(p.db.Rows("select status from kvfailedrecords"),
              (Rows{{"(Rowno.1 customer: Customer : value exceeds defined width. Actual Data : " + wide + ")"}}));
}

// A worker's session inside a transaction of its own reads its rows in that transaction:
// a row the transaction staged, which no other session sees yet, is posted too.
TEST_F(KestoPost, ARowStagedInTheWorkersOpenTransactionIsPostedToo) {
    Stage("invno,item,qty\r\nA,pen,1\r\n");
    db::Connection& link = *r.kvprovider->dbm->Connection->Link();
    link.StartTransaction();
    link.Execute("insert into " + r.TempTableName +
                 " (invno, item, qty, threadorder, kvp_rowno) values ('B', 'ink', '2', '0', 2)");
    auto imp = Import();
    ASSERT_EQ(Post(*imp), "");
    // The script ran in the session's transaction: nothing is seen before it commits.
    EXPECT_EQ(Lines(), "");
    link.Commit();
    EXPECT_EQ(Lines(), "A:1:pen:1.00,B:1:ink:2.00");
}

TEST_F(KestoPost, WithoutAGroupFieldAllRowsOfTheWorkerFormOneTransaction) {
    // Staging numbers the rows for one worker by the group; the posting reads them without it.
    Stage("invno,item,qty\r\nA,pen,1\r\nB,ink,2\r\n");
    auto imp = Import();
    ASSERT_EQ(Post(*imp, ""), "");
    EXPECT_EQ(Counters(*imp), (std::vector<std::int32_t>{1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(Lines(), "B:1:pen:1.00,B:2:ink:2.00");
}

TEST_F(KestoPost, AStatementTextInACellIsStoredAsDataAndRunsNothing) {
    const std::string hostile = "x');DROP TABLE inv;--";
    Stage("invno,customer,item,qty\r\nA,\"" + hostile + "\r\nnext\",pen,1\r\n");
    auto imp = Import();
    ASSERT_EQ(Post(*imp), "");
    EXPECT_EQ(p.db.Scalar("select customer from inv"), hostile + "\r\nnext");
    EXPECT_EQ(Lines(), "A:1:pen:1.00");
}

TEST_F(KestoPost, AnUnknownColumnStopsTheWorkerUnlessMissingFieldsAreIgnored) {
    r.BindToTstruct = false;
    Stage("invno,xyz,item,qty\r\nA,1,pen,1\r\n");
    auto imp = Import();
    EXPECT_EQ(Post(*imp), "xyz not found in structure");
    EXPECT_EQ(Ping(), "stopped|xyz not found in structure");
    EXPECT_EQ(p.db.Scalar("select count(*) from inv"), "0");

    auto ignoring = Import();
    ignoring->IgnoreFldException = true;
    ASSERT_EQ(Post(*ignoring), "");
    EXPECT_EQ(Lines(), "A:1:pen:1.00");
}

// Each mode against a clean transaction, one with a field error and one with a warning only.
TEST_F(KestoPost, ModesDecideWhatIsStoredCountedAndRecorded) {
    struct Case {
        TImpProcessMode mode;
        std::vector<std::int32_t> counters;
        std::string stored, result, ping;
        Rows failed;
    } cases[] = {
        {TImpProcessMode::pmProcessWithError,
         {3, 0, 2, 0, 3, 2},
         "A,B,C",
         "",
         "completed|Total Records:3, Inserted:3, Updated:0, Inserted with error:2, Updated with error:0",
         {{"B", "(Rowno.1 qty: abc is invalid number.)"}, {"C", "(Warning in Rowno.1 disc: Disc check the disc)"}}},
        // A field that failed after its warning keeps the transaction out.
        {TImpProcessMode::pmOnlyValidData,
         {1, 0, 2, 0, 3, 2},
         "A",
         "",
         "completed|Total Records:3, Inserted:1, Updated:0, Failed:2",
         {{"B", "(Rowno.1 qty: abc is invalid number.)"}, {"C", "(Rowno.1 disc: Disc cannot be negative)"}}},
        {TImpProcessMode::pmStopOnError,
         {0, 0, 1, 0, 2, 1},
         "",
         "",
         "stopped|Validation Error",
         {{"B", "(Rowno.1 qty: abc is invalid number.)"}}},
    };
    Stage("invno,disc,item,qty\r\nA,1,pen,1\r\nB,,ink,abc\r\nC,-1,cap,3\r\n", "invno", "invno");
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        p.db.Exec("delete from inv; delete from invdtl; delete from kvfailedrecords; delete from kvappping");
        auto imp = Import(c.mode);
        EXPECT_EQ(Post(*imp, "invno", "invno"), c.result);
        EXPECT_EQ(Counters(*imp), c.counters);
        EXPECT_EQ(p.db.Scalar("select coalesce(string_agg(invno, ',' order by invno), '') from inv"), c.stored);
        EXPECT_EQ(Ping().substr(0, c.ping.size()), c.ping);
        EXPECT_EQ(p.db.Rows("select primaryfield, status from kvfailedrecords where jobid = 'J1' and ttransid = "
                            "'inv' order by primaryfield"),
                  c.failed);
    }
}

TEST_F(KestoPost, AnExistingKeyIsUpdatedWithTheImportedValuesOverTheStoredOnes) {
    Stage("invno,customer,item,qty\r\nA,Acme,pen,1\r\n", "invno", "invno");
    ASSERT_EQ(Post(*Import(), "invno", "invno"), "");
    Stage("invno,customer,item,qty\r\nA,Bolt,ink,5\r\n", "invno", "invno");
    auto imp = Import();
    imp->OnlyAppend = false;
    ASSERT_EQ(Post(*imp, "invno", "invno"), "");
    EXPECT_EQ(Counters(*imp), (std::vector<std::int32_t>{0, 1, 0, 0, 1, 0}));
    EXPECT_EQ(p.db.Rows("select invno, customer from inv"), (Rows{{"A", "Bolt"}}));
    EXPECT_EQ(Lines(), "A:1:ink:5.00");
}

// The invoice number must not repeat: each transaction is checked against the stored
// records but its own, also after the worker has saved others before it.
TEST_F(KestoPost, AnInvoiceNumberThatMustNotRepeatIsCheckedAgainstOtherRecordsInEveryTransaction) {
    std::string unique = kInvoice;
    const std::string allowed = "<a15>True</a15></invno>";
    unique.replace(unique.find(allowed), allowed.size(), "<a15>False</a15></invno>");
    p.StoreStructure("inv", unique);
    Stage("invno,item,qty\r\nB,pen,1\r\nC,cap,1\r\n", "invno", "invno");
    ASSERT_EQ(Post(*Import(), "invno", "invno"), "");
    struct Case {
        bool onlyAppend;
        std::vector<std::int32_t> counters;
        std::string failed, lines;
    } cases[] = {
        // B and C are updated after A is new.
        {false, {1, 2, 0, 0, 3, 0}, "", "A:1:ink:2.00,B:1:ink:2.00,C:1:ink:2.00"},
        // Appended, B and C are duplicates of the stored ones, whatever came before them.
        {true, {0, 0, 2, 0, 2, 2}, "B,C", "A:1:ink:2.00,B:1:ink:2.00,C:1:ink:2.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.onlyAppend);
        Stage(c.onlyAppend ? "invno,item,qty\r\nB,cap,3\r\nC,cap,3\r\n" : "invno,item,qty\r\nA,ink,2\r\nB,ink,2\r\nC,ink,2\r\n",
              "invno", "invno");
        auto imp = Import(TImpProcessMode::pmOnlyValidData);
        imp->OnlyAppend = c.onlyAppend;
        ASSERT_EQ(Post(*imp, "invno", "invno"), "");
        EXPECT_EQ(Counters(*imp), c.counters);
        EXPECT_EQ(p.db.Scalar("select coalesce(string_agg(primaryfield, ',' order by primaryfield), '') from "
                              "kvfailedrecords"),
                  c.failed);
        EXPECT_EQ(Lines(), c.lines);
    }
}

TEST_F(KestoPost, BadInputStopsTheWorkerWithItsMessageAndExecutesNothing) {
    Stage("invno,item,qty\r\nA,pen,1\r\n");
    struct Case {
        std::string script, group, primary, error;
    } cases[] = {
        {"select 1 as kvp_impsno, invno from no_such_table", "invno", "",
         "relation \"no_such_table\" does not exist"},
        {r.Select_Script, "invno", "item;drop table inv", "The primary field \"item;drop table inv\" is not allowed"},
        {r.Select_Script, "invno", "customer", "The primary field \"customer\" is not a column of the staged rows"},
        {r.Select_Script, "ThreadOrder", "", "The group field \"ThreadOrder\" is not a column of the staged rows"},
    };
    for (const Case& c : cases) {
        auto imp = Import();
        std::string error;
        try {
            imp->KestoSQLPost_C(c.script, "inv", c.group, c.primary, "0", "", "");
        } catch (const Exception& e) {
            error = e.Message();
        }
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(Ping().substr(0, 8), "stopped|");
    }
    EXPECT_EQ(p.db.Scalar("select count(*) from inv"), "0");
}

// A script is all or nothing: after a deadlock it runs once more, and a script that
// fails again stops the worker and keeps its table for a look at what failed.
TEST_F(KestoPost, AScriptRunsOnceMoreAfterADeadlockAndAFailedOneKeepsItsTable) {
    p.db.Exec("create sequence deadlocks");
    p.db.Exec("create table deadlock_limit (n bigint)");
    p.db.Exec("insert into deadlock_limit values (1)");
    p.db.Exec(
        "create function deadlock_once() returns trigger language plpgsql as $$ begin "
        "if nextval('deadlocks') <= (select n from deadlock_limit) then "
        "raise exception 'deadlock detected' using errcode = '40P01'; end if; return new; end $$");
    p.db.Exec("create trigger inv_deadlock before insert on inv for each row execute function deadlock_once()");
    Stage("invno,item,qty\r\nA,pen,1\r\n");
    auto imp = Import();
    ASSERT_EQ(Post(*imp), "");
    EXPECT_EQ(Lines(), "A:1:pen:1.00");

    p.db.Exec("update deadlock_limit set n = 100");
    auto failing = Import();
    EXPECT_NE(Post(*failing).find("deadlock detected"), std::string::npos);
    EXPECT_EQ(Ping().substr(0, 46), "stopped|Error while executing procedure : pr_e");
    EXPECT_EQ(Lines(), "A:1:pen:1.00");
    // Both script files stay, and beside the failed one the rows of its work table (the
    // lines'); of the tables only the failed script's, not its work tables.
    const std::vector<std::string> files = ScriptFiles();
    EXPECT_EQ(files.size(), 3u);
    EXPECT_EQ(std::count_if(files.begin(), files.end(),
                            [](const std::string& f) { return f.find("_kvp_w") != std::string::npos; }),
              1);
    EXPECT_EQ(p.db.Scalar("select string_agg(case when table_name like 'kvp\\_w%' then 'work' else 'script' end, "
                          "',') from information_schema.tables where table_name like 'kvp\\_w%' or (table_name like "
                          "'inv%' and table_name not in ('inv', 'invdtl') and table_name not like 'invadmin%')"),
              "script");
}

// A failing md-map, once with a stored transaction of three lines re-imported with two.
void AddMappedInvoice(test::RunnerProject& p) {
    p.db.Exec("create table bal (balid numeric(16), amt numeric(12,2)); alter table invdtl add due timestamp");
    p.StoreStructure("inv", InvoiceWithMap());
}

TEST_F(KestoPost, ATransactionWhoseSaveFailsIsRecordedAndTheOthersAreStored) {
    AddMappedInvoice(p);
    Stage("invno,item,qty,due\r\nA,pen,1,\r\nB,ink,2,01/02/2026\r\nC,cap,3,\r\n");
    auto imp = Import();
    ASSERT_EQ(Post(*imp), "");
    EXPECT_EQ(Counters(*imp), (std::vector<std::int32_t>{2, 0, 1, 0, 3, 1}));
    EXPECT_EQ(Lines(), "A:1:pen:1.00,C:1:cap:3.00");
    EXPECT_EQ(p.db.Rows("select primaryfield, recordid, status from kvfailedrecords"),
              (Rows{{"B~ink~2~01/02/2026", "0", "'01/02/2026' is not a valid number"}}));
}

// The stored rows beyond the imported ones are deleted only with a transaction that is stored.
TEST_F(KestoPost, AFailingReimportDeletesNoStoredGridRow) {
    AddMappedInvoice(p);
    Stage("invno,item,qty\r\nA,a,1\r\nA,b,2\r\nA,c,3\r\n", "invno", "invno");
    ASSERT_EQ(Post(*Import(), "invno", "invno"), "");
    ASSERT_EQ(Lines(), "A:1:a:1.00,A:2:b:2.00,A:3:c:3.00");

    struct Case {
        std::string csv, lines;
        std::vector<std::int32_t> counters;
    } cases[] = {
        {"invno,item,qty,due\r\nA,d,4,\r\nA,e,5,01/02/2026\r\n", "A:1:a:1.00,A:2:b:2.00,A:3:c:3.00",
         {0, 0, 0, 1, 1, 1}},
        {"invno,item,qty,due\r\nA,d,4,\r\nA,e,5,\r\n", "A:1:d:4.00,A:2:e:5.00", {0, 1, 0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.csv);
        Stage(c.csv, "invno", "invno");
        auto imp = Import();
        imp->OnlyAppend = false;
        ASSERT_EQ(Post(*imp, "invno", "invno"), "");
        EXPECT_EQ(Counters(*imp), c.counters);
        EXPECT_EQ(Lines(), c.lines);
    }
}

TEST_F(KestoPost, WithoutAPrimaryFieldTheFailureKeyJoinsTheRowValuesAndGoesToTheCallersTables) {
    p.db.Exec("create table kvimpfailedrecords as select * from kvfailedrecords where 1 = 0;"
              "create table kvimpappping as select * from kvappping where 1 = 0");
    Stage("invno,item,qty\r\nA,pen,1\r\nB,ink,abc\r\nB,cap,2\r\nC,cup,x\r\n");
    struct Case {
        bool forKvImport;
        std::string failed, ping;
    } cases[] = {{false, "kvfailedrecords", "kvappping"}, {true, "kvimpfailedrecords", "kvimpappping"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failed);
        auto imp = Import(TImpProcessMode::pmOnlyValidData);
        imp->ForKvImportFunc = c.forKvImport;
        ASSERT_EQ(Post(*imp), "");
        // The last transaction's key keeps its closing "~".
        EXPECT_EQ(p.db.Rows("select primaryfield, status from " + c.failed + " order by primaryfield"),
                  (Rows{{"B~ink~abc~B~cap~2", "(Rowno.1 qty: abc is invalid number.)"},
                        {"C~cup~x~", "(Rowno.1 qty: x is invalid number.)"}}));
        EXPECT_EQ(p.db.Scalar("select status from " + c.ping), "completed");
        p.db.Exec("delete from " + c.failed + "; delete from " + c.ping);
    }
    EXPECT_EQ(p.db.Scalar("select count(*) from kvfailedrecords"), "0");
}

TEST_F(KestoPost, ADeletedSourceTransactionPostsNothing) {
    Stage("invno,item,qty\r\nA,pen,1\r\n");
    TDbCall source;
    source.kvprovider = r.kvprovider.get();
    source.Dbm = r.dbm.get();
    source.Settransid("inv");
    source.StoreData->Deleted = true;
    auto imp = Import();
    imp->MainValidate = source.MainValidate.get();
    ASSERT_EQ(Post(*imp), "");
    EXPECT_EQ(Counters(*imp), (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(p.db.Scalar("select count(*) from inv"), "0");
    EXPECT_EQ(p.db.Scalar("select count(*) from kvappping"), "0");
}

// An SQL post of a source record first removes the targets it made before whose key
// the new rows no longer hold.
TEST_F(KestoPost, ASourcesEarlierTargetsMissingFromItsRowsAreDeletedFirst) {
    p.db.Exec("insert into inv (invid, sourceid, mapname, invno) values (1, 500, 'post1', 'A'), (2, 500, 'post1', 'Z'),"
              " (3, 500, 'other', 'Y'), (4, 501, 'post1', 'X')");
    p.db.Exec("insert into invdtl (invdtlid, invid, invdtlrow, item, qty) values (11, 1, 1, 'pen', 1), (12, 2, 1, 'ink', 2),"
              " (13, 3, 1, 'cap', 3), (14, 4, 1, 'cup', 4)");
    Stage("invno,item,qty\r\nA,pen,1\r\nB,ink,2\r\n");
    auto imp = Import();
    imp->PrimaryId = 500;
    imp->SQLName = "post1";
    ASSERT_EQ(Post(*imp, "invno", "invno"), "");
    EXPECT_EQ(p.db.Scalar("select string_agg(invno, ',' order by invno) from inv where invid <= 4"), "A,X,Y");
    EXPECT_EQ(p.db.Scalar("select string_agg(invdtlid::text, ',' order by invdtlid) from invdtl where invdtlid < 100"),
              "11,13,14");
}

TEST_F(KestoPost, AWorkerWithoutRowsWritesNoScriptAndCompletesWithZeroCounts) {
    Stage("invno,item,qty\r\nA,pen,1\r\n");
    auto imp = Import();
    imp->KestoSQLPost_C(r.Select_Script, "inv", "invno", "", "5", "", "");
    const std::string completed = "completed|Total Records:0, Inserted:0, Updated:0, Inserted with error:0, "
                                  "Updated with error:0 Obj creation and Qry open=";
    EXPECT_EQ(Ping().substr(0, completed.size()), completed);
    EXPECT_EQ(Ping().find("To process data"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(p.dir.path() + "/scripts"));
}

// A job procedure's table hands the staging's own columns to the workers too.
TEST_F(KestoPost, TheStagingsOwnColumnsAreNoFieldsOfTheTarget) {
    Stage("invno,item,qty\r\nA,pen,1\r\n");
    auto imp = Import();
    imp->KestoSQLPost_C("select row_number()over() as kvp_impsno,invno,item,qty,KVDataImpStatus,KvDataImpRemarks,"
                        "starttime,endtime,ThreadOrder from " + r.TempTableName,
                        "inv", "invno", "", "0", "", "");
    EXPECT_EQ(Lines(), "A:1:pen:1.00");
}

// Failures are kept per job and target: a later job's failure with the same key adds its own
// row, the same job's replaces its row.
TEST_F(KestoPost, AFailureOfALaterJobKeepsTheEarlierJobsRow) {
    Stage("invno,item,qty\r\nA,pen,abc\r\n", "invno", "invno");
    for (const char* job : {"J1", "J2", "J1"}) {
        auto imp = Import(TImpProcessMode::pmOnlyValidData);
        imp->ActJobId = job;
        ASSERT_EQ(Post(*imp, "invno", "invno"), "");
    }
    EXPECT_EQ(p.db.Rows("select jobid, primaryfield, recordid from kvfailedrecords order by jobid"),
              (Rows{{"J1", "A", "0"}, {"J2", "A", "0"}}));
}

// The key and the message are cut to their columns by characters: a cut inside a
// character would make the row text the database refuses, and the failure would be lost.
TEST_F(KestoPost, AFailureRowWithLongMultibyteTextsIsCutBetweenCharacters) {
    Stage("invno,item,qty\r\nA,pen,1\r\n");
    auto imp = Import();
    imp->ActJobId = "J1";
    std::string key(499, 'k'), status(3999, 's');
    key += "éé";        // the 500th character is the first two-byte one
    status += "€€";     // and the 4000th a three-byte one
    imp->UpdateIntoKvFailedRecords("inv", key, status, 0, "", "", 0);
    EXPECT_EQ(p.db.Rows("select char_length(primaryfield), right(primaryfield, 2), char_length(status), "
                        "right(status, 2) from kvfailedrecords"),
              (Rows{{"500", "ké", "4000", "s€"}}));
}

// Kept apart: it goes once gen-maps are posted on this path.
// Without a loader for the post script the counters would claim what was never stored.
TEST_F(KestoPost, OnlyRowsOfTablesThatNothingWatchesMayMoveInTheScript) {
    p.db.Exec("create table head (id int primary key); create table line (hid int references head(id))");
    p.db.Exec("create table audited (n int); create function audit() returns trigger language plpgsql as "
              "$$ begin return new; end $$; create trigger audited_t before insert on audited for each row "
              "execute function audit()");
    p.db.Exec("create table ruled (n int); create rule ruled_r as on insert to ruled do also notify ruled");
    p.db.Exec("create view invview as select * from inv");
    db::Connection& link = *r.kvprovider->dbm->Connection->Link();
    const std::pair<const char*, bool> cases[] = {
        {"inv", true},      {"public.invdtl", true},
        {"head", false},    {"line", false},  // either end of a foreign key
        {"audited", false}, {"ruled", false},
        {"invview", false}, {"nosuch", false},
    };
    for (const auto& [table, plain] : cases) EXPECT_EQ(IsPlainTable(link, table), plain) << table;
}

// Gathered rows reach the tables exactly as their literals say, in the script's order
// around the statements between them; one bad row leaves nothing of the script stored.
TEST_F(KestoPost, GatheredRowsAreStoredExactlyAndInOrderOrNotAtAll) {
    p.db.Exec("create table kinds (n int, t varchar(12), d timestamp, e date, x numeric(6,2), c char(2))");
    db::Connection& link = *r.kvprovider->dbm->Connection->Link();
    TGeneralFunctions& g = *r.dbm->gf;
    const auto run = [&](const std::string& name, const std::vector<std::string>& texts) {
        TKestoScript script("postgre", p.dir.path() + "/" + name + ".txt",
                            [&link](const std::string& table) { return IsPlainTable(link, table); }, g.DbDateString);
        TWorkTableLoader loader(link);
        script.SendRowsTo(loader);
        TStringList statements;
        for (const std::string& text : texts) statements.Add(text);
        script.Write(statements);
        auto imp = Import();
        try {
            imp->RunScript(name, script);
            return std::string();
        } catch (const Exception& e) {
            return e.Message();
        }
    };
    const std::string date = g.FindAndReplace(g.DbDateString, ":value", "31/12/2026 23:59:58");
    const std::string text = g.SqlTextLiteral("postgre", "a'b\\c\r\nd\te");
    ASSERT_EQ(run("ok", {"insert into kinds (n,t,d,e,x,c) values (1.4," + text + "," + date + "," + date + ",2.345,'y');",
                         "insert into kinds (n,t,d,e,x,c) values (2,'',null,null,0,null);",
                         "update kinds set x = x + 10",
                         "insert into kinds (n,t,d,e,x,c) values (3,'3',null,null,-1,'z ');"}),
              "");
    EXPECT_EQ(p.db.Rows("select n, t, coalesce(d::text, '-'), coalesce(e::text, '-'), x, coalesce(c, '-') "
                        "from kinds order by n"),
              (Rows{{"1", "a'b\\c\r\nd\te", "2026-12-31 23:59:58", "2026-12-31", "12.35", "y "},
                    {"2", "", "-", "-", "10.00", "-"},
                    {"3", "3", "-", "-", "-1.00", "z "}}));

    const std::string error = run("bad", {"insert into kinds (n,t) values (4,'fits');", "update kinds set n = n + 100",
                                          "insert into kinds (n,t) values (5,'far too long text');"});
    EXPECT_NE(error.find("value too long"), std::string::npos) << error;
    EXPECT_EQ(p.db.Scalar("select string_agg(n::text, ',' order by n) from kinds"), "1,2,3");
    EXPECT_EQ(p.db.Scalar("select count(*) from information_schema.tables where table_name = 'bad'"), "1");
}

TEST(KestoPostKinds, OtherDatabaseKindsRefuseThePostingBeforeAnyRow) {
    for (const std::string kind : {"mysql", "mariadb", "ms sql"}) {
        test::RecorderSession s(kind);
        s.dbm->gf->dbase = kind;
        TImport imp(s.store.get());
        std::string error;
        try {
            imp.KestoSQLPost_C("select 1 as kvp_impsno, invno from t", "inv", "invno", "", "0", "", "");
        } catch (const Exception& e) {
            error = e.Message();
        }
        EXPECT_EQ(error, "Import posting scripts cannot run on " + kind + " databases yet: nothing was posted");
        for (const auto& entry : s.recorder->Entries())
            EXPECT_NE(entry.kind, test::StatementRecorder::EntryKind::Procedure) << entry.sql;
    }
}

TEST(KestoPostKinds, OnOracleTheScriptIsAnAnsiFileThatPrInsertsqlNewTakesIn) {
    test::RecorderSession s("oracle");
    s.dbm->gf->dbase = "oracle";
    TImport imp(s.store.get());
    TKestoScript script("oracle", s.dir.file("inv1.txt"));
    TStringList statements;
    statements.Add("insert into inv (customer) values ('Caf\xC3\xA9')");
    statements.Add("update bal set amt=amt+1 where balid=7");
    script.Write(statements);
    imp.RunScript("inv1", script);
    EXPECT_EQ(s.dir.read("inv1.txt"),
              "insert into inv (customer) values ('Caf\xE9')\r\nupdate bal set amt=amt+1 where balid=7\r\n");
    std::vector<std::string> calls;
    for (const auto& entry : s.recorder->Entries())
        if (entry.kind == test::StatementRecorder::EntryKind::Procedure) calls.push_back(LowerCase(entry.sql));
    EXPECT_EQ(calls, (std::vector<std::string>{"pr_insertsql_new", "pr_executescript_new"}));
    for (const std::string& sql : s.recorder->Executed()) EXPECT_EQ(LowerCase(sql).find("drop table"), std::string::npos);
}

// A grid's one-row inserts become one record of one insert; a statement the plain lexer
// cannot vouch for stands alone, so a cell's text never joins two statements.
TEST(KestoScriptFile, OneRowInsertsInARowIntoOneTableAreJoinedIntoOneInsert) {
    struct Case {
        std::vector<std::string> statements;
        std::string file;
    } cases[] = {
        {{"insert into inv (no,c) values (1,'a');", "insert into dtl (no,q) values (1,2.5);",
          "insert into dtl (no,q) values (2,'x'';drop table inv;--');", "insert into dtl (no,q) values (3,chr(10)||'y')",
          "update bal set amt=amt+1 where balid=7", "insert into dtl (no,q) values (4,0);"},
         "\"insert into inv (no,c) values (1,'a');\"\r\n"
         "\"insert into dtl (no,q) values (1,2.5),(2,'x'';drop table inv;--'),(3,chr(10)||'y');\"\r\n"
         "\"update bal set amt=amt+1 where balid=7\"\r\n"
         "\"insert into dtl (no,q) values (4,0);\"\r\n"},
        {{"insert into dtl (no,q) values (1,0);", "insert into dtl (no) values (2);",
          "insert into dtl (no) values (3) -- note", "insert into dtl (no) values (E'\\'');",
          "insert into dtl (no) values (4); delete from inv;", "insert into dtl (no) values ('open"},
         "\"insert into dtl (no,q) values (1,0);\"\r\n\"insert into dtl (no) values (2);\"\r\n"
         "\"insert into dtl (no) values (3) -- note\"\r\n\"insert into dtl (no) values (E'\\'');\"\r\n"
         "\"insert into dtl (no) values (4); delete from inv;\"\r\n\"insert into dtl (no) values ('open\"\r\n"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        TKestoScript script("postgresql", dir.file("s.txt"));
        TStringList statements;
        for (const std::string& statement : c.statements) statements.Add(statement);
        script.Write(statements);
        script.Close();
        EXPECT_EQ(script.Statements(), static_cast<int>(c.statements.size()));
        EXPECT_EQ(dir.read("s.txt"), c.file);
    }
}

// Rows for tables that nothing watches gather across transactions as COPY data, one work
// table per table and columns; any other statement first writes them, so they never move
// past it. A row holding anything but the literals we write stays statement text.
TEST_F(KestoPost, RowsThatMayMoveGatherAsDataButNeverPassAnotherStatement) {
    p.db.Exec("create table dtl (no int, x int)");
    TWorkTableLoader loader(*r.kvprovider->dbm->Connection->Link());
    TKestoScript script("postgresql", p.dir.file("s.txt"), [](const std::string& table) { return table != "trg"; },
                        "to_timestamp(':value','dd/mm/yyyy')");
    script.SendRowsTo(loader);
    TStringList statements;
    for (const char* statement :
         {"insert into inv (invno) values (1);", "insert into dtl (no) values (1);", "insert into dtl (no) values (2);",
          "insert into inv (invno) values (2);", "insert into dtl (no) values (3);", "insert into dtl (x) values (9);",
          "update bal set amt=amt+1 where balid=7", "insert into inv (invno) values (3);",
          "insert into trg (no) values (1);", "insert into trg (no) values (2);", "insert into inv (invno) values (4);",
          "insert into inv (invno) values (now());", "insert into inv (invno) values (1,2);",
          "insert into inv (invno) values ('a');", "insert into inv (invno) values (5);"})
        statements.Add(statement);
    script.Write(statements);
    script.Close();
    script.AwaitRows();
    const auto select = [&](const std::string& head, int work, int first, int last) {
        return "\"insert into " + head + " select c1 from " + loader.TableName(work) + " where kvp_row between " +
               std::to_string(first) + " and " + std::to_string(last) + " order by kvp_row;\"\r\n";
    };
    EXPECT_EQ(p.dir.read("s.txt"), select("inv (invno)", 1, 1, 2) + select("dtl (no)", 2, 1, 3) +
                                       select("dtl (x)", 3, 1, 1) +
                                       "\"update bal set amt=amt+1 where balid=7\"\r\n" +
                                       select("inv (invno)", 1, 3, 3) + "\"insert into trg (no) values (1),(2);\"\r\n" +
                                       select("inv (invno)", 1, 4, 4) +
                                       "\"insert into inv (invno) values (now()),(1,2);\"\r\n" +
                                       // a text where numbers were: a work table of its own
                                       select("inv (invno)", 4, 1, 1) + select("inv (invno)", 1, 5, 5));
    const auto works = script.WorkTables();
    ASSERT_EQ(works.size(), 4u);
    EXPECT_EQ(works[0].Create, "create unlogged table " + loader.TableName(1) +
                                   " as select null::numeric as c1,null::bigint as kvp_row from inv as t with no data");
    EXPECT_EQ(works[3].Create, "create unlogged table " + loader.TableName(4) +
                                   " as select t.invno as c1,null::bigint as kvp_row from inv as t with no data");
    const auto rows = [&](int work) {
        return p.db.Scalar("select string_agg(c1 || ':' || kvp_row, ',' order by kvp_row) from " +
                           loader.TableName(work));
    };
    EXPECT_EQ(rows(1), "1:1,2:2,3:3,4:4,5:5");
    EXPECT_EQ(rows(4), "a:1");
}

// Each value becomes the COPY field its literal means: texts unquoted with their pieces
// joined and COPY's own escapes, nulls as \N, dates as the text the expression reads.
TEST_F(KestoPost, LiteralsBecomeTheFieldsTheyMean) {
    p.db.Exec("create table t (a text, b text, c numeric, d timestamp, e text)");
    TWorkTableLoader loader(*r.kvprovider->dbm->Connection->Link());
    TKestoScript script("postgresql", p.dir.file("s.txt"), [](const std::string&) { return true; },
                        "to_timestamp(':value','dd/mm/yyyy hh24:mi:ss')");
    script.SendRowsTo(loader);
    TStringList statements;
    statements.Add("insert into t (a,b,c,d,e) values ('it''s',null,-1.50e+3,to_timestamp('02/01/2026 "
                   "10:00:00','dd/mm/yyyy hh24:mi:ss'),'x'||chr(13)||chr(10)||'a\\b'||chr(9)||chr(92)||'');");
    statements.Add("insert into t (a,b,c,d,e) values ('',null,0,null,'');");
    script.Write(statements);
    script.Close();
    script.AwaitRows();
    EXPECT_EQ(p.db.Rows("select c1, coalesce(c2, '-'), c3, coalesce(c4, '-'), c5, kvp_row from " +
                        loader.TableName(1) + " order by kvp_row"),
              (Rows{{"it's", "-", "-1500", "02/01/2026 10:00:00", "x\r\na\\b\t\\", "1"},
                    {"", "-", "0", "-", "", "2"}}));
    EXPECT_EQ(p.dir.read("s.txt"), "\"insert into t (a,b,c,d,e) select c1,c2,c3,to_timestamp(c4,'dd/mm/yyyy "
                                   "hh24:mi:ss'),c5 from " +
                                       loader.TableName(1) + " where kvp_row between 1 and 2 order by kvp_row;\"\r\n");
}

// A save's rows handed over as values leave the same script and work tables as the texts
// of their inserts: the rows that move, and those that stay text because their table is
// watched, their literals would not read back or the kind has no work tables.
TEST_F(KestoPost, RowsHandedAsValuesWriteWhatTheirInsertTextsWrite) {
    p.db.Exec("create table rinv (no numeric, qty numeric, note text, due timestamp);"
              "create table rdtl (like rinv); create table rtrg (like rinv)");
    db::Connection& link = *r.kvprovider->dbm->Connection->Link();
    struct Case {
        std::string dbase, unicodePrefix;
    } cases[] = {{"postgresql", ""}, {"postgresql", "N"}, {"oracle", ""}};
    const std::string dateExpression = "to_timestamp(':value','dd/mm/yyyy hh24:mi:ss')";
    for (const Case& c : cases) {
        TGeneralFunctions gf;
        gf.DbDateString = dateExpression;
        gf.MsSql_Unicode_Char = c.unicodePrefix;
        TXDSEdit edit(gf, "postgre");
        TSaveStatements statements;
        const auto insert = [&](const std::string& table, int no, const std::string& text, const std::string& date) {
            edit.Append(table);
            edit.Submit("No", std::to_string(no), "n");
            edit.Submit("Qty", no % 2 ? "" : "-1.50", "n");
            edit.Submit("Note", text, "c");
            edit.Submit("Due", date, "d");
            if (no == 3) edit.SubmitNull("Qty");
            statements.Add(edit.InsertRow(table));
        };
        insert("rinv", 1, "it's\\a\r\n\tb", "02/01/2026 10:00:00");
        insert("rdtl", 2, "", "");
        insert("rdtl", 3, "x", "03/01/2026");
        statements.Add("update bal set amt=amt+1 where balid=7");
        insert("rtrg", 4, "y", "");
        insert("rtrg", 5, "z", "");
        insert("rinv", 6, "w", "");
        // Values no save makes: a number the script does not read as one, a quoted name.
        statements.Add(TInsertRow{std::make_shared<const std::string>("insert into rinv (no) values "), {{'n', false, "0x1F"}}});
        statements.Add(TInsertRow{std::make_shared<const std::string>("insert into \"rinv\" (no) values "), {{'n', false, "7"}}});
        insert("rinv", 8, "v", "");

        // The script, then each work table's making and rows, with the loaders' names (after
        // their sessions) made alike.
        const auto write = [&](const auto& given) {
            test::TempDir dir;
            TKestoScript script(c.dbase, dir.file("s.txt"), [](const std::string& table) { return table != "rtrg"; },
                                dateExpression);
            std::optional<TWorkTableLoader> loader;
            if (c.dbase != "oracle") script.SendRowsTo(loader.emplace(link));
            if constexpr (std::is_same_v<std::decay_t<decltype(given)>, TSaveStatements>)
                script.Write(given, edit);
            else
                script.Write(given);
            script.Close();
            script.AwaitRows();
            std::vector<std::string> files{dir.read("s.txt")};
            for (const auto& work : script.WorkTables()) {
                std::string rows;
                for (const auto& row : p.db.Rows("select * from " + work.Name + " order by kvp_row"))
                    for (const std::string& value : row) rows += value + "|";
                files.push_back(work.Create + "\n" + rows);
            }
            files.push_back(std::to_string(script.Statements()));
            for (std::string& file : files) file = std::regex_replace(file, std::regex("kvp_w([0-9]+)_[0-9]+"), "kvp_w$1");
            return files;
        };
        TStringList texts;
        for (const std::string& text : statements.Texts(edit)) texts.Add(text);
        const auto fromRows = write(statements);
        EXPECT_EQ(fromRows, write(texts)) << c.dbase << " " << c.unicodePrefix;
        // The rows did move where they could.
        EXPECT_EQ(fromRows.size(), c.dbase == "oracle" ? 2u : c.unicodePrefix.empty() ? 5u : 3u);
    }
}

// Target "big": a document number and "Ext Ref", an optional field that no two documents
// may share, of the given type, width and column.
class KestoPostUniqueExtRef : public test::KestoPostProject {
protected:
    KestoPostUniqueExtRef(const std::string& type, int width, const std::string& column)
        : KestoPostProject("big", "docno") {
        p.StoreStructure("big",
                         "<root><big cat=\"tstruct\"><a1>big</a1><a2>Big</a2></big>"
                         "<dc1 cat=\"dc\"><a2>Big</a2><a3>1</a3><a5>big</a5><a6>False</a6></dc1>"
                         "<docno cat=\"field\"><a1>docno</a1><a2>Doc No</a2><a3>c</a3><a4>10</a4><a5>0</a5>"
                         "<a12>True</a12><a15>True</a15></docno>"
                         "<extref cat=\"field\"><a1>extref</a1><a2>Ext Ref</a2><a3>" + type + "</a3><a4>" +
                             std::to_string(width) + "</a4><a5>0</a5><a9>True</a9><a12>True</a12></extref></root>");
        p.db.Exec("create table big (bigid numeric(16), sourceid numeric(16), createdby varchar(50), createdon "
                  "timestamp, modifiedon timestamp, username varchar(50), cancel varchar(1), cancelremarks "
                  "varchar(100), mapname varchar(30), docno varchar(10), extref " + column + ")");
    }
};

// "Ext Ref" a number of 18 digits on a numeric(18) column.
class KestoPostLongNumbers : public ::testing::Test, public KestoPostUniqueExtRef {
protected:
    KestoPostLongNumbers() : KestoPostUniqueExtRef("n", 18, "numeric(18)") {}
};

// "Ext Ref" a text: a record edited through a form keeps an empty text as '' where an
// insert leaves it null, and neither makes a new document's empty value a duplicate.
class KestoPostUniqueText : public ::testing::Test, public KestoPostUniqueExtRef {
protected:
    KestoPostUniqueText() : KestoPostUniqueExtRef("c", 10, "varchar(10)") {}
};

TEST_F(KestoPostUniqueText, AnEmptyTextIsNeverADuplicateOfStoredOrJobValues) {
    p.db.Exec("insert into big (bigid, docno, extref) values (1, 'E1', ''), (2, 'E2', null)");
    Stage("docno,extref\r\nD1,\r\nD2,\r\nD3,X\r\nD4,X\r\n");
    auto imp = Import();
    TJobUniqueValues unique;
    imp->JobUniqueValues = &unique;
    ASSERT_EQ(Post(*imp), "");
    EXPECT_EQ(p.db.Scalar("select string_agg(docno, ',' order by docno) from big where bigid > 2"), "D1,D2,D3");
    EXPECT_EQ(p.db.Scalar("select string_agg(split_part(primaryfield, '~', 1), ',') from kvfailedrecords"), "D4");
}

// Past 15 digits a number keeps every digit: the width check counts them, the job's kept
// values tell apart two that differ in the 16th, and both loaders read them back as stored.
TEST_F(KestoPostLongNumbers, NumbersPastFifteenDigitsAreAcceptedAndStayExact) {
    Stage("docno,extref\r\nD1,1234567890123456\r\nD2,1234567890123457\r\nD3,1234567890123456\r\n"
          "D4,999999999999999999\r\n");
    auto imp = Import();
    TJobUniqueValues unique;
    imp->JobUniqueValues = &unique;
    ASSERT_EQ(Post(*imp), "");
    EXPECT_EQ(p.db.Rows("select docno, extref::text from big order by docno"),
              (Rows{{"D1", "1234567890123456"}, {"D2", "1234567890123457"}, {"D4", "999999999999999999"}}));
    EXPECT_EQ(p.db.Scalar("select string_agg(split_part(primaryfield, '~', 1), ',') from kvfailedrecords"), "D3");
    EXPECT_EQ(p.db.Scalar("select status from kvfailedrecords")
                  .rfind("(Rowno.1 extref: Duplicate values are not allowed in Ext Ref)", 0),
              0u);
    // Both loaders: the structure's (a fast import's update) and the data store's.
    auto reader = Import();
    reader->SetTransType("big");
    for (const auto& [docno, digits] : {std::pair<const char*, const char*>{"D2", "1234567890123457"},
                                        {"D4", "999999999999999999"}}) {
        const TRecordId id = std::stoll(p.db.Scalar(std::string("select bigid from big where docno = '") + docno + "'"));
        reader->DbCall->Struct->KestoLoadTrans(id);
        EXPECT_EQ(reader->DbCall->Struct->GetFieldValue("extref", 1), digits);
        reader->DbCall->StoreData->LoadTrans(id);
        EXPECT_EQ(reader->DbCall->StoreData->GetFieldValue("extref", 1), digits);
    }
}

// Target "pick": a document number and a radio group "choice" whose items a query lists,
// of `type` ("Numeric" or "Character") and `width` digits or characters (no decimals).
class KestoPostRadioGroup : public ::testing::Test, public test::KestoPostProject {
protected:
    KestoPostRadioGroup() : KestoPostProject("pick", "docno") {}
    void Define(const std::string& type, int width, int dec, const std::string& column) {
        p.StoreStructure("pick",
                         "<root><pick cat=\"tstruct\"><a1>pick</a1><a2>Pick</a2></pick>"
                         "<dc1 cat=\"dc\"><a2>Pick</a2><a3>1</a3><a5>pick</a5><a6>False</a6></dc1>"
                         "<docno cat=\"field\"><a1>docno</a1><a2>Doc No</a2><a3>c</a3><a4>10</a4><a5>0</a5>"
                         "<a12>True</a12><a15>True</a15></docno>"
                         "<choice cat=\"field\"><a1>choice</a1><a2>Choice</a2><a3>" + type + "</a3><a4>" +
                             std::to_string(width) + "</a4><a5>" + std::to_string(dec) + "</a5><a6>From list</a6><a7><a22><s>select c from "
                             "choices order by c</s></a22><a23>True</a23><a26 cap=\"choices\" stype=\"SQL\" "
                             "scol=\"0\">c</a26></a7><a9>True</a9><a12>True</a12><a15>True</a15>"
                             "<a31 ctype=\"Radio group\" type=\"h\"/></choice></root>");
        p.db.Exec("drop table if exists pick, choices");
        p.db.Exec("create table pick (pickid numeric(16), sourceid numeric(16), createdby varchar(50), createdon "
                  "timestamp, modifiedon timestamp, username varchar(50), cancel varchar(1), cancelremarks "
                  "varchar(100), mapname varchar(30), docno varchar(10), choice " + column + ")");
        p.db.Exec("create table choices (c " + column + ")");
    }
};

// Every item the list offers is taken, the widest its column holds included.
TEST_F(KestoPostRadioGroup, ListedValuesAtTheirColumnWidthsAreAccepted) {
    struct Case {
        std::string type, column;
        int width, dec;
        std::vector<std::string> items;  // as the list and the file give them
        std::string stored;              // as the column holds them
    } cases[] = {
        {"Numeric", "numeric(10)", 10, 0, {"7", "1000000000", "9999999999"}, "7,1000000000,9999999999"},
        {"Numeric", "numeric(12,2)", 12, 2, {"1.5", "1000000000", "99999999.99"}, "1.50,1000000000.00,99999999.99"},
        {"Character", "varchar(10)", 10, 0, {"a", "ABCDEFGHIJ", "1000000000"}, "a,ABCDEFGHIJ,1000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        Define(c.type, c.width, c.dec, c.column);
        p.db.Exec("delete from kvfailedrecords");
        std::string csv = "docno,choice\r\n";
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            p.db.Exec("insert into choices values ('" + c.items[i] + "')");
            csv += "D" + std::to_string(i) + "," + c.items[i] + "\r\n";
        }
        Stage(csv + "DX,8\r\n");
        auto imp = Import();
        ASSERT_EQ(Post(*imp), "");
        EXPECT_EQ(p.db.Scalar("select string_agg(choice::text, ',' order by docno) from pick where docno <> 'DX'"),
                  c.stored);
        // Only the item no list offers is refused.
        EXPECT_EQ(p.db.Scalar("select string_agg(split_part(primaryfield, '~', 1), ',') from kvfailedrecords"), "DX");
        EXPECT_EQ(p.db.Scalar("select status from kvfailedrecords").rfind(
                      "(Rowno.1 choice: Invalid selection \"8\" in Choice)", 0),
                  0u);
    }
}

TEST(KestoRowQuery, FiltersTheWorkersRowsAndKeepsGroupsTogetherInFileOrder) {
    struct Case {
        std::string group, primary, start, end, suffix;
    } cases[] = {
        {"invno", "", "2", "", " Where ThreadOrder = '2' order by invno, kvp_impsno"},
        {"", "invno", "2", "4", " Where ThreadOrder between 2 and 4 order by invno, kvp_impsno"},
        {"invno", "InvNo", "", "", " order by InvNo, kvp_impsno"},
        {"grp", "invno", "1", "", " Where ThreadOrder = '1' order by grp, invno, kvp_impsno"},
        {"", "", "", "", " order by kvp_impsno"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KestoRowQuery("select x from t", c.group, c.primary, c.start, c.end), "select x from t" + c.suffix);
}

}  // namespace
}  // namespace kv
