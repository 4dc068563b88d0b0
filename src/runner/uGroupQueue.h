// src/runner/uGroupQueue.h
//
// The first pass's group values on their way from the thread that reads the data file to
// the one that deals them: reading a record and dealing its value take about as long
// each, so the two run at once.
//
//   reading thread ──Put: a value unlike the one put before──▶ batch of kBatchValues
//   ──full──▶ at most kBatches waiting (Put waits: memory stays flat) ──Drain──▶ dealing
//   thread, each value in the order put ──▶ TGroupDeal::Add
//
// A value equal to the one put just before is dropped: the deal keeps each value once,
// and the rows of one group tend to stand together. Close ends the values, with the
// reading thread's failure if it had one, which Drain raises once every value put before
// it is dealt: the failures come in the order one thread doing both would meet them. Stop,
// from the dealing thread when dealing fails, makes every later Put return false.
//
// One thread puts, one drains; the queue's state is guarded by fLock.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "runner/uGroupDeal.h"

namespace kv {

class TGroupQueue {
public:
    static constexpr std::size_t kBatchValues = 4096;
    static constexpr std::size_t kBatches = 4;

    // The reading thread's side. False once the dealing thread stopped: the value is dropped.
    bool Put(const TGroupValue& value);
    // No more values; `failure` (none: the file was read to its end) is raised by Drain.
    void Close(std::exception_ptr failure = nullptr);

    // The dealing thread's side: every value put, in order, to `deal` until the queue is
    // closed; then raises the reading thread's failure.
    void Drain(const std::function<void(const TGroupValue&)>& deal);
    // Dealing failed: the reading thread's next Put returns false.
    void Stop();

private:
    struct Batch {
        std::string bytes;  // the values end to end
        struct Entry {
            std::uint32_t size;
            bool quoted;
        };
        std::vector<Entry> values;
    };

    // Hands the batch being filled over to the dealing thread; false once stopped.
    bool Hand();

    // The reading thread's own.
    Batch fFilling;
    TGroupMemo fLast;  // the value put last

    std::mutex fLock;
    std::condition_variable fChanged;
    std::deque<Batch> fFull;     // guarded by fLock
    std::vector<Batch> fSpare;   // guarded by fLock: drained batches, whose memory is used again
    bool fClosed = false;        // guarded by fLock
    bool fStopped = false;       // guarded by fLock
    std::exception_ptr fFailure;  // guarded by fLock
};

}  // namespace kv
