// Group values handed from the reading thread to the dealing one: every value in the
// order put, a repeat of the value just before dropped, no more than a few batches
// waiting, the reading failure raised after the values read before it, and a dealing
// failure stopping the reader.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/rtl/Exception.h"
#include "runner/uGroupQueue.h"

namespace kv {
namespace {

using Dealt = std::vector<std::pair<std::string, bool>>;

// Many batches of values, each standing in runs of one to three rows; every tenth run is
// the null group, a quoted empty value or a value written both with and without quotes.
Dealt Values(std::size_t runs) {
    Dealt values;
    for (std::size_t n = 0; n < runs; ++n) {
        const std::string text = n % 10 == 0 ? "" : "SO" + std::to_string(n);
        for (std::size_t row = 0; row <= n % 3; ++row) values.push_back({text, n % 20 == 0 || (n % 7 == 0 && row == 1)});
    }
    return values;
}

// What the deal sees of `values`: each run once, as its first row has it.
Dealt Runs(const Dealt& values) {
    Dealt runs;
    for (const auto& value : values) {
        const TGroupValue v(value.first, value.second);
        if (!runs.empty()) {
            const TGroupValue last(runs.back().first, runs.back().second);
            if (last.IsNull() == v.IsNull() && last.text == v.text) continue;
        }
        runs.push_back(value);
    }
    return runs;
}

TEST(GroupQueue, DealsEveryRunOnceInOrderWithFewBatchesWaiting) {
    const Dealt values = Values(TGroupQueue::kBatchValues * (TGroupQueue::kBatches + 2) * 3);
    TGroupQueue queue;
    std::atomic<std::size_t> put = 0;
    std::jthread reading([&] {
        for (const auto& [text, quoted] : values) {
            ASSERT_TRUE(queue.Put({text, quoted}));
            ++put;
        }
        queue.Close();
    });
    Dealt dealt;
    std::size_t putWhileFirstDealt = 0;
    queue.Drain([&](const TGroupValue& value) {
        if (dealt.empty()) {
            // A slow dealer: the reader must wait for it, not read on into memory.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            putWhileFirstDealt = put;
        }
        dealt.push_back({std::string(value.text), value.quoted});
    });
    EXPECT_EQ(dealt, Runs(values));
    EXPECT_LT(dealt.size(), values.size());
    // One batch dealt, kBatches waiting, one filling, and the repeats dropped on the way:
    // every value of a run counts for one.
    EXPECT_LE(putWhileFirstDealt, (TGroupQueue::kBatches + 2) * TGroupQueue::kBatchValues * 3);
}

TEST(GroupQueue, RaisesTheReadingFailureOnceTheValuesBeforeItAreDealt) {
    const Dealt values = Values(TGroupQueue::kBatchValues * 2 + 5);
    TGroupQueue queue;
    std::jthread reading([&] {
        for (const auto& [text, quoted] : values) queue.Put({text, quoted});
        queue.Close(std::make_exception_ptr(Exception("Line 9 of a.csv has 3 fields where 2 are expected")));
    });
    Dealt dealt;
    try {
        queue.Drain([&](const TGroupValue& value) { dealt.push_back({std::string(value.text), value.quoted}); });
        FAIL() << "no failure raised";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Line 9 of a.csv has 3 fields where 2 are expected");
    }
    EXPECT_EQ(dealt, Runs(values));
}

TEST(GroupQueue, AStoppedDealerStopsTheReader) {
    TGroupQueue queue;
    std::atomic<bool> refused = false;
    std::jthread reading([&] {
        // The reader waits on a full queue when the dealer stops, or puts on after it.
        for (std::size_t n = 0; !refused; ++n) refused = !queue.Put({"SO" + std::to_string(n), false});
        queue.Close();
    });
    EXPECT_THROW(queue.Drain([&](const TGroupValue&) { throw EInOutError(28, "No space left on device"); }),
                 EInOutError);
    queue.Stop();
    reading.join();
    EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace kv
