// The writer's log file: the first name it can hold, the next one when a name is a
// folder or held by a live writer, and a writer without a file when no name is left.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "reportdefs/uIViewLogFile.h"
#include "support/TempDir.h"

namespace kv {
namespace {

using ::testing::HasSubstr;

class IViewLogFile : public ::testing::Test {
protected:
    test::TempDir dir;
    test::ScopedCurrentDir cwd{dir.path()};
};

TEST_F(IViewLogFile, TheFirstNameIsEmptiedAndTakesLinesEndedByCrLf) {
    dir.write("iviewtbl.txt", "old lines\r\n");
    TIViewLogFile log;
    EXPECT_EQ(log.Open(), "");
    EXPECT_EQ(log.Name(), "iviewtbl.txt");
    log.WriteLine("one");
    log.WriteLine("two");
    EXPECT_EQ(dir.read("iviewtbl.txt"), "one\r\ntwo\r\n");
}

TEST_F(IViewLogFile, AFolderOfThatNameMovesToTheNextName) {
    std::filesystem::create_directory(dir.file("iviewtbl.txt"));
    TIViewLogFile log;
    EXPECT_THAT(log.Open(), HasSubstr("iviewtbl.txt"));
    EXPECT_EQ(log.Name(), "iviewtbl1.txt");
}

TEST_F(IViewLogFile, ANameHeldByALiveWriterIsNotSharedAndKeepsItsLines) {
    TIViewLogFile first, second;
    EXPECT_EQ(first.Open(), "");
    first.WriteLine("first");
    EXPECT_THAT(second.Open(), HasSubstr("in use"));
    EXPECT_EQ(second.Name(), "iviewtbl1.txt");
    second.WriteLine("second");
    EXPECT_EQ(dir.read("iviewtbl.txt"), "first\r\n");
    EXPECT_EQ(dir.read("iviewtbl1.txt"), "second\r\n");
}

TEST_F(IViewLogFile, WhenNoNameIsLeftTheWriterGoesOnWithoutAFile) {
    std::vector<std::unique_ptr<TIViewLogFile>> holders;
    for (int i = 0; i < TIViewLogFile::kMaxNames; ++i) {
        holders.push_back(std::make_unique<TIViewLogFile>());
        EXPECT_EQ(holders.back()->Open().empty(), i == 0);
    }
    TIViewLogFile last;
    EXPECT_THAT(last.Open(), HasSubstr("in use"));
    EXPECT_FALSE(last.IsOpen());
    last.WriteLine("nowhere");  // takes nothing, raises nothing
    holders.clear();
    TIViewLogFile again;
    EXPECT_EQ(again.Open(), "");  // closing released the names
}

}  // namespace
}  // namespace kv
