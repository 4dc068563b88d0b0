// src/session/uJobUniqueValues.h
//
// The values of no-duplicate fields that the transactions of one import job have
// already put into their post scripts. A worker writes its script to the database
// only when all its rows are done, so the database cannot tell a transaction that
// another one of the same file, or of another worker of the job, already holds the
// value; this set can. The job owns it and lends it to each of its workers.
//
//   field check ──HeldByOther(field, key, record)──▶ duplicate?
//   transaction reaches the script ──Keep(values)──▶ all kept, or the first field
//                                                    whose value another record keeps
//
// A job keeps a value for each of its transactions: the newest values stay in memory,
// older ones go to sorted files (TKeyRuns) whenever memory holds `MemoryValues` of
// them, so a job's memory stays flat however large its file. The move runs on a thread
// of its own, which the worker whose values filled memory starts: that worker goes on
// with its rows, and a job that ends while values move stops the move, whose file no one
// would read.
//
// Locking: the workers of a job run on threads of their own and look up values all the
// time, so the values in memory lie in shards by their key's hash, each under its own
// mutex, held only for the look-up in memory; Keep locks the shards of a transaction's
// values in shard order and tests and keeps them in one step, so of two workers keeping
// the same value at once only one succeeds. Older values lie in the files behind a shared
// mutex, taken shared for look-ups and exclusively only to make or attach a file. Moving
// values to a file, one move at a time, holds no lock while it sorts and writes: each
// shard's values are first set aside in its `Spilling` map, still found there, until their
// file is attached. As values only move from memory to the files, a look-up reads memory
// first and the files after; Keep reads the files before it locks and again under the
// lock only when a file was attached meanwhile.
#pragma once
#include <array>
#include <atomic>
#include <exception>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "session/uKeyRuns.h"

namespace kv {

class TJobUniqueValues {
public:
    // A value in its compared form (`Key`) of a field, and the stored record the
    // transaction updates (0 for a new record).
    struct TValue {
        std::string Field, Key;
        std::int64_t Record = 0;
    };

    static constexpr std::size_t kMemoryValues = 65536;

    explicit TJobUniqueValues(std::size_t MemoryValues = kMemoryValues) : fMemoryValues(MemoryValues) {}

    // Whether the field's key is kept by a transaction other than the one updating
    // `record`: a record being updated does not count against itself; two new
    // records (0) are always two.
    bool HeldByOther(const std::string& Field, const std::string& Key, std::int64_t Record) const;
    // Keeps all the values, or none of them when another record keeps one already:
    // then the field of the first such value comes back, '' when all were kept.
    // Raises EInOutError, once kept, when values due for a file could not be written
    // since the last Keep (they stay kept in memory).
    std::string Keep(const std::vector<TValue>& values);

private:
    // std::hash of the text, but under a name of its own: the library searches a map of
    // few keys hashed by std::hash<std::string> one key after another, a cache miss each,
    // where one hash finds the bucket; not noexcept, so the map keeps each key's hash.
    struct TKeyHash {
        std::size_t operator()(const std::string& key) const { return std::hash<std::string>{}(key); }
    };
    using TKeys = std::unordered_map<std::string, std::int64_t, TKeyHash>;
    struct TShard {
        std::mutex Lock;
        TKeys Values;    // kept since the last move to a file
        TKeys Spilling;  // being written to a file; read-only until cleared
    };
    static constexpr std::size_t kShards = 1024;

    std::size_t ShardOf(const std::string& fieldKey) const;
    // The record that keeps the field's key ("field (lower case) \\n key") in the shard's
    // memory, its lock held; or in the files.
    static std::optional<std::int64_t> KeptInMemoryLocked(const TShard& shard, const std::string& fieldKey);
    std::optional<std::int64_t> KeptInFiles(const std::string& fieldKey) const;
    static bool HeldByOther(std::optional<std::int64_t> keeper, std::int64_t record);
    // Starts moving the values in memory to a file when they reach `fMemoryValues` and no
    // move is under way; raises the failure of a move that ended since the last call.
    void SpillWhenFull();
    // The move, on the mover's thread; it stops where it is when `stop` is requested.
    void Spill(const std::stop_token& stop);

    std::size_t fMemoryValues;
    mutable std::array<TShard, kShards> fShards;
    std::atomic<std::size_t> fInMemory{0};  // values in the shards' `Values`
    std::atomic<std::size_t> fAttached{0};  // files attached so far
    mutable std::shared_mutex fOlderLock;   // guards fOlder's runs and filter making
    TKeyRuns fOlder;
    std::atomic<bool> fSpilling{false};  // a move is under way: set by its starter, cleared by the move
    std::mutex fSpillLock;               // guards fSpiller's start and fSpillFailure
    std::exception_ptr fSpillFailure;
    // Last, so that the move is stopped and waited for before the values it reads go.
    std::jthread fSpiller;
};

}  // namespace kv
