/*
 * Brackets one save's writes in a transaction of its own or in a savepoint, chosen by what was
 * open at construction. Begin records in fState what it opened, and Commit and Undo both go
 * through End, which acts on that state. Where SavepointLink gives no link, the state stays Idle
 * and End touches nothing.
 */
#include "import/uSaveScope.h"

#include <utility>

#include "platform/db/Connection.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {
constexpr char kSavepoint[] = "kv_import_save";
}  // namespace

// A lost transaction still counts as the caller's, so Begin does not open a new one in its place.
TSaveScope::TSaveScope(TKvProvider& kvp, bool transCheck)
    : fKvp(kvp),
      fDbm(*kvp.dbm),
      fTransCheck(transCheck),
      fInCallers(fDbm.InTransaction() || fDbm.TransactionLost()) {}

TSaveScope::~TSaveScope() {
    try {
        Undo();
    } catch (const std::exception&) {
        // Only reached while another error unwinds; that one is what the caller hears.
    }
}

void TSaveScope::Begin() {
    TGeneralFunctions& g = *fDbm.gf;
    if (!fInCallers) {
        if (fTransCheck && (g.GenMapTrans || !g.IsService)) fKvp.DeleteFromTransCheck();
        fDbm.StartTransaction(g.connectionname);
        fState = State::Own;
    } else if (db::Connection* link = SavepointLink()) {
        db::RaiseIfTransactionLost(*link);
        link->Savepoint(kSavepoint);
        fState = State::Savepoint;
    }
}

void TSaveScope::End(bool keep) {
    // The state changes before the work, so when a commit throws, the destructor's Undo finds
    // Ended and does not try again.
    const State was = std::exchange(fState, State::Ended);
    if (was == State::Own) {
        const std::string& name = fDbm.gf->connectionname;
        if (keep) fDbm.Commit(name);
        else fDbm.RollBack(name);
        if (fTransCheck && fDbm.gf->GenMapTrans) fKvp.DeleteFromTransCheck();
    } else if (was == State::Savepoint) {
        db::Connection* link = SavepointLink();
        // The savepoint went with the caller's transaction: that is what the caller must hear.
        db::RaiseIfTransactionLost(*link);
        if (!keep) link->RollbackToSavepoint(kSavepoint);
        // Rolling back to a savepoint leaves it defined, so it is released on both paths.
        link->Execute(std::string("RELEASE SAVEPOINT ") + kSavepoint);
    }
}

db::Connection* TSaveScope::SavepointLink() const {
    db::Connection* link = fDbm.Connection ? fDbm.Connection->Link() : nullptr;
    if (!link) return nullptr;
    const db::Backend kind = link->backend();
    return kind == db::Backend::PostgreSQL || kind == db::Backend::MySQL ? link : nullptr;
}

}  // namespace kv
