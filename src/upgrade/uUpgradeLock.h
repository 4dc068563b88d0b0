// src/upgrade/uUpgradeLock.h
//
// One upgrade at a time per project: two runs would copy, drop and recreate the same
// tables under each other. The lock is the server's own, held by the session's
// connection until it ends (the process ends, or the connection is lost):
//
//   PostgreSQL  pg_try_advisory_lock(<upgrade key>, <hash of the schema>)
//   MySQL       GET_LOCK('<database>.kvupgrade', 0)
//   held? ──▶ who holds it, from pg_locks + pg_stat_activity / IS_USED_LOCK + the process list
//
// A try-lock: it never waits. Other kinds have no lock of this sort; their runs are not
// kept apart (the answer says so). Single-threaded, on the caller's thread.
#pragma once
#include <string>

#include "structstore/uKvProvider.h"

namespace kv {

struct TUpgradeLockResult {
    bool taken = false;
    std::string holder;  // who holds it when not taken; what the kind lacks when taken without a lock
};

// Takes the project's upgrade lock on the store's connection; raises when the server
// cannot be asked.
TUpgradeLockResult TakeUpgradeLock(TKvProvider& store);

}  // namespace kv
