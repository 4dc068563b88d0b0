/*
 * Runs the evaluator's file, folder and CSV functions on real files, mostly as expression text,
 * then looks at the disk, ev.Value and the session's log and trace. Failures take two routes: a
 * reported one still evaluates to true and leaves log and trace lines, while a raised one makes
 * Evaluate return false and sets ev.ErrorMsg. The log grows through a test, so the order of calls
 * decides the lines expected. The evaluator works on the session's settings, and changes made
 * after its construction still count.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "expr/UParse.h"
#include "expr/UParseSession.h"
#include "support/TestSettings.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class ConvertExcelToCSVFile : public ::testing::Test {
protected:
    ConvertExcelToCSVFile() {
        std::filesystem::copy_file(test::FixturePath("office/types.xlsx"), session.dir.file("Jobs.xlsx"));
    }
    // Declared before ev, whose initialiser reads session.gf; members are built in declaration
    // order.
    test::EvalSession session;
    TEVAL ev{TEvalServices{session.gf}};
};

TEST_F(ConvertExcelToCSVFile, ExpressionSavesTheWorkbookAsCsvWithTheSessionDateFormat) {
    // The '/' in the format stands for DateSeparator, so the date comes out as 2024-01-15.
    session.gf.FormatSettings.ShortDateFormat = "yyyy/mm/dd";
    session.gf.FormatSettings.DateSeparator = '-';
    const std::string folder = session.dir.path();
    ASSERT_TRUE(ev.Evaluate("ConvertExcelToCSVFile({" + folder + "}, {Jobs.xlsx}, {" + folder + "/}, {Jobs.csv})"));
    EXPECT_EQ(ev.Value, "");
    EXPECT_THAT(session.dir.read("Jobs.csv"), HasSubstr("\"Smith, John\",1234.5,2024-01-15,"));
    EXPECT_TRUE(session.LogLines().empty());
}

TEST_F(ConvertExcelToCSVFile, UnreadableWorkbookIsLoggedAndTracedNeverRaised) {
    // The text opens with the zip signature that real .xlsx files carry, so the failure has to be
    // noticed beyond the first four bytes.
    session.dir.write("Broken.xlsx", "PK\x03\x04 not really a zip");
    // Called directly, so that Evaluate can't turn an exception into a false result before
    // EXPECT_NO_THROW sees it.
    EXPECT_NO_THROW(ev.ConvertExcelToCSVFile(session.dir.path(), "Broken.xlsx", session.dir.path(), "Broken.csv"));
    EXPECT_FALSE(session.dir.exists("Broken.csv"));
    ASSERT_EQ(session.LogLines().size(), 1u);
    EXPECT_THAT(session.LogLines()[0], HasSubstr("ConvertExcelToCSVFile Error : The workbook cannot be opened"));
    EXPECT_THAT(session.trace, ElementsAre(HasSubstr("ConvertExcelToCSVFile Error : The workbook cannot be opened")));
}

// The file and folder functions, run as expressions on files of the test's folder.
class FileFunctions : public ::testing::Test {
protected:
    // Evaluates a call whose arguments are given as plain texts.
    bool Call(const std::string& function, std::initializer_list<std::string> args) {
        std::string expression = function + "(";
        // The last character tells whether an argument came before: after '(' no comma is due,
        // after '}' one is. Call("clonefile", {"a", "b"}) gives clonefile({a}, {b}).
        for (const std::string& a : args) expression += (expression.back() == '(' ? "{" : ", {") + a + "}";
        return ev.Evaluate(expression + ")");
    }
    std::string At(const std::string& name) const { return session.dir.file(name); }
    // The error log holds exactly these lines, and the trace holds each of them.
    void ExpectReported(const std::vector<std::string>& lines) {
        // The log is compared whole and in order, so a second call in one test would have to list
        // the earlier lines again. The trace may hold further lines, such as XCopyDir's notice of
        // a file it didn't move.
        EXPECT_EQ(session.LogLines(), lines);
        for (const std::string& line : lines) EXPECT_THAT(session.trace, Contains(line));
    }

    test::EvalSession session;
    TEVAL ev{TEvalServices{session.gf}};
};

TEST_F(FileFunctions, CreateFileReplacesOnTrueAppendsOtherwiseAndTakesArgumentsFromVariables) {
    session.dir.write("a.txt", "old\r\n");
    ASSERT_TRUE(Call("createfile", {At("a.txt"), "new", "True"}));
    EXPECT_EQ(session.dir.read("a.txt"), "new\r\n");
    ASSERT_TRUE(Call("createfile", {At("a.txt"), "more", ""}));
    EXPECT_EQ(session.dir.read("a.txt"), "new\r\nmore\r\n");

    ev.RegisterVar("target", 'c', At("sub\\deep\\b.txt"));
    ev.RegisterVar("mode", 'c', "TRUE");
    ASSERT_TRUE(ev.Evaluate("createfile({:target}, {one}, {})"));
    // The first call made the missing folders and the file; this one replaces the content, since
    // appending would leave "one" in front.
    ASSERT_TRUE(ev.Evaluate("createfile({:target}, {two}, {:mode})"));
    EXPECT_EQ(session.dir.read("sub/deep/b.txt"), "two\r\n");

    // A bare name goes to the session's start folder.
    session.gf.StartPath = session.dir.path() + "/";
    ASSERT_TRUE(Call("createfile", {"plain.txt", "x", ""}));
    EXPECT_EQ(session.dir.read("plain.txt"), "x\r\n");
    EXPECT_EQ(ev.Value, "");
    EXPECT_THAT(session.LogLines(), IsEmpty());
}

TEST_F(FileFunctions, CreateFileLeavesAFileThatAnotherHolderHasOpen) {
    session.dir.write("held.txt", "kept\r\n");
    // Has to stay in scope during the call: an open reader, even in this same process, is enough
    // to make createfile leave the file alone.
    std::ifstream holder(At("held.txt"));
    ASSERT_TRUE(Call("createfile", {At("held.txt"), "new", "true"}));
    EXPECT_EQ(session.dir.read("held.txt"), "kept\r\n");
    ExpectReported({"Error in CreateFile : " + At("held.txt") + " File is being accessed by some other process."});
}

TEST_F(FileFunctions, RemoveFileDeletesReadOnlyFilesPassesOverMissingOnesAndReportsTheRest) {
    session.dir.write("ro.txt", "x");
    ::chmod(At("ro.txt").c_str(), 0444);
    // A folder is the one target here that removefile reports; the missing file must leave no log
    // line.
    fs::create_directory(At("folder"));
    ASSERT_TRUE(Call("removefile", {At("ro.txt")}));
    ASSERT_TRUE(Call("removefile", {At("missing.txt")}));
    ASSERT_TRUE(Call("removefile", {At("folder")}));
    EXPECT_FALSE(session.dir.exists("ro.txt"));
    EXPECT_TRUE(session.dir.exists("folder"));
    ExpectReported({"Error in RemoveFile : Is a directory"});
}

TEST_F(FileFunctions, CloneFileKeepsOrOverwritesTheTargetAndReportsWhatStopsIt) {
    session.dir.write("src.txt", "source");
    session.dir.write("dst.txt", "target");
    // The flag works the other way round from createfile's: "true" keeps an existing target and
    // reports it, an empty one overwrites. With no target in the way, "true" copies as usual.
    ASSERT_TRUE(Call("clonefile", {At("src.txt"), At("dst.txt"), "true"}));
    EXPECT_EQ(session.dir.read("dst.txt"), "target");
    ASSERT_TRUE(Call("clonefile", {At("src.txt"), At("dst.txt"), ""}));
    EXPECT_EQ(session.dir.read("dst.txt"), "source");
    ASSERT_TRUE(Call("clonefile", {At("src.txt"), At("new\\copy.txt"), "true"}));
    EXPECT_EQ(session.dir.read("new/copy.txt"), "source");

    ASSERT_TRUE(Call("clonefile", {At("none.txt"), At("x.txt"), ""}));
    // Longer than the 255 bytes that common Linux file systems allow for a single name.
    const std::string longName = At(std::string(260, 'n'));
    ASSERT_TRUE(Call("clonefile", {At("src.txt"), longName, ""}));
    ExpectReported({
        "Error in CloneFile : File exists",
        "Error in CloneFile : Source file :" + At("none.txt") + " deos not exits",
        "Error in CloneFile : The file name (filepath+filename) is larger than is supported by the file "
        "system.It should have lesss than 255 characters.",
    });
}

TEST_F(FileFunctions, CloneDirCopiesTheFilesIntoANewFolderAndRaisesAMissingSource) {
    session.dir.write("a.txt", "a");
    session.dir.write("b.txt", "b");
    fs::create_directory(At("skipped"));
    // The target lies inside its own source, which works because subfolders, such as "skipped",
    // are left out of the copy.
    ASSERT_TRUE(Call("clonedir", {session.dir.path() + "\\", At("copy\\of\\")}));
    EXPECT_EQ(session.dir.read("copy/of/a.txt"), "a");
    EXPECT_EQ(session.dir.read("copy/of/b.txt"), "b");
    EXPECT_FALSE(session.dir.exists("copy/of/skipped"));

    EXPECT_FALSE(Call("clonedir", {At("missing"), At("t")}));
    EXPECT_EQ(ev.ErrorMsg, "Source directory does not found.");
    // a.txt is a file, so no folder can be made below it. Like the missing source, this is raised
    // and leaves the log empty.
    EXPECT_FALSE(Call("clonedir", {session.dir.path(), At("a.txt/sub")}));
    EXPECT_EQ(ev.ErrorMsg, "Not a directory");
    EXPECT_THAT(session.LogLines(), IsEmpty());
}

TEST_F(FileFunctions, XCopyFileMovesKeepsOrReplacesAndRaisesOnlyAFolderItCannotMake) {
    session.dir.write("a.txt", "a");
    session.dir.write("b.txt", "b");
    session.dir.write("t.txt", "t");
    // An empty flag keeps an existing target and leaves the source in place, without a log line.
    // The same flag moves the file when the target is free, and "False" replaces a target that
    // exists.
    ASSERT_TRUE(Call("xcopyfile", {At("a.txt"), At("t.txt"), ""}));
    EXPECT_EQ(session.dir.read("a.txt"), "a");
    EXPECT_EQ(session.dir.read("t.txt"), "t");
    EXPECT_THAT(session.LogLines(), IsEmpty());

    ASSERT_TRUE(Call("xcopyfile", {At("a.txt"), At("moved\\a.txt"), ""}));
    EXPECT_FALSE(session.dir.exists("a.txt"));
    EXPECT_EQ(session.dir.read("moved/a.txt"), "a");
    ASSERT_TRUE(Call("xcopyfile", {At("b.txt"), At("t.txt"), "False"}));
    EXPECT_EQ(session.dir.read("t.txt"), "b");

    ASSERT_TRUE(Call("xcopyfile", {At("gone.txt"), At("t.txt"), "false"}));
    ExpectReported({"Error in XCopy : Source file (" + At("gone.txt") + ") does not exists."});
    // A missing source is only logged, but a target folder that can't be made, here because t.txt
    // is a file, is raised.
    EXPECT_FALSE(Call("xcopyfile", {At("t.txt"), At("t.txt/sub/x.txt"), ""}));
    EXPECT_EQ(ev.ErrorMsg, "Not a directory");
}

TEST_F(FileFunctions, XCopyDirMovesEveryEntryAndGoesOnPastOneThatFails) {
    fs::create_directories(At("src/sub"));
    session.dir.write("src/a.txt", "a");
    session.dir.write("src/sub/b.txt", "b");
    // Short enough to be created under src, but "/dst/" alone brings the 250 characters to 255, so
    // with the session's folder in front the target path exceeds the limit that the message gives
    // for path and name together.
    const std::string longName(250, 'n');
    session.dir.write("src/" + longName, "long");
    const std::string target = At("dst");
    ASSERT_TRUE(Call("xcopydir", {At("src"), target}));
    EXPECT_EQ(session.dir.read("dst/a.txt"), "a");
    EXPECT_EQ(session.dir.read("dst/sub/b.txt"), "b");
    EXPECT_TRUE(session.dir.exists("src/" + longName));
    // This notice goes to the trace only; the exact log list below doesn't have it.
    EXPECT_THAT(session.trace, Contains(At("src/") + longName + " file is not Moved to " + target + "/" + longName));

    // An empty folder name is reported as one that doesn't exist, and the evaluation still
    // succeeds.
    ASSERT_TRUE(Call("xcopydir", {"", target}));
    ASSERT_TRUE(Call("xcopydir", {At("src"), ""}));
    ExpectReported({
        "XCopyDir Error : The file name (filepath+filename) is larger than is supported by the file "
        "system.It should have less than 255 characters.",
        "XCopyDir Error : SourceDir () does not exist.",
        "XCopyDir Error : TargetDir () does not exist.",
    });
}

TEST_F(FileFunctions, DeleteDirRemovesAFolderWithItsContentButNothingItsLinksPointTo) {
    fs::create_directories(At("thumbs"));
    session.dir.write("thumbs/Thumbs.db", "cache");
    fs::create_directories(At("full/sub"));
    session.dir.write("full/sub/a.txt", "a");
    session.dir.write("outside.txt", "keep");
    fs::create_directory(At("elsewhere"));
    session.dir.write("elsewhere/b.txt", "keep");
    // If deletedir followed links, outside.txt or the content of elsewhere would be lost along
    // with the folder.
    fs::create_symlink(At("outside.txt"), At("full/link.txt"));
    fs::create_directory_symlink(At("elsewhere"), At("full/sub/linkdir"));

    ASSERT_TRUE(Call("deletedir", {At("thumbs\\")}));
    ASSERT_TRUE(Call("deletedir", {At("full")}));
    ASSERT_TRUE(Call("deletedir", {At("missing")}));
    EXPECT_FALSE(session.dir.exists("thumbs"));
    EXPECT_FALSE(session.dir.exists("full"));
    EXPECT_EQ(session.dir.read("outside.txt"), "keep");
    EXPECT_EQ(session.dir.read("elsewhere/b.txt"), "keep");
    EXPECT_THAT(session.LogLines(), IsEmpty());


    // A link to the root folder goes as a link.
    fs::create_directory_symlink("/", At("root"));
    ASSERT_TRUE(Call("deletedir", {At("root")}));
    // symlink_status looks at the link itself; fs::exists on the plain path would follow it and
    // answer for "/" instead.
    EXPECT_FALSE(fs::exists(fs::symlink_status(At("root"))));
    EXPECT_TRUE(fs::exists("/usr"));
}

TEST_F(FileFunctions, GetCsvHeaderGivesTheFirstLineWithoutByteOrderMark) {
    session.dir.write("bom.csv", "\xEF\xBB\xBFname,qty\r\nx,1\r\n");
    session.dir.write("empty.csv", "");
    ASSERT_TRUE(Call("getcsvheader", {At("bom.csv")}));
    EXPECT_EQ(ev.Value, "name,qty");
    // The value has to go back to empty after the "name,qty" of the call before. An empty file
    // isn't an error, so the single log line expected below belongs to none.csv.
    ASSERT_TRUE(Call("getcsvheader", {At("empty.csv")}));
    EXPECT_EQ(ev.Value, "");
    ASSERT_TRUE(Call("getcsvheader", {At("none.csv")}));
    EXPECT_EQ(ev.Value, "");
    ASSERT_EQ(session.LogLines().size(), 1u);
    EXPECT_THAT(session.LogLines()[0], HasSubstr("GetCsvHeader Error : "));
}

// Header lines of the office suite's exports: a "Unicode text" file is read by its
// byte-order mark, a file of the Windows code page without one as Windows-1252.
TEST_F(FileFunctions, GetCsvHeaderReadsTheHeaderInTheEncodingOfItsFile) {
    // Both headers are expected in UTF-8, with C3 B6 for ö and C3 9F for ß, whatever the file's
    // encoding. The literals are split before "e" because e is a hex digit and would otherwise
    // join the \x9F escape.
    struct Case {
        const char* file;
        const char* header;
    } cases[] = {
        {"text/header_unicode.txt", "Artikel\tMenge\tGr\xC3\xB6\xC3\x9F" "e"},
        {"text/header_ansi.csv", "Artikel;Menge;Gr\xC3\xB6\xC3\x9F" "e"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Call("getcsvheader", {test::FixturePath(c.file)})) << c.file;
        EXPECT_EQ(ev.Value, c.header) << c.file;
    }
    EXPECT_THAT(session.LogLines(), IsEmpty());
}

}  // namespace
}  // namespace kv
