/*
 * Runs IntializeLDSObjects and InitPOSHTTPRIO against real folders and files, covering
 * configuration keys, store folders, lists loaded from files and the purge of old archive records.
 * Each test builds a ThinClient, may write config.ini or store files under its work folder, calls
 * the method and then looks at the session's fields, the files or the logs. Both methods find
 * config.ini through the current folder, which belongs to the whole process, so two such fixtures
 * cannot be in use at once. ArchivePurge adds a fixed clock, because the archive folder and the
 * age of records depend on the day.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "platform/db/ResultFile.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "session/uGeneralFunctions.h"
#include "support/TempDir.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// A session whose current folder is "work" under a fresh folder and whose start path
// is "start" beside it, so that the two kinds of store folders can be told apart.
struct ThinClient {
    ThinClient() {
        // The folder has to exist before the current directory can move into it.
        fs::create_directories(dir.file("work"));
        cwd = std::make_unique<test::ScopedCurrentDir>(dir.file("work"));
        gf.StartPath = dir.file("start") + "/";
        gf.DoDebug().filename = dir.file("trace.txt");
        gf.DoDebug().Kvp_logfname = dir.file("errors.txt");
        gf.DoDebug().SetActive(true);
    }
    // Replaces the whole file, so keys from an earlier call in the same test are gone.
    void Config(const std::string& lines) const { dir.write("work/config.ini", "[thinclient]\n" + lines); }
    std::string Local(const std::string& name) const { return "work/LDS/App/Local/" + name; }
    // A log that was not created reads as empty text, so a test can compare with "" without
    // checking for the file.
    std::string Trace() const { return dir.exists("trace.txt") ? dir.read("trace.txt") : ""; }
    std::string Errors() const { return dir.exists("errors.txt") ? dir.read("errors.txt") : ""; }

    test::TempDir dir;
    // Declared after dir, so it is destroyed first and the temporary folder outlives it.
    std::unique_ptr<test::ScopedCurrentDir> cwd;
    TGeneralFunctions gf;
};

struct AtsFields {
    bool start;
    int interval;
    bool ping, silent, poslog;
    bool operator==(const AtsFields&) const = default;
};

AtsFields AtsOf(const TGeneralFunctions& gf) {
    return {gf.bStartATSWithVelmarThinClient, gf.nATSInterval, gf.bDoATSPingCheck, gf.bSilentATSStart,
            gf.bEnablePOSLog};
}

void SetAts(TGeneralFunctions& gf, const AtsFields& f) {
    gf.bStartATSWithVelmarThinClient = f.start;
    gf.nATSInterval = f.interval;
    gf.bDoATSPingCheck = f.ping;
    gf.bSilentATSStart = f.silent;
    gf.bEnablePOSLog = f.poslog;
}

// Differs from the default in each of the five fields, so a key that is neither read nor defaulted
// shows up.
const AtsFields kPreset{true, 7, false, true, true};

// The word true counts in any case, and the other words tried here count as false: poslog=yes
// gives false, and atspingcheck=no turns off a default of true. An empty section still overwrites
// the preset with the defaults.
TEST(ThinClientConfig, ReadsTheAtsKeysWithTheirDefaults) {
    struct Case {
        const char* lines;
        AtsFields expected;
    } cases[] = {
        {"", {false, 300000, true, false, false}},
        {"startatswithvelmar=True\ninterval=5000\natspingcheck=no\nsilentatsstart=TRUE\nposlog=TRUE\n",
         {true, 5000, false, true, true}},
        {"poslog=yes\natspingcheck=false\n", {false, 300000, false, false, false}},
    };
    for (const Case& c : cases) {
        ThinClient t;
        t.Config(c.lines);
        SetAts(t.gf, kPreset);
        t.gf.IntializeLDSObjects("App");
        EXPECT_EQ(AtsOf(t.gf), c.expected) << c.lines;
        EXPECT_EQ(t.Errors(), "");
    }
}

// The two entry points treat a missing file differently: the set-up traces it and carries on with
// the fields as they were, while InitPOSHTTPRIO traces it and raises.
TEST(ThinClientConfig, WithoutTheFileTheFieldsStayAndTheRemoteKeysRaise) {
    ThinClient t;
    SetAts(t.gf, kPreset);
    t.gf.IntializeLDSObjects("App");
    EXPECT_EQ(AtsOf(t.gf), kPreset);
    EXPECT_NE(t.Trace().find("config.ini config file is missing."), std::string::npos) << t.Trace();
    EXPECT_TRUE(t.dir.exists("work/LDS/App/Local")) << "the set-up goes on without the file";

    try {
        t.gf.InitPOSHTTPRIO();
        FAIL() << "no error without config.ini";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Config.ini config file is missing.");
    }
    EXPECT_NE(t.Trace().find("GeneralFunction/InitPOSHTTPRIO Error : Config.ini config file is missing."),
              std::string::npos);
}

TEST(ThinClientConfig, ANonNumericIntervalIsLoggedAndKeepsTheKeysReadBeforeIt) {
    ThinClient t;
    t.Config("startatswithvelmar=true\ninterval=5 min\nposlog=true\n");
    SetAts(t.gf, {false, 7, false, false, false});
    t.gf.IntializeLDSObjects("App");
    // Reading stops at interval: startatswithvelmar was already taken, interval keeps 7, and
    // poslog stays false although the file says true.
    EXPECT_EQ(AtsOf(t.gf), (AtsFields{true, 7, false, false, false}));
    EXPECT_NE(t.Errors().find("ReadConfig Error : '5 min' is not a valid integer value"), std::string::npos)
        << t.Errors();
}

TEST(ThinClientConfig, RemoteKeysReadTheUrlOnlyWhileItIsEmpty) {
    ThinClient t;
    t.Config("url=http://server/ws\nhttptimeout=2500\nremoteproject=shop\n");
    EXPECT_TRUE(t.gf.InitPOSHTTPRIO());
    EXPECT_EQ(t.gf.URL, "http://server/ws");
    EXPECT_EQ(t.gf.iHTTPReceiveTimeoutInMs, 2500);
    EXPECT_EQ(t.gf.RemoteProject, "shop");

    // A URL that is already set wins over the file, while the timeout and project are read again
    // and fall back to 0 and empty when their keys are absent.
    t.gf.URL = "http://mine/ws";
    t.Config("url=http://server/ws\n");
    EXPECT_TRUE(t.gf.InitPOSHTTPRIO());
    EXPECT_EQ(t.gf.URL, "http://mine/ws");
    EXPECT_EQ(t.gf.iHTTPReceiveTimeoutInMs, 0);
    EXPECT_EQ(t.gf.RemoteProject, "");

    t.Config("httptimeout=soon\n");
    EXPECT_THROW(t.gf.InitPOSHTTPRIO(), Exception);
    EXPECT_NE(t.Trace().find("GeneralFunction/InitPOSHTTPRIO Error : 'soon' is not a valid integer value"),
              std::string::npos);
}

TEST(LocalDataStore, AFreshFolderGetsEveryFolderAndFileName) {
    ThinClient t;
    t.gf.IntializeLDSObjects("App");
    const std::string cur = t.dir.file("work") + "/LDS/App/";
    // The start path is used by ATSPingPath alone; the other nine folders lie under the current
    // folder.
    const std::string start = t.dir.file("start") + "/LDS/App/";
    struct Case {
        const std::string& field;
        std::string expected;
    } folders[] = {
        {t.gf.LDSLocalPath, cur + "Local/"},
        {t.gf.LDSDownloadPath, cur + "Download/"},
        {t.gf.LDSUploadPath, cur + "Upload/"},
        {t.gf.LDSHoldPath, cur + "Hold/"},
        {t.gf.LDSArchivePath, cur + "Archive/"},
        {t.gf.LDSConfigPath, cur + "Config/"},
        {t.gf.ATSPingPath, start + "Ping/"},
        {t.gf.ATSDownloadPath, cur + "ATSCDSDownload/"},
        {t.gf.ATSUploadPath, cur + "ATSCDSUpload/"},
        {t.gf.ATSRequestFilePath, cur + "ATSCDSRequest/"},
    };
    for (const Case& c : folders) {
        EXPECT_EQ(c.field, c.expected);
        EXPECT_TRUE(fs::is_directory(c.expected)) << c.expected;
    }
    const Case files[] = {
        {t.gf.LocalDataSet, cur + "Local/LocalDataSets.LDS"},
        {t.gf.LocalDataSetDTime, cur + "Local/LocalDataSetsDTime.LDS"},
        {t.gf.LDSAutoGen, cur + "Local/LocalAutoGen.LDS"},
        {t.gf.LDSUniqueStructFields, cur + "Config/LDSUniqueStructFields.LDS"},
        {t.gf.LDSTstructData, cur + "Local/LDSTstructData.LDS"},
    };
    for (const Case& c : files) EXPECT_EQ(c.field, c.expected);
}

TEST(LocalDataStore, LoadsTheListsWhoseFilesExist) {
    ThinClient t;
    t.dir.write(t.Local("LocalDataSets.LDS"), "orders\r\nitems\r\n");
    t.dir.write(t.Local("LocalDataSetsDTime.LDS"), "orders=20240305\n");
    t.dir.write("work/LDS/App/Config/LDSUniqueStructFields.LDS", "sales=docno");
    t.dir.write(t.Local("LDSTstructData.LDS"), "sales\n");
    // No LocalAutoGen.LDS is written, so this entry shows that a missing file leaves its list
    // untouched instead of clearing it.
    t.gf.LDSAutoGenList.Add("kept when its file is missing");
    t.gf.IntializeLDSObjects("App");
    EXPECT_EQ(t.gf.localDataSetNames.Text(), "orders\r\nitems\r\n");
    EXPECT_EQ(t.gf.LocalDataSetNamesWithDTime.Values("orders"), "20240305");
    EXPECT_EQ(t.gf.LDSUniqueStructFieldList.Text(), "sales=docno\r\n");
    EXPECT_EQ(t.gf.LDSAutoGenList.Count(), 1);
    EXPECT_EQ(t.gf.LDSTstructDataList.Text(), "sales\r\n") << "written today";
}

TEST(LocalDataStore, StructureDataWrittenYesterdayIsDeletedNotLoaded) {
    ThinClient t;
    t.dir.write(t.Local("LDSTstructData.LDS"), "sales\n");
    // The list's age is taken from the file's modification time, so moving that back a day is
    // enough to make it stale.
    fs::last_write_time(t.dir.file(t.Local("LDSTstructData.LDS")),
                        fs::file_time_type::clock::now() - std::chrono::hours(24));
    t.gf.IntializeLDSObjects("App");
    EXPECT_EQ(t.gf.LDSTstructDataList.Count(), 0);
    EXPECT_FALSE(t.dir.exists(t.Local("LDSTstructData.LDS")));
}

TEST(LocalDataStore, AListFileThatCannotBeReadRaisesNamingIt) {
    ThinClient t;
    // The name exists but cannot be opened as a file, which sets this case apart from a missing
    // list.
    fs::create_directories(t.dir.file(t.Local("LocalAutoGen.LDS")));  // a folder where the list should be
    try {
        t.gf.IntializeLDSObjects("App");
        FAIL() << "an unreadable list passed";
    } catch (const EInOutError& e) {
        EXPECT_NE(e.Message().find("LocalAutoGen.LDS"), std::string::npos) << e.Message();
    }
}

// The archive of a fixed day: records are dated relative to that moment.
class ArchivePurge : public ::testing::Test {
protected:
    ArchivePurge() {
        // The day's folder and the age limit both follow kNow; 5 March 2024 is a Tuesday, so
        // folder ends in Archive/Tue/.
        t.gf.Clock = [] { return kNow; };
        folder = "work/LDS/App/Archive/" + t.gf.GetDayOf(kNow) + "/";
    }
    // A saved result with an "id" column and the date column of the given type.
    void Save(const std::string& name, db::ColumnType type, const std::vector<std::optional<std::string>>& dates) {
        db::Result r;
        r.columns = {{"id", db::ColumnType::Text, 10}, {"KvLdsDataDateTime", type, 0}};
        // Ids count from 1 in row order, so the ids left after the purge tell which dates
        // survived.
        int id = 0;
        for (const auto& d : dates) r.rows.push_back({std::to_string(++id), d});
        const std::string file = t.dir.file(folder + name);
        fs::create_directories(fs::path(file).parent_path());
        db::SaveResultFile(r, file);
    }
    std::vector<std::string> Ids(const std::string& name) const {
        std::vector<std::string> ids;
        for (const auto& row : db::LoadResultFile(t.dir.file(folder + name)).rows) ids.push_back(*row[0]);
        return ids;
    }
    static std::string Iso(double daysAgo) {
        // kNow counts days, so a fraction is a part of a day: 30.5 days before noon on 5 March is
        // the midnight that starts 4 February.
        int y, m, d, h, n, s, z;
        DecodeDateTime(kNow - daysAgo, y, m, d, h, n, s, z);
        return db::FormatIso({y, m, d, h, n, s, z});
    }
    // Text columns hold dates in the session's own format, unlike the ISO text in DateTime
    // columns.
    std::string Text(double daysAgo) const { return DateTimeToStr(kNow - daysAgo, t.gf.FormatSettings); }

    static constexpr TDateTime kNow = 45356.5;  // 5 March 2024, noon
    ThinClient t;
    std::string folder;
};

TEST_F(ArchivePurge, DropsRecordsMoreThanThirtyDaysOldAndRewritesEveryFileWithRecords) {
    // The limit falls at noon on 4 February: ids 1 and 5 at 31 and 30.5 days go, 2 and 6 stay, and
    // 3 and 4 have no date to judge.
    Save("iso.LDS", db::ColumnType::DateTime, {Iso(31), Iso(29), "", std::nullopt, Iso(30.5), Iso(1)});
    // The lower-case extension is accepted too; here the second row goes.
    Save("text.lds", db::ColumnType::Text, {Text(29), Text(31)});
    Save("recent.LDS", db::ColumnType::DateTime, {Iso(2)});
    const std::string recent = t.dir.read(folder + "recent.LDS");
    t.dir.write(folder + "recent.LDS", recent + "\n\n");  // a rewrite drops the extra lines
    const std::string empty = R"({"format": "kv-dataset", "version": 1, "columns": [], "rows": []})";
    t.dir.write(folder + "empty.LDS", empty);
    // Without the LDS extension the file must be passed over; trying to load it would raise.
    t.dir.write(folder + "thumbs.db", "not a dataset");
    Save("../Sun/other.LDS", db::ColumnType::DateTime, {Iso(100)});  // another day's folder

    t.gf.IntializeLDSObjects("App");

    EXPECT_EQ(Ids("iso.LDS"), (std::vector<std::string>{"2", "3", "4", "6"})) << "undated records stay";
    EXPECT_EQ(Ids("text.lds"), std::vector<std::string>{"1"});
    EXPECT_EQ(t.dir.read(folder + "recent.LDS"), recent) << "written back although nothing went";
    EXPECT_EQ(t.dir.read(folder + "empty.LDS"), empty) << "a file without records is left alone";
    EXPECT_EQ(t.dir.read(folder + "thumbs.db"), "not a dataset");
    EXPECT_EQ(Ids("../Sun/other.LDS"), std::vector<std::string>{"1"});
}

TEST_F(ArchivePurge, AFileThatIsNoSavedResultOrADateThatDoesNotConvertRaisesNamingTheFile) {
    struct Case {
        // Held as a function so that the file is written after the folder has been emptied for its
        // case.
        std::function<void()> write;
        std::string file;
    } cases[] = {
        {[this] { t.dir.write(folder + "broken.LDS", "<DATAPACKET/>"); }, "broken.LDS"},
        {[this] { Save("baddate.LDS", db::ColumnType::Text, {"yesterday"}); }, "baddate.LDS"},
        {[this] { Save("badiso.LDS", db::ColumnType::DateTime, {"2024-13-45"}); }, "badiso.LDS"},
    };
    for (const Case& c : cases) {
        // A bad file left from the case before could raise first and put its own name in the
        // message.
        fs::remove_all(t.dir.file(folder));
        fs::create_directories(t.dir.file(folder));
        c.write();
        try {
            t.gf.IntializeLDSObjects("App");
            ADD_FAILURE() << c.file << " passed";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(c.file), std::string::npos) << e.Message();
        }
    }
}

}  // namespace
}  // namespace kv
