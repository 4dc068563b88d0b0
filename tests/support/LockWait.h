// tests/support/LockWait.h
//
// A test that shows one session waiting for another's lock lets the holder go on once
// the waiter really waits, rather than after a delay that a loaded machine may not keep:
//
//   std::thread second([&] { ...a statement that must wait...; done = true; });
//   test::AwaitLockWait(db, [&] { return done.load(); });
//   first.Commit();
//
// PostgreSQL is asked for a session of the test's database that waits for a heavyweight
// lock (a row's, a table's, an advisory one). The wait ends as soon as one does, when
// `over` says the side that was to wait is done anyway (it never waited: the test's own
// assertions then tell), or after a minute. MariaDB has no such helper: it does not list
// the transaction of a locking read that waits.
#pragma once
#include <chrono>
#include <functional>
#include <thread>

#include "support/TestDatabase.h"

namespace kv::test {

// True once a session of `db`'s database waits for a lock; false after a minute, or as
// soon as `over` is true.
inline bool AwaitLockWait(const PgTestDatabase& db, const std::function<bool()>& over = {}) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < limit) {
        if (db.Scalar("select count(*) from pg_stat_activity where datname = current_database() and "
                      "wait_event_type = 'Lock'") != "0")
            return true;
        if (over && over()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace kv::test
