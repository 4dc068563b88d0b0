// src/runner/uGroupDeal.h
//
// Which worker takes the rows of each group value, known before the rows are loaded so
// that each row is written once, with its worker, instead of loaded and then rewritten.
//
//   first pass over the data file ──Add──▶ one entry per distinct group value (never the rows)
//        [more values than the memory budget holds ──▶ a sorted run in a temporary file, set emptied]
//   ──Rank: the values in the project database's own order──▶ rank
//   ──▶ worker = rank mod workers, the null group ranked after every value
//   ──Reader::WorkerOf, one reader per loading thread──▶ the load
//
// The rule is the thread-numbering procedure's own, so the rows carry the very numbers
// the procedure would give them. The values sit end to end in one buffer and an open
// hash table indexes them. A database whose collation orders text by its bytes has the
// values ranked here: in memory, or by merging the sorted runs of a set that outgrew its
// budget. Any other collation ranks them in the database, which is sent each value once.
// The ranked values of a spilled set go, in byte order, into a temporary file read block
// by block, so memory stays flat however many groups the file has.
//
// Add and Rank are called from one thread; once ranked, the deal is only read, by any
// number of Readers at once.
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

// The group value looked at last, with its worker: rows of one group tend to stand
// together in a file, so a repeat of it is known without looking it up.
struct TGroupMemo {
    std::string value;
    bool null = false, known = false;
    std::uint16_t worker = 0;

    bool Holds(const TGroupValue& v) const { return known && v.IsNull() == null && v.text == value; }
    void Keep(const TGroupValue& v, std::uint16_t w = 0) {
        null = v.IsNull();
        value = v.text;
        worker = w;
        known = true;
    }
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
    // The distinct values (the null group counted as one), known once ranked.
    std::size_t Groups() const { return fRanked; }
    // Whether the values outgrew the memory budget and went to a temporary file.
    bool Spilled() const;

private:
    struct BlockCache;

public:
    // The workers of the values of a ranked deal, for one loading thread: a reader keeps
    // its own memo and its own cache of spilled blocks, and only reads the deal, so the
    // threads that load the parts of a file each take one and need no lock.
    class Reader {
    public:
        explicit Reader(const TGroupDeal& deal);
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        // The worker number, as text, of a value passed to Add.
        const std::string& WorkerOf(const TGroupValue& value);

    private:
        const TGroupDeal& fDeal;
        TGroupMemo fLast;
        std::unique_ptr<BlockCache> fBlocks;
    };

private:
    struct Group {
        std::size_t at;  // in fValues
        std::uint32_t size;
        std::uint16_t worker = 0;
    };
    class Spill;

    std::string_view Value(const Group& g) const { return {fValues.data() + g.at, g.size}; }
    std::size_t MemoryUsed() const;
    static std::uint32_t HashOf(std::string_view value);
    // The slot of `value`, of hash `hash`, in fSlots: its group's, or the empty one where it belongs.
    std::size_t Slot(std::string_view value, std::uint32_t hash) const;
    // The group index + 1 of `value`; 0 when the set does not hold it.
    std::uint32_t GroupAt(std::string_view value) const;
    static std::uint32_t GroupIn(std::uint64_t entry) { return static_cast<std::uint32_t>(entry) - 1; }
    // The worker of a value: its group's, the null group's or the spill file's.
    std::uint16_t Find(const TGroupValue& value, BlockCache& blocks) const;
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
    // The value's 32-bit hash above its group index + 1; 0 is an empty slot.
    std::vector<std::uint64_t> fSlots;
    bool fHasNull = false;
    std::unique_ptr<TSortedRuns> fRuns;  // the values beyond the budget, until ranked
    std::unique_ptr<Spill> fSpilled;     // the ranked values of a set that had runs
    std::uint16_t fNullWorker = 0;
    std::size_t fRanked = 0;
    std::vector<std::string> fNumbers;  // "0" .. workers - 1
    TGroupMemo fLastAdded;
};

}  // namespace kv
