#include "support/Deadlock.h"

#include <stdexcept>

#include "support/TestSettings.h"

namespace kv::test {

namespace {

// Rows the second session writes before it takes its lock: far more than any victim of a
// test writes. The server rolls back the transaction of the cycle that wrote least,
// whichever statement closed it, so the order of the two waits does not matter.
constexpr int kWeight = 2000;

}  // namespace

MyDeadlock::MyDeadlock(const MyTestDatabase& db, const std::string& hold, const std::string& wait)
    : fOther(db::CreateConnection(db::Backend::MySQL)) {
    const ServerSettings& s = Servers();
    fOther->Open({s.myHost, s.myPort, s.myUser, s.myPassword, db.name(), "", 10});
    fOther->Execute("create table if not exists kv_deadlock_weight (n int) engine=InnoDB");
    fOther->StartTransaction();
    fOther->Execute("insert into kv_deadlock_weight select seq from seq_1_to_" + std::to_string(kWeight));
    fOther->Execute(hold);
    fWaiter = std::thread([this, wait] {
        try {
            fOther->Execute(wait);
        } catch (const std::exception&) {
            // the victim's side is what the test looks at
        }
        // What the victim does next must not wait for the locks kept here.
        try {
            fOther->Rollback();
        } catch (const std::exception&) {
            // the session closes with the object anyway
        }
    });
}

MyDeadlock::~MyDeadlock() { fWaiter.join(); }

std::vector<std::string> LoseTransactionAt(bool postgres, const std::string& event, const std::string& table,
                                           const std::string& condition) {
    const std::string trigger = "lose_at_" + event + "_" + table;
    const std::string head = "create trigger " + trigger + " before " + event + " on " + table + " for each row ";
    std::vector<std::string> sql = {"create table caller_rows (id int primary key)"};
    if (postgres) {
        sql.push_back("create function " + trigger + "() returns trigger language plpgsql as $$ begin if " +
                      condition + " then perform pg_terminate_backend(pg_backend_pid()); end if;" +
                      " return coalesce(new, old); end $$");
        sql.push_back(head + "execute function " + trigger + "()");
    } else {
        sql.push_back("create table deadlock_point (id int primary key)");
        sql.push_back(head + "begin if " + condition + " then insert into deadlock_point values (1); end if; end");
    }
    return sql;
}

std::unique_ptr<MyDeadlock> AwaitDeadlockPoint(const MyTestDatabase* my) {
    if (!my) return nullptr;
    return std::make_unique<MyDeadlock>(*my, "insert into deadlock_point values (1)",
                                        "insert into caller_rows values (1)");
}

}  // namespace kv::test
