/*
 * Covers the session's handling of files and folders, together with a few neighbours such as
 * version texts, opening documents and the list of generated records. The tests build small folder
 * trees, run one operation and check what survived, since many of these calls delete things. Paths
 * are partly composed from fields of the object, so StartPath and AppName must be set before the
 * structure cache is cleared.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/os/Files.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"
#include "support/TempDir.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

mode_t ModeOf(const std::string& path) {
    // Zeroed first, so a failed stat yields mode 0 instead of leftover memory.
    struct stat st {};
    ::stat(path.c_str(), &st);
    // Keeps the permission bits and drops the file type, which shares the same field.
    return st.st_mode & 07777;
}

TEST(TGeneralFunctionsFiles, ReadOnlyMarkIsTheLackOfAnyWritePermission) {
    TempDir dir;
    TGeneralFunctions gf;
    // A missing file counts as read-only, yet its mark cannot be removed, so the second call
    // answers false.
    EXPECT_TRUE(gf.FileIsReadOnly(dir.file("missing")));
    EXPECT_FALSE(gf.RemoveReadOnly(dir.file("missing")));

    dir.write("w.txt", "x");
    ::chmod(dir.file("w.txt").c_str(), 0640);
    // True means that the file is writable afterwards, not that something was changed.
    EXPECT_TRUE(gf.RemoveReadOnly(dir.file("w.txt")));
    EXPECT_EQ(ModeOf(dir.file("w.txt")), 0640u);  // untouched

    dir.write("r.txt", "x");
    ::chmod(dir.file("r.txt").c_str(), 0444);
    EXPECT_TRUE(gf.FileIsReadOnly(dir.file("r.txt")));
    EXPECT_TRUE(gf.RemoveReadOnly(dir.file("r.txt")));
    EXPECT_FALSE(gf.FileIsReadOnly(dir.file("r.txt")));
}

TEST(TGeneralFunctionsFiles, AFolderWithOnlyThumbnailCachesIsEmptyAndLosesThem) {
    TempDir dir;
    TGeneralFunctions gf;
    fs::create_directories(dir.file("only/"));
    dir.write("only/Thumbs.db", "x");
    // The question has a side effect: the thumbnail cache is deleted while the folder is checked.
    EXPECT_TRUE(gf.IsDirectoryEmpty(dir.file("only")));
    EXPECT_FALSE(dir.exists("only/Thumbs.db"));

    fs::create_directories(dir.file("holder/sub"));
    // A subfolder counts as content even when it is empty itself.
    EXPECT_FALSE(gf.IsDirectoryEmpty(dir.file("holder")));
    // A folder that does not exist is reported as empty.
    EXPECT_TRUE(gf.IsDirectoryEmpty(dir.file("never-there")));
}

TEST(TGeneralFunctionsFiles, DeleteDirectoriesClimbsWhileTheParentsAreEmpty) {
    TempDir dir;
    TGeneralFunctions gf;
    fs::create_directories(dir.file("a/b/c"));
    dir.write("a/keep.txt", "x");
    dir.write("a/b/c/thumbs.db", "x");
    // Starts at c, whose thumbs.db does not count as content, then removes b, which has become
    // empty, and stops at a because of keep.txt. The trailing slash makes no difference.
    gf.DeleteDirectories(dir.file("a/b/c/"));
    EXPECT_FALSE(dir.exists("a/b"));
    EXPECT_TRUE(dir.exists("a/keep.txt"));

    fs::create_directories(dir.file("full"));
    dir.write("full/data.csv", "x");
    gf.DeleteDirectories(dir.file("full"));
    EXPECT_TRUE(dir.exists("full/data.csv"));
}

TEST(TGeneralFunctionsFiles, DeletesFilesByMaskButNeverFolders) {
    TempDir dir;
    TGeneralFunctions gf;
    // The trailing slash belongs to the value. The cache folder is then Structures, followed by
    // the application name.
    gf.StartPath = dir.path() + "/";
    gf.AppName = "sales";
    // A folder whose name fits the mask, to show that only files are deleted.
    fs::create_directories(dir.file("Structures/sales/inner.res"));
    for (const char* name : {"a.res", "B.CLS", "keep.xml", "noext"}) dir.write(std::string("Structures/sales/") + name, "x");
    gf.DeleteStructureResource();
    EXPECT_FALSE(dir.exists("Structures/sales/a.res"));
    // The extension is matched without regard to case.
    EXPECT_FALSE(dir.exists("Structures/sales/B.CLS"));
    EXPECT_TRUE(dir.exists("Structures/sales/keep.xml"));
    EXPECT_TRUE(dir.exists("Structures/sales/inner.res"));

    // The mask *.* also covers names without a dot, so noext goes too.
    gf.DeleteFilesFromFolder(dir.file("Structures/sales/*.*"));
    EXPECT_FALSE(dir.exists("Structures/sales/noext"));
    EXPECT_FALSE(dir.exists("Structures/sales/keep.xml"));
    EXPECT_TRUE(dir.exists("Structures/sales/inner.res"));
}

TEST(TGeneralFunctionsFiles, AnApplicationNameThatLeadsOutOfTheCacheIsRefused) {
    TempDir dir;
    TGeneralFunctions gf;
    gf.StartPath = dir.path() + "/";
    // What "..", "sales/.." and "..\\x" would reach.
    dir.write("a.res", "x");
    dir.write("Structures/b.res", "x");
    dir.write("Structures/sales/x/c.res", "x");
    // A name with a slash or backslash is refused even when it stays inside the cache, as sales/x
    // would. The three files planted above must all survive.
    for (const char* name : {"..", "sales/..", "sales/x", "..\\x", "/x"}) {
        gf.AppName = name;
        EXPECT_THROW(gf.DeleteStructureResource(), Exception) << name;
    }
    EXPECT_TRUE(dir.exists("a.res"));
    EXPECT_TRUE(dir.exists("Structures/b.res"));
    EXPECT_TRUE(dir.exists("Structures/sales/x/c.res"));
}

TEST(TGeneralFunctionsFiles, FileSizeAddsTheFilesDirectlyInAFolderOrMatchingAMask) {
    TempDir dir;
    TGeneralFunctions gf;
    fs::create_directories(dir.file("f/sub"));
    dir.write("f/one.txt", "12345");
    dir.write("f/two.csv", "123");
    dir.write("f/three", "12");
    dir.write("f/sub/deep.txt", "1234567890");
    // 5 + 3 + 2 gives 10. The ten bytes in the subfolder are not counted, or the sum would be 20.
    EXPECT_EQ(gf.FileSize(dir.file("f")), 10);
    EXPECT_EQ(gf.FileSize(dir.file("f/")), 10);
    EXPECT_EQ(gf.FileSize(dir.file("f/*.txt")), 5);
    EXPECT_EQ(gf.FileSize(dir.file("f/two.csv")), 3);
    // No match gives 0, the same answer as an empty file would.
    EXPECT_EQ(gf.FileSize(dir.file("f/none.csv")), 0);
}

TEST(TGeneralFunctionsFiles, FileSizeCountsFilesPastFourGigabytesWhole) {
    TempDir dir;
    TGeneralFunctions gf;
    // The extra 7 bytes make truncation visible: a size cut to 32 bits would come out as 7.
    const std::uintmax_t big = (std::uintmax_t(1) << 32) + 7;  // sparse: no disk space used
    { std::ofstream(dir.file("big.dat")); }
    fs::resize_file(dir.file("big.dat"), big);
    EXPECT_EQ(gf.FileSize(dir.file("big.dat")), static_cast<std::int64_t>(big));
}

TEST(TGeneralFunctionsFiles, GetVersionWritesDateAndNoteInTheFixedForm) {
    TempDir dir;
    TGeneralFunctions gf;
    dir.write("prog", "binary");
    TDateTime written = 0;
    ASSERT_TRUE(os::LastWriteTime(dir.file("prog"), written));
    // The opening bracket is left unclosed on purpose of the comparison: the closing one is
    // written only when a note follows.
    const std::string compiled = "[Compiled on " + DateTimeToStr(written, gf.FormatSettings);

    EXPECT_EQ(gf.GetVersion(dir.file("prog")), compiled);  // no note: the text stops there
    EXPECT_EQ(gf.exeverno, "");

    // The note is a file beside the program with .version added to its name, holding one key=value
    // pair per line.
    dir.write("prog.version", "FileVersion=9.10.6.0\nProductVersion=10.9\nComments=nightly\n");
    EXPECT_EQ(gf.GetVersion(dir.file("prog")),
              compiled + "] [File Version : 9.10.6.0]] [Product Version : 10.9][nightly]");
    // GetVersion also stores the file version and the comment in the object, so later readers
    // depend on it having been called.
    EXPECT_EQ(gf.exeverno, "9.10.6.0");
    EXPECT_EQ(gf.AppVarComments, "nightly");

    EXPECT_EQ(gf.GetVersion(dir.file("missing")), "");
}

TEST(TGeneralFunctionsFiles, ShellExecuteOpensWithTheConfiguredProgramAndWaits) {
    TempDir dir;
    TGeneralFunctions gf;
    // The script sleeps before it writes the number of arguments and the first one. A call that
    // did not wait would return before opened.txt exists.
    dir.write("opener.sh", "#!/bin/sh\nsleep 0.2\nprintf '%s|%s' \"$#\" \"$1\" > \"" + dir.file("opened.txt") + "\"\n");
    fs::permissions(dir.file("opener.sh"), fs::perms::owner_all);
    pugi::xml_document props;
    props.load_string(("<root><fileopener>" + dir.file("opener.sh") + "</fileopener></root>").c_str());
    // This is a handle into props and not a copy, so props must live as long as gf uses it.
    gf.LocalProps = props.document_element();

    // Contains a space, a semicolon and a command substitution. The path must reach the program as
    // one argument, with no shell splitting or running parts of it.
    const std::string doc = dir.file("report 1; $(x).pdf");
    dir.write("report 1; $(x).pdf", "%PDF");
    EXPECT_TRUE(gf.ShellExecute_WithInfo(doc));
    EXPECT_EQ(dir.read("opened.txt"), "1|" + doc);  // written before the call returned

    EXPECT_FALSE(gf.ShellExecute_WithInfo(dir.file("missing.pdf")));
    // Changes the document that LocalProps points into, so gf sees the new opener without being
    // given it again.
    props.document_element().child("fileopener").text().set("/no/such/opener");
    EXPECT_FALSE(gf.ShellExecute_WithInfo(doc));
}

TEST(TGeneralFunctionsFiles, ClearAutoGenDataKeepsModificationRecordsOnlyWhenAsked) {
    TGeneralFunctions gf;
    EXPECT_NO_THROW(gf.ClearAutoGenData(true));  // no list yet
    // Builds a fresh list for each round, because clearing removes the records.
    auto fill = [&] {
        gf.AutoGenData = std::make_unique<std::vector<std::unique_ptr<TAutoGenRec>>>();
        for (const char* type : {"new", "mod", "auto"}) {
            auto rec = std::make_unique<TAutoGenRec>();
            rec->RType = type;
            rec->ParentList.Add("p");
            gf.AutoGenData->push_back(std::move(rec));
        }
    };
    fill();
    // False drops "new" and "auto" and keeps "mod"; true drops that as well. The list object
    // itself remains in both cases.
    gf.ClearAutoGenData(false);
    ASSERT_EQ(gf.AutoGenData->size(), 1u);
    EXPECT_EQ(gf.AutoGenData->front()->RType, "mod");
    fill();
    gf.ClearAutoGenData(true);
    EXPECT_TRUE(gf.AutoGenData->empty());
}

TEST(TGeneralFunctionsFiles, MachineAndProgramNames) {
    TGeneralFunctions gf;
    EXPECT_FALSE(gf.GetLocalSystemName().empty());
    EXPECT_EQ(Trim(gf.GetLocalSystemName()), gf.GetLocalSystemName());
    // Tied to the name of the test executable, so renaming that target means changing this line.
    EXPECT_EQ(fs::path(gf.GetRealExeName()).filename(), "test_session");
    EXPECT_EQ(gf.EncryptPassword("md5text", "code"), "md5text");
}

}  // namespace
}  // namespace kv
