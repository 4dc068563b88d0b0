/*
 * Hands the request to the routine for the link's backend; outside a transaction, or for another
 * backend, it returns without a lock or an error.
 */
#include "platform/db/TransactionLock.h"

#include "platform/db/Backends.h"

namespace kv::db {

void LockUntilTransactionEnds(Connection& link, const std::string& name) {
    if (!link.InTransaction()) return;
    switch (link.backend()) {
    case Backend::PostgreSQL: return LockPgUntilTransactionEnds(link, name);
    case Backend::MySQL: return LockMyUntilTransactionEnds(link, name);
    default: return;
    }
}

}  // namespace kv::db
