#include "platform/db/ConnectionStock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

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

// A stock logs in ahead; an Open with its settings takes one of its connections instead of
// logging in, one with other settings logs in itself, and the stock's end closes the
// connections no one took.
TEST(ConnectionStock, AnOpenLikeTheStockedOnesTakesOneAndTheStocksEndClosesTheRest) {
    test::PgTestDatabase db;
    const auto sessions = [&] {
        return db.Scalar("select count(*) from pg_stat_activity where datname = '" + db.name() +
                         "' and application_name = 'kvimport'");
    };
    auto like = CreateConnection(Backend::PostgreSQL);
    like->Open(PgSettings(db.name()));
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

}  // namespace
}  // namespace kv::db
