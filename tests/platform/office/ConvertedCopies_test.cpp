#include "platform/office/ConvertedCopies.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/TextFile.h"
#include "support/TempDir.h"

namespace kv::office {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The office suite's stand-in: each run it is handed writes the file's text, marked with
// the run's number, as the converted file; a run it is told to fail writes nothing.
class StandInSuite {
public:
    // The arguments are read from the end: the source file is last, the output folder second to
    // last and the format fourth to last. A run told to fail is counted too.
    os::CommandResult operator()(const std::vector<std::string>& argv) {
        ++runs;
        if (failNext) {
            failNext = false;
            return {1, "cannot read it"};
        }
        const fs::path source = argv.back();
        const std::string format = argv[argv.size() - 4];
        const fs::path out = fs::path(argv[argv.size() - 2]) / source.filename().replace_extension(format);
        fs::create_directories(out.parent_path());
        WriteFileAtomically(out.string(), test::ReadFile(source.string()) + " #" + std::to_string(runs));
        return {0, ""};
    }
    int runs = 0;
    bool failNext = false;
};

TEST(ConvertedCopies, AFileIsConvertedOnceWhileItStaysUnchanged) {
    test::TempDir dir;
    dir.write("a.doc", "first");
    dir.write("b.doc", "other");
    StandInSuite suite;
    // The lambda refers to suite, so the counter and the fail switch stay shared with the test.
    const print::CommandRunner run = [&](const std::vector<std::string>& argv) { return suite(argv); };
    ConvertedCopies copies;
    const std::string copy = copies.Converted(dir.file("a.doc"), "docx", run);
    EXPECT_EQ(test::ReadFile(copy), "first #1");
    EXPECT_EQ(copies.Converted(dir.file("a.doc"), "docx", run), copy);
    // Another spelling of the same path must find the same copy, so paths cannot be compared as
    // plain text.
    EXPECT_EQ(copies.Converted(dir.path() + "/./a.doc", "docx", run), copy);
    EXPECT_EQ(suite.runs, 1);
    // Another file, even one of the same name elsewhere, has a copy of its own.
    fs::create_directory(dir.file("sub"));
    dir.write("sub/a.doc", "elsewhere");
    EXPECT_EQ(test::ReadFile(copies.Converted(dir.file("b.doc"), "docx", run)), "other #2");
    EXPECT_EQ(test::ReadFile(copies.Converted(dir.file("sub/a.doc"), "docx", run)), "elsewhere #3");
    // Both sources are called a.doc and convert to a.docx, so this shows that the later copy did
    // not overwrite the earlier one.
    EXPECT_EQ(test::ReadFile(copy), "first #1");

    // A file written again is converted again, and its old copy goes.
    dir.write("a.doc", "second");
    // The write time is moved 5 seconds ahead because two quick writes can get the same time on a
    // file system with coarse time stamps.
    fs::last_write_time(dir.file("a.doc"), fs::last_write_time(dir.file("a.doc")) + std::chrono::seconds(5));
    const std::string again = copies.Converted(dir.file("a.doc"), "docx", run);
    EXPECT_EQ(test::ReadFile(again), "second #4");
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(copies.Converted(dir.file("a.doc"), "docx", run), again);
    EXPECT_EQ(suite.runs, 4);
}

TEST(ConvertedCopies, AFailedConversionIsTriedAgainAndTheCopiesGoWithTheirOwner) {
    test::TempDir dir;
    dir.write("a.doc", "text");
    StandInSuite suite;
    const print::CommandRunner run = [&](const std::vector<std::string>& argv) { return suite(argv); };
    std::string copy;
    {
        ConvertedCopies copies;
        suite.failNext = true;
        try {
            copies.Converted(dir.file("a.doc"), "docx", run);
            FAIL() << "a failed conversion gave a copy";
        } catch (const Exception& e) {
            EXPECT_THAT(e.Message(), HasSubstr("cannot read it"));
        }
        copy = copies.Converted(dir.file("a.doc"), "docx", run);
        // The failed attempt was run 1, so the copy carries #2: a failure is not remembered as a
        // result.
        EXPECT_EQ(test::ReadFile(copy), "text #2");
        EXPECT_THROW(copies.Converted(dir.file("missing.doc"), "docx", run), Exception);
        // The count stays at 2, so a missing source raises before the converter is started.
        EXPECT_EQ(suite.runs, 2);
    }
    // The owner was destroyed at the closing brace, and its copy must have gone from the disk with
    // it.
    EXPECT_FALSE(fs::exists(copy));
}

}  // namespace
}  // namespace kv::office
