/*
 * Calls IsDBErrMessage and checks two results together: the answer it returns for a text, and the
 * log file it leaves under StartPath. A temporary folder serves as StartPath, and DailyFile
 * rebuilds the relative name of today's log so that the tests can read it back. The last test lets
 * four sessions write the same file while another thread reads it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"
#include "support/TempDir.h"

namespace kv {
namespace {

// The numbers are joined without leading zeros, so 5 March 2024 ends the name in 202435.
std::string DailyFile() {
    int y, m, d;
    DecodeDate(Date(), y, m, d);
    return "KestoImportLog/KvpKestoImport_KestoImportError_" + IntToStr(y) + IntToStr(m) + IntToStr(d) + ".log";
}

TEST(IsDBErrMessage, AnswersForTheFiveConnectionLossTextsInAnyCase) {
    struct Case {
        const char* text;
        bool lost;
    } cases[] = {
        {"FATAL: Terminating Connection due to ADMINISTRATOR command", true},
        {"An I/O Error occurred while sending to the backend. more words", true},
        {"this connection has been closed", true},
        {"x: the database system is starting up", true},
        {"the database system is SHUTTING down", true},
        {"Database connection not established", false},
        {"Access violation at address 0040A1B2", false},
        {"", false},
    };
    test::TempDir dir;
    TGeneralFunctions gf;
    gf.StartPath = dir.path() + "/";
    for (const auto& c : cases) {
        EXPECT_EQ(gf.IsDBErrMessage(c.text), c.lost) << c.text;
        const std::string content = dir.read(DailyFile());
        // The comparison runs from the first separator to the end of the file, so text kept from
        // an earlier case would fail it.
        EXPECT_EQ(content.substr(content.find(" : ")), std::string(" : ") + c.text + "\r\n") << "only the last text";
    }
}

TEST(IsDBErrMessage, AnswersWhenTheFolderCannotBeMade) {
    test::TempDir dir;
    // A plain file under the folder's name makes creating the folder fail.
    dir.write("KestoImportLog", "a file where the folder should be");
    TGeneralFunctions gf;
    gf.StartPath = dir.path() + "/";
    EXPECT_TRUE(gf.IsDBErrMessage("this connection has been closed"));
    EXPECT_FALSE(gf.IsDBErrMessage("other"));
}

TEST(IsDBErrMessage, WritersOfManySessionsNeverLeaveATornFile) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.file("KestoImportLog"));
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            TGeneralFunctions gf;
            gf.StartPath = dir.path() + "/";
            const std::string text = "worker " + std::to_string(t) + " " + std::string(5000, char('a' + t));
            for (int i = 0; i < 200; ++i) gf.IsDBErrMessage(text);
        });
    std::thread reader([&] {
        while (!done) {
            if (!dir.exists(DailyFile())) continue;
            const std::string content = dir.read(DailyFile());
            const auto body = content.find(" : worker ");
            // A failed ASSERT returns from this lambda alone, so the reader still ends and can be
            // joined.
            ASSERT_NE(body, std::string::npos) << content.substr(0, 80);
            // 10 is the length of the marker, then come one digit and a space, 5000 letters and CR
            // LF.
            EXPECT_EQ(content.size(), body + 10 + 2 + 5000 + 2);
        }
    });
    for (auto& w : writers) w.join();
    done = true;
    reader.join();
}

}  // namespace
}  // namespace kv
