#include "runner/uGroupDeal.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "runner/uSortedRuns.h"
#include "runner/uSpillFile.h"

namespace kv {

namespace {

constexpr char kValuesTable[] = "kvp_staging_groups";
constexpr char kRankCursor[] = "kvp_staging_ranks";
constexpr std::size_t kBlockBytes = 16 << 10;
constexpr std::size_t kCachedBlocks = 16;
constexpr int kFetchRows = 10000;

// Collations that order text as its UTF-8 bytes: "C" and "POSIX" compare bytes, and a
// C.UTF-8 locale orders by code point, which is the same order.
bool OrdersByBytes(db::Connection& link) {
    const auto r = link.Query(
        "select datcollate, datlocprovider from pg_database where datname = current_database()");
    if (r->rows.empty()) return false;
    const std::string collate = LowerCase(r->rows[0].at(0).value_or(""));
    const std::string provider = r->rows[0].at(1).value_or("");
    return provider == "c" && (collate == "c" || collate == "posix" || collate == "c.utf-8" || collate == "c.utf8");
}

// A value that the database ranked and we did not send, or sent and it did not rank:
// its order and ours would differ, and no row may get a worker on a guess.
[[noreturn]] void NotDealt(std::string_view value) {
    throw Exception("The group value \"" + std::string(value) + "\" was not dealt to a worker");
}

}  // namespace

// The ranked values of a set that outgrew memory, in byte order, each with its worker, in
// an unnamed temporary file: blocks of about kBlockBytes, the first value of each block
// kept in memory to find a value's block. A reader keeps the last blocks it read in its
// own BlockCache for its next look-ups (values of neighbouring groups tend to share a
// block); the file is read by position, so readers need no lock.
//
// An entry is the value's length (4 bytes), its worker (2 bytes) and its bytes.
class TGroupDeal::Spill {
public:
    struct Entry {
        std::uint32_t at, size;
        std::uint16_t worker;
    };
    struct Cached {
        std::size_t block = SIZE_MAX;
        std::string bytes;
        std::vector<Entry> entries;
        std::string_view Text(const Entry& e) const { return {bytes.data() + e.at, e.size}; }
    };

    // Values must come in byte order.
    void Append(std::string_view value, std::uint16_t worker) {
        if (!fPending.empty() && fPending.size() + value.size() + 6 > kBlockBytes) Flush();
        if (fPending.empty()) fFirst = value;
        const auto size = static_cast<std::uint32_t>(value.size());
        fPending.append(reinterpret_cast<const char*>(&size), 4);
        fPending.append(reinterpret_cast<const char*>(&worker), 2);
        fPending.append(value);
    }

    void Finish() {
        if (!fPending.empty()) Flush();
        std::string().swap(fPending);
        fFile.Flush();
    }

    // The worker of `value`; raises when the ranking gave no such value, which would
    // mean its order and ours differ.
    std::uint16_t Find(std::string_view value, BlockCache& cache) const;

private:
    struct Block {
        std::string first;
        std::uint64_t offset;
        std::size_t size;
    };

    void Flush() {
        fBlocks.push_back({fFirst, fFile.Size(), fPending.size()});
        fFile.Append(fPending);
        fPending.clear();
    }

    const Cached& Load(std::size_t block, BlockCache& cache) const;

    TSpillFile fFile;
    std::vector<Block> fBlocks;
    std::string fPending, fFirst;
};

struct TGroupDeal::BlockCache {
    Spill::Cached blocks[kCachedBlocks];
    std::size_t nextVictim = 0;
};

std::uint16_t TGroupDeal::Spill::Find(std::string_view value, BlockCache& cache) const {
    const auto after = std::upper_bound(fBlocks.begin(), fBlocks.end(), value,
                                        [](std::string_view v, const Block& b) { return v < b.first; });
    if (after != fBlocks.begin()) {
        const Cached& block = Load(static_cast<std::size_t>(after - fBlocks.begin()) - 1, cache);
        const auto at = std::lower_bound(block.entries.begin(), block.entries.end(), value,
                                         [&](const Entry& e, std::string_view v) { return block.Text(e) < v; });
        if (at != block.entries.end() && block.Text(*at) == value) return at->worker;
    }
    NotDealt(value);
}

const TGroupDeal::Spill::Cached& TGroupDeal::Spill::Load(std::size_t block, BlockCache& cache) const {
    for (const Cached& c : cache.blocks)
        if (c.block == block) return c;
    Cached& c = cache.blocks[cache.nextVictim++ % kCachedBlocks];
    const Block& b = fBlocks[block];
    c.block = SIZE_MAX;
    c.bytes.resize(b.size);
    fFile.ReadAt(b.offset, c.bytes.data(), b.size);
    c.entries.clear();
    for (std::size_t at = 0; at < b.size;) {
        Entry e{};
        std::memcpy(&e.size, c.bytes.data() + at, 4);
        std::memcpy(&e.worker, c.bytes.data() + at + 4, 2);
        e.at = static_cast<std::uint32_t>(at + 6);
        c.entries.push_back(e);
        at += 6 + e.size;
    }
    c.block = block;
    return c;
}

TGroupDeal::Reader::Reader(const TGroupDeal& deal) : fDeal(deal), fBlocks(std::make_unique<BlockCache>()) {}

TGroupDeal::Reader::~Reader() = default;

const std::string& TGroupDeal::Reader::WorkerOf(const TGroupValue& value) {
    if (!fLast.Holds(value)) fLast.Keep(value, fDeal.Find(value, *fBlocks));
    return fDeal.fNumbers[fLast.worker];
}

TGroupDeal::TGroupDeal(db::Connection& link, std::size_t memoryBudget) : fLink(link), fBudget(memoryBudget) {}

TGroupDeal::~TGroupDeal() = default;

bool TGroupDeal::Spilled() const { return fRuns != nullptr || fSpilled != nullptr; }

std::size_t TGroupDeal::MemoryUsed() const {
    // Counted from what the set holds, which stays put while the set is refilled after a
    // spill; the hash table has at most four slots per group.
    return fValues.size() + fGroups.size() * (sizeof(Group) + 4 * sizeof(std::uint64_t));
}

std::uint32_t TGroupDeal::HashOf(std::string_view value) {
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(value));
}

std::size_t TGroupDeal::Slot(std::string_view value, std::uint32_t hash) const {
    // A slot's hash is looked at before its group's value, which lies elsewhere in memory.
    const std::size_t mask = fSlots.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::uint64_t entry = fSlots[slot];
        if (entry == 0 || (entry >> 32 == hash && Value(fGroups[GroupIn(entry)]) == value)) return slot;
    }
}

std::uint32_t TGroupDeal::GroupAt(std::string_view value) const {
    const std::uint64_t entry = fSlots[Slot(value, HashOf(value))];
    return static_cast<std::uint32_t>(entry);
}

void TGroupDeal::Grow() {
    // The slots keep their values' hashes: regrowing reads no value.
    std::vector<std::uint64_t> old(std::max<std::size_t>(1024, fSlots.size() * 2), 0);
    old.swap(fSlots);
    const std::size_t mask = fSlots.size() - 1;
    for (const std::uint64_t entry : old) {
        if (entry == 0) continue;
        std::size_t slot = (entry >> 32) & mask;
        while (fSlots[slot] != 0) slot = (slot + 1) & mask;
        fSlots[slot] = entry;
    }
}

std::uint16_t TGroupDeal::Find(const TGroupValue& value, BlockCache& blocks) const {
    if (value.IsNull()) return fNullWorker;
    if (fSpilled) return fSpilled->Find(value.text, blocks);
    return fGroups[GroupAt(value.text) - 1].worker;
}

void TGroupDeal::Add(const TGroupValue& value) {
    if (value.IsNull()) {
        fHasNull = true;
        return;
    }
    if (fLastAdded.Holds(value)) return;
    if ((fGroups.size() + 1) * 2 > fSlots.size()) Grow();
    const std::uint32_t hash = HashOf(value.text);
    const std::size_t slot = Slot(value.text, hash);
    if (fSlots[slot] == 0) {
        fGroups.push_back({fValues.size(), static_cast<std::uint32_t>(value.text.size())});
        fValues += value.text;
        fSlots[slot] = std::uint64_t{hash} << 32 | fGroups.size();
    }
    fLastAdded.Keep(value);
    if (MemoryUsed() > fBudget) WriteRun();
}

std::vector<std::uint32_t> TGroupDeal::ByteOrder() const {
    std::vector<std::uint32_t> order(fGroups.size());
    for (std::uint32_t g = 0; g < order.size(); ++g) order[g] = g;
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return Value(fGroups[a]) < Value(fGroups[b]); });
    return order;
}

void TGroupDeal::WriteRun() {
    if (!fRuns) fRuns = std::make_unique<TSortedRuns>();
    std::vector<std::string_view> run;
    run.reserve(fGroups.size());
    for (std::uint32_t g : ByteOrder()) run.push_back(Value(fGroups[g]));
    fRuns->Write(run);
    fValues.clear();
    fGroups.clear();
    std::fill(fSlots.begin(), fSlots.end(), 0);
}

void TGroupDeal::FreeSet() {
    std::vector<Group>().swap(fGroups);
    std::vector<std::uint64_t>().swap(fSlots);
    std::string().swap(fValues);
}

void TGroupDeal::SendValues(const std::function<bool(std::string_view&)>& next) {
    fLink.Execute(std::string("drop table if exists pg_temp.") + kValuesTable);
    fLink.Execute(std::string("create temporary table ") + kValuesTable + " (g text)");
    std::string pending;
    std::string_view value;
    fLink.CopyFromStdin(std::string("COPY ") + kValuesTable + " FROM STDIN CSV", [&](char* buffer, std::size_t capacity) {
        while (pending.size() < capacity && next(value)) {
            pending += '"';
            for (char c : value) pending.append(c == '"' ? 2 : 1, c);
            pending += "\"\n";
        }
        const std::size_t n = std::min(capacity, pending.size());
        std::memcpy(buffer, pending.data(), n);
        pending.erase(0, n);
        return n;
    });
    if (fHasNull) fLink.Execute(std::string("insert into ") + kValuesTable + " values (null)");
}

void TGroupDeal::RankByBytes(std::int32_t workers) {
    const std::vector<std::uint32_t> order = ByteOrder();
    for (std::size_t rank = 0; rank < order.size(); ++rank)
        fGroups[order[rank]].worker = static_cast<std::uint16_t>(rank % workers);
    Ranked(order.size(), workers);
}

void TGroupDeal::MergeByBytes(std::int32_t workers) {
    TSortedRuns::TMerge merge(*fRuns, fBudget);
    std::size_t rank = 0;
    for (; merge.Next(); ++rank) fSpilled->Append(merge.Value(), static_cast<std::uint16_t>(rank % workers));
    Ranked(rank, workers);
}

void TGroupDeal::Ranked(std::size_t values, std::int32_t workers) {
    fNullWorker = static_cast<std::uint16_t>(values % workers);
    fRanked = values + (fHasNull ? 1 : 0);
}

void TGroupDeal::TakeRanks(std::int32_t workers) {
    // The rank follows the database's collation; the values come back in byte order, in
    // which the spill file is searched, and a null last.
    fLink.Execute(std::string("declare ") + kRankCursor +
                  " no scroll cursor for select g, (row_number() over (order by g) - 1) % " + std::to_string(workers) +
                  " from (select distinct g from " + kValuesTable + ") as d order by g collate \"C\"");
    fRanked = 0;
    for (;;) {
        const auto batch = fLink.Query("fetch forward " + std::to_string(kFetchRows) + " from " + kRankCursor);
        if (batch->rows.empty()) break;
        for (const auto& row : batch->rows) {
            ++fRanked;
            const auto worker = static_cast<std::uint16_t>(std::stoul(row.at(1).value_or("0")));
            if (!row.at(0)) fNullWorker = worker;
            else if (fSpilled) fSpilled->Append(*row[0], worker);
            else if (const std::uint32_t group = GroupAt(*row[0])) fGroups[group - 1].worker = worker;
            else NotDealt(*row[0]);
        }
    }
    fLink.Execute(std::string("close ") + kRankCursor);
}

void TGroupDeal::RankInDatabase(std::int32_t workers) {
    // A set that stayed in memory keeps its values to take each one's worker; the values
    // of sorted runs go to the database once each, merged, and come back into the spill file.
    if (fRuns) {
        TSortedRuns::TMerge merge(*fRuns, fBudget);
        SendValues([&](std::string_view& value) {
            if (!merge.Next()) return false;
            value = merge.Value();
            return true;
        });
    } else {
        std::size_t next = 0;
        SendValues([&](std::string_view& value) {
            if (next == fGroups.size()) return false;
            value = Value(fGroups[next++]);
            return true;
        });
    }
    // A cursor lives in a transaction: one of our own unless the caller's is open.
    db::RunInTransaction(fLink, [&](bool) { TakeRanks(workers); });
    fLink.Execute(std::string("drop table pg_temp.") + kValuesTable);
}

void TGroupDeal::Rank(std::int32_t workers) {
    fNumbers.clear();
    for (std::int32_t n = 0; n < workers; ++n) fNumbers.push_back(std::to_string(n));
    const bool byBytes = OrdersByBytes(fLink);
    if (!fRuns) {
        if (byBytes) RankByBytes(workers);
        else RankInDatabase(workers);
        return;
    }
    // The values still in memory make the last run; the merge then has the memory.
    WriteRun();
    FreeSet();
    fSpilled = std::make_unique<Spill>();
    if (byBytes) MergeByBytes(workers);
    else RankInDatabase(workers);
    fSpilled->Finish();
    fRuns.reset();
}

}  // namespace kv
