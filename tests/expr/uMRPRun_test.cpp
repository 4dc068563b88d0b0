// The MRP run on PostgreSQL and MariaDB: explosion with lead times, both nettings with
// stock, receipts, safety stock and order multiples, and the checks that keep MRPTABLE
// intact or the run's lock from outliving it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "expr/uMRPRun.h"
#include "platform/db/Connection.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/ui/Dialogs.h"
#include "structstore/KvProviderSession.h"
#include "support/TestSettings.h"

namespace kv {
namespace {

using test::Server;

// Sessions of the test's PostgreSQL database waiting for an advisory lock.
const char kPgWaiting[] =
    "select count(*) from pg_locks where locktype = 'advisory' and not granted and database = "
    "(select oid from pg_database where datname = current_database())";

// Builds the planning tables afresh for each test and server. The expected texts are the same for
// both servers, so differences in date and number formatting are evened out in Rows.
class MRPRunTest : public ::testing::TestWithParam<Server> {
protected:
    MRPRunTest() {
        s.Exec("create table demand (demanddate date, demandqty numeric(10,2), itemid numeric(15))");
        s.Exec("create table bommaster (bomid numeric(15), itemid numeric(15))");
        s.Exec("create table bomtree (bomid numeric(15), mtreeid numeric(5), itemid numeric(15), bomqty numeric(10,2),"
               " leadtime numeric(5), mlevel numeric(3), bomtreeid numeric(15))");
        s.Exec("create table schrec (itemid numeric(15), recdate date, recqty numeric(10,2), issqty numeric(10,2))");
        s.Exec("create table stockvalue (sitemid numeric(15), plusorminus varchar(1), qty numeric(10,2))");
        s.Exec("create table itemmaster (itemmasterid numeric(15), safetystock numeric(10,2), lotsize numeric(10,2))");
        s.Exec("create table mrptable (mrptableid numeric(10), itemid numeric(15), bomqty numeric(10,2),"
               " finalqty numeric(10,2), bomtreeid numeric(15), reqdate date, plandate date, demandqty numeric(10,2),"
               " mlevel numeric(3), avlqty numeric(10,2), actualqty numeric(10,2))");
        // The empty mrp element is enough for a run to start; the test that removes it shows the
        // run refusing.
        s.Exec("insert into kvprops (name, blobno, props) values ('bom', 1, '<root><mrp/></root>')");
        run.dbm = s.dbm.get();
        run.kvp = s.store.get();
        // Demands dated outside March are to be ignored, which the first test checks with one in
        // April.
        run.StartDate = EncodeDate(2024, 3, 1);
        run.EndDate = EncodeDate(2024, 3, 31);
        previous = ui::SetMessageSink([this](const std::string& text) { messages.push_back(text); });
    }
    ~MRPRunTest() override { ui::SetMessageSink(previous); }

    // "id item req plan demand level final avl actual" per row, dates as mm-dd.
    std::string Rows(const std::string& item) {
        const bool pg = s.pg != nullptr;
        const auto day = [pg](const std::string& c) {
            return pg ? "to_char(" + c + ", 'MM-DD')" : "date_format(" + c + ", '%m-%d')";
        };
        // A numeric(10,2) would print as 10.00; as a floating-point value it prints as 10 on both
        // servers.
        const auto num = [pg](const std::string& c) { return pg ? c + "::float8" : c + " + 0e0"; };
        // With a null among its arguments concat yields null on MariaDB but skips the null on
        // PostgreSQL, so the text is comparable just for rows with all these columns filled.
        std::string columns = "mrptableid, ' ', itemid, ' ', " + day("reqdate") + ", ' ', " + day("plandate");
        for (const char* c : {"demandqty", "mlevel", "finalqty", "avlqty", "actualqty"}) columns += ", ' ', " + num(c);
        const std::string sql = "select concat(" + columns + ") from mrptable where itemid = " + item +
                                " order by mrptableid";
        const auto rows = pg ? s.pg->Rows(sql) : s.my->Rows(sql);
        std::string text;
        for (const auto& r : rows) text += (text.empty() ? "" : " | ") + r[0];
        return text;
    }

    // Waits, a minute at most, until `waiting` counts one session waiting for a lock.
    void AwaitOneWaiting(const std::string& waiting) {
        // Polls every 20 ms and also returns quietly at the time limit, so callers check the count
        // once more themselves.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (s.Scalar(waiting) != "1" && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // Has to precede run, which keeps plain pointers to the session's database manager and store.
    test::StoreSession s{GetParam()};
    TMRPRun run;
    std::vector<std::string> messages;
    ui::MessageSink previous;
};

TEST_P(MRPRunTest, ExplodesAndNetsTheDemandsOfTheRange) {
    // Item 100 (stock 4, multiple 5) needs 3 of 200 each; lead times 2 and 5 days.
    s.Exec("insert into bommaster values (1, 100), (3, 300), (4, 400), (5, 500)");
    s.Exec("insert into bomtree values (1, 1, 100, 1, 2, 1, 11), (1, 2, 200, 3, 5, 2, 12),"
           " (3, 1, 300, 1, 0, 1, 31), (4, 1, 400, 1, 0, 1, 41), (5, 1, 500, 1, 0, 1, 51)");
    s.Exec("insert into stockvalue values (100, 'p', 6), (100, 'm', 2)");
    s.Exec("insert into itemmaster values (100, 0, 5), (300, 2, 0)");
    // 300: safety stock 2, two demands; 400: two demands of one date and a receipt of 8;
    // 500: a demand of 0 and one outside the range; 600: no bill at all.
    s.Exec("insert into schrec values (400, '2024-03-10', 8, 0)");
    s.Exec("insert into demand values ('2024-03-20', 10, 100), ('2024-03-20', 10, 300), ('2024-03-25', 5, 300),"
           " ('2024-03-20', 5, 400), ('2024-03-20', 5, 400), ('2024-03-20', 0, 500), ('2024-04-30', 7, 500),"
           " ('2024-03-20', 9, 600)");
    run.RunMRP();
    // Stock is 6 - 2 = 4, so 10 - 4 = 6 are missing, rounded up to the multiple 5 as 10. Two days
    // of lead time move the plan date from 03-20 to 03-18.
    EXPECT_EQ(Rows("100"), "1 100 03-20 03-18 10 1 10 4 10");
    // The component is required on the day its parent is planned, 03-18, and planned five days
    // earlier; its demand is 3 * 10 = 30.
    EXPECT_EQ(Rows("200"), "2 200 03-18 03-13 30 2 30 0 30");
    // The first demand also fills the safety stock: 10 + 2 = 12. The 2 left over are available to
    // the second, which needs 5 + 2 - 2 = 5.
    EXPECT_EQ(Rows("300"), "3 300 03-20 03-20 10 1 12 0 10 | 4 300 03-25 03-25 5 1 5 2 5");
    // The receipt of 8 covers the first demand completely and leaves 3, so the second orders 5 - 3
    // = 2. Two demands of one date stay separate rows.
    EXPECT_EQ(Rows("400"), "5 400 03-20 03-20 5 1 0 8 5 | 6 400 03-20 03-20 5 1 2 3 5");
    EXPECT_EQ(s.Scalar("select count(*) from mrptable where itemid in (500, 600)"), "0");
    EXPECT_TRUE(messages.empty());
}

TEST_P(MRPRunTest, WithoutTheMrpElementTheTableIsLeftAsItWas) {
    s.Exec("update kvprops set props = '<root/>' where name = 'bom'");
    s.Exec("insert into mrptable (mrptableid, itemid) values (1, 7)");
    // With a demand waiting, the unchanged table cannot be explained by there being nothing to
    // plan.
    s.Exec("insert into demand values ('2024-03-20', 10, 100)");
    EXPECT_THROW(run.RunMRP(), Exception);
    EXPECT_EQ(messages, std::vector<std::string>{"<mrp> tag is not found"});
    EXPECT_EQ(s.Scalar("select count(*) from mrptable"), "1");
}

TEST_P(MRPRunTest, AnImproperTreeFailsAndReleasesTheRunsLock) {
    s.Exec("insert into bommaster values (1, 100)");
    // Component 200 has level 1 like the top line, where the first test gives it level 2; a second
    // line on level 1 makes the tree improper.
    s.Exec("insert into bomtree values (1, 1, 100, 1, 2, 1, 11), (1, 2, 200, 3, 5, 1, 12)");
    s.Exec("insert into demand values ('2024-03-20', 10, 100)");
    try {
        run.RunMRP();
        // Without this a run that throws nothing would pass the test, since the check of the text
        // sits in the handler.
        ADD_FAILURE() << "the run went through";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Improper bom tree");
    }
    EXPECT_EQ(messages, std::vector<std::string>{"Improper bom tree"});
    // PostgreSQL is asked for any advisory lock in this database. MariaDB's is_used_lock returns
    // the holder's connection id, or null for a free lock, which becomes 0.
    EXPECT_EQ(s.pg ? s.pg->Scalar("select count(*) from pg_locks where locktype = 'advisory' and database = "
                                 "(select oid from pg_database where datname = current_database())")
                   : s.my->Scalar("select coalesce(is_used_lock(concat(database(), '.MRPTABLE')), 0)"),
              "0");
}

TEST_P(MRPRunTest, ARunWaitsForTheLockAnotherConnectionHolds) {
    s.Exec("insert into bommaster values (1, 100)");
    s.Exec("insert into bomtree values (1, 1, 100, 1, 2, 1, 11)");
    s.Exec("insert into demand values ('2024-03-20', 10, 100)");
    s.Exec("insert into mrptable (mrptableid, itemid) values (99, 7)");
    const bool pg = s.pg != nullptr;
    const auto& servers = test::Servers();
    // A connection of its own is essential: both servers grant a session a lock it already holds,
    // so a lock taken on the run's connection would not make it wait.
    auto holder = db::CreateConnection(pg ? db::Backend::PostgreSQL : db::Backend::MySQL);
    holder->Open(pg ? db::ConnectSettings{servers.pgHost, servers.pgPort, servers.pgUser, servers.pgPassword,
                                          s.pg->name(), "", 10}
                    : db::ConnectSettings{servers.myHost, servers.myPort, servers.myUser, servers.myPassword,
                                          s.my->name(), "", 10});
    // Taken before the thread starts, so the run is certain to find it held. Key and name must be
    // those the run itself locks.
    holder->Query(pg ? "select pg_advisory_lock(hashtext('MRPTABLE'))"
                     : "select GET_LOCK(concat(database(), '.MRPTABLE'), 10)");
    // Written by the thread and read after join, so it needs no further synchronization. Catching
    // there matters, as an exception leaving a thread's function ends the program.
    std::string failure;
    std::thread other([&] {
        try {
            run.RunMRP();
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    // The MariaDB process list shows the statement each connection is executing. The holder's
    // GET_LOCK has already finished, so just the waiting run matches.
    const std::string waiting =
        pg ? kPgWaiting
           : "select count(*) from information_schema.processlist where db = database() and lower(info) like "
             "'select get_lock%' and id <> connection_id()";
    AwaitOneWaiting(waiting);
    EXPECT_EQ(s.Scalar(waiting), "1") << "the run never waited for the lock";
    // The old row is still there while the run waits, which shows that the table is cleared after
    // the lock is obtained, not before.
    EXPECT_EQ(s.Scalar("select count(*) from mrptable where mrptableid = 99"), "1");
    // Must come before join, or this thread would wait for a run that is itself waiting for the
    // lock.
    holder->Query(pg ? "select pg_advisory_unlock(hashtext('MRPTABLE'))"
                     : "select RELEASE_LOCK(concat(database(), '.MRPTABLE'))");
    other.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(Rows("7"), "");
    // No stock and no order multiple this time, so the available quantity is 0 and the full 10 are
    // ordered.
    EXPECT_EQ(Rows("100"), "1 100 03-20 03-18 10 1 10 0 10");
}

INSTANTIATE_TEST_SUITE_P(Servers, MRPRunTest, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return test::ServerName(info.param); });

// PostgreSQL ties the lock of a run inside a transaction to that transaction.
class MRPRunInTransaction : public MRPRunTest {};

// A run inside a caller's open transaction keeps MRPTABLE locked until the caller commits:
// a second run from another connection waits, then finds the first one's rows committed
// and replaces them, so the table holds its rows alone.
TEST_P(MRPRunInTransaction, ASecondRunWaitsUntilTheFirstRunsTransactionCommits) {
    s.Exec("insert into bommaster values (1, 100)");
    s.Exec("insert into bomtree values (1, 1, 100, 1, 2, 1, 11)");
    s.Exec("insert into demand values ('2024-03-20', 10, 100)");
    // The same name is committed further down; everything the first run writes stays invisible to
    // other connections until then.
    s.dbm->StartTransaction("proj");
    run.RunMRP();
    // The second run gets its own manager and store, and with them its own connection, since a
    // shared one would already hold the lock. Its log files are named before connecting, apart
    // from those of the first.
    TDBManager otherDbm;
    otherDbm.gf->DoDebug().Kvp_logfname = s.dir.file("errors2.txt");
    otherDbm.gf->DoDebug().filename = s.dir.file("trace2.txt");
    otherDbm.ConnectToDatabase("proj");
    TKvProvider otherStore(&otherDbm);
    TMRPRun second;
    second.dbm = &otherDbm;
    second.kvp = &otherStore;
    second.StartDate = run.StartDate;
    second.EndDate = run.EndDate;
    std::string failure;
    std::thread other([&] {
        try {
            second.RunMRP();
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    AwaitOneWaiting(kPgWaiting);
    EXPECT_EQ(s.Scalar(kPgWaiting), "1") << "the second run never waited for the first one's transaction";
    // Committing releases the lock and publishes the first run's rows in one step. It has to
    // precede join, because the second run cannot proceed until then.
    s.dbm->Commit("proj");
    other.join();
    EXPECT_EQ(failure, "");
    // One row and not two: the second run removed the committed row of the first before writing
    // its own.
    EXPECT_EQ(s.Scalar("select count(*) from mrptable"), "1");
    EXPECT_EQ(Rows("100"), "1 100 03-20 03-18 10 1 10 0 10");
}

// Limited to PostgreSQL because kPgWaiting reads pg_locks and the transaction-bound lock is
// particular to that server.
INSTANTIATE_TEST_SUITE_P(PostgreSQL, MRPRunInTransaction, ::testing::Values(Server::PostgreSQL),
                         [](const auto& info) { return test::ServerName(info.param); });

}  // namespace
}  // namespace kv
