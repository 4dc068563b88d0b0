// The demo's own sales order (demo/sales_project.sql and demo/sales_order.xml: an automatic
// document number from the sequence row, a delivery posted for each line, the customer
// chosen from its master table) on jobs of four workers, run by the real kvimport program.
//
//   demo project + a file of 20,000 orders ──kvimport──▶ orders with their lines,
//     deliveries and numbers, the workers' pings
//   the same, killed halfway ──▶ what each worker's share left stored, the numbers, and
//     how long the run's sessions kept transactions open until then
//
// Orders have one line each, so a job stays a matter of seconds.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <cstdio>
#include <string>
#include <thread>

#include "import/GenMapProject.h"
#include "runner/RunnerProject.h"

namespace kv {
namespace {

constexpr int kWorkers = 4;
// An order's date, customer, status and item, before its quantity and rate.
constexpr char kOrderHead[] = "01/02/2026,Birch Foods,Open,PEN-RED,";

class DemoOrders : public ::testing::Test {
protected:
    DemoOrders() { test::MakeDemoProject(p); }

    // A file of `orders` orders of one line each, numbered after `id` from 0; the orders of
    // `odd` with the fields after their number given there.
    static std::string OrdersFile(const std::string& id, int orders, const std::map<int, std::string>& odd = {}) {
        std::string csv = "docno,docdate,customer,status,item,qty,rate\r\n";
        char docno[32];
        for (int o = 0; o < orders; ++o) {
            std::snprintf(docno, sizeof docno, "%s%06d", id.c_str(), o);
            const auto given = odd.find(o);
            csv += std::string(docno) + "," + (given == odd.end() ? kOrderHead + std::string("2,1.50") : given->second) +
                   "\r\n";
        }
        return csv;
    }

    // Queues job `id` of `orders` orders for `workers` workers; order `bad` (none when
    // negative) with the quantity and rate `badLine`.
    void Queue(const std::string& id, int orders, int bad = -1, int workers = kWorkers,
               const std::string& badLine = "5000,1.50") {
        std::map<int, std::string> odd;
        if (bad >= 0) odd[bad] = kOrderHead + badLine;
        p.dir.write("in/" + id + ".csv", OrdersFile(id, orders, odd));
        p.AddJob(id, "so", "imp", p.DataFolder(), id + ".csv", workers);
    }

    // Which worker took each order of job `id`: "(select threadorder, docno …)" over the
    // staging table, which a job keeps when it did not succeed.
    std::string Dealt(const std::string& id) const {
        return "(select distinct threadorder, docno from " +
               p.db.Scalar("select lower(temptablename) from kvdatauploadjobs where jobid = '" + id + "'") + ")";
    }
    // Each worker's share of job `id` as its number, its orders and how many are stored.
    std::vector<std::vector<std::string>> Shares(const std::string& id) const {
        return p.db.Rows("select threadorder, count(*), count(h.docno) from " + Dealt(id) +
                         " s left join sorder h using (docno) group by threadorder order by threadorder");
    }

    // What every stored order must be: one line and one delivery of it, a number of its own.
    void ExpectStoredWhole() const {
        EXPECT_EQ(p.db.Scalar("select count(*) from sorder h left join (select sorderid, count(*) as n from sorderdtl "
                              "group by sorderid) d using (sorderid) left join (select orderid, count(*) as n from dlv "
                              "group by orderid) v on v.orderid = h.sorderid where coalesce(d.n, 0) <> 1 or "
                              "coalesce(v.n, 0) <> 1"),
                  "0");
        EXPECT_EQ(p.db.Scalar("select count(*) - count(distinct docno) + count(*) - count(distinct orderno) from sorder"),
                  "0");
    }
    int Drawn() const { return std::stoi(p.db.Scalar("select lastno - 1 from sequence where transtype = 'so'")); }

    test::RunnerProject p;
};

// A worker whose script the server refuses (a line over the table's limit) stores nothing;
// the other three store their shares whole, each numbered in the order of its orders.
TEST_F(DemoOrders, AWorkerStoppedByTheServerStoresNothingAndTheOthersStoreTheirShares) {
    const int orders = 20000;
    p.db.Exec("alter table sorderdtl add constraint qty_limit check (qty < 1000)");
    Queue("S", orders, 2);
    ASSERT_EQ(test::RunKvimport(p.dir.path(), "proj admin false x"), 0);
    EXPECT_EQ(p.Status("S"), "Error");
    const auto shares = Shares("S");
    ASSERT_EQ(shares.size(), static_cast<std::size_t>(kWorkers));
    const std::string stopped = p.db.Scalar("select threadorder from " + Dealt("S") + " s where docno = 'S000002'");
    int staged = 0;
    for (const auto& share : shares) {
        staged += std::stoi(share[1]);
        EXPECT_EQ(share[2], share[0] == stopped ? "0" : share[1]) << "worker " << share[0];
    }
    EXPECT_EQ(staged, orders);
    EXPECT_EQ(p.db.Scalar("select status from kvappping where jobid = 'S' and threadno = '" + stopped + "'"), "stopped");
    ExpectStoredWhole();
    EXPECT_EQ(p.db.Scalar("select count(*) from (select orderno < lag(orderno) over (partition by s.threadorder "
                          "order by h.docno) as back from sorder h join " + Dealt("S") + " s using (docno)) x where back"),
              "0");
    // The stopped worker's numbers were drawn and committed one by one, and are not given again.
    EXPECT_EQ(Drawn(), orders);
}

// Killed once its workers have drawn half the numbers of a 20,000-order job, or as soon as
// a worker's share is stored, the run leaves each worker's share stored whole or not at all.
// Until then no session of the run kept a transaction open for long, so the counter's row,
// updated 10,000 times meanwhile, did not grow a chain of old versions that every draw walks
// (the table of a run that kept them reached three quarters of a megabyte). The next run
// takes the job again and stores the shares not stored yet: each order once, with
// `onlyappend` on and off.
TEST_F(DemoOrders, ARunKilledHalfwayLeavesEachWorkersShareStoredWholeOrNotAtAll) {
    const int orders = 20000;
    struct Case {
        const char* name;
        bool shareStored;  // killed once a share is stored, else once half the numbers are drawn
        bool onlyAppend;
    } cases[] = {
        {"half the numbers drawn", false, true},
        {"a share stored", true, true},
        {"a share stored, onlyappend off", true, false},
    };
    for (const Case& c : cases) {
        const std::string id = c.shareStored ? (c.onlyAppend ? "A" : "U") : "K";
        p.db.Exec(std::string("update kvimportdef set onlyappend = '") + (c.onlyAppend ? "t" : "f") + "'");
        p.db.Exec("truncate sorder, sorderdtl, dlv");
        Queue(id, orders);
        const pid_t run = test::StartKvimport(p.dir.path(), {"proj", "admin", "false", "x"});
        ASSERT_GT(run, 0) << c.name;
        int status = 0;
        // The longest any session of the run has had a transaction open with an id or a snapshot.
        double longest = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        auto due = [&] {
            return c.shareStored ? p.db.Scalar("select count(*) from sorder") != "0" : Drawn() >= orders / 2;
        };
        while (!due() && waitpid(run, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
            longest = std::max(longest, std::stod(p.db.Scalar(
                                            "select coalesce(max(extract(epoch from now() - xact_start)), 0) from "
                                            "pg_stat_activity where datname = current_database() and pid <> "
                                            "pg_backend_pid() and (backend_xid is not null or backend_xmin is not "
                                            "null)")));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(kill(run, SIGKILL), 0) << c.name << ": the run ended before it was killed";
        waitpid(run, &status, 0);
        // The server ends the sessions of the killed run once it finds them gone.
        for (int tries = 0; tries < 600 && p.db.Scalar("select count(*) from pg_stat_activity where datname = "
                                                       "current_database() and pid <> pg_backend_pid()") != "0";
             ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto shares = Shares(id);
        ASSERT_EQ(shares.size(), static_cast<std::size_t>(kWorkers)) << c.name;
        std::string stored;  // the workers whose shares are stored, as the next run names them
        for (const auto& share : shares) {
            EXPECT_TRUE(share[2] == "0" || share[2] == share[1])
                << c.name << ": worker " << share[0] << ": " << share[2] << " of " << share[1];
            if (share[2] != "0") stored += (stored.empty() ? "" : ", ") + share[0];
        }
        ExpectStoredWhole();
        if (!c.shareStored) EXPECT_LT(longest, 5.0);
        EXPECT_EQ(p.Status(id), "inprogress") << c.name;

        ASSERT_EQ(test::RunKvimport(p.dir.path(), "proj admin false x"), 0) << c.name;
        EXPECT_EQ(p.Status(id), "Success") << c.name;
        EXPECT_EQ(p.db.Scalar("select count(*) || ' ' || count(distinct docno) from sorder"),
                  std::to_string(orders) + " " + std::to_string(orders))
            << c.name;
        ExpectStoredWhole();
        const std::string remarks =
            p.db.Scalar("select remarks from kvdatauploadjobs where jobid = '" + id + "' and status = 'Success'");
        if (!stored.empty())
            EXPECT_NE(remarks.find(stored + std::string(stored.size() > 1 ? " were" : " was") +
                                   " stored by an earlier run of the job"),
                      std::string::npos)
                << c.name << ": " << remarks;
        if (c.shareStored) EXPECT_FALSE(stored.empty()) << c.name;
    }
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// Ten orders, one of them with the rate "12,50", which no number takes; the run is killed
// once worker 0 has stored its share, and the next run stores what is left. The job's outcome is that of all ten orders, as without the
// kill: one failed ("Inserted with error" where a failing order is stored with its error),
// so the job ends "Error", its file in Fail/ and its staging table kept. A share stored by a
// runner that kept no counts (the table of an older runner, its count columns then added
// empty) makes the outcome unknown, and the job says so.
TEST_F(DemoOrders, ARunThatSkipsStoredSharesEndsWithTheWholeJobsCounts) {
    struct Case {
        const char* id;
        int mode;
        int workers;
        int bad;  // the order with the bad rate, none when negative
        bool countsDropped;
        int storedByKilledRun;
        const char* status;
        const char* remarks;  // the start of the upload row's remarks
        int stored;
    } cases[] = {
        {"PE", 1, 1, 0, false, 10, "Error",
         "Total Records:10, Inserted:10, Updated:0, Inserted with error:1, Updated with error:0", 10},
        {"OV", 2, 1, 0, false, 9, "Error", "Total Records:10, Inserted:9, Updated:0, Failed:1", 9},
        {"TW", 2, 2, 0, false, 4, "Error", "Total Records:10, Inserted:9, Updated:0, Failed:1", 9},
        {"OB", 2, 1, -1, true, 10, "Error",
         "The counts of the shares stored by an earlier run of the job are unknown (a kvimport that kept none stored "
         "them), so whether the job succeeded cannot be told; counted without them: Total Records:0, Inserted:0, "
         "Updated:0, Failed:0; the share of worker 0 was stored by an earlier run of the job",
         10},
    };
    ASSERT_EQ(test::RunKvimport(p.dir.path(), "proj admin false x"), 0);  // makes the job tables
    for (const Case& c : cases) {
        p.db.Exec("truncate sorder, sorderdtl, dlv");
        p.db.Exec("update kvimportdef set impprocessmode = " + std::to_string(c.mode));
        Queue(c.id, 10, c.bad, c.workers, "2,\"12,50\"");
        ASSERT_TRUE(p.KillOnceWorker0Stored({"proj", "admin", "false", "x"})) << c.id;
        EXPECT_EQ(p.db.Scalar("select count(*) from sorder"), std::to_string(c.storedByKilledRun)) << c.id;
        EXPECT_EQ(p.Status(c.id), "inprogress") << c.id;
        if (c.countsDropped)
            p.db.Exec("alter table kvstoredshares drop column if exists inscnt, drop column if exists updcnt, drop column "
                      "if exists inscntwitherr, drop column if exists updcntwitherr, drop column if exists totcnt, drop "
                      "column if exists failedcount");

        ASSERT_EQ(test::RunKvimport(p.dir.path(), "proj admin false x"), 0) << c.id;
        EXPECT_EQ(p.Status(c.id), c.status) << c.id;
        // The job's upload row: an earlier one of a run that staged again says only that it was left.
        const auto row = p.db.Rows("select remarks, lower(temptablename) from kvdatauploadjobs where jobid = '" +
                                   std::string(c.id) + "' and remarks <> 'Left in progress by an earlier run of the job'");
        ASSERT_EQ(row.size(), 1u) << c.id;
        const std::string& remarks = row[0][0];
        EXPECT_EQ(remarks.rfind(c.remarks, 0), 0u) << c.id << ": " << remarks;
        EXPECT_TRUE(p.dir.exists("in/Fail/" + std::string(c.id) + ".csv")) << c.id;
        EXPECT_EQ(p.db.Scalar("select count(*) || ' ' || count(distinct docno) from sorder"),
                  std::to_string(c.stored) + " " + std::to_string(c.stored))
            << c.id;
        ExpectStoredWhole();
        // A failed job keeps its staging table for the operator to look into.
        const std::string& staging = row[0][1];
        EXPECT_EQ(p.db.Scalar("select to_regclass('" + staging + "') is not null"), "t") << c.id << ": " << staging;
        EXPECT_EQ(p.db.Scalar("select count(*) from kvstoredshares"), "0") << c.id;
        EXPECT_EQ(p.db.Scalar("select count(*) from information_schema.columns where table_name = 'kvstoredshares' and "
                              "column_name in ('inscnt', 'updcnt', 'inscntwitherr', 'updcntwitherr', 'totcnt', "
                              "'failedcount')"),
                  "6")
            << c.id;
    }
}

// Twelve orders for four workers: the fourth dated with a time as well ("12/12/2026 10:30",
// as spreadsheets export a date-time), the seventh with an item one character over its
// field's width of 30. Each costs at most its own order: the date with a time passes the
// date check and is stored as a form's save stores it; the long item is refused in its row
// as the job's mode refuses a row; every other order is stored once. Before, staging the
// file failed the whole job on either value.
TEST_F(DemoOrders, AValueTooLongForItsFieldCostsOnlyItsOrder) {
    const std::string item(31, 'I');
    const std::map<int, std::string> odd = {{3, "12/12/2026 10:30,Birch Foods,Open,PEN-RED,2,1.50"},
                                            {6, "01/02/2026,Birch Foods,Open," + item + ",2,1.50"}};
    struct Case {
        const char* id;
        const char* mode;  // impprocessmode
        const char* remarks;  // the start of the upload row's remarks
        int lost;  // orders not stored of the long item's share; -1: the whole share
    } cases[] = {
        {"PE", "null", "Total Records:12, Inserted:12, Updated:0, Inserted with error:1, Updated with error:0", 0},
        {"OV", "2", "Total Records:12, Inserted:11, Updated:0, Failed:1", 1},
        {"SE", "3", "Error in record no:", -1},
    };
    int seq = 0;
    for (const Case& c : cases) {
        p.db.Exec(std::string("insert into kvimportdef (ttransid, actname, mapinfile, primaryfield, groupfield, "
                              "fieldseperator, onlyappend, impprocessmode) select ttransid, '") + c.id +
                  "', mapinfile, primaryfield, groupfield, fieldseperator, onlyappend, " + c.mode +
                  " from kvimportdef where actname = 'imp'");
        p.dir.write(std::string("in/") + c.id + ".csv", OrdersFile(c.id, 12, odd));
        p.AddJob(c.id, "so", c.id, p.DataFolder(), std::string(c.id) + ".csv", kWorkers, "admin", ++seq);
    }
    ASSERT_EQ(test::RunKvimport(p.dir.path(), "proj admin false x"), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::string id = c.id, dated = id + "000003", longItem = id + "000006";
        EXPECT_EQ(p.Status(id), "Error");
        EXPECT_TRUE(p.dir.exists("in/Fail/" + id + ".csv"));
        EXPECT_EQ(p.db.Scalar("select remarks from kvdatauploadjobs where jobid = '" + id + "'").rfind(c.remarks, 0), 0u)
            << p.db.Scalar("select remarks from kvdatauploadjobs where jobid = '" + id + "'");
        EXPECT_EQ(p.db.Scalar("select primaryfield || ': ' || status from kvfailedrecords where jobid = '" + id + "'"),
                  longItem + ": (Rowno.1 item: Item* Row 1  : value exceeds defined width. Actual Data : " + item + ")");
        // Every share but the long item's is stored whole.
        const auto workerOf = [&](const std::string& docno) {
            return p.db.Scalar("select threadorder from " + Dealt(id) + " s where docno = '" + docno + "'");
        };
        const std::string itsWorker = workerOf(longItem);
        int stored = 0;
        for (const auto& share : Shares(id)) {
            const int staged = std::stoi(share[1]);
            const int expected = share[0] != itsWorker ? staged : c.lost < 0 ? 0 : staged - c.lost;
            EXPECT_EQ(std::stoi(share[2]), expected) << "worker " << share[0];
            stored += std::stoi(share[2]);
        }
        EXPECT_EQ(p.db.Scalar("select count(*) || ' ' || count(distinct docno) from sorder where docno like '" + id +
                              "%'"),
                  std::to_string(stored) + " " + std::to_string(stored));
        // With errors allowed the long item is stored cut to its width.
        EXPECT_EQ(p.db.Scalar("select coalesce(max(item), '') from sorderdtl join sorder using (sorderid) where docno = '" +
                              longItem + "'"),
                  c.lost == 0 ? item.substr(0, 30) : "");
        const bool datedLost = c.lost < 0 && workerOf(dated) == itsWorker;
        EXPECT_EQ(p.db.Scalar("select coalesce(max(to_char(docdate, 'YYYY-MM-DD HH24:MI')), 'not stored') from sorder "
                              "where docno = '" + dated + "'"),
                  datedLost ? "not stored" : "2026-12-12 10:30");
    }
    ExpectStoredWhole();
}

// order_formulas.xls, saved by the office suite, holds its order's date, item, quantity and
// rate as formulas: a job of it stages and stores the results the workbook holds, as a job
// of the same sheet saved as .xlsx does.
TEST(DemoWorkbook, AJobOfAnXlsStoresTheResultsOfItsFormulaCells) {
    std::map<std::string, std::string> staged, stored;
    for (const std::string kind : {"xls", "xlsx"}) {
        test::RunnerProject p;
        test::MakeDemoProject(p);
        std::filesystem::copy_file(test::FixturePath("office/order_formulas." + kind), p.DataFolder() + "/order." + kind);
        p.AddJob("W", "so", "imp", p.DataFolder(), "order." + kind, 1);
        ASSERT_EQ(test::RunKvimport(p.dir.path(), "proj admin false x"), 0);
        EXPECT_EQ(p.Status("W"), "Success") << kind;
        staged[kind] = p.dir.read(p.dir.exists("in/Success/order.csv") ? "in/Success/order.csv" : "in/Fail/order.csv");
        stored[kind] = p.db.Scalar(
            "select string_agg(concat_ws(',', docno, to_char(docdate, 'YYYY-MM-DD'), customer, status, item, qty, rate), "
            "'|') from sorder join sorderdtl using (sorderid)");
    }
    EXPECT_EQ(staged["xls"], "docno,docdate,customer,status,item,qty,rate\r\n"
                             "SO-F-1,01/02/2026,Birch Foods,Confirmed,PEN-X,8,3.3\r\n");
    EXPECT_EQ(staged["xls"], staged["xlsx"]);
    EXPECT_EQ(stored["xls"], "SO-F-1,2026-02-01,Birch Foods,Confirmed,PEN-X,8.000,3.30");
    EXPECT_EQ(stored["xls"], stored["xlsx"]);
}

}  // namespace
}  // namespace kv
