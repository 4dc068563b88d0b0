/*
 * Covers work on single files and file lists: sorting by age, unpacking compressed files, checking
 * and rewriting names, deleting read-only files and detecting open ones. Each test that needs
 * files creates them in its own temporary folder and then inspects both the answer and what is
 * left on disk. Unpacking gets the closest look, because a failure must leave the source and any
 * earlier result as they were.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/os/Files.h"
#include "session/uCompress.h"
#include "session/uGeneralFunctions.h"
#include "support/TempDir.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Sets the age explicitly, so that the sort order does not hang on how fast the files were created
// or on the clock's resolution.
void SetWritten(const std::string& path, int secondsAgo) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}

std::vector<std::string> Names(const TStringList& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) names.push_back(list[i]);
    return names;
}

// The ages are 300, 200, 100 and 10 seconds, which gives old, mid, the three ties and then new.
// The folder mid.csv takes its place among the files, and skip.txt is left out by the mask.
TEST(TGeneralFunctionsFileOps, SortedFileListIsOldestFirstWithFoldersAndTiesInListingOrder) {
    TempDir dir;
    TGeneralFunctions gf;
    for (const char* name : {"new.csv", "old.csv", "tie1.csv", "tie2.csv", "tie3.csv", "skip.txt"})
        dir.write(name, "x");
    fs::create_directory(dir.file("mid.csv"));
    SetWritten(dir.file("new.csv"), 10);
    SetWritten(dir.file("mid.csv"), 200);
    SetWritten(dir.file("old.csv"), 300);
    const auto tie = fs::file_time_type::clock::now() - std::chrono::seconds(100);
    std::vector<std::string> ties;
    // A folder lists its entries in an order that the file system chooses, so the expected order
    // of the ties is read from the listing instead of being written down here. All three get the
    // identical time value.
    for (const os::FileEntry& entry : os::MatchingEntries(dir.file("tie*.csv"))) {
        fs::last_write_time(entry.path, tie);
        ties.push_back(fs::path(entry.path).filename().string());
    }

    TStringList list;
    // An entry already in the list must be gone afterwards, since the call replaces the content
    // and does not append.
    list.Add("left over");
    gf.GetSortedFileList(list, dir.file("*.csv"));
    std::vector<std::string> expected{"old.csv", "mid.csv"};
    expected.insert(expected.end(), ties.begin(), ties.end());
    expected.push_back("new.csv");
    EXPECT_EQ(Names(list), expected);

    // A mask without matches and a folder that does not exist are treated alike: the list is
    // emptied and nothing is raised.
    for (const char* mask : {"*.pdf", "no-such-folder/*.csv"}) {
        gf.GetSortedFileList(list, dir.file(mask));
        EXPECT_EQ(list.Count(), 0) << mask;
    }
}

// Only the last part of the path counts, and both slash and backslash separate parts. A folder
// called c__in therefore does not make its files compressed, and neither does a single underscore
// or c__ further along in the name.
TEST(TGeneralFunctionsFileOps, OnlyALowerCaseCPrefixMarksACompressedFile) {
    TGeneralFunctions gf;
    struct Case {
        const char* name;
        bool compressed;
    } cases[] = {
        {"c__orders.csv", true},      {"/data/in/c__orders.csv", true}, {"D:\\in\\c__orders.csv", true},
        {"C__orders.csv", false},     {"/data/c__in/orders.csv", false}, {"c_orders.csv", false},
        {"orders.c__csv", false},
    };
    for (const Case& c : cases) EXPECT_EQ(gf.CheckIfCompressedFile(c.name), c.compressed) << c.name;
}

TEST(TGeneralFunctionsFileOps, DecompressesBesideTheCompressedFile) {
    TempDir dir;
    TGeneralFunctions gf;
    const std::string content = "id,name\n1,Ana\n2,Bo\n";
    dir.write("plain.csv", content);
    TCompress().CompressFile(dir.file("plain.csv"), dir.file("c__orders.csv"));

    // The result lies in the same folder under the name without its c__ prefix, and that path is
    // returned.
    EXPECT_EQ(gf.DeCompressFile(dir.file("c__orders.csv")), dir.file("orders.csv"));
    EXPECT_EQ(dir.read("orders.csv"), content);
    // When the source does not exist the given path comes back unchanged and no output file
    // appears.
    EXPECT_EQ(gf.DeCompressFile(dir.file("c__missing.csv")), dir.file("c__missing.csv"));
    EXPECT_FALSE(dir.exists("missing.csv"));
}

TEST(TGeneralFunctionsFileOps, ADamagedCompressedFileRaisesAndChangesNothing) {
    TempDir dir;
    TGeneralFunctions gf;
    gf.DoDebug().Kvp_logfname = dir.file("errors.txt");
    dir.write("plain.csv", std::string(5000, 'a'));
    TCompress().CompressFile(dir.file("plain.csv"), dir.file("good"));
    const std::string good = dir.read("good");
    std::string longer = good;
    // The first byte is the low byte of the stored length: 5000 is 0x1388, so 0x88 becomes 0x89
    // and the file claims 5001 bytes.
    longer[0] = static_cast<char>(longer[0] + 1);  // claims one byte more than the stream holds
    std::string garbled = good;
    // Flips all bits of one byte while the length in front stays right, so the damage has to be
    // noticed in the stream itself.
    garbled[6] = static_cast<char>(~garbled[6]);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {{"shorter than its length", "ab"}, {"longer length", longer},
                 {"garbled stream", garbled},        {"cut stream", good.substr(0, good.size() / 2)}};
    for (const Case& c : cases) {
        // Each kind of damage is tried with and without an older orders.csv, as a failed run must
        // neither create the file nor overwrite it.
        for (bool earlierCopy : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (earlierCopy ? " over an earlier copy" : ""));
            // Clears what the previous round left. Removing a file that is not there is no error
            // for this call.
            fs::remove(dir.file("orders.csv"));
            if (earlierCopy) dir.write("orders.csv", "earlier");
            dir.write("c__orders.csv", c.bytes);
            try {
                gf.DeCompressFile(dir.file("c__orders.csv"));
                ADD_FAILURE() << "no error raised";
            } catch (const Exception& e) {
                EXPECT_NE(e.Message().find(dir.file("c__orders.csv")), std::string::npos) << e.Message();
            }
            EXPECT_EQ(dir.exists("orders.csv"), earlierCopy);
            if (earlierCopy) {
                EXPECT_EQ(dir.read("orders.csv"), "earlier");
            }
            EXPECT_EQ(dir.read("c__orders.csv"), c.bytes);
            // No half-written file may stay behind under the working name either.
            EXPECT_FALSE(dir.exists("orders.csv.partial"));
        }
    }
}

// Each forbidden character becomes its own token, so a/b:c turns into a~fsl~b~cln~c and two bars
// in a row give two tokens. Letters outside ASCII pass unchanged. The empty name is invalid, yet
// there is nothing in it to replace.
TEST(TGeneralFunctionsFileOps, InvalidFileNameCharactersBecomeTokens) {
    TGeneralFunctions gf;
    struct Case {
        std::string name;
        bool valid;
        std::string replaced;
    } cases[] = {
        {"", false, ""},
        {"report.pdf", true, "report.pdf"},
        {"résumé €.txt", true, "résumé €.txt"},
        {"a/b:c", false, "a~fsl~b~cln~c"},
        {"/\\:*?\"<>|", false, "~fsl~~bsl~~cln~~ast~~que~~dq~~lt~~gt~~pipe~"},
        {"a||b", false, "a~pipe~~pipe~b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gf.IsValidFileNameText(c.name), c.valid) << c.name;
        EXPECT_EQ(gf.ReplaceInvalidFileNameChars(c.name), c.replaced) << c.name;
    }
}

TEST(TGeneralFunctionsFileOps, DeletesOnlyFilesMarkedReadOnly) {
    TempDir dir;
    TGeneralFunctions gf;
    gf.DoDebug().Kvp_logfname = dir.file("errors.txt");
    std::string trace;
    gf.DoDebug().Msg = [&trace](const std::string& line) { trace += line + "\n"; };

    dir.write("w.txt", "x");
    // A writable file is left alone without a word in the trace, so this call cannot serve as a
    // general delete.
    gf.DeleteReadOnlyFile(dir.file("w.txt"));
    EXPECT_TRUE(dir.exists("w.txt"));
    EXPECT_EQ(trace, "");

    dir.write("r.txt", "x");
    ::chmod(dir.file("r.txt").c_str(), 0444);
    gf.DeleteReadOnlyFile(dir.file("r.txt"));
    EXPECT_FALSE(dir.exists("r.txt"));
    EXPECT_EQ(trace, "Removing ReadOnly mode from the file\nDeleting the file again\nFile has been deleted successfully.\n");

    trace.clear();
    // A missing file raises nothing. The failure is reported in the trace and in the error log,
    // and the caller gets no other sign of it.
    gf.DeleteReadOnlyFile(dir.file("gone.txt"));
    EXPECT_NE(trace.find("Error while deleting file " + dir.file("gone.txt") + "\nError : "), std::string::npos);
    EXPECT_NE(dir.read("errors.txt").find("uGeneralFunction\\DeleteReadOnlyFile - Error : I/O error 2: No such file or directory"),
              std::string::npos);
}

TEST(TGeneralFunctionsFileOps, AFileIsInUseWhileAnyProcessHoldsItOpen) {
    TempDir dir;
    TGeneralFunctions gf;
    EXPECT_FALSE(gf.IsFileInUse(dir.file("missing.csv")));
    // A folder, like a missing file, counts as not in use.
    EXPECT_FALSE(gf.IsFileInUse(dir.path()));
    dir.write("data.csv", "x");
    EXPECT_FALSE(gf.IsFileInUse(dir.file("data.csv")));
    {
        // Opening for reading is enough, and the holder may be the calling process itself. The
        // stream closes at the end of the block, after which the file is free again.
        std::ifstream holder(dir.file("data.csv"));
        EXPECT_TRUE(gf.IsFileInUse(dir.file("data.csv")));
    }
    EXPECT_FALSE(gf.IsFileInUse(dir.file("data.csv")));
}

}  // namespace
}  // namespace kv
