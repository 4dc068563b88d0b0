#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/os/Process.h"
#include "support/TempDir.h"

namespace kv::os {
namespace {

using test::TempDir;

std::string Script(const TempDir& dir, const std::string& body) {
    dir.write("run.sh", "#!/bin/sh\n" + body);
    std::filesystem::permissions(dir.file("run.sh"), std::filesystem::perms::owner_all);
    return dir.file("run.sh");
}

TEST(RunAndWait, HandsEachArgumentOverAsItStandsAndWaitsForTheEnd) {
    TempDir dir;
    const std::string script =
        Script(dir, "sleep 0.2\nprintf '%s|%s' \"$#\" \"$1\" > \"" + dir.file("out.txt") + "\"\n");
    const std::string tricky = "a file; rm -rf x $(echo no) 'q'.txt";
    ASSERT_TRUE(RunAndWait({script, tricky}, {}));
    EXPECT_EQ(dir.read("out.txt"), "1|" + tricky);
}

TEST(RunAndWait, AProgramThatCannotBeStartedAnswersFalse) {
    EXPECT_FALSE(RunAndWait({"/nonexistent/program"}, {}));
    EXPECT_FALSE(RunAndWait({"no-such-program-anywhere-on-path"}, {}));
    EXPECT_FALSE(RunAndWait({}, {}));
}

TEST(RunAndWait, StopsWaitingWhenAskedTo) {
    TempDir dir;
    const std::string script = Script(dir, "sleep 5\n");
    const auto start = std::chrono::steady_clock::now();
    int asked = 0;
    EXPECT_TRUE(RunAndWait({script}, [&] { return ++asked > 3; }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace kv::os
