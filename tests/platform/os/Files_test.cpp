/*
 * Tests listing a folder by mask, splitting a pattern into folder and mask, reading a program's
 * version note and renaming without overwriting. Each test that touches files builds them in its
 * own TempDir, so the expected listings are exact.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/os/Files.h"
#include "platform/os/VersionNote.h"
#include "support/TempDir.h"

namespace kv::os {
namespace {

using test::TempDir;

// Reduces entries to bare file names and sorts them, because a folder listing comes in no
// guaranteed order.
std::vector<std::string> Names(const std::vector<FileEntry>& entries) {
    std::vector<std::string> names;
    for (const FileEntry& e : entries) names.push_back(std::filesystem::path(e.path).filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(MatchingEntries, TheUsersStarDotStarMatchesNamesWithoutADotAndMasksIgnoreCase) {
    TempDir dir;
    dir.write("a.RES", "1");
    dir.write("b.cls", "22");
    dir.write("noext", "333");
    std::filesystem::create_directory(dir.file("sub"));
    // Folders are listed along with files, and "noext" matches although the mask contains a dot.
    EXPECT_EQ(Names(MatchingEntries(dir.path() + "/*.*")), (std::vector<std::string>{"a.RES", "b.cls", "noext", "sub"}));
    EXPECT_EQ(Names(MatchingEntries(dir.path() + "/*.res")), (std::vector<std::string>{"a.RES"}));
    EXPECT_TRUE(MatchingEntries(dir.path() + "/missing/*.*").empty());
}

TEST(MatchingEntries, SplitsFolderAndMaskAtTheLastSeparatorOfEitherKind) {
    // A pattern without a separator gets the folder ".", and one directly under the root keeps "/"
    // instead of an empty folder.
    struct Case {
        std::string in, folder, mask;
    } cases[] = {
        {"/x/y/*.res", "/x/y", "*.res"},
        {"x\\y\\*.cls", "x\\y", "*.cls"},
        {"*.txt", ".", "*.txt"},
        {"/*.txt", "/", "*.txt"},
    };
    for (const Case& c : cases) {
        std::string folder, mask;
        SplitPattern(c.in, folder, mask);
        EXPECT_EQ(folder, c.folder) << c.in;
        EXPECT_EQ(mask, c.mask) << c.in;
    }
}

TEST(VersionNote, ReadsFourNumbersAndTheTextsAndRefusesABadFileVersion) {
    TempDir dir;
    dir.write("prog.version", "FileVersion=9.10.6.0\r\nProductVersion=10.9\r\nComments=Import build\r\n");
    VersionNote note;
    // The caller passes the program's path without ".version"; the note is found beside it, and
    // the program itself need not exist.
    ASSERT_TRUE(ReadVersionNote(dir.file("prog"), note));
    EXPECT_EQ(note.fileVersion, (std::array<std::uint16_t, 4>{9, 10, 6, 0}));
    EXPECT_EQ(note.productVersion, "10.9");
    EXPECT_EQ(note.comments, "Import build");

    // In turn: too few numbers, a number above the 65535 that 16 bits hold, a part that is not a
    // number, and no FileVersion line.
    for (const char* bad : {"FileVersion=1.2.3", "FileVersion=1.2.3.70000", "FileVersion=1.x.3.4", "Comments=x"}) {
        dir.write("prog.version", bad);
        EXPECT_FALSE(ReadVersionNote(dir.file("prog"), note)) << bad;
    }
    EXPECT_FALSE(ReadVersionNote(dir.file("other"), note));
}

TEST(RenameNoReplace, MovesToAFreeNameAndRefusesATakenOne) {
    test::TempDir dir;
    dir.write("a.txt", "a");
    dir.write("taken.txt", "taken");
    // The result is an error text, so an empty string means the rename was done.
    EXPECT_NE(RenameNoReplace(dir.file("a.txt"), dir.file("taken.txt")), "");
    EXPECT_EQ(dir.read("taken.txt"), "taken");
    EXPECT_EQ(RenameNoReplace(dir.file("a.txt"), dir.file("b.txt")), "");
    EXPECT_FALSE(dir.exists("a.txt"));
    EXPECT_EQ(dir.read("b.txt"), "a");
    EXPECT_NE(RenameNoReplace(dir.file("missing.txt"), dir.file("c.txt")), "");
}

}  // namespace
}  // namespace kv::os
