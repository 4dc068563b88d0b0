// src/import/uSaveScope.h
//
// What one save opens around the transaction engine's work, and how it ends it:
//
//   no database transaction open ──Begin──▶ one of its own ──Commit / Undo──▶ committed / rolled back
//   inside a caller's ──Begin──▶ a savepoint (PostgreSQL, MySQL/MariaDB) ──Commit──▶ released
//                                                                    └─Undo──▶ rolled back to it, released
//
// A caller's open transaction stays the caller's: the scope never begins, commits or
// rolls it back, so the caller never commits half of a failed save (on PostgreSQL and
// MySQL/MariaDB; the other kinds have no savepoint here and keep what the failed save wrote).
// One the server ended under the caller (db::Connection::LostTransaction) is raised by
// Begin and by the end of a save begun before the loss, so no save runs on its own.
#pragma once
#include "session/uDBManager.h"
#include "structstore/uKvProvider.h"

namespace kv {

class TSaveScope {
public:
    // `transCheck`: a transaction of its own clears the session's gen-map check rows
    // around it, as a posting that runs derived postings needs.
    TSaveScope(TKvProvider& kvp, bool transCheck);
    // Undoes what is still open.
    ~TSaveScope();
    TSaveScope(const TSaveScope&) = delete;
    TSaveScope& operator=(const TSaveScope&) = delete;

    bool InCallers() const { return fInCallers; }
    void Begin();
    void Commit() { End(true); }
    // Takes back what the save wrote; a second call does nothing.
    void Undo() { End(false); }

private:
    enum class State { Idle, Own, Savepoint, Ended };

    // Keeps or takes back what was opened; only the first call after Begin acts.
    void End(bool keep);
    db::Connection* SavepointLink() const;

    TKvProvider& fKvp;
    TDBManager& fDbm;
    const bool fTransCheck;
    const bool fInCallers;
    State fState = State::Idle;
};

}  // namespace kv
