// The fast path of one import worker against a real PostgreSQL project: rows staged by
// the runner, transactions posted by the worker's script, failure and ping rows.
#include <gtest/gtest.h>

#include <filesystem>

#include "import/KestoPostProject.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "runner/RunnerProject.h"
#include "runner/uMain.h"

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
    std::string Lines() {
        return p.db.Scalar("select coalesce(string_agg(h.invno || ':' || d.invdtlrow || ':' || d.item || ':' || "
                           "d.qty, ',' order by h.invno, d.invdtlrow), '') from inv h join invdtl d on "
                           "d.invid = h.invid");
    }
};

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
    // The script file stays as the run's record; its table goes once the script ran.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(p.dir.path() + "/scripts")) {
        ++files;
        const std::string name = entry.path().stem().string();
        EXPECT_EQ(p.db.Scalar("select count(*) from information_schema.tables where table_name = '" +
                              LowerCase(name) + "'"),
                  "0");
    }
    EXPECT_EQ(files, 1);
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

TEST_F(KestoPost, BadInputStopsTheWorkerWithItsMessageAndExecutesNothing) {
    Stage("invno,item,qty\r\nA,pen,1\r\n");
    struct Case {
        std::string script, group, primary, error;
    } cases[] = {
        {"select 1 as kvp_impsno, invno from no_such_table", "invno", "",
         "relation \"no_such_table\" does not exist"},
        {r.Select_Script, "invno", "item;drop table inv", "Invalid name"},
        {r.Select_Script, "invno", "customer", "customer is not a column of the staged rows"},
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
    EXPECT_EQ(p.db.Scalar("select count(*) from information_schema.tables where table_name like 'inv%' and "
                          "table_name not in ('inv', 'invdtl') and table_name not like 'invadmin%'"),
              "1");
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
