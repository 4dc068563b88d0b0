// The FTP client against the local FTP server: transfers both ways (replacing what was
// there), delete and folders, and the failures: a refused login, a missing file, a path
// with a line break and a server that never answers.
#include "platform/net/Ftp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/rtl/Exception.h"
#include "support/FailureOf.h"
#include "support/FtpServer.h"
#include "support/TempDir.h"
#include "support/TestSettings.h"

namespace kv::net {
namespace {

using test::FailureOf;

using test::FtpFolder;
using test::ReadFile;
using test::Servers;
using test::TempDir;

// The password is a parameter so that a test can provoke a refused login; otherwise the configured
// one is used. The fields are filled before Connect, which takes no arguments of its own.
void LogIn(FtpClient& ftp, const std::string& password = Servers().ftpPassword) {
    ftp.Host = Servers().ftpHost;
    ftp.Port = test::FtpPort();
    ftp.Username = Servers().ftpUser;
    ftp.Password = password;
    ftp.Connect();
}

TEST(Ftp, PutAndGetReplaceWhatWasThereAndDeleteRemovesTheFile) {
    FtpFolder folder;
    TempDir dir;
    FtpClient ftp;
    LogIn(ftp);
    EXPECT_TRUE(ftp.Connected());
    dir.write("a.csv", "first,version\n");
    ftp.Put(dir.file("a.csv"), folder.Remote("a.csv"));
    // The new content is 2 bytes against 14 before, so an upload that overwrote without truncating
    // would leave a visible tail.
    dir.write("a.csv", "2\n");
    ftp.Put(dir.file("a.csv"), folder.Remote("a.csv"));
    EXPECT_EQ(ReadFile(folder.Local("a.csv")), "2\n");

    // The same check for the download: the local file is longer than what arrives.
    dir.write("b.csv", "old local content that is longer");
    ftp.Get(folder.Remote("a.csv"), dir.file("b.csv"));
    EXPECT_EQ(dir.read("b.csv"), "2\n");

    ftp.Delete(folder.Remote("a.csv"));
    EXPECT_FALSE(std::filesystem::exists(folder.Local("a.csv")));
    ftp.Disconnect();
    EXPECT_FALSE(ftp.Connected());
}

TEST(Ftp, MakeDirMakesTheFolderInTheFolderChangedTo) {
    FtpFolder folder;
    FtpClient ftp;
    LogIn(ftp);
    // MakeDir is given bare names here, so each folder lands in the one changed to last: "out" in
    // the test's folder, then "deeper" inside "out".
    ftp.ChangeDir(folder.remote);
    ftp.MakeDir("out");
    EXPECT_TRUE(std::filesystem::is_directory(folder.Local("out")));
    ftp.ChangeDir("out");  // relative to the folder before
    ftp.MakeDir("deeper");
    EXPECT_TRUE(std::filesystem::is_directory(folder.Local("out/deeper")));
    EXPECT_NE(FailureOf([&] { ftp.ChangeDir("/no-such-folder"); }).find("550"), std::string::npos);
}

TEST(Ftp, FailuresRaiseWithTheServersReplyAndLoseNoLocalFile) {
    FtpFolder folder;
    TempDir dir;
    FtpClient refused;
    // 530 is the FTP reply for a login that was not accepted. The client must not count as
    // connected afterwards.
    EXPECT_NE(FailureOf([&] { LogIn(refused, "wrong"); }).find("530"), std::string::npos);
    EXPECT_FALSE(refused.Connected());

    FtpClient ftp;
    LogIn(ftp);
    // The target exists before the download fails with 550, and must keep its text. No partial
    // file may stay beside it either.
    dir.write("keep.csv", "kept");
    EXPECT_NE(FailureOf([&] { ftp.Get(folder.Remote("missing.csv"), dir.file("keep.csv")); }).find("550"),
              std::string::npos);
    EXPECT_EQ(dir.read("keep.csv"), "kept");
    EXPECT_FALSE(dir.exists("keep.csv.part"));
    EXPECT_NE(FailureOf([&] { ftp.Delete(folder.Remote("missing.csv")); }).find("550"), std::string::npos);
    // The local source is missing here, so the message is searched for the file's name instead of
    // a reply code.
    EXPECT_NE(FailureOf([&] { ftp.Put(dir.file("none.csv"), folder.Remote("none.csv")); }).find("none.csv"),
              std::string::npos);
    // FTP commands end at a line break, so this path, sent as it stands, would carry a second
    // command, RMD, which removes the test's folder. The path must be refused with a message of
    // its own, and the folder must still exist.
    EXPECT_NE(FailureOf([&] { ftp.Delete(folder.Remote("x\r\nRMD " + folder.remote)); }).find("line break"),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(folder.local));
}

TEST(Ftp, AServerThatNeverAnswersFailsAfterTheTimeOut) {
    test::SilentServer silent;
    FtpClient ftp;
    ftp.Host = "127.0.0.1";
    ftp.Port = silent.port;
    // Both limits are one second, so the failure comes soon whichever wait runs out. The five
    // seconds allowed below leave room for a slow machine, yet still show that the limits took
    // effect.
    ftp.ConnectTimeoutSeconds = ftp.ReadTimeoutSeconds = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(FailureOf([&] { ftp.Connect(); }), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(ftp.Connected());
}

}  // namespace
}  // namespace kv::net
