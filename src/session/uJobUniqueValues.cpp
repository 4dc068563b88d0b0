#include "session/uJobUniqueValues.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "platform/rtl/Text.h"

namespace kv {

namespace {

// "field (lower case) \n key", made before the lock is taken: the workers wait on it only
// for the look-up itself.
std::string FieldKey(const std::string& field, const std::string& key) {
    std::string fieldKey;
    fieldKey.reserve(field.size() + 1 + key.size());
    fieldKey.append(LowerCase(field)).append(1, '\n').append(key);
    return fieldKey;
}

}  // namespace

std::size_t TJobUniqueValues::ShardOf(const std::string& fieldKey) const {
    return std::hash<std::string>{}(fieldKey) % kShards;
}

std::optional<std::int64_t> TJobUniqueValues::KeptInMemoryLocked(const TShard& shard,
                                                                 const std::string& fieldKey) {
    for (const TKeys* keys : {&shard.Values, &shard.Spilling}) {
        if (keys->empty()) continue;  // spares hashing the key and reading the buckets
        const auto kept = keys->find(fieldKey);
        if (kept != keys->end()) return kept->second;
    }
    return std::nullopt;
}

std::optional<std::int64_t> TJobUniqueValues::KeptInFiles(const std::string& fieldKey) const {
    // Most values were never kept: the filter says so without the lock the workers share.
    if (!fOlder.MayHold(fieldKey)) return std::nullopt;
    std::shared_lock<std::shared_mutex> older(fOlderLock);
    return fOlder.Find(fieldKey);
}

bool TJobUniqueValues::HeldByOther(std::optional<std::int64_t> keeper, std::int64_t record) {
    return keeper && (record == 0 || *keeper != record);
}

bool TJobUniqueValues::HeldByOther(const std::string& Field, const std::string& Key, std::int64_t Record) const {
    const std::string fieldKey = FieldKey(Field, Key);
    TShard& shard = fShards[ShardOf(fieldKey)];
    std::optional<std::int64_t> keeper;
    {
        std::lock_guard<std::mutex> hold(shard.Lock);
        keeper = KeptInMemoryLocked(shard, fieldKey);
    }
    // Values only ever move from memory to the files: in neither then, in the files not now.
    if (!keeper) keeper = KeptInFiles(fieldKey);
    return HeldByOther(keeper, Record);
}

std::string TJobUniqueValues::Keep(const std::vector<TValue>& values) {
    std::vector<std::string> fieldKeys;
    std::vector<std::size_t> shardOf;
    std::vector<std::optional<std::int64_t>> inFiles;
    fieldKeys.reserve(values.size());
    const std::size_t attached = fAttached;
    for (const TValue& v : values) {
        fieldKeys.push_back(FieldKey(v.Field, v.Key));
        shardOf.push_back(ShardOf(fieldKeys.back()));
        inFiles.push_back(KeptInFiles(fieldKeys.back()));
    }
    std::vector<std::size_t> shards = shardOf;
    std::sort(shards.begin(), shards.end());
    shards.erase(std::unique(shards.begin(), shards.end()), shards.end());
    {
        // In shard order, so that two workers never wait on each other's shards in a ring.
        std::vector<std::unique_lock<std::mutex>> held;
        held.reserve(shards.size());
        for (const std::size_t k : shards) held.emplace_back(fShards[k].Lock);
        // A file attached since the files were read holds values that were in memory then
        // and may have left it since: read the files again.
        const bool newFiles = fAttached != attached;
        for (std::size_t i = 0; i < values.size(); ++i) {
            std::optional<std::int64_t> keeper = KeptInMemoryLocked(fShards[shardOf[i]], fieldKeys[i]);
            if (!keeper) keeper = newFiles ? KeptInFiles(fieldKeys[i]) : inFiles[i];
            if (HeldByOther(keeper, values[i].Record)) return values[i].Field;
        }
        for (std::size_t i = 0; i < values.size(); ++i)
            if (fShards[shardOf[i]].Values.insert_or_assign(std::move(fieldKeys[i]), values[i].Record).second)
                ++fInMemory;
    }
    SpillWhenFull();
    return "";
}

void TJobUniqueValues::SpillWhenFull() {
    // A move that failed gave its values back to memory, which is full again.
    if (fInMemory < fMemoryValues) return;
    std::lock_guard<std::mutex> hold(fSpillLock);
    if (fSpillFailure) std::rethrow_exception(std::exchange(fSpillFailure, nullptr));
    // A move under way leaves these values for the next one.
    if (fSpilling.exchange(true)) return;
    // The move before has ended: it cleared fSpilling last.
    if (fSpiller.joinable()) fSpiller.join();
    fSpiller = std::jthread([this](std::stop_token stop) {
        try {
            Spill(stop);
        } catch (...) {
            std::lock_guard<std::mutex> failed(fSpillLock);
            fSpillFailure = std::current_exception();
        }
        fSpilling = false;
    });
}

void TJobUniqueValues::Spill(const std::stop_token& stop) {
    std::size_t moved = 0;
    for (TShard& shard : fShards) {
        std::lock_guard<std::mutex> hold(shard.Lock);
        shard.Spilling.swap(shard.Values);
        moved += shard.Spilling.size();
    }
    fInMemory -= moved;
    // The set-aside values change no more until cleared: read here without the shards' locks,
    // and viewed in place rather than copied.
    std::vector<std::pair<std::string_view, std::int64_t>> keys;
    keys.reserve(moved);
    for (const TShard& shard : fShards)
        for (const auto& [key, record] : shard.Spilling) keys.emplace_back(key, record);
    try {
        {
            std::unique_lock<std::shared_mutex> older(fOlderLock);
            fOlder.Prepare();
        }
        std::optional<TKeyRuns::TRun> run = fOlder.Write(std::move(keys), stop);
        // Stopped: the job is over, and its values with it.
        if (!run) return;
        std::unique_lock<std::shared_mutex> older(fOlderLock);
        fOlder.Attach(std::move(*run));
        ++fAttached;
    } catch (...) {
        // Not written: the values go back to memory, still kept.
        for (TShard& shard : fShards) {
            std::lock_guard<std::mutex> hold(shard.Lock);
            const std::size_t before = shard.Values.size();
            shard.Values.merge(shard.Spilling);
            fInMemory += shard.Values.size() - before;
            shard.Spilling.clear();
        }
        throw;
    }
    for (TShard& shard : fShards) {
        std::lock_guard<std::mutex> hold(shard.Lock);
        shard.Spilling.clear();
    }
}

}  // namespace kv
