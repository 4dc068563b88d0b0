// Sorted runs merged back into one sequence: every value once, in byte order, whatever
// the runs share, however long a value is against the read buffers.
#include <gtest/gtest.h>

#include <set>

#include "runner/uSortedRuns.h"

namespace kv {
namespace {

std::vector<std::string> Merged(TSortedRuns& runs, std::size_t memory) {
    std::vector<std::string> out;
    TSortedRuns::TMerge merge(runs, memory);
    while (merge.Next()) out.emplace_back(merge.Value());
    return out;
}

TEST(SortedRuns, MergeGivesEveryValueOnceInByteOrder) {
    // Bytes above 0x7F sort after ASCII (as unsigned bytes, UTF-8 code point order), a
    // prefix before what extends it, the empty text first; a value far longer than a read
    // buffer, and values shared by several runs.
    const std::string longValue(50000, 'q');
    const std::vector<std::vector<std::string>> runs = {
        {"", "a", "ab", "b", "\xC3\xA4"},
        {"A", "a", "a b", longValue, "z"},
        {"b"},
        {"10", "9", "\xC3\xA4", "\xC3\xA9t\xC3\xA9"},
    };
    TSortedRuns sorted;
    std::set<std::string> expected;
    for (const auto& run : runs) {
        std::set<std::string> inOrder(run.begin(), run.end());
        sorted.Write(std::vector<std::string_view>(inOrder.begin(), inOrder.end()));
        expected.insert(run.begin(), run.end());
    }
    EXPECT_EQ(sorted.Runs(), runs.size());
    for (std::size_t memory : {std::size_t{0}, std::size_t{1} << 20})
        EXPECT_EQ(Merged(sorted, memory), std::vector<std::string>(expected.begin(), expected.end())) << memory;
}

TEST(SortedRuns, ManyRunsOfManyValuesMergeAsOneSort) {
    TSortedRuns sorted;
    std::set<std::string> expected;
    for (int run = 0; run < 40; ++run) {
        std::set<std::string> values;
        for (int n = 0; n < 2000; ++n) values.insert("v" + std::to_string((n * 7919 + run * 104729) % 30000));
        sorted.Write(std::vector<std::string_view>(values.begin(), values.end()));
        expected.insert(values.begin(), values.end());
    }
    EXPECT_EQ(Merged(sorted, 64 << 10), std::vector<std::string>(expected.begin(), expected.end()));
    TSortedRuns none;
    EXPECT_TRUE(Merged(none, 0).empty());
}

}  // namespace
}  // namespace kv
