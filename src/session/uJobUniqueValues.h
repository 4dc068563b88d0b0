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
// The workers of a job run on threads of their own: one mutex guards the values,
// and Keep tests and keeps a transaction's values in one step, so of two workers
// keeping the same value at once only one succeeds.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kv {

class TJobUniqueValues {
public:
    // A value in its compared form (`Key`) of a field, and the stored record the
    // transaction updates (0 for a new record).
    struct TValue {
        std::string Field, Key;
        std::int64_t Record = 0;
    };

    // Whether the field's key is kept by a transaction other than the one updating
    // `record`: a record being updated does not count against itself; two new
    // records (0) are always two.
    bool HeldByOther(const std::string& Field, const std::string& Key, std::int64_t Record) const;
    // Keeps all the values, or none of them when another record keeps one already:
    // then the field of the first such value comes back, '' when all were kept.
    std::string Keep(const std::vector<TValue>& values);

private:
    bool HeldByOtherLocked(const TValue& value) const;

    mutable std::mutex fLock;
    // field (lower case) ─▶ key ─▶ record that keeps it
    std::map<std::string, std::map<std::string, std::int64_t>> fValues;
};

}  // namespace kv
