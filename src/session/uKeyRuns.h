// src/session/uKeyRuns.h
//
// Keys with a number each, moved out of memory into sorted runs on disk, so that a
// set of keys as large as a job's file keeps its memory flat.
//
//   Prepare() (once) ──▶ the Bloom filter that all runs share
//   Write(keys) ──sorted──▶ run file (anonymous, gone when closed)
//                           + a sparse index: the first key of every 128th record
//                           + the keys' bits in the Bloom filter
//   Attach(run) ──▶ searched by Find from now on
//   Find(key) ──Bloom filter says "not here"──▶ nothing (no file read: most look-ups)
//             └─maybe──▶ per run, newest first: the index's block ──one read──▶ record
//
// Memory: the Bloom filter (fixed, made by Prepare) and about one index entry per 128
// keys. The filter stays exact in its "no" however full it gets; only its "maybe" becomes
// more frequent, and a "maybe" is always settled by the files.
//
// Locking: Write and MayHold may run while other threads Find (the filter and its words are
// atomic; a key's bits set before its run is attached only make a "maybe" that the runs
// settle), and MayHold needs no lock at all; Prepare and Attach need the owner's exclusive
// lock, Find its shared one.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv {

class TKeyRuns {
public:
    // One sorted file of keys, written but not yet searched.
    class TRun {
        friend class TKeyRuns;
        struct TClose {
            void operator()(std::FILE* file) const { std::fclose(file); }
        };
        std::unique_ptr<std::FILE, TClose> File;
        std::uint64_t Size = 0;
        // First key of each block of records, and where the block starts.
        std::vector<std::pair<std::string, std::uint64_t>> Index;
    };

    // Makes the Bloom filter, once.
    void Prepare();
    // Writes the keys as a run and marks them in the filter (Prepare first); the texts the
    // keys view are read here only. Nothing when `stop` is requested before the run is
    // written. Raises EInOutError when the file cannot be written.
    std::optional<TRun> Write(std::vector<std::pair<std::string_view, std::int64_t>> keys, std::stop_token stop = {});
    void Attach(TRun run) { fRuns.push_back(std::move(run)); }
    TKeyRuns() = default;
    ~TKeyRuns() { delete[] fBloom.load(); }
    TKeyRuns(const TKeyRuns&) = delete;
    TKeyRuns& operator=(const TKeyRuns&) = delete;

    // The number of the key in the newest run that holds it.
    std::optional<std::int64_t> Find(const std::string& key) const;
    // False when no run holds the key; true when one may.
    bool MayHold(const std::string& key) const;
    bool Empty() const { return fRuns.empty(); }

private:
    void Remember(std::string_view key);
    static std::optional<std::int64_t> FindInRun(const TRun& run, const std::string& key);

    // 512 bits of the filter, on a cache line of their own.
    struct alignas(64) TBloomBlock {
        std::atomic<std::uint64_t> Words[8];
    };
    std::atomic<TBloomBlock*> fBloom{nullptr};  // owned, once made
    std::vector<TRun> fRuns;
};

}  // namespace kv
