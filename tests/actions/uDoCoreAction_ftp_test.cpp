// The FTP tasks of the action engine against the local FTP server: transfers both ways,
// "delete" on either side, remote file delete and folder create, the details text, the
// parameter paths, and errors that come back as results (with their error-log lines)
// instead of failing the action.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "actions/ActionSession.h"
#include "session/uDoDebug.h"
#include "support/FtpServer.h"
#include "support/TempDir.h"
#include "support/TestSettings.h"

namespace kv {
namespace {

using test::ReadFile;
using test::Servers;

// Runs each FTP task against a real server and checks both ends: p.dir holds the local files,
// folder the server's. The engine lives for the whole test, so its messages add up from task to
// task.
class FtpTaskTest : public ::testing::Test, public test::ActionSession {
protected:
    FtpTaskTest() {
        // Sends the error log to a file in the test's own folder, where ErrorLog() reads it back.
        dbm.gf->DoDebug().Kvp_logfname = p.dir.file("errors.txt");
        // The tasks use the client's default port; this one points at the local server.
        a->ftp = std::make_unique<net::FtpClient>();
        a->ftp->Port = test::FtpPort();
        // Both limits are short so that a server fault ends a test in seconds instead of blocking
        // it.
        a->NetConnectTimeoutSeconds = a->NetReadTimeoutSeconds = 5;
    }

    // One FTP task with the test account and the given further settings.
    std::string Task(const std::string& task, const std::string& settings,
                     const std::string& password = Servers().ftpPassword) {
        // Settings are joined into the XML unescaped, so paths, names and passwords must not
        // contain markup characters.
        return RunAction("<act localnum=\"1\"><s op=\"5\" task=\"" + task + "\"><n><ftpaddress>" +
                         Servers().ftpHost + "</ftpaddress><username>" + Servers().ftpUser +
                         "</username><password>" + password + "</password>" + settings + "</n></s></act>");
    }
    // `from` is the source and `to` the target whatever the direction: an upload takes a local
    // path first, a download a server path first. An empty `del` keeps the source.
    static std::string Transfer(const std::string& load, const std::string& from, const std::string& to,
                                const std::string& del = "") {
        return "<sfilepath>" + from + "</sfilepath><tfilepath>" + to + "</tfilepath><Load>" + load +
               "</Load><delete>" + del + "</delete>";
    }
    // Leaves only the message texts, each followed by a comma; an empty string means that no task
    // left a message.
    std::string Messages() const { return a->msgnode.substr(std::string("{\"message\":[{\"msg\":\"").size()); }
    std::string ErrorLog() const { return ReadFile(p.dir.file("errors.txt")); }

    // Remote() gives the path a task sends to the server and Local() the same file on disk, which
    // lets a test prepare and check the server's side directly.
    test::FtpFolder folder;
};

TEST_F(FtpTaskTest, UploadAndDownloadReplaceTheTargetAndDeleteTheSourceOnRequest) {
    p.dir.write("a.csv", "one\n");
    EXPECT_EQ(Task("ftp upload/download ", Transfer("upload", p.dir.file("a.csv"), folder.Remote("a.csv"))),
              "File uploaded successfully");
    p.dir.write("a.csv", "two\n");
    // The second upload goes to a name that already exists, so reading "two" proves replacement.
    // It also shows that the other task name does the same transfer and that UPLOAD and True are
    // accepted in capitals.
    EXPECT_EQ(Task("ftp import/export", Transfer("UPLOAD", p.dir.file("a.csv"), folder.Remote("a.csv"), "True")),
              "File uploaded successfully");
    EXPECT_EQ(ReadFile(folder.Local("a.csv")), "two\n");
    EXPECT_FALSE(p.dir.exists("a.csv"));

    // The old local text is longer than the download, so a write that did not truncate the file
    // would leave its tail behind.
    p.dir.write("b.csv", "an older and longer local file");
    EXPECT_EQ(Task("ftp upload/download ", Transfer("Download", folder.Remote("a.csv"), p.dir.file("b.csv"))),
              "File downloaded successfully");
    EXPECT_EQ(p.dir.read("b.csv"), "two\n");
    // Without the delete setting the server's file stays, which the next download relies on before
    // removing it.
    EXPECT_TRUE(std::filesystem::exists(folder.Local("a.csv")));
    EXPECT_EQ(Task("ftp upload/download ", Transfer("download", folder.Remote("a.csv"), p.dir.file("c.csv"), "True")),
              "File downloaded successfully");
    EXPECT_EQ(p.dir.read("c.csv"), "two\n");
    EXPECT_FALSE(std::filesystem::exists(folder.Local("a.csv")));
    EXPECT_EQ(Messages(), "File uploaded successfully,File uploaded successfully,File downloaded successfully,"
                          "File downloaded successfully,");
    // The connection is closed when a task ends, not kept for the next one.
    EXPECT_FALSE(a->ftp->Connected());
}

TEST_F(FtpTaskTest, FileDeleteJoinsFolderAndNameAsWrittenAndFolderCreateMakesTheFolder) {
    std::filesystem::create_directories(folder.Local("in"));
    std::ofstream(folder.Local("in/a.csv")) << "x";
    // The two files tell the ways of joining apart: "in/" with "a.csv" means in/a.csv, but "in"
    // with "a.csv" means ina.csv, since no slash is added.
    std::ofstream(folder.Local("ina.csv")) << "x";
    const auto remove = [&](const std::string& path) {
        return Task("ftp file delete", "<sfilepath>" + path + "</sfilepath><filename>a.csv</filename>");
    };
    EXPECT_EQ(remove(folder.Remote("in/")), "");
    EXPECT_FALSE(std::filesystem::exists(folder.Local("in/a.csv")));
    EXPECT_TRUE(std::filesystem::exists(folder.Local("ina.csv")));
    EXPECT_EQ(remove(folder.Remote("in")), "");
    EXPECT_FALSE(std::filesystem::exists(folder.Local("ina.csv")));

    // Here the folder is given without a closing slash and the result is in/out, so folder create
    // does separate the two parts, unlike file delete.
    EXPECT_EQ(Task("ftp folder create", "<sfilepath>" + folder.Remote("in") + "</sfilepath><foldername>out</foldername>"),
              "");
    EXPECT_TRUE(std::filesystem::is_directory(folder.Local("in/out")));
    EXPECT_EQ(Messages(), "");
}

TEST_F(FtpTaskTest, MissingSettingsGiveTheDetailsTextAndAnOtherLoadDoesNothing) {
    const std::string details = "Provided FTP Details not correct... Please check and try again...";
    // The file exists, so a refusal below comes from the settings and not from a missing source.
    p.dir.write("a.csv", "x");
    struct Case {
        std::string task, settings, result;
    } cases[] = {
        {"ftp upload/download ", Transfer("upload", "", folder.Remote("a.csv")), details},
        {"ftp upload/download ", Transfer("", p.dir.file("a.csv"), folder.Remote("a.csv")), details},
        // A path with a drive letter is taken as a parameter text, which names no value.
        {"ftp upload/download ", Transfer("upload", "C:\\in\\a.csv", folder.Remote("a.csv")), details},
        {"ftp upload/download ", Transfer("move", p.dir.file("a.csv"), folder.Remote("a.csv")), ""},
        {"ftp file delete", "<sfilepath>/in/</sfilepath>", details},
        {"ftp folder create", "<sfilepath>/in/</sfilepath><foldername></foldername>", details},
    };
    for (const Case& c : cases) EXPECT_EQ(Task(c.task, c.settings), c.result) << c.settings;
    // Five of the six cases leave the details text. The load "move" is complete but neither upload
    // nor download, so it gives an empty result and no message.
    EXPECT_EQ(Messages(), details + "," + details + "," + details + "," + details + "," + details + ",");
    EXPECT_FALSE(std::filesystem::exists(folder.Local("a.csv")));
    // Incomplete settings are refused without leaving a connection open.
    EXPECT_FALSE(a->ftp->Connected());
}

TEST_F(FtpTaskTest, ParameterPathsTakeTheValueOfTheTasksVariable) {
    p.dir.write("a.csv", "by parameter");
    auto other = NewParser();
    other->RegisterVar("src", 'c', "upfile");  // the task's variable names one of this evaluator
    a->CoreParser->RegisterVar("upfile", 'c', p.dir.file("a.csv"));
    // ":prev.src" is resolved in two steps: src in the evaluator of task prev gives "upfile", and
    // that name in the engine's own evaluator gives the path. The callback hands out a raw
    // pointer, so `other` must outlive the task.
    a->OnGetparser = [&](const std::string& task) { return task == "prev" ? other.get() : nullptr; };
    EXPECT_EQ(Task("ftp upload/download ", Transfer("upload", ":prev.src", folder.Remote("a.csv"))),
              "File uploaded successfully");
    EXPECT_EQ(ReadFile(folder.Local("a.csv")), "by parameter");
}

TEST_F(FtpTaskTest, ErrorsBecomeTheResultAndTheirErrorLogLineAndTheActionGoesOn) {
    // `error` is a part of the expected result and `logged` the name under which the error log
    // records it. 530 is the FTP reply for a refused login, 550 the one for a file or folder the
    // server cannot act on.
    struct Case {
        std::string task, settings, password, error, logged;
    } cases[] = {
        {"ftp upload/download ", Transfer("upload", p.dir.file("none.csv"), folder.Remote("a.csv")),
         Servers().ftpPassword, "The file " + p.dir.file("none.csv") + " does not exist", "FileOut"},
        {"ftp upload/download ", Transfer("upload", p.dir.file("here.csv"), folder.Remote("a.csv")), "wrong", "530",
         "FileOut"},
        {"ftp upload/download ", Transfer("download", folder.Remote("none.csv"), p.dir.file("b.csv")),
         Servers().ftpPassword, "550", "FileIn"},
        {"ftp file delete", "<sfilepath>" + folder.remote + "/</sfilepath><filename>none.csv</filename>",
         Servers().ftpPassword, "550", "doftpfiledel"},
        {"ftp folder create", "<sfilepath>/no-such-folder</sfilepath><foldername>x</foldername>",
         Servers().ftpPassword, "550", "doftpfoldercreate"},
    };
    // Must exist, or the case with the wrong password would stop at the missing local file and
    // never reach the login.
    p.dir.write("here.csv", "x");
    for (const Case& c : cases) {
        const std::string result = Task(c.task, c.settings, c.password);
        EXPECT_NE(result.find(c.error), std::string::npos) << result;
        // The log line must hold the complete result text, not just the server's code.
        EXPECT_NE(ErrorLog().find("\\uDoCoreAction\\" + c.logged + " - " + result), std::string::npos) << ErrorLog();
        EXPECT_FALSE(a->ftp->Connected()) << c.task;
    }
    // A failed download must not leave an empty target file behind.
    EXPECT_FALSE(p.dir.exists("b.csv"));
    // The error is logged once, under the task's own name, and not again by the caller that runs
    // tasks.
    EXPECT_EQ(ErrorLog().find("ExecTask"), std::string::npos);
    // The password must not reach the log, even after a refused login.
    EXPECT_EQ(ErrorLog().find(Servers().ftpPassword), std::string::npos);
}

TEST_F(FtpTaskTest, TheClientIsMadeOnFirstUseAndAServerThatNeverAnswersTimesOut) {
    test::SilentServer silent;
    // Drops the fixture's client, so the task has to make its own with the default port.
    a->ftp.reset();
    a->NetConnectTimeoutSeconds = a->NetReadTimeoutSeconds = 1;
    const std::string create = "<sfilepath>/</sfilepath><foldername>x</foldername>";
    // The default port 21 has no server here.
    EXPECT_NE(Task("ftp folder create", create), "");
    ASSERT_NE(a->ftp, nullptr);
    // The client made by the first task is kept, and only its port is moved to the server that
    // stays silent.
    a->ftp->Port = silent.port;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(Task("ftp folder create", create), "");
    // With limits of one second the task must give up well within five; without a read limit it
    // would wait for a reply that never comes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace kv
