#include "session/uJobUniqueValues.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/rtl/Exception.h"

namespace kv {
namespace {

// Kept in memory, and moved to files after every transaction.
TEST(TJobUniqueValues, AValueCountsAgainstEveryOtherRecordButNotTheOneThatIsUpdated) {
    for (const std::size_t memory : {TJobUniqueValues::kMemoryValues, std::size_t{1}}) {
        TJobUniqueValues kept(memory);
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
        for (const Case& c : cases)
            EXPECT_EQ(kept.HeldByOther(c.field, c.key, c.record), c.held) << c.key << c.record << " memory " << memory;
    }
}

// Many files of many blocks each: every kept value is found, no other value is.
TEST(TJobUniqueValues, ValuesMovedOutOfMemoryAreStillFound) {
    TJobUniqueValues kept(300);
    for (int i = 0; i < 5000; i += 2) ASSERT_EQ(kept.Keep({{"so/docno", "text:" + std::to_string(i), i + 1}}), "");
    for (int i = 0; i < 5000; ++i) {
        const std::string key = "text:" + std::to_string(i);
        EXPECT_EQ(kept.HeldByOther("so/docno", key, 0), i % 2 == 0) << key;
        EXPECT_FALSE(kept.HeldByOther("so/docno", key, i + 1)) << key;  // the record itself
    }
    EXPECT_EQ(kept.Keep({{"so/docno", "text:4998", 0}}), "so/docno");
    EXPECT_EQ(kept.Keep({{"so/docno", "text:4998", 4999}}), "");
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

// Eight workers keep the same values, two at a time, while the values move to files after
// every fifty: each pair is kept by one worker only, and a value once kept is found by
// every look-up after, whether it lies in memory, is being moved, or lies in a file.
TEST(TJobUniqueValues, WorkersFindEveryKeptValueWhileValuesMoveToFiles) {
    TJobUniqueValues kept(50);
    constexpr int kValues = 3000;
    std::atomic<int> succeeded{0}, missed{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int n = 0; n < 8; ++n)
        workers.emplace_back([&] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kValues; ++i) {
                const std::string key = "text:" + std::to_string(i);
                if (kept.Keep({{"so/docno", key, 0}, {"so/ref", key, 0}}).empty()) ++succeeded;
                if (!kept.HeldByOther("so/ref", key, 0) || !kept.HeldByOther("so/docno", key, 0)) ++missed;
            }
        });
    go = true;
    for (auto& w : workers) w.join();
    EXPECT_EQ(succeeded.load(), kValues);
    EXPECT_EQ(missed.load(), 0);
    for (int i = 0; i < kValues; ++i) EXPECT_TRUE(kept.HeldByOther("so/docno", "text:" + std::to_string(i), 0)) << i;
}

// A move whose file cannot be written (no regular file may grow past zero bytes, so the
// write fails with EFBIG instead of raising SIGXFSZ) gives its values back to memory, where
// they are still found, and a Keep after it raises the failure, its own values kept. The
// process keeps its descriptors, which the sanitizers' runtime needs.
TEST(TJobUniqueValues, AMoveThatCannotWriteItsFileKeepsItsValuesAndALaterKeepRaises) {
    TJobUniqueValues kept(1);
    rlimit size{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &size), 0);
    rlimit none = size;
    none.rlim_cur = 0;
    const auto signalBefore = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_NE(signalBefore, SIG_ERR);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    int keeps = 0;
    bool raised = false;
    while (!raised && keeps < 2000) {
        try {
            EXPECT_EQ(kept.Keep({{"so/docno", "text:" + std::to_string(keeps++), 0}}), "");
        } catch (const EInOutError&) {
            raised = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &size), 0);
    ASSERT_NE(std::signal(SIGXFSZ, signalBefore), SIG_ERR);
    EXPECT_TRUE(raised);
    for (int i = 0; i < keeps; ++i) EXPECT_TRUE(kept.HeldByOther("so/docno", "text:" + std::to_string(i), 0)) << i;
    EXPECT_EQ(kept.Keep({{"so/docno", "text:0", 0}}), "so/docno");
    EXPECT_EQ(kept.Keep({{"so/docno", "text:new", 0}}), "");
}

}  // namespace
}  // namespace kv
