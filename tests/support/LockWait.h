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
// lock (a row's, a table's, an advisory one); MariaDB for a session of the test's
// database that waits for a named lock (it does not list the transaction of a locking
// read that waits, so a row lock's wait cannot be seen there). The wait ends as soon as
// one does, when `over` says the side that was to wait is done anyway (it never waited:
// the test's own assertions then tell), or after a minute.
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "support/TestDatabase.h"

namespace kv::test {

// True once `waiting` answers a count other than "0"; false after a minute, or as soon
// as `over` is true.
inline bool AwaitCount(const std::function<std::string()>& waiting, const std::function<bool()>& over) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < limit) {
        if (waiting() != "0") return true;
        if (over && over()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// True once a session of `db`'s database waits for a lock.
inline bool AwaitLockWait(const PgTestDatabase& db, const std::function<bool()>& over = {}) {
    return AwaitCount(
        [&db] {
            return db.Scalar("select count(*) from pg_stat_activity where datname = current_database() and "
                             "wait_event_type = 'Lock'");
        },
        over);
}

// True once a session of `db`'s database waits for a named lock.
inline bool AwaitLockWait(const MyTestDatabase& db, const std::function<bool()>& over = {}) {
    return AwaitCount(
        [&db] {
            return db.Scalar("select count(*) from information_schema.processlist where db = database() and "
                             "state = 'User lock'");
        },
        over);
}

}  // namespace kv::test
