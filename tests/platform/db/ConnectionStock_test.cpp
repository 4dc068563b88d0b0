#include "platform/db/ConnectionStock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "support/TestDatabase.h"
#include "support/TestSettings.h"

namespace kv::db {
namespace {

ConnectSettings PgSettings(const std::string& db) {
    const auto& s = test::Servers();
    return {s.pgHost, s.pgPort, s.pgUser, s.pgPassword, db, "", 10};
}

// What `read` gives once it gives `wanted`, or after ten seconds of asking.
std::string Awaited(const std::function<std::string()>& read, const std::string& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string now = read();
    while (now != wanted && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        now = read();
    }
    return now;
}

// The program's sessions open on `db`.
std::string Sessions(test::PgTestDatabase& db) {
    return db.Scalar("select count(*) from pg_stat_activity where datname = '" + db.name() +
                     "' and application_name = 'kvimport'");
}

std::unique_ptr<Connection> Opened(test::PgTestDatabase& db) {
    auto link = CreateConnection(Backend::PostgreSQL);
    link->Open(PgSettings(db.name()));
    return link;
}

// A stock logs in ahead; an Open with its settings takes one of its connections instead of
// logging in, one with other settings logs in itself, and the stock's end closes the
// connections no one took.
TEST(ConnectionStock, AnOpenLikeTheStockedOnesTakesOneAndTheStocksEndClosesTheRest) {
    test::PgTestDatabase db;
    const auto sessions = [&] { return Sessions(db); };
    auto like = Opened(db);
    std::unique_ptr<Connection> other, taken, another;
    {
        ConnectionStock stock(*like, 2);
        ASSERT_EQ(Awaited(sessions, "3"), "3");
        ConnectSettings otherSettings = PgSettings(db.name());
        otherSettings.connectTimeoutSeconds = 11;
        other = CreateConnection(Backend::PostgreSQL);
        other->Open(otherSettings);
        EXPECT_EQ(sessions(), "4");
        taken = CreateConnection(Backend::PostgreSQL);
        taken->Open(PgSettings(db.name()));
        EXPECT_EQ(sessions(), "4");
        EXPECT_EQ(taken->Query("select current_database()")->rows.at(0).at(0), db.name());
        another = taken->OpenAnother();
        EXPECT_EQ(sessions(), "4");
        another.reset();
        ASSERT_EQ(Awaited(sessions, "3"), "3");
        // One more stocked, then left untaken.
        ConnectionStock more(*like, 1);
        ASSERT_EQ(Awaited(sessions, "4"), "4");
    }
    EXPECT_EQ(Awaited(sessions, "3"), "3");
    EXPECT_EQ(like->Query("select 1")->rows.at(0).at(0), "1");
}

// A borrowed connection leaves the stock until it is given back; given back, it is the
// same as a new session (settings, temporary tables and advisory locks gone) and the next
// Open takes it without logging in. Borrowing more than a stock will have gives what it has.
TEST(ConnectionStock, ABorrowedConnectionComesBackAsANewSessionAndIsTakenAgain) {
    test::PgTestDatabase db;
    const auto sessions = [&] { return Sessions(db); };
    auto like = Opened(db);
    ConnectionStock stock(*like, 2);
    std::vector<std::unique_ptr<Connection>> lent = stock.Borrow(3);
    ASSERT_EQ(lent.size(), 2u);
    EXPECT_EQ(sessions(), "3");
    Connection& used = *lent.back();
    used.Query("select set_config('search_path', 'pg_catalog', false)");
    used.Execute("create temporary table kept (n int)");
    used.Query("select pg_advisory_lock(42)");
    const std::string pid = used.Query("select pg_backend_pid()")->rows.at(0).at(0).value_or("");
    stock.Give(std::move(lent.back()));
    lent.pop_back();

    auto taken = Opened(db);
    EXPECT_EQ(sessions(), "3");
    EXPECT_EQ(taken->Query("select pg_backend_pid()")->rows.at(0).at(0), pid);
    EXPECT_EQ(taken->Query("select current_setting('search_path')")->rows.at(0).at(0), "\"$user\", public");
    EXPECT_EQ(taken->Query("select count(*) from pg_class where relname = 'kept' and relpersistence = 't'")
                  ->rows.at(0).at(0),
              "0");
    EXPECT_EQ(like->Query("select pg_try_advisory_lock(42)")->rows.at(0).at(0), "t");
    EXPECT_TRUE(stock.Borrow(1).empty());
}

}  // namespace
}  // namespace kv::db
