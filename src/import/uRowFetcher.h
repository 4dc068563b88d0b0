// src/import/uRowFetcher.h
//
// `TRowFetcher`: a worker's rows read through a cursor on a connection of its own, a
// batch ahead of the worker, so the worker neither waits for the server to send a batch
// nor spends its own time taking the batch in.
//
//   constructor: connection beside the worker's ──BEGIN, DECLARE cursor WITH HOLD FOR query──▶
//   fetching thread ──COMMIT: the server runs the query into a store of the cursor's own──▶
//   FETCH n, result taken in [──look-up on the same connection──▶ what it found for the
//   batch]──▶ one batch waiting (kAhead) ──Next──▶ worker
//   last batch (fewer than n rows) ──▶ CLOSE
//
// Between its statements the connection holds no transaction and no snapshot: a held
// cursor reads from its own store once its transaction has ended, and each FETCH and
// look-up is a transaction of its own. A reader that kept its query's snapshot for the
// whole run would keep the server from removing any row version that others made old
// meanwhile, and a row that other sessions update all the time (a document counter) would
// grow a chain of old versions that each of its readers walks. The price is the store the
// server fills at the COMMIT, which the fetching thread waits for while the worker makes its
// script and loader. The staging table is free again once the store is filled. Each
// look-up sees what others committed before it, whatever the server's default isolation,
// as the worker's session would.
//
// Locking: fMutex guards fBatches, fDone, fStop and fFailure; fChanged wakes the worker
// waiting for a batch and the fetching thread waiting for room. The connection is the
// fetching thread's alone while the thread runs.
#pragma once
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "platform/db/Connection.h"

namespace kv {

// A connection to the PostgreSQL database of `link` with its login and search path, so
// that an unqualified table name means the same table on both. Raises what opening it
// raises (the server may take no more connections).
std::unique_ptr<db::Connection> OpenBeside(db::Connection& link);

// What a look-up found for a batch of rows, keyed as its caller wants.
using TBatchFindings = std::unordered_map<std::string, bool>;
// A look-up for a batch, run on the given connection.
using TBatchLookUp = std::function<TBatchFindings(db::Connection&, const db::Result&)>;

class TRowFetcher {
public:
    // Declares the cursor for `query` on `link` (a connection of OpenBeside) and starts
    // fetching batches of `batchRows`, each looked up by `lookUp` when one is given; raises
    // what the server refuses of the query. What fails while the query runs is raised by
    // the first Next.
    TRowFetcher(std::unique_ptr<db::Connection> link, const std::string& query, int batchRows,
                TBatchLookUp lookUp = {});
    ~TRowFetcher();
    TRowFetcher(const TRowFetcher&) = delete;
    TRowFetcher& operator=(const TRowFetcher&) = delete;

    // The next batch of rows, in the query's order, and into `findings` (when given) what
    // the look-up found for it; empty after the last. Raises what failed while the query
    // ran or a batch was looked up, once the batches before it were taken.
    std::shared_ptr<db::Result> Next(TBatchFindings* findings = nullptr);

private:
    struct TBatch {
        std::shared_ptr<db::Result> Rows;
        TBatchFindings Findings;
    };

    void Fetch();

    static constexpr std::size_t kAhead = 1;

    std::unique_ptr<db::Connection> fLink;
    const std::string fFetch;
    const int fBatchRows;
    const TBatchLookUp fLookUp;
    std::mutex fMutex;
    std::condition_variable fChanged;
    std::deque<TBatch> fBatches;
    bool fDone = false, fStop = false;
    std::exception_ptr fFailure;
    std::jthread fThread;
};

}  // namespace kv
