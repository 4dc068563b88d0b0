// src/runner/uGroupDeal.h
//
// Which worker takes the rows of each group value, known before the rows are loaded so
// that each row is written once, with its worker, instead of loaded and then rewritten.
//
//   first pass over the data file ──Add──▶ one entry per distinct group value (never the rows)
//        [more values than the memory budget holds ──▶ a sorted run in a temporary file, set emptied]
//   ──Rank: the values in the project database's own order──▶ rank
//   ──▶ worker = rank mod workers, the null group ranked after every value ──WorkerOf──▶ the load
//
// The rule is the thread-numbering procedure's own, so the rows carry the very numbers
// the procedure would give them. The values sit end to end in one buffer and an open
// hash table indexes them. A database whose collation orders text by its bytes has the
// values ranked here: in memory, or by merging the sorted runs of a set that outgrew its
// budget. Any other collation ranks them in the database, which is sent each value once.
// The ranked values of a spilled set go, in byte order, into a temporary file read block
// by block, so memory stays flat however many groups the file has.
#pragma once
#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/rtl/CsvReader.h"

namespace kv {

class TSortedRuns;

// A record's group field: an unquoted empty field is the null group.
struct TGroupValue {
    std::string_view text;
    bool quoted = false;

    TGroupValue(std::string_view t, bool q) : text(t), quoted(q) {}
    TGroupValue(const CsvField& field) : text(field.text), quoted(field.quoted) {}  // NOLINT: a field is a value
    bool IsNull() const { return !quoted && text.empty(); }
};

class TGroupDeal {
public:
    // The memory the set of values may take before it goes to a sorted run on disk.
    static constexpr std::size_t kMemoryBudget = 16u << 20;

    // `link` reaches the project database, whose collation orders the values.
    explicit TGroupDeal(db::Connection& link, std::size_t memoryBudget = kMemoryBudget);
    ~TGroupDeal();

    void Add(const TGroupValue& value);
    // Ranks the values passed to Add and deals them to `workers`.
    void Rank(std::int32_t workers);
    // The worker number, as text, of a value passed to Add.
    const std::string& WorkerOf(const TGroupValue& value) const;
    // The distinct values (the null group counted as one), known once ranked.
    std::size_t Groups() const { return fRanked; }
    // Whether the values outgrew the memory budget and went to a temporary file.
    bool Spilled() const;

private:
    struct Group {
        std::size_t at;  // in fValues
        std::uint32_t size;
        std::uint16_t worker = 0;
    };
    class Spill;

    std::string_view Value(const Group& g) const { return {fValues.data() + g.at, g.size}; }
    std::size_t MemoryUsed() const;
    // The slot of `value` in fSlots: its group's, or the empty one where it belongs.
    std::size_t Slot(std::string_view value) const;
    // The worker of a value: its group's, the null group's or the spilled table's.
    std::uint16_t Find(const TGroupValue& value) const;
    bool IsLast(const TGroupValue& value) const;
    void Remember(const TGroupValue& value, std::uint16_t worker) const;
    void Grow();
    // The groups' indexes in the byte order of their values.
    std::vector<std::uint32_t> ByteOrder() const;
    // The values of the set, sorted, into a run of their own; the set is emptied.
    void WriteRun();
    void FreeSet();
    // The values that `next` gives into the database's table of values, the null group's too.
    void SendValues(const std::function<bool(std::string_view&)>& next);
    // Ranks the values in memory by their bytes, the order of a byte-wise collation.
    void RankByBytes(std::int32_t workers);
    // Ranks the merged runs by their bytes into the spill file.
    void MergeByBytes(std::int32_t workers);
    void Ranked(std::size_t values, std::int32_t workers);
    // Ranks the values in the database, and takes each value's worker back.
    void RankInDatabase(std::int32_t workers);
    // Each ranked value's worker, read from the database in batches.
    void TakeRanks(std::int32_t workers);

    db::Connection& fLink;
    std::size_t fBudget;
    std::string fValues;
    std::vector<Group> fGroups;
    std::vector<std::uint32_t> fSlots;  // group index + 1; 0 is an empty slot
    bool fHasNull = false;
    std::unique_ptr<TSortedRuns> fRuns;  // the values beyond the budget, until ranked
    std::unique_ptr<Spill> fSpilled;     // the ranked values of a set that had runs
    std::uint16_t fNullWorker = 0;
    std::size_t fRanked = 0;
    std::vector<std::string> fNumbers;  // "0" .. workers - 1
    // Rows of one group tend to stand together in a file: the last value found is looked
    // at before the table.
    mutable std::string fLastValue;
    mutable bool fLastNull = false;
    mutable bool fHasLast = false;
    mutable std::uint16_t fLastWorker = 0;
};

}  // namespace kv
