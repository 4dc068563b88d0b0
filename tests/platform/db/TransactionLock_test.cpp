/*
 * Checks on each backend that a named lock taken inside a transaction keeps another session out
 * until that transaction ends. The first session takes the lock and ends its transaction in
 * several ways, while the second probes for it through SecondTakes. A probe ends with a rollback,
 * so it leaves no lock behind that would disturb the next one.
 */
#include "platform/db/TransactionLock.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "support/TestDatabase.h"
#include "support/TestSettings.h"

namespace kv::db {
namespace {

// Two sessions of one fresh database; the second gives up waiting for a lock after a second.
class TransactionLock : public ::testing::TestWithParam<Backend> {
protected:
    TransactionLock() {
        const auto& s = test::Servers();
        const bool mysql = GetParam() == Backend::MySQL;
        if (mysql) my = std::make_unique<test::MyTestDatabase>();
        else pg = std::make_unique<test::PgTestDatabase>();
        const ConnectSettings settings = mysql ? ConnectSettings{s.myHost, s.myPort, s.myUser, s.myPassword, my->name(), "", 10}
                                               : ConnectSettings{s.pgHost, s.pgPort, s.pgUser, s.pgPassword, pg->name(), "", 10};
        for (std::unique_ptr<Connection>* c : {&first, &second}) {
            *c = CreateConnection(GetParam());
            (*c)->Open(settings);
        }
        // One thread drives both sessions, so while a probe waits the first session cannot release
        // its lock; the short limit turns that wait into an Error.
        second->Execute(mysql ? "set session innodb_lock_wait_timeout = 1" : "set lock_timeout = '1s'");
    }
    // Whether the second session can take `name` now.
    bool SecondTakes(const std::string& name) {
        second->StartTransaction();
        bool taken = true;
        try {
            LockUntilTransactionEnds(*second, name);
        } catch (const Error&) {
            taken = false;
        }
        // Needed after a failed attempt too: PostgreSQL refuses further statements in a
        // transaction after an error until it is rolled back.
        second->Rollback();
        return taken;
    }

    // Just one of the two databases is set. Members are destroyed in reverse order, so the
    // sessions declared below go before the database they are connected to.
    std::unique_ptr<test::PgTestDatabase> pg;
    std::unique_ptr<test::MyTestDatabase> my;
    std::unique_ptr<Connection> first, second;
};

INSTANTIATE_TEST_SUITE_P(Servers, TransactionLock, ::testing::Values(Backend::PostgreSQL, Backend::MySQL),
                         [](const auto& info) { return info.param == Backend::MySQL ? "MariaDB" : "PostgreSQL"; });

TEST_P(TransactionLock, IsHeldUntilTheTransactionEndsHoweverItEnds) {
    struct Case {
        const char* how;
        std::function<void(Connection&)> end;
    } cases[] = {
        {"commit", [](Connection& c) { c.Commit(); }},
        {"rollback", [](Connection& c) { c.Rollback(); }},
        // MariaDB commits before a table is made; PostgreSQL has no such statement.
        {"implicit commit",
         [this](Connection& c) { GetParam() == Backend::MySQL ? (void)c.Execute("create table t (a int)") : c.Commit(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        first->StartTransaction();
        LockUntilTransactionEnds(*first, "ord.ordno");
        EXPECT_FALSE(SecondTakes("ord.ordno"));
        // Another name stays free while the first is held, so the lock belongs to its name and
        // does not block the whole database.
        EXPECT_TRUE(SecondTakes("ord.ordamt"));
        c.end(*first);
        EXPECT_TRUE(SecondTakes("ord.ordno"));
    }
    // Outside a transaction nothing would hold it.
    LockUntilTransactionEnds(*first, "ord.ordno");
    EXPECT_TRUE(SecondTakes("ord.ordno"));
}

}  // namespace
}  // namespace kv::db
