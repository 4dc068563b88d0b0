// src/platform/db/TransactionLock.h
//
// A lock of the database that one transaction holds until it ends: a second session
// that asks for the same name waits until then (and fails at the server's lock-wait
// time-out, or as a deadlock's victim).
//
//   LockUntilTransactionEnds(link, name) ──▶ PostgreSQL: pg_advisory_xact_lock(key of name)
//                                            MySQL:      GET_LOCK(name made unique to the
//                                                        database), let go of by the first
//                                                        statement that finds the transaction over
//                                            other kinds: none
//
// Outside a transaction nothing would hold the lock, so none is taken.
#pragma once
#include <string>

#include "platform/db/Connection.h"

namespace kv::db {

void LockUntilTransactionEnds(Connection& link, const std::string& name);

}  // namespace kv::db
