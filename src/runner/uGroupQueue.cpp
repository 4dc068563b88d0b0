/*
 * Passes values between two threads in batches, so that locking is paid per batch, not per value.
 * Put fills a batch without the lock, Hand queues it and takes a drained one in its place, and
 * Drain deals outside the lock before giving the emptied batch back. One condition variable serves
 * both waits, for room and for work.
 */
#include "runner/uGroupQueue.h"

#include <string_view>
#include <utility>

namespace kv {

bool TGroupQueue::Put(const TGroupValue& value) {
    if (fLast.Holds(value)) return true;
    fLast.Keep(value);
    fFilling.bytes += value.text;
    fFilling.values.push_back({static_cast<std::uint32_t>(value.text.size()), value.quoted});
    // Below 4096 values the lock is not touched; the 4096th hands the batch over.
    return fFilling.values.size() < kBatchValues || Hand();
}

bool TGroupQueue::Hand() {
    std::unique_lock lock(fLock);
    fChanged.wait(lock, [this] { return fFull.size() < kBatches || fStopped; });
    if (fStopped) return false;
    fFull.push_back(std::move(fFilling));
    if (fSpare.empty()) {
        fFilling = Batch{};
    } else {
        fFilling = std::move(fSpare.back());
        fSpare.pop_back();
    }
    fChanged.notify_all();
    return true;
}

void TGroupQueue::Close(std::exception_ptr failure) {
    // The partly filled batch goes first: once fClosed is set, Drain may find the queue empty and
    // return. Hand takes fLock itself, so it must run before the lock below.
    if (!fFilling.values.empty()) Hand();
    std::lock_guard lock(fLock);
    fClosed = true;
    fFailure = std::move(failure);
    fChanged.notify_all();
}

void TGroupQueue::Drain(const std::function<void(const TGroupValue&)>& deal) {
    for (;;) {
        Batch batch;
        {
            std::unique_lock lock(fLock);
            fChanged.wait(lock, [this] { return !fFull.empty() || fClosed; });
            if (fFull.empty()) {
                if (fFailure) std::rethrow_exception(fFailure);
                return;
            }
            batch = std::move(fFull.front());
            fFull.pop_front();
            fChanged.notify_all();
        }
        std::size_t at = 0;
        for (const Batch::Entry& value : batch.values) {
            deal(TGroupValue(std::string_view(batch.bytes).substr(at, value.size), value.quoted));
            at += value.size;
        }
        batch.bytes.clear();
        batch.values.clear();
        std::lock_guard lock(fLock);
        fSpare.push_back(std::move(batch));
    }
}

void TGroupQueue::Stop() {
    std::lock_guard lock(fLock);
    fStopped = true;
    fChanged.notify_all();
}

}  // namespace kv
