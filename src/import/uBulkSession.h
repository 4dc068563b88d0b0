// src/import/uBulkSession.h
//
// `TBulkSession`: what a posting worker changes in its session for the length of a run,
// and gives back at its end. A transaction of a few records would otherwise cost a
// write of the connection slot per record id and a question for the server's time per
// stamped row.
//
//   record ids ──Gen_id──▶ slot row written once per block of kIdBlock ids
//   created/modified stamps ──ServerDateTime──▶ the server's clock read once a minute,
//                                               carried on by the local steady clock
//
// Used by the worker thread that owns the session; nothing is locked.
#pragma once
#include <functional>

#include "session/uConnect.h"

namespace kv {

class TBulkSession {
public:
    // A block is written to the slot row before its first id is used: a worker stopped
    // midway leaves the rest of its block unused, never an id used twice. A thousand ids
    // cost a round trip that held each worker up for about a millisecond.
    static constexpr int kIdBlock = 10000;

    explicit TBulkSession(TConnection& connection);
    ~TBulkSession();
    TBulkSession(const TBulkSession&) = delete;
    TBulkSession& operator=(const TBulkSession&) = delete;

private:
    TConnection& fConnection;
    int fIdBlock;
    std::function<TDateTime()> fServerDateTime;
};

}  // namespace kv
