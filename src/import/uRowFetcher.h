// src/import/uRowFetcher.h
//
// `TRowFetcher`: a worker's rows read through a cursor on a connection of its own, a
// batch ahead of the worker, so the worker neither waits for the server to send a batch
// nor spends its own time taking the batch in.
//
//   constructor: connection beside the worker's ──BEGIN, DECLARE cursor FOR query──▶
//   fetching thread ──FETCH n, result taken in [──look-up on the same connection──▶ what
//   it found for the batch]──▶ one batch waiting (kAhead) ──Next──▶ worker
//   last batch (fewer than n rows) ──▶ COMMIT: the snapshot and the locks go at once
//
// The cursor lives in a transaction that stays open while the rows are read, so the
// server hands the rows on as its sort gives them out: a cursor held past its
// transaction would first copy every row into a store of its own. The cursor's snapshot
// is taken when it is declared, as a held cursor's is; the new connection sees only what
// the worker's session has committed, so it serves a worker's session that is not inside
// a transaction of its own (the caller looks). A batch's look-up (which of its texts
// stored records hold) runs while the worker is still on the batch before, so the
// server's scan no longer holds the worker up; each statement of the transaction sees
// what others committed before it, whatever the server's default, as the worker's
// session would.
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
    // what the server refuses of the query.
    TRowFetcher(std::unique_ptr<db::Connection> link, const std::string& query, int batchRows,
                TBatchLookUp lookUp = {});
    ~TRowFetcher();
    TRowFetcher(const TRowFetcher&) = delete;
    TRowFetcher& operator=(const TRowFetcher&) = delete;

    // The next batch of rows, in the query's order, and into `findings` (when given) what
    // the look-up found for it; empty after the last. Raises what failed while the rows
    // were fetched or looked up, once the batches before it were taken.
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
