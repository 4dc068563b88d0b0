#include "platform/rtl/TextFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/Exception.h"
#include "support/TempDir.h"

namespace kv {
namespace {

// A line goes to the end of the file, made when missing, with CR LF after it.
TEST(AppendTextLine, MakesTheFileAndAppendsEachLineWithCrLf) {
    test::TempDir dir;
    AppendTextLine(dir.file("trace.txt"), "first");
    AppendTextLine(dir.file("trace.txt"), "");
    AppendTextLine(dir.file("trace.txt"), "third");
    EXPECT_EQ(dir.read("trace.txt"), "first\r\n\r\nthird\r\n");
}

TEST(AppendTextLine, AFileThatCannotBeOpenedRaisesTheSystemsError) {
    test::TempDir dir;
    try {
        AppendTextLine(dir.file("missing/trace.txt"), "line");
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode(), ENOENT);
    }
}

// Threads appending to one file at once: every line arrives whole, none is lost.
TEST(AppendTextLine, LinesAppendedFromManyThreadsAtOnceArriveWhole) {
    test::TempDir dir;
    const std::string path = dir.file("trace.txt");
    const std::string line(200, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int n = 0; n < 200; ++n) AppendTextLine(path, line);
        });
    for (std::thread& thread : threads) thread.join();
    std::string expected;
    for (int n = 0; n < 8 * 200; ++n) expected += line + "\r\n";
    EXPECT_EQ(dir.read("trace.txt"), expected);
}

}  // namespace
}  // namespace kv
