#include "session/uDoDebug.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "support/TempDir.h"

namespace kv {
namespace {

class TDoDebugTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::ScopedCurrentDir cwd{dir.path()};
    TDoDebug debug;
};

TEST_F(TDoDebugTest, TraceLineWithConnectInfoIsNeverWritten) {
    debug.SetActive(true);
    debug.Msg("select * from CONNECTINFO where x=1");
    debug.Msg("kept");
    EXPECT_EQ(dir.read("tracemsg.txt"), "\r\nkept\r\n");
}

TEST_F(TDoDebugTest, StepMarkerGetsBlankLineBeforeItInBothFiles) {
    debug.SetActive(true);
    debug.Kvp_logfname = "err.txt";
    for (const char* line : {">>step", ">x", " >>not"}) {
        debug.Msg(line);
        debug.Log(line);
    }
    EXPECT_EQ(dir.read("tracemsg.txt"), "\r\n\r\n>>step\r\n>x\r\n >>not\r\n");
    EXPECT_EQ(dir.read("err.txt"), "\r\n>>step\r\n>x\r\n >>not\r\n");
}

TEST_F(TDoDebugTest, SwitchingOnTwiceStartsAFreshTraceWithTheHeader) {
    debug.exedetails = "header";
    debug.SetActive(true);
    debug.Msg("first");
    debug.SetActive(true);
    debug.Msg("second");
    EXPECT_EQ(dir.read("tracemsg.txt"), "header\r\nsecond\r\n");
}

TEST_F(TDoDebugTest, ServiceSwitchOnKeepsTheFileAndWritesNoHeader) {
    dir.write("tracemsg.txt", "old\r\n");
    debug.isservice = true;
    debug.exedetails = "header";
    debug.SetActive(true);
    debug.Msg("new");
    EXPECT_EQ(dir.read("tracemsg.txt"), "old\r\nnew\r\n");
}

TEST_F(TDoDebugTest, ServiceLogWritesOnlyWhenMarkedAsFastImport) {
    debug.isservice = true;
    debug.Kvp_logfname = "err.txt";
    debug.Log("dropped");
    EXPECT_FALSE(dir.exists("err.txt"));
    debug.IsKestoPost = true;
    debug.Log("kept");
    EXPECT_EQ(dir.read("err.txt"), "kept\r\n");
}

TEST_F(TDoDebugTest, EmptyFileNamesFallBackToTheDefaultAndAreStoredBack) {
    debug.filename.clear();
    debug.SetActive(true);
    EXPECT_EQ(debug.filename, "tracemsg.txt");
    debug.Kvp_logfname.clear();
    debug.Log("x");
    EXPECT_EQ(debug.Kvp_logfname, "tracemsg.txt");
}

TEST_F(TDoDebugTest, TraceFileInMissingFolderIsReportedThroughTheErrorLog) {
    debug.Kvp_logfname = "err.txt";
    debug.filename = "nofolder/trace.txt";
    debug.isservice = true;  // no header write on switch-on
    debug.IsKestoPost = true;
    debug.SetActive(true);
    EXPECT_NO_THROW(debug.Msg("line"));
    std::string log = dir.read("err.txt");
    EXPECT_NE(log.find("Trace message line\r\nWriteMsg failed with error "), std::string::npos);
    EXPECT_EQ(log.find("WriteMsg failed with error 0"), std::string::npos);
}

TEST_F(TDoDebugTest, ErrorLogThatCannotBeCreatedRaisesAnIOError) {
    debug.Kvp_logfname = "nofolder/err.txt";
    try {
        debug.Log("x");
        FAIL() << "no exception";
    } catch (const EInOutError& e) {
        EXPECT_NE(LowerCase(e.Message()).find("i/o error"), std::string::npos);
    }
}

TEST_F(TDoDebugTest, UntracedLinesAreDroppedWithoutDebugComp) {
    debug.Msg("nothing");
    EXPECT_FALSE(dir.exists("tracemsg.txt"));
    EXPECT_EQ(debug.tracefile.Count(), 0);
    debug.debugcomp = "x";
    debug.Msg("kept");
    EXPECT_EQ(debug.tracefile.Count(), 1);
}

// Secrets registered: "OpenSesame", "o'neil", "ab", "é" (one character, two bytes),
// "ab12" (at the short limit plus one), and the empty text, which masks nothing.
TEST(TDoDebugMasked, EachSecretIsWrittenAsStarsWhereverItStands) {
    TDoDebug debug;
    EXPECT_EQ(debug.Masked("no secret yet: OpenSesame"), "no secret yet: OpenSesame");
    for (const char* secret : {"OpenSesame", "o'neil", "ab", "\xC3\xA9", "ab12", ""}) debug.AddSecret(secret);
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"nothing to hide", "nothing to hide"},
        {"select 1 where x = 'OpenSesame'", "select 1 where x = '*****'"},
        {"OpenSesameOpenSesame", "**********"},
        {"xx opensesame, OPENSESAME", "xx *****, *****"},                 // a lower-cased error message
        {" ParamData : !@$OpenSesame!@$", " ParamData : !@$*****!@$"},
        {"where n = 'o''neil' or n = 'o'neil'", "where n = '*****' or n = '*****'"},
        {"ab", "*****"},
        {"x in ('ab','cd') and y=ab", "x in ('*****','cd') and y=*****"},
        {"table abc, about, tab, a_b, ab_c", "table abc, about, tab, a_b, ab_c"},  // inside a word: kept
        {"ab12 xab12y", "***** x*****y"},                                       // four: everywhere
        {"caf\xC3\xA9 = \xC3\xA9", "caf\xC3\xA9 = *****"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug.Masked(c.in), c.out) << c.in;
}

// Where two secrets overlap or one holds another, the whole stretch is one mask, so
// neither is left half shown.
TEST(TDoDebugMasked, OverlappingSecretsAreMaskedWhole) {
    TDoDebug debug;
    for (const char* secret : {"abcd1234", "1234wxyz", "key-99", "y-9"}) debug.AddSecret(secret);
    EXPECT_EQ(debug.Masked("x abcd1234wxyz y"), "x ***** y");
    EXPECT_EQ(debug.Masked("abcd1234abcd1234"), "**********");
    EXPECT_EQ(debug.Masked("(key-99)"), "(*****)");
}

// A secret holding a backslash, an apostrophe and a line break, in each form a statement
// of ours or a server's message gives it: whole or inside a longer literal.
TEST(TDoDebugMasked, EachFormASecretTakesInSqlIsMasked) {
    TDoDebug debug;
    debug.AddSecret("Zyx\\Qw'v\nPsr");
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"ParamData : !@$Zyx\\Qw'v\nPsr!@$", "ParamData : !@$*****!@$"},
        {"where a = 'Zyx'||chr(92)||'Qw''v'||chr(10)||'Psr'", "where a = '*****'"},
        {"where a = 'id Zyx'||chr(92)||'Qw''v'||chr(10)||'Psr!'", "where a = 'id *****!'"},
        {"where a = concat('Zyx',char(92 using utf8mb4),'Qw''v',char(10 using utf8mb4),'Psr')",
         "where a = concat('*****')"},
        {"where a = N'Zyx'+nchar(92)+N'Qw''v'+nchar(10)+N'Psr'", "where a = N'*****'"},
        {"where a = 'Zyx'+char(92)+'Qw''v'+char(10)+'Psr'", "where a = '*****'"},
        {"where a = 'Zyx'&chr(92)&'Qw''v'&chr(10)&'Psr'", "where a = '*****'"},
        {"Duplicate entry 'Zyx\\\\Qw\\'v\\nPsr' for key 'PRIMARY'", "Duplicate entry '*****' for key 'PRIMARY'"},
        {"ERROR: KEY (A)=(ZYX\\QW'V\nPSR) ALREADY EXISTS", "ERROR: KEY (A)=(*****) ALREADY EXISTS"},
        // MariaDB under NO_BACKSLASH_ESCAPES, and statements it quotes cut short, in an
        // escape or between a doubled apostrophe.
        {"near 'a = 'Zyx\\Qw''v\nPsr' at line 1", "near 'a = '*****' at line 1"},
        {"near 'a = 'Zyx\\\\Qw\\'v\\...' at line 1", "near 'a = '*****...' at line 1"},
        {"near 'a = 'Zyx\\Qw'...' at line 1", "near 'a = '*****...' at line 1"},
        {"NEAR 'A = 'ZYX\\Q...'", "NEAR 'A = '*****...'"},
        {"near 'a = 'Zyx!...' or 'Psr...'", "near 'a = 'Zyx!...' or 'Psr...'"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug.Masked(c.in), c.out) << c.in;
}

// A text cut short is found among thousands held, those added since the last look too;
// a cut piece that no text begins with is kept.
TEST(TDoDebugMasked, ATextCutShortIsFoundAmongThousandsHeld) {
    TDoDebug debug;
    for (int i = 0; i < 3000; ++i) debug.AddSecret("secret-" + std::to_string(i) + "-tail");
    EXPECT_EQ(debug.Masked("near 'x = 'secret-17-ta...'"), "near 'x = '*****...'");
    debug.AddSecret("later-text");
    EXPECT_EQ(debug.Masked("'secret-2999-t...' or 'later-te...' or 'secret-3000..."),
              "'*****...' or '*****...' or 'secret-3000...");
}

// The main session's logger and a worker's share their secrets both ways, also those
// given before they were joined.
TEST(TDoDebugMasked, SharedLoggersMaskEachOthersSecrets) {
    TDoDebug main, worker;
    main.AddSecret("MainSecret");
    worker.AddSecret("EarlySecret");
    worker.ShareSecretsWith(main);
    worker.AddSecret("WorkerSecret");
    for (const TDoDebug* log : {&main, &worker})
        EXPECT_EQ(log->Masked("MainSecret EarlySecret WorkerSecret"), "***** ***** *****");
}

TEST_F(TDoDebugTest, TheTraceTheComponentListAndTheErrorLogAreMasked) {
    debug.Kvp_logfname = "err.txt";
    debug.debugcomp = "x";
    debug.AddSecret("OpenSesame");
    debug.Msg("kept OpenSesame");
    debug.SetActive(true);
    debug.Msg(">>traced OpenSesame");
    debug.Log("logged OpenSesame");
    EXPECT_EQ(debug.tracefile.Text(), "kept *****\r\n");
    EXPECT_EQ(dir.read("tracemsg.txt"), "\r\n\r\n>>traced *****\r\n");
    EXPECT_EQ(dir.read("err.txt"), "logged *****\r\n");
}

}  // namespace
}  // namespace kv
