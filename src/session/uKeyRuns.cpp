/*
 * Keeps keys with their numbers in sorted temporary files and looks them up with at most one block
 * read per file. Write sorts the keys, lays them out as records of length, key and number, and
 * marks each in the filter, which Prepare must have made before. Its run is searched only after
 * Attach. Find asks the filter first, then goes through the runs, where FindInRun narrows the
 * search by the sparse index and scans one block.
 */
#include "session/uKeyRuns.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include <unistd.h>

#include "platform/rtl/Exception.h"

namespace kv {

namespace {

constexpr std::size_t kBloomBlocks = std::size_t{1} << 17;  // of 512 bits: 8 MB
// Six probes of nine bits take 54 of the second hash's 64 bits; an eighth probe would run out of
// them.
constexpr int kBloomProbes = 6;
constexpr std::size_t kIndexStep = 128;

// A second hash from the first (splitmix64's finaliser).
std::uint64_t Mixed(std::uint64_t h) {
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    h ^= h >> 31;
    return h;
}

// The key's probes all fall in one block, a cache line: marking or testing a key reads
// one line of the filter instead of one for each probe. The first hash picks the block,
// nine bits of the second each probe.
template <typename Visit>
void ForEachProbe(std::string_view key, Visit visit) {
    const std::uint64_t h1 = std::hash<std::string_view>{}(key), h2 = Mixed(h1);
    const std::size_t block = h1 % kBloomBlocks;
    for (int i = 0; i < kBloomProbes; ++i) {
        const std::uint64_t bit = (h2 >> (9 * i)) & 511;
        visit(block, bit / 64, std::uint64_t{1} << (bit % 64));
    }
}

void Put(std::string& out, const void* data, std::size_t size) {
    out.append(static_cast<const char*>(data), size);
}

}  // namespace

void TKeyRuns::Prepare() {
    if (!fBloom.load()) fBloom.store(new TBloomBlock[kBloomBlocks]());
}

void TKeyRuns::Remember(std::string_view key) {
    TBloomBlock* const bloom = fBloom.load();
    ForEachProbe(key, [bloom](std::size_t block, std::size_t word, std::uint64_t mask) {
        bloom[block].Words[word].fetch_or(mask, std::memory_order_relaxed);
    });
}

bool TKeyRuns::MayHold(const std::string& key) const {
    const TBloomBlock* const bloom = fBloom.load();
    if (!bloom) return false;
    bool all = true;
    ForEachProbe(key, [&](std::size_t block, std::size_t word, std::uint64_t mask) {
        all = all && (bloom[block].Words[word].load(std::memory_order_relaxed) & mask);
    });
    return all;
}

std::optional<TKeyRuns::TRun> TKeyRuns::Write(std::vector<std::pair<std::string_view, std::int64_t>> keys,
                                              std::stop_token stop) {
    // How many keys go between two looks at `stop`.
    constexpr std::size_t kKeysPerLook = 4096;
    // FindInRun needs this order, both to search the index and to stop early in a block.
    std::sort(keys.begin(), keys.end());
    TRun run;
    run.File.reset(std::tmpfile());
    if (!run.File) throw EInOutError(errno, "Cannot make a file for kept values: " + std::string(std::strerror(errno)));
    std::string records;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Leaving here closes the temporary file; bits already marked stay and cost only a
        // needless look at the runs.
        if (i % kKeysPerLook == 0 && stop.stop_requested()) return std::nullopt;
        const auto& [key, number] = keys[i];
        // The offset is taken before the record is added, so it points at the block's first byte.
        if (i % kIndexStep == 0) run.Index.emplace_back(std::string(key), records.size());
        const auto length = static_cast<std::uint32_t>(key.size());
        Put(records, &length, sizeof length);
        records += key;
        Put(records, &number, sizeof number);
        Remember(key);
    }
    // The flush matters: pread reads through the descriptor and does not see what is still in the
    // stream's buffer.
    if (std::fwrite(records.data(), 1, records.size(), run.File.get()) != records.size() ||
        std::fflush(run.File.get()) != 0)
        throw EInOutError(errno, "Cannot write kept values: " + std::string(std::strerror(errno)));
    run.Size = records.size();
    return run;
}

std::optional<std::int64_t> TKeyRuns::Find(const std::string& key) const {
    if (!MayHold(key)) return std::nullopt;
    for (auto run = fRuns.rbegin(); run != fRuns.rend(); ++run)
        if (const auto number = FindInRun(*run, key)) return number;
    return std::nullopt;
}

std::optional<std::int64_t> TKeyRuns::FindInRun(const TRun& run, const std::string& key) {
    // The block whose first key is the last one not after the key.
    auto next = std::upper_bound(run.Index.begin(), run.Index.end(), key,
                                 [](const std::string& k, const auto& entry) { return k < entry.first; });
    // The key sorts before the run's first one, or the run is empty.
    if (next == run.Index.begin()) return std::nullopt;
    // With first keys "b", "m" and "t", the key "n" reads from "m" up to "t", and "z" from "t" to
    // the end of the run.
    const std::uint64_t start = std::prev(next)->second, end = next == run.Index.end() ? run.Size : next->second;
    std::string block(end - start, '\0');
    // pread leaves the file position alone, so several threads can search one run at the same
    // time.
    if (::pread(fileno(run.File.get()), block.data(), block.size(), static_cast<off_t>(start)) !=
        static_cast<ssize_t>(block.size()))
        throw EInOutError(errno, "Cannot read kept values: " + std::string(std::strerror(errno)));
    for (std::size_t at = 0; at < block.size();) {
        std::uint32_t length = 0;
        std::memcpy(&length, block.data() + at, sizeof length);
        at += sizeof length;
        const int order = block.compare(at, length, key);
        at += length;
        // In sorted order, a greater key means that the one sought is not in this run.
        if (order > 0) break;
        if (order == 0) {
            std::int64_t number = 0;
            std::memcpy(&number, block.data() + at, sizeof number);
            return number;
        }
        at += sizeof(std::int64_t);
    }
    return std::nullopt;
}

}  // namespace kv
