// A worker's rows fetched a batch ahead on a connection of their own: every row once and
// in the query's order whatever the batch size, each batch with what its look-up found, a
// failure raised after the rows before it, no transaction held between batches, and the
// staging table free again once the rows were read or the reader went.
#include "import/uRowFetcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/TestDatabase.h"
#include "support/TestSettings.h"

namespace kv {
namespace {

class RowFetcher : public ::testing::Test {
protected:
    RowFetcher() : link(db::CreateConnection(db::Backend::PostgreSQL)) {
        const auto& s = test::Servers();
        link->Open({s.pgHost, s.pgPort, s.pgUser, s.pgPassword, db.name(), "", 10});
    }

    // The table "side.staged" with rows n = 1 .. count, found through the worker's search path.
    void Stage(int count) {
        db.Exec("drop schema if exists side cascade; create schema side; create table side.staged (n int, t text)");
        link->Execute("insert into side.staged select n, 'r' || n from generate_series(" + std::to_string(count) +
                      ", 1, -1) as n");
        link->Execute("set search_path = side, public");
    }
    // Whether the worker's session can change the table now, without waiting for a lock.
    bool TableFree() {
        try {
            link->Execute("set lock_timeout = '2s'");
            link->Execute("alter table staged add column if not exists x int");
            return true;
        } catch (const db::Error&) {
            return false;
        }
    }

    test::PgTestDatabase db;
    std::unique_ptr<db::Connection> link;
};

// Full batches, a short last one and none left over: the rows come whole, sorted as the
// query says, in batches of at most the size asked for, and the last one ends the reading
// and frees the table while the fetcher still stands.
TEST_F(RowFetcher, EveryRowComesOnceInTheQuerysOrderAndTheTableIsFreeAfterTheLast) {
    struct Case {
        int rows, batch;
        std::vector<int> sizes;
    };
    for (const Case& c : {Case{0, 3, {}}, Case{7, 3, {3, 3, 1}}, Case{9, 3, {3, 3, 3}}, Case{5, 10, {5}}}) {
        SCOPED_TRACE("rows " + std::to_string(c.rows) + ", batch " + std::to_string(c.batch));
        Stage(c.rows);
        TRowFetcher fetcher(OpenBeside(*link), "select n, t from staged order by n", c.batch);
        std::vector<int> sizes;
        int expected = 1;
        while (const auto batch = fetcher.Next()) {
            sizes.push_back(batch->RowCount());
            for (const auto& row : batch->rows) {
                EXPECT_EQ(row.at(0), std::to_string(expected));
                EXPECT_EQ(row.at(1), "r" + std::to_string(expected));
                ++expected;
            }
        }
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(fetcher.Next(), nullptr);
        EXPECT_TRUE(TableFree());
    }
}

// Each batch comes with what its own look-up found, and the look-up of a batch sees what
// was committed before it ran, even where the server's default would keep the snapshot of
// the cursor's transaction.
TEST_F(RowFetcher, EachBatchComesWithWhatItsLookUpFoundAndTheLookUpSeesWhatWasCommittedBeforeIt) {
    Stage(7);
    db.Exec("create table side.stored (t text); alter database " + db.name() +
            " set default_transaction_isolation = 'repeatable read'");
    const TBatchLookUp lookUp = [](db::Connection& on, const db::Result& batch) {
        const std::string stored = on.Query("select count(*) from stored")->rows.at(0).at(0).value_or("");
        return TBatchFindings{{"first " + batch.rows.at(0).at(0).value_or(""), true}, {"stored " + stored, true}};
    };
    TRowFetcher fetcher(OpenBeside(*link), "select n from staged order by n", 3, lookUp);
    // The second batch is looked up only once the first is taken: after this row is in.
    link->Execute("insert into stored values ('x')");
    TBatchFindings found;
    std::vector<std::string> firsts;
    for (std::shared_ptr<db::Result> batch; (batch = fetcher.Next(&found));) {
        const std::string first = batch->rows.at(0).at(0).value_or("");
        firsts.push_back(first);
        EXPECT_TRUE(found.count("first " + first)) << first;
        if (first != "1") EXPECT_TRUE(found.count("stored 1")) << first;
    }
    EXPECT_EQ(firsts, (std::vector<std::string>{"1", "4", "7"}));
}

// A query the server refuses fails at once; one that fails on a row fails before any
// batch (the cursor's store is filled whole first), and a look-up that fails fails its
// batch, after the batches before it came.
TEST_F(RowFetcher, AFailureIsRaisedWhereTheRowsReachIt) {
    Stage(9);
    EXPECT_THROW(TRowFetcher(OpenBeside(*link), "select nothing from staged", 3), db::Error);
    const TBatchLookUp failsOnSeven = [](db::Connection& on, const db::Result& batch) {
        on.Query("select 1 / (" + batch.rows.at(0).at(0).value_or("") + " - 7)");
        return TBatchFindings{};
    };
    struct Case {
        std::string query;
        TBatchLookUp lookUp;
        int batchesBefore;
    };
    for (const Case& c : {Case{"select n, 10 / (n - 7) from generate_series(1, 9) as n", {}, 0},
                          Case{"select n from generate_series(1, 9) as n", failsOnSeven, 2}}) {
        SCOPED_TRACE(c.query);
        TRowFetcher fetcher(OpenBeside(*link), c.query, 3, c.lookUp);
        for (int i = 0; i < c.batchesBefore; ++i) EXPECT_EQ(fetcher.Next()->RowCount(), 3);
        try {
            fetcher.Next();
            ADD_FAILURE() << "no failure raised";
        } catch (const db::Error& e) {
            EXPECT_NE(e.Message().find("division by zero"), std::string::npos) << e.Message();
        }
    }
}

// While the worker is on a batch and the next one waits, the reader's session holds no
// transaction and no snapshot: the server may remove what others made old meanwhile.
TEST_F(RowFetcher, BetweenBatchesTheReaderHoldsNoTransactionNorSnapshot) {
    Stage(10);
    const std::string mine = link->Query("select pg_backend_pid()")->rows[0][0].value_or("");
    TRowFetcher fetcher(OpenBeside(*link), "select n from staged order by n", 3);
    ASSERT_EQ(fetcher.Next()->RowCount(), 3);
    // The reader fetches the next batch and then waits for room.
    const std::string reader = "from pg_stat_activity where datname = current_database() and pid <> " + mine +
                               " and pid <> pg_backend_pid()";
    std::string state;
    for (int tries = 0; tries < 200; ++tries) {
        state = db.Scalar("select coalesce(string_agg(state || ' ' || (backend_xmin is null) || ' ' || "
                          "(xact_start is null), ','), '') " + reader);
        if (state == "idle true true") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(state, "idle true true");
    EXPECT_EQ(fetcher.Next()->RowCount(), 3);
}

// A worker that stops early leaves its fetcher waiting for room: the fetcher goes at once
// and takes its cursor and locks with it.
TEST_F(RowFetcher, AFetcherLeftBeforeItsLastRowGoesAndFreesTheTable) {
    Stage(100);
    {
        TRowFetcher fetcher(OpenBeside(*link), "select n from staged order by n", 3);
        EXPECT_EQ(fetcher.Next()->RowCount(), 3);
    }
    EXPECT_TRUE(TableFree());
}

}  // namespace
}  // namespace kv
