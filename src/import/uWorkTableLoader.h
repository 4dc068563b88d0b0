// src/import/uWorkTableLoader.h
//
// `TWorkTableLoader`: fills a post script's work tables on a connection of its own while
// the worker still makes rows, so the server takes the rows in while the worker checks
// the next ones instead of after the last.
//
//   worker thread ──Create(name, sql) / Copy(name, rows)──▶ bounded queue (kQueued items)
//     ──writer thread──▶ connection beside the worker's: the statement, or
//                        "COPY <name> FROM STDIN" with the rows
//   Finish ──▶ waits until the queue is empty, analyzes the tables (the script then reads
//              them by their row-number index), raises the first failure
//
// Each statement and COPY is a transaction of its own: the connection holds none open while
// the worker goes on, so the server may remove row versions others made old meanwhile.
// Nothing here reaches the target tables: only the post script, run by the worker's own
// session in one statement, moves the rows there, all or nothing.
//
// The tables are unlogged (nothing to replay after a crash: they only live for one run)
// and ordinary, so the worker's own session can read them, named "kvp_w<n>_<pid>" after
// the writer session's server process: no two live sessions share it. The worker drops
// them once the script ran or failed; whatever is left when the loader goes (a run that
// failed before its script) is dropped then. A run killed outright leaves its tables;
// the next loader on that database drops every such table whose server process is gone.
//
// Locking: fMutex guards fQueue, fClosing and fFailure; fQueued wakes the writer, fRoom
// wakes a worker waiting for room and Finish waiting for the writer to go idle. The
// connection is the writer thread's.
#pragma once
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/Connection.h"

namespace kv {

class TWorkTableLoader {
public:
    // Opens the connection beside `link` (same login, database and search path) and drops
    // the work tables of sessions that are gone.
    explicit TWorkTableLoader(db::Connection& link);
    ~TWorkTableLoader();
    TWorkTableLoader(const TWorkTableLoader&) = delete;
    TWorkTableLoader& operator=(const TWorkTableLoader&) = delete;

    // The name of work table `number` (from 1).
    std::string TableName(int number) const;
    // Makes the table by `sql` with its "kvp_row" column as its key; queued.
    void Create(const std::string& name, const std::string& sql);
    // Appends COPY text lines to `table`, a table name that may be followed by its columns
    // "(a,b)"; waits while the queue is full.
    void Copy(const std::string& table, std::string rows);
    // Waits until every queued item ran; raises the first failure of any.
    void Finish();

private:
    struct TItem {
        std::string Table, Sql, Rows;  // a statement when Sql is set, else rows to copy
    };

    void Push(TItem item);
    void Write();
    void Run(const TItem& item);
    void DropLeftovers();

    static constexpr std::size_t kQueued = 4;

    std::unique_ptr<db::Connection> fLink;
    std::string fPid;
    std::vector<std::string> fTables;  // made so far; the worker thread's
    std::mutex fMutex;
    std::condition_variable fQueued, fRoom;
    std::deque<TItem> fQueue;
    bool fBusy = false, fClosing = false;
    std::exception_ptr fFailure;
    std::jthread fWriter;
};

}  // namespace kv
