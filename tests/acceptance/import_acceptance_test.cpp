// A scheduled import end to end: queued jobs, the real kvimport program, a fresh
// PostgreSQL project database, and what each job leaves behind.
//
//   job rows + CSV files ──kvimport──▶ statuses, result texts, stored orders and their
//                                      deliveries, failure rows, files in Success/ or Fail/,
//                                      staging tables dropped or kept
//
// Starting a worker's connection takes seconds, so each test queues all its cases and
// runs the program once.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "import/GenMapProject.h"
#include "runner/RunnerProject.h"
#include "transaction/StructDefFixtures.h"

namespace kv {
namespace {

// The sales order "so" (lines make one delivery "dlv" each) in a project of its own.
class OrderProject {
public:
    OrderProject() {
        p.db.Exec(std::string(test::kSorderTables) +
                  ";create table customers (customername varchar(60));"
                  "insert into customers values ('Acme'), ('Bolt');" +
                  test::kDeliveryTables);
        p.StoreStructure("so", test::FixtureXml("sorder_genmap", "", "so"));
        p.StoreStructure("dlv", test::FixtureXml("delivery"));
    }

    // A definition of "so" under action `act`: header line, one order per docno.
    void Define(const std::string& act, int mode, const std::string& primary = "docno",
                const std::string& onlyAppend = "t") const {
        p.db.Exec("insert into kvimportdef (ttransid, actname, mapinfile, primaryfield, groupfield, fieldseperator, "
                  "onlyappend, impprocessmode) values ('so', '" + act + "', 't', '" + primary + "', 'docno', ',', '" +
                  onlyAppend + "', " + std::to_string(mode) + ")");
    }

    // Queues job `id` of action `act` over `csv` (written as <id>.csv) for `threads` workers.
    void Queue(const std::string& id, const std::string& act, const std::string& csv, int threads = 1) {
        p.dir.write("in/" + id + ".csv", csv);
        p.AddJob(id, "so", act, p.DataFolder(), id + ".csv", threads, "admin", ++seq);
    }

    void Run() const { ASSERT_EQ(test::RunKvimport(p.dir.path(), "proj admin true x"), 0); }

    std::string Remarks(const std::string& id) const {
        return p.db.Scalar("select status || ' ' || remarks from kvdatauploadjobs where jobid = '" + id + "'");
    }
    // "<orders> <lines>" stored of the orders whose number starts with `prefix`.
    std::string Stored(const std::string& prefix) const {
        return p.db.Scalar("select (select count(*) from sorder where docno like '" + prefix +
                           "%') || ' ' || (select count(*) from sorderdtl d join sorder h using (sorderid) "
                           "where h.docno like '" + prefix + "%')");
    }
    bool StagingKept(const std::string& id) const {
        return p.db.Scalar("select count(*) from information_schema.tables t join kvdatauploadjobs u on "
                           "t.table_name = lower(u.temptablename) where u.jobid = '" + id + "'") == "1";
    }
    std::string Failures(const std::string& id) const {
        return p.db.Scalar("select coalesce(string_agg(primaryfield || ':' || replace(replace(status, chr(13), ''), "
                           "chr(10), ' '), '|' order by primaryfield), '') from kvfailedrecords where jobid = '" + id + "'");
    }

    test::RunnerProject p;
    int seq = 0;
};

// Three orders of `prefix`, the second with a quantity that is no number when `bad`.
std::string Orders(const std::string& prefix, bool bad) {
    return "docno,item,qty,rate\r\n" + prefix + "1,pen,2,1.50\r\n" + prefix + "1,ink,1,4\r\n" + prefix + "2,pad," +
           (bad ? "twelve" : "12") + ",2\r\n" + prefix + "3,pen,5,1.50\r\n";
}

TEST(ImportAcceptance, EachModeWithACleanFileAndWithABadRow) {
    OrderProject o;
    struct Case {
        const char* job;
        int mode;
        bool bad;
        const char* remarks;
        const char* stored;  // orders and lines of the job
        const char* failures;
    } cases[] = {
        {"C1", 1, false, "Success Total Records:3, Inserted:3, Updated:0, Inserted with error:0, Updated with error:0",
         "3 4", ""},
        {"B1", 1, true, "Failed Total Records:3, Inserted:3, Updated:0, Inserted with error:1, Updated with error:0",
         "3 4", "B12:(Rowno.1 qty: twelve is invalid number.)  (Rowno.1 amount: Amount* Row 1  cannot be left empty.)"},
        {"C2", 2, false, "Success Total Records:3, Inserted:3, Updated:0, Failed:0", "3 4", ""},
        {"B2", 2, true, "Failed Total Records:3, Inserted:2, Updated:0, Failed:1", "2 3",
         "B22:(Rowno.1 qty: twelve is invalid number.)  (Rowno.1 amount: Amount* Row 1  cannot be left empty.)"},
        {"C3", 3, false, "Success Total Records:3, Inserted:3, Updated:0, Failed:0", "3 4", ""},
        // Stop on error: the worker's script is not run, so nothing of it is stored.
        {"B3", 3, true, "Failed Error in record no:2", "0 0",
         "B32:(Rowno.1 qty: twelve is invalid number.)  (Rowno.1 amount: Amount* Row 1  cannot be left empty.)"},
    };
    for (int mode = 1; mode <= 3; ++mode) o.Define("m" + std::to_string(mode), mode);
    for (const Case& c : cases) o.Queue(c.job, "m" + std::to_string(c.mode), Orders(c.job, c.bad));
    o.Run();
    for (const Case& c : cases) {
        const std::string job = c.job;
        EXPECT_EQ(o.p.Status(job), c.bad ? "Error" : "Success") << job;
        EXPECT_EQ(o.Remarks(job), c.remarks) << job;
        EXPECT_EQ(o.Stored(job), c.stored) << job;
        EXPECT_EQ(o.Failures(job), c.failures) << job;
        EXPECT_TRUE(o.p.dir.exists(std::string("in/") + (c.bad ? "Fail/" : "Success/") + job + ".csv")) << job;
        EXPECT_EQ(o.StagingKept(job), c.bad) << job;
    }
    // Every stored order line made one delivery that points at its order.
    EXPECT_EQ(o.p.db.Scalar("select count(*) from sorderdtl"), o.p.db.Scalar("select count(*) from dlv"));
    EXPECT_EQ(o.p.db.Scalar("select count(*) from dlv d left join sorder h on h.sorderid = d.orderid "
                            "where h.sorderid is null or d.dlvno <> h.docno"),
              "0");
}

TEST(ImportAcceptance, OrdersSpreadOverWorkersAreStoredWholeAndOnce) {
    OrderProject o;
    struct Case {
        const char* job;
        int threads;
        const char* primary;
    } cases[] = {{"W2P", 2, "docno"}, {"W4P", 4, "docno"}, {"W2N", 2, ""}, {"W4N", 4, ""}};
    o.Define("p", 1, "docno");
    o.Define("n", 1, "");
    const int orders = 24;
    for (const Case& c : cases) {
        std::string csv = "docno,item,qty,rate\r\n";
        for (int line = 0; line < orders * 3; ++line)  // an order's lines are not next to each other
            csv += std::string(c.job) + "-" + std::to_string(line % orders) + ",item" + std::to_string(line) + ",1,2\r\n";
        o.Queue(c.job, *c.primary ? "p" : "n", csv, c.threads);
    }
    o.Run();
    for (const Case& c : cases) {
        const std::string job = c.job;
        EXPECT_EQ(o.p.Status(job), "Success") << job << " " << o.Remarks(job);
        EXPECT_EQ(o.Stored(job + "-"), "24 72") << job;
        EXPECT_EQ(o.p.db.Scalar("select count(*) from (select docno from sorder h join sorderdtl using (sorderid) "
                                "where docno like '" + job + "-%' group by sorderid, docno having count(*) <> 3) x"),
                  "0")
            << job;
        EXPECT_EQ(o.p.db.Scalar("select count(distinct docno) from sorder where docno like '" + job + "-%'"), "24")
            << job;
        EXPECT_EQ(o.p.db.Scalar("select count(distinct threadno) from kvappping where jobid = '" + job + "'"),
                  std::to_string(c.threads))
            << job;
    }
}

TEST(ImportAcceptance, WithAppendOnlyOffASecondImportUpdatesTheStoredOrders) {
    OrderProject o;
    o.Define("upd", 1, "docno", "f");
    o.Queue("U1", "upd", "docno,item,qty,rate\r\nU-1,pen,2,1\r\nU-2,ink,1,4\r\n");
    o.Queue("U2", "upd", "docno,item,qty,rate\r\nU-1,pen,3,1\r\nU-3,pad,1,1\r\n");
    o.Run();
    EXPECT_EQ(o.Remarks("U1"), "Success Total Records:2, Inserted:2, Updated:0, Inserted with error:0, Updated "
                               "with error:0");
    EXPECT_EQ(o.Remarks("U2"), "Success Total Records:2, Inserted:1, Updated:1, Inserted with error:0, Updated "
                               "with error:0");
    EXPECT_EQ(o.p.db.Scalar("select string_agg(docno || ':' || item || '=' || qty::int, ',' order by docno) from "
                            "sorder join sorderdtl using (sorderid)"),
              "U-1:pen=3,U-2:ink=1,U-3:pad=1");
}

TEST(ImportAcceptance, AutomaticNumbersAreUniqueAcrossWorkers) {
    OrderProject o;
    // The sales order "an" numbers its orders from the active counter "INV/"; a file makes
    // one order per branch.
    auto definition = test::StructFixture("sorder_autogen");
    definition->document_element().remove_child("numbering");  // the active counter numbers every order
    definition->document_element().first_child().child("a1").text().set("an");
    std::ostringstream xml;
    definition->save(xml);
    o.p.StoreStructure("an", xml.str());
    o.p.db.Exec("alter table sorder add branch varchar(10), add numbering varchar(30)");
    o.p.db.Exec("insert into sequence (sequenceid, transtype, fieldname, prefix, prefixfield, activesequence, lastno, "
                "noofdigits) values (1, 'an', 'docno', 'INV/', '', 'T', 1, 4)");
    o.p.db.Exec("insert into kvimportdef (ttransid, actname, mapinfile, groupfield, fieldseperator, onlyappend, "
                "impprocessmode) values ('an', 'num', 't', 'branch', ',', 't', 1)");
    std::string csv = "branch,docdate,customer,status,item,qty,rate\r\n";
    for (int line = 0; line < 48; ++line)
        csv += "BR" + std::to_string(line % 24) + ",01/02/2026,Acme,Open,pen,1,2\r\n";
    o.p.dir.write("in/N4.csv", csv);
    o.p.AddJob("N4", "an", "num", o.p.DataFolder(), "N4.csv", 4);
    o.Run();
    EXPECT_EQ(o.p.Status("N4"), "Success") << o.Remarks("N4") << " " << o.Failures("N4");
    EXPECT_EQ(o.p.db.Scalar("select count(*) || ' ' || count(distinct docno) || ' ' || min(docno) || ' ' || "
                            "max(docno) from sorder"),
              "24 24 INV/0001 INV/0024");
    EXPECT_EQ(o.p.db.Scalar("select lastno from sequence where sequenceid = 1"), "25");
}

}  // namespace
}  // namespace kv
