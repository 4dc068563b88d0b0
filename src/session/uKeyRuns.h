// src/session/uKeyRuns.h
//
// Keys with a number each, moved out of memory into sorted runs on disk, so that a
// set of keys as large as a job's file keeps its memory flat.
//
//   Add(keys) ──sorted──▶ run file (anonymous, gone when closed)
//                          + a sparse index: the first key of every 128th record
//                          + the Bloom filter that all runs share
//   Find(key) ──Bloom filter says "not here"──▶ nothing (no file read: most look-ups)
//             └─maybe──▶ per run, newest first: the index's block ──one read──▶ record
//
// Memory: the Bloom filter (fixed, made on the first Add) and about one index entry
// per 128 keys. The filter stays exact in its "no" however full it gets; only its "maybe"
// becomes more frequent, and a "maybe" is always settled by the files.
//
// Not thread-safe: the owner serialises its calls.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kv {

class TKeyRuns {
public:
    TKeyRuns() = default;
    ~TKeyRuns();
    TKeyRuns(const TKeyRuns&) = delete;
    TKeyRuns& operator=(const TKeyRuns&) = delete;

    // Writes the keys as a new run. Raises EInOutError when the file cannot be written.
    void Add(std::vector<std::pair<std::string, std::int64_t>> keys);
    // The number of the key in the newest run that holds it.
    std::optional<std::int64_t> Find(const std::string& key) const;
    bool Empty() const { return fRuns.empty(); }

private:
    struct TRun {
        std::FILE* File = nullptr;
        std::uint64_t Size = 0;
        // First key of each block of records, and where the block starts.
        std::vector<std::pair<std::string, std::uint64_t>> Index;
    };

    void Remember(const std::string& key);
    bool MayHold(const std::string& key) const;
    static std::optional<std::int64_t> FindInRun(const TRun& run, const std::string& key);

    std::vector<std::uint64_t> fBloom;
    std::vector<TRun> fRuns;
};

}  // namespace kv
