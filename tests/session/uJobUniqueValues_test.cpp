#include "session/uJobUniqueValues.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kv {
namespace {

TEST(TJobUniqueValues, AValueCountsAgainstEveryOtherRecordButNotTheOneThatIsUpdated) {
    TJobUniqueValues kept;
    EXPECT_EQ(kept.Keep({{"so/docno", "text:a-1", 0}, {"so/ref", "text:r", 0}}), "");
    EXPECT_EQ(kept.Keep({{"so/docno", "text:u", 77}}), "");
    struct Case {
        const char* field;
        const char* key;
        std::int64_t record;
        bool held;
    } cases[] = {
        {"so/docno", "text:a-1", 0, true},   // two new records are two
        {"SO/DocNo", "text:a-1", 0, true},   // field names without case
        {"so/docno", "text:a-2", 0, false},
        {"so/other", "text:a-1", 0, false},  // each field has its own values
        {"so/docno", "text:u", 77, false},   // the record being updated itself
        {"so/docno", "text:u", 78, true},
        {"so/docno", "text:u", 0, true},
    };
    for (const Case& c : cases) EXPECT_EQ(kept.HeldByOther(c.field, c.key, c.record), c.held) << c.key << c.record;
}

TEST(TJobUniqueValues, ATransactionKeepsAllItsValuesOrNone) {
    TJobUniqueValues kept;
    ASSERT_EQ(kept.Keep({{"so/ref", "text:r", 0}}), "");
    EXPECT_EQ(kept.Keep({{"so/docno", "text:b", 0}, {"so/ref", "text:r", 0}}), "so/ref");
    EXPECT_FALSE(kept.HeldByOther("so/docno", "text:b", 0));
    EXPECT_EQ(kept.Keep({{"so/docno", "text:b", 0}}), "");
}

TEST(TJobUniqueValues, OfWorkersKeepingTheSameValueAtOnceOnlyOneSucceeds) {
    TJobUniqueValues kept;
    std::atomic<int> succeeded{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int n = 0; n < 8; ++n)
        workers.emplace_back([&] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < 200; ++i)
                if (kept.Keep({{"so/docno", "text:" + std::to_string(i), 0}}).empty()) ++succeeded;
        });
    go = true;
    for (auto& w : workers) w.join();
    EXPECT_EQ(succeeded.load(), 200);
}

}  // namespace
}  // namespace kv
