/*
 * Reads a query in batches on a second connection, where a thread works one batch ahead of the
 * caller of Next. The constructor declares the cursor inside a transaction, then leaves the
 * connection to the thread, whose first act is the COMMIT that lets the cursor outlive that
 * transaction. Fetch and Next pass batches through a queue under one mutex, and a failure in the
 * thread is kept until Next rethrows it.
 */
#include "import/uRowFetcher.h"

namespace kv {

std::unique_ptr<db::Connection> OpenBeside(db::Connection& link) {
    db::Params params;
    params.Set("path", db::Value::Text(link.Query("select current_setting('search_path')")->rows.at(0).at(0).value_or("")));
    std::unique_ptr<db::Connection> beside = link.OpenAnother();
    // The false makes the setting last for the session instead of ending with this statement's
    // transaction.
    beside->Query("select set_config('search_path', :path, false)", params);
    return beside;
}

TRowFetcher::TRowFetcher(std::unique_ptr<db::Connection> link, const std::string& query, int batchRows,
                         TBatchLookUp lookUp)
    : fLink(std::move(link)),
      fFetch("FETCH " + std::to_string(batchRows) + " FROM kvp_rows"),
      fBatchRows(batchRows),
      fLookUp(std::move(lookUp)) {
    // Rows read once gain less from the query compiled to machine code than its compiling costs.
    fLink->Execute("set jit = off");
    // A refused query leaves with the connection, its transaction too.
    fLink->StartTransaction();
    fLink->Execute("DECLARE kvp_rows NO SCROLL CURSOR WITH HOLD FOR " + query);
    fThread = std::jthread([this] { Fetch(); });
}

TRowFetcher::~TRowFetcher() {
    {
        std::lock_guard lock(fMutex);
        fStop = true;
    }
    fChanged.notify_all();
    // fStop is read only before a FETCH, so the join waits out a COMMIT, FETCH or look-up already
    // running.
    fThread.join();
}

std::shared_ptr<db::Result> TRowFetcher::Next(TBatchFindings* findings) {
    std::unique_lock lock(fMutex);
    fChanged.wait(lock, [this] { return !fBatches.empty() || fDone || fFailure; });
    if (fBatches.empty()) {
        if (fFailure) std::rethrow_exception(fFailure);
        return nullptr;
    }
    TBatch batch = std::move(fBatches.front());
    fBatches.pop_front();
    lock.unlock();
    fChanged.notify_all();
    if (findings) *findings = std::move(batch.Findings);
    return batch.Rows;
}

void TRowFetcher::Fetch() {
    try {
        fLink->Commit();
        for (bool last = false; !last;) {
            {
                std::unique_lock lock(fMutex);
                fChanged.wait(lock, [this] { return fStop || fBatches.size() < kAhead; });
                if (fStop) return;
            }
            TBatch batch{fLink->Query(fFetch), {}};
            // With 100 a batch, 250 rows come as 100, 100 and 50; 200 rows take a third, empty
            // FETCH to show the end, and that one is not queued.
            last = batch.Rows->RowCount() < fBatchRows;
            if (fLookUp && batch.Rows->RowCount() > 0) batch.Findings = fLookUp(*fLink, *batch.Rows);
            if (last) fLink->Execute("CLOSE kvp_rows");
            {
                std::lock_guard lock(fMutex);
                if (batch.Rows->RowCount() > 0) fBatches.push_back(std::move(batch));
                fDone = last;
            }
            fChanged.notify_all();
        }
    } catch (...) {
        {
            std::lock_guard lock(fMutex);
            fFailure = std::current_exception();
        }
        fChanged.notify_all();
    }
}

}  // namespace kv
