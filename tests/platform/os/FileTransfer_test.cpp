/*
 * Exercises moving entries, recognising the root folder and creating nested folders on real file
 * systems. The move tests pair a temporary folder with a MemoryFolder, so the same calls run
 * within one file system and between two. MoveEntry reports failure through a std::error_code,
 * while ForceDirectories raises EInOutError.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/os/FileTransfer.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/TextFile.h"
#include "support/TempDir.h"

namespace kv::os {
namespace {

namespace fs = std::filesystem;

// A folder in memory (tmpfs), so that a move into the test's folder crosses file systems.
class MemoryFolder {
public:
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and path is taken
    // only once the folder exists.
    MemoryFolder() {
        std::string pattern = "/dev/shm/kvtest-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~MemoryFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string path;
};

// Two paths lie on the same file system when their device numbers are equal.
dev_t Device(const std::string& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_dev;
}

TEST(MoveEntry, WithoutReplaceNeverOverwritesAndWithReplaceDoesOnOneOrAcrossFileSystems) {
    test::TempDir dir;
    MemoryFolder memory;
    // If both folders shared a device, the passes starting from memory would no longer test a move
    // across file systems, so the test stops here.
    ASSERT_NE(Device(dir.path()), Device(memory.path));
    for (const std::string& sourceFolder : {dir.path(), memory.path}) {
        for (bool replace : {false, true}) {
            SCOPED_TRACE(sourceFolder + (replace ? " replace" : " keep"));
            const std::string source = sourceFolder + "/in.csv", target = dir.file("out.csv");
            // Source and target are written afresh in each of the four passes, since the pass
            // before may have moved one over the other.
            WriteFileAtomically(source, "new");
            ::chmod(source.c_str(), 0640);
            dir.write("out.csv", "old");
            const std::error_code ec = MoveEntry(source, target, replace);
            if (replace) {
                EXPECT_FALSE(ec) << ec.message();
                EXPECT_EQ(dir.read("out.csv"), "new");
                EXPECT_FALSE(fs::exists(source));
                // The mode given to the source has to arrive with the content, even where the move
                // crosses file systems.
                EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
            } else {
                EXPECT_EQ(ec, std::errc::file_exists);
                EXPECT_EQ(dir.read("out.csv"), "old");
                EXPECT_EQ(ReadWholeFile(source), "new");
            }
            // A refused move leaves the source behind. Removing it, which does no harm when it is
            // already gone, leaves out.csv as the one entry counted at the end.
            fs::remove(source);
        }
    }
    // Nothing half-copied was left beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(MoveEntry, AMissingTargetIsCreatedAcrossFileSystemsAndAFolderStaysOnItsOwn) {
    test::TempDir dir;
    MemoryFolder memory;
    WriteFileAtomically(memory.path + "/a.txt", "a");
    // An error_code converts to false when it holds no error, so this expects success.
    EXPECT_FALSE(MoveEntry(memory.path + "/a.txt", dir.file("a.txt"), false));
    EXPECT_EQ(dir.read("a.txt"), "a");
    EXPECT_FALSE(fs::exists(memory.path + "/a.txt"));

    fs::create_directory(memory.path + "/sub");
    // Even with replace set, a folder is not carried across file systems: the call fails and the
    // folder stays.
    EXPECT_EQ(MoveEntry(memory.path + "/sub", dir.file("sub"), true), std::errc::cross_device_link);
    EXPECT_TRUE(fs::is_directory(memory.path + "/sub"));
    EXPECT_EQ(MoveEntry(dir.file("missing"), dir.file("b.txt"), false), std::errc::no_such_file_or_directory);
}

TEST(IsRootFolder, KnowsTheRootUnderEveryNameButNotThroughALink) {
    test::TempDir dir;
    fs::create_directory_symlink("/", dir.file("root"));
    EXPECT_TRUE(IsRootFolder("/"));
    EXPECT_TRUE(IsRootFolder("//"));
    std::string up = dir.path();
    // The parent of the root is the root itself, so climbing further than the folder is deep still
    // ends there.
    for (int i = 0; i < 30; ++i) up += "/..";
    EXPECT_TRUE(IsRootFolder(up));
    EXPECT_FALSE(IsRootFolder(dir.file("root")));
    EXPECT_FALSE(IsRootFolder(dir.path()));
    EXPECT_FALSE(IsRootFolder(dir.file("missing")));
}

TEST(ForceDirectories, CreatesParentsAndRaisesTheSystemsReason) {
    test::TempDir dir;
    ForceDirectories(dir.file("a/b/c"));
    EXPECT_TRUE(fs::is_directory(dir.file("a/b/c")));
    dir.write("file", "x");
    try {
        // The parent here is a regular file, so no folder can be made beneath it.
        ForceDirectories(dir.file("file/sub"));
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), "Not a directory");
    }
    EXPECT_EQ(SlashSeparated("in\\jobs/x.csv"), "in/jobs/x.csv");
}

}  // namespace
}  // namespace kv::os
