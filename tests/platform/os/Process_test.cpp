#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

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
    // The sleep outlives the test: it keeps none of the test's output channels open.
    const std::string script = Script(dir, "exec sleep 5 >/dev/null 2>&1\n");
    const auto start = std::chrono::steady_clock::now();
    int asked = 0;
    EXPECT_TRUE(RunAndWait({script}, [&] { return ++asked > 3; }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}


// What a started program wrote to `file`, waited for up to a few seconds.
std::string WrittenBy(const TempDir& dir, const std::string& file) {
    for (int i = 0; i < 250 && !dir.exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return dir.exists(file) ? dir.read(file) : "(nothing written)";
}

TEST(StartProgram, ReturnsAtOnceAndHandsEachArgumentOverAsItStands) {
    TempDir dir;
    const std::string script = Script(dir, "sleep 0.5\nprintf '%s|%s|%s' \"$#\" \"$1\" \"$2\" > \"" +
                                               dir.file("out.tmp") + "\"\nmv \"" + dir.file("out.tmp") + "\" \"" +
                                               dir.file("out.txt") + "\"\n");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(StartProgram({script, "a b", "$(x);y"}), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
    EXPECT_EQ(WrittenBy(dir, "out.txt"), "2|a b|$(x);y");

    EXPECT_NE(StartProgram({"/nonexistent/program"}), "");
    EXPECT_NE(StartProgram({}), "");
    EXPECT_EQ(OpenDocument("x.pdf", "/nonexistent/opener"), StartProgram({"/nonexistent/opener"}));
    EXPECT_EQ(DocumentOpener(""), "xdg-open");
    EXPECT_EQ(DocumentOpener("/opt/open"), "/opt/open");
}

TEST(RunAndCapture, CollectsBothStreamsAndTheExitCode) {
    const CommandResult ended = RunAndCapture({"sh", "-c", "echo out; echo err >&2; exit 3"});
    EXPECT_EQ(ended.exitCode, 3);
    EXPECT_EQ(ended.output, "out\nerr\n");
    EXPECT_EQ(ended.timedOutAfter, 0);
    const CommandResult missing = RunAndCapture({"no-such-program-anywhere-on-path"});
    EXPECT_EQ(missing.exitCode, -1);
    EXPECT_EQ(missing.output, "cannot start no-such-program-anywhere-on-path");
}

// True once process `pid` has ended (gone, or a zombie its new parent has not collected
// yet), looked at for up to ten seconds.
bool HasEnded(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        const std::size_t name = line.rfind(')');
        if (name != std::string::npos && line.compare(name, 3, ") Z") == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Past its time a program is ended with what it started, whether it keeps its output
// open, closes it and runs on, or ends and leaves a child that holds the output.
TEST(RunAndCapture, AProgramPastItsTimeLimitIsEndedWithEverythingItStarted) {
    TempDir dir;
    const std::string note = "sleep 30 & echo $! > \"" + dir.file("pid") + "\"; ";
    for (const std::string& script : {note + "echo started; wait", "exec >/dev/null 2>&1; " + note + "wait",
                                      note + "echo started"}) {
        std::filesystem::remove(dir.file("pid"));
        const auto start = std::chrono::steady_clock::now();
        const CommandResult result = RunAndCaptureWithin({"sh", "-c", script}, 1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << script;
        EXPECT_EQ(result.timedOutAfter, 1) << script;
        EXPECT_EQ(result.exitCode, -1) << script;
        // Cut off before it started its child (on a machine too busy to run it within the
        // second), the program leaves nothing to look at.
        const std::string pid = dir.exists("pid") ? dir.read("pid") : "";
        if (!pid.empty()) {
            EXPECT_TRUE(HasEnded(std::stoi(pid))) << script;
        }
    }
    EXPECT_EQ(DidNotFinish("lp", 1), "lp did not finish within 1 s");
}

TEST(FindProgram, NamesOnlyExecutableFiles) {
    TempDir dir;
    const std::string script = Script(dir, "exit 0\n");
    dir.write("notes.txt", "text");
    EXPECT_EQ(FindProgram(script), script);
    EXPECT_EQ(std::filesystem::path(FindProgram("sh")).filename(), "sh");  // found on PATH
    EXPECT_EQ(FindProgram(dir.file("notes.txt")), "");
    EXPECT_EQ(FindProgram(dir.path()), "");
    EXPECT_EQ(FindProgram("no-such-program-anywhere-on-path"), "");
    EXPECT_EQ(FindProgram(""), "");
}

TEST(SplitArguments, BlanksSeparateAndDoubleQuotesGroup) {
    struct Case {
        std::string text;
        std::vector<std::string> arguments;
    } cases[] = {
        {"a  b\tc", {"a", "b", "c"}},
        {"-f \"my file.txt\" x", {"-f", "my file.txt", "x"}},
        {"pre\"fix d\"one", {"prefix done"}},
        {"\"\" last", {"", "last"}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitArguments(c.text), c.arguments) << c.text;
}

}  // namespace
}  // namespace kv::os
