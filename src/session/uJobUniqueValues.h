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
// them, so a job's memory stays flat however large its file.
//
// The workers of a job run on threads of their own: one mutex guards the values,
// and Keep tests and keeps a transaction's values in one step, so of two workers
// keeping the same value at once only one succeeds.
#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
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
    std::string Keep(const std::vector<TValue>& values);

private:
    bool HeldByOtherLocked(const std::string& fieldKey, std::int64_t record) const;
    // The record that keeps the field's key ("field (lower case) \n key").
    std::optional<std::int64_t> KeptByLocked(const std::string& fieldKey) const;

    mutable std::mutex fLock;
    std::size_t fMemoryValues;
    // field (lower case) \n key ─▶ record that keeps it; a key, once kept, keeps its record
    std::unordered_map<std::string, std::int64_t> fValues;
    TKeyRuns fOlder;
};

}  // namespace kv
