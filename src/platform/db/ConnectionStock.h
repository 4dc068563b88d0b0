// src/platform/db/ConnectionStock.h
//
// Connections logged in ahead of need. A log-in to PostgreSQL costs the server a new
// process and both sides the password exchange, 10 to 20 ms; an import about to start
// its workers, each of which logs in three times (its session, its loader, its row
// reader), has those log-ins done at once while it still loads its file.
//
//   ConnectionStock stock(like, count) ──threads──▶ `count` connections opened with like's settings
//   Open(settings) on PostgreSQL ──Take: a stocked one of equal settings──▶ adopted, no log-in
//                                 └─none ready──▶ logs in as before
//   Borrow(n) ──▶ up to n stocked connections, awaited as the log-ins end
//   Give(connection) ──its session reset (DISCARD ALL)──▶ ready again
//   ~ConnectionStock ──▶ starts no more log-ins, waits for those under way, closes the
//                        connections no one took
//
// A stocked connection has not been used, or was reset when given back: taking one is the
// same as logging in. A log-in that fails is left out; whoever needs that connection logs
// in and meets the failure. The import's own loading borrows connections of its workers'
// stock and gives them back, so that the server makes no process for it alone.
//
// Locking: one process-wide mutex guards the list of stocks, their ready connections and
// their count of log-ins to come; the log-ins and resets run outside it.
#pragma once
#include <cstddef>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

#include "platform/db/Connection.h"

namespace kv::db {

class ConnectionStock {
public:
    // Nothing is stocked for a connection that cannot tell its settings (not PostgreSQL).
    ConnectionStock(const Connection& like, std::size_t count);
    ~ConnectionStock();
    ConnectionStock(const ConnectionStock&) = delete;
    ConnectionStock& operator=(const ConnectionStock&) = delete;

    // A connection of `backend` opened with `settings`, out of any stock; none when no
    // stock holds one ready, and none for a stock's own log-ins.
    static std::unique_ptr<Connection> Take(Backend backend, const ConnectSettings& settings);
    // Up to `count` of this stock's connections, waiting for its log-ins under way; fewer
    // when its log-ins are over and it has no more.
    std::vector<std::unique_ptr<Connection>> Borrow(std::size_t count);
    // Makes a connection of this stock's settings ready again, its session reset as a new
    // one starts; it is closed instead when it cannot be reset.
    void Give(std::unique_ptr<Connection> used);

private:
    void LogIn();
    // Counts `logIns` log-ins as over, done or not.
    void Ended(std::size_t logIns);

    Backend fBackend = Backend::PostgreSQL;
    ConnectSettings fSettings;
    std::vector<std::unique_ptr<Connection>> fReady;  // guarded by the process-wide mutex
    std::size_t fToCome = 0;                          // guarded by the process-wide mutex
    std::vector<std::jthread> fLoggingIn;
};

}  // namespace kv::db
