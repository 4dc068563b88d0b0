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
// database that waits for a named lock (its process list does not tell a locking read
// that waits). AwaitRowLockWait asks for a wait on a row that another transaction wrote
// or locked: PostgreSQL names the transaction waited for; on MariaDB the InnoDB monitor's
// text marks the waiting transaction of a session, whether a statement or a locking read
// waits (information_schema.innodb_trx is a cache that is not renewed while it is read
// more than ten times a second, as a wait's polling reads it). The wait ends as soon as
// one does, when `over` says the side that was to wait is done anyway (it never waited:
// the test's own assertions then tell), or after a minute.
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

// True once the count that `sql` asks of `db` is other than "0".
template <class Database>
bool AwaitCountOf(const Database& db, const std::string& sql, const std::function<bool()>& over) {
    return AwaitCount([&db, &sql] { return db.Scalar(sql); }, over);
}

// True once a session of `db`'s database waits for a lock.
inline bool AwaitLockWait(const PgTestDatabase& db, const std::function<bool()>& over = {}) {
    return AwaitCountOf(db,
                        "select count(*) from pg_stat_activity where datname = current_database() and "
                        "wait_event_type = 'Lock'",
                        over);
}

// True once a session of `db`'s database waits for a named lock.
inline bool AwaitLockWait(const MyTestDatabase& db, const std::function<bool()>& over = {}) {
    return AwaitCountOf(db,
                        "select count(*) from information_schema.processlist where db = database() and "
                        "state = 'User lock'",
                        over);
}

// True once a session of `db`'s database waits for a row another transaction holds.
inline bool AwaitRowLockWait(const PgTestDatabase& db, const std::function<bool()>& over = {}) {
    return AwaitCountOf(db,
                        "select count(*) from pg_stat_activity where datname = current_database() and "
                        "wait_event_type = 'Lock' and wait_event in ('transactionid', 'tuple')",
                        over);
}

inline bool AwaitRowLockWait(const MyTestDatabase& db, const std::function<bool()>& over = {}) {
    return AwaitCount(
        [&db] {
            const std::string monitor = db.Rows("show engine innodb status").at(0).at(2);
            int waiting = 0;
            for (const auto& session : db.Rows("select id from information_schema.processlist where db = database()")) {
                const std::size_t at = monitor.find("MariaDB thread id " + session.at(0) + ",");
                if (at == std::string::npos) continue;
                const std::size_t begin = monitor.rfind("---TRANSACTION", at);
                if (monitor.find("LOCK WAIT", begin) < at) ++waiting;
            }
            return std::to_string(waiting);
        },
        over);
}

}  // namespace kv::test
