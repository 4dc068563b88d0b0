// tests/support/Deadlock.h
//
// A MariaDB deadlock whose victim is chosen in advance, without sleeps. A second session
// of the test's database opens a transaction that the server will find heavier than the
// victim's (it rolls back the lighter one of a cycle), takes a lock with `hold`, and then,
// on a thread of its own, asks with `wait` for a lock the victim's transaction holds. The
// victim's next statement that wants what `hold` took makes the cycle, before or after
// `wait` came, and the victim loses its whole transaction. The second session then
// rolls back, so nothing the victim's session does next waits for it.
//
//   victim.StartTransaction(); victim.Execute("insert into t values (1)");
//   test::MyDeadlock deadlock(db, "insert into t values (9)", "insert into t values (1)");
//   victim.Execute("insert into t values (9)");  // raises 1213: the transaction is gone
#pragma once
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/Connection.h"
#include "support/TestDatabase.h"

namespace kv::test {

class MyDeadlock {
public:
    MyDeadlock(const MyTestDatabase& db, const std::string& hold, const std::string& wait);
    ~MyDeadlock();
    MyDeadlock(const MyDeadlock&) = delete;
    MyDeadlock& operator=(const MyDeadlock&) = delete;

private:
    std::unique_ptr<db::Connection> fOther;
    std::thread fWaiter;
};

// For a test of what the callers of a unit do when its statement loses the caller's whole
// transaction. The statements make the `event` ("insert", "delete") of a row of `table`
// for which `condition` holds lose its session's transaction: on PostgreSQL the session
// dies there; on MariaDB the statement wants a row of "deadlock_point" that the heavier
// side of a deadlock holds. They also make "caller_rows" (id int primary key), for the
// caller's own row.
std::vector<std::string> LoseTransactionAt(bool postgres, const std::string& event, const std::string& table,
                                           const std::string& condition);
// On MariaDB (`my` given), that heavier side: it waits for the caller's row 1 of
// caller_rows. None on PostgreSQL.
std::unique_ptr<MyDeadlock> AwaitDeadlockPoint(const MyTestDatabase* my);

}  // namespace kv::test
