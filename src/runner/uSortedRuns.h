// src/runner/uSortedRuns.h
//
// A set of byte strings too large for memory, sorted in flat memory: the owner keeps
// what its budget holds, writes it as a sorted run and starts again; the runs are then
// merged into one sequence in byte order.
//
//   Write(values, sorted, distinct) ──▶ run: [length, 4 bytes][bytes]… in one TSpillFile
//   TMerge: a read buffer per run, a heap of the runs' current values ──Next──▶ every
//   value once (a value of several runs is given once), in byte order
//
// Byte order is the order of memcmp, shorter first on a common prefix: the order of a
// database's "C" collation and, for UTF-8 text, of code points.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runner/uSpillFile.h"

namespace kv {

class TSortedRuns {
public:
    class TMerge;

    // `values` in byte order, none twice.
    void Write(const std::vector<std::string_view>& values);
    std::size_t Runs() const { return fRuns.size(); }

private:
    struct Run {
        std::uint64_t offset, size;
    };

    TSpillFile fFile;
    std::vector<Run> fRuns;
};

// Reads the runs back merged; the runs must not be written to while it reads.
class TSortedRuns::TMerge {
public:
    // `memory` is shared out among the runs' read buffers.
    TMerge(TSortedRuns& runs, std::size_t memory);
    ~TMerge();

    // Moves to the next distinct value; false after the last.
    bool Next();
    // The current value, valid until the next call of Next.
    std::string_view Value() const { return fValue; }

private:
    class Reader;
    static bool Later(const Reader* a, const Reader* b);

    std::vector<std::unique_ptr<Reader>> fReaders;
    std::vector<Reader*> fHeap;  // readers with a value, the least value on top
    std::string fValue;
    bool fStarted = false;
};

}  // namespace kv
