// The thin-client side of a session: the "thinclient" section of "config.ini" and the
// folders, lists and archive of the local data store that the transfer service (ATS)
// fills and empties.
//
//   config.ini [thinclient] ──ReadConfig──▶ ATS fields     ──InitPOSHTTPRIO──▶ URL, time-out, project
//   <cur>/LDS/<app>/Local/*.LDS, Config/… ──▶ the store's lists
//   <cur>/LDS/<app>/Archive/<day>/*.LDS   ──records older than 30 days dropped──▶ same file
//
// The store's files are saved results (platform/db/ResultFile.h), the one format in which
// this system keeps a dataset on disk.
#include <cerrno>
#include <cmath>
#include <filesystem>

#include "platform/db/ResultFile.h"
#include "platform/os/Files.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kConfigSection = "thinclient";
constexpr double kArchiveDays = 30;

std::string ConfigFile() { return (fs::current_path() / "config.ini").string(); }

bool ConfigFlag(const TIniFile& ini, const std::string& key, const std::string& fallback) {
    return LowerCase(ini.ReadString(kConfigSection, key, fallback)) == "true";
}

// "<base>/LDS/<app>/<name>/": every folder of the store, under the current folder or the start path.
std::string LdsFolder(const std::string& base, const std::string& app, const std::string& name) {
    const bool separated = !base.empty() && (base.back() == '/' || base.back() == '\\');
    return base + (separated || base.empty() ? "" : "/") + "LDS/" + app + "/" + name + "/";
}

void CreateFolder(const std::string& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw EInOutError(ec.value(), "Cannot create the folder " + folder + ": " + ec.message());
}

void LoadList(TStringList& list, const std::string& file) {
    try {
        list.LoadFromFile(file);
    } catch (const EInOutError& e) {
        throw EInOutError(e.ErrorCode(), "Cannot read the file " + file + ": " + e.Message());
    }
}

// The moment a record was archived. A date column holds the server's ISO text; a text
// column holds the date as this session writes it.
TDateTime ArchivedAt(const db::Column& column, const std::string& text, const TFormatSettings& fs,
                     const std::string& file) {
    try {
        if (column.type != db::ColumnType::DateTime && column.type != db::ColumnType::Date)
            return StrToDateTime(text, fs);
        const db::DateTime d = db::ParseIso(text);
        return EncodeDate(d.year, d.month, d.day) + EncodeTime(d.hour, d.minute, d.second, d.millisecond);
    } catch (const Exception& e) {
        throw EConvertError(file + ": " + e.Message());
    }
}

}  // namespace

bool TGeneralFunctions::ReadConfig() {
    try {
        const std::string file = ConfigFile();
        if (!fs::exists(file)) {
            DoDebug().Msg("config.ini config file is missing.");
            return false;
        }
        const TIniFile ini(file);
        bStartATSWithVelmarThinClient = ConfigFlag(ini, "startatswithvelmar", "false");
        nATSInterval = StrToInt(ini.ReadString(kConfigSection, "interval", "300000"));
        bDoATSPingCheck = ConfigFlag(ini, "atspingcheck", "true");
        bSilentATSStart = ConfigFlag(ini, "silentatsstart", "false");
        bEnablePOSLog = ConfigFlag(ini, "poslog", "false");
        return true;
    } catch (const Exception& e) {
        DoDebug().Log("ReadConfig Error : " + e.Message());
        return false;
    }
}

bool TGeneralFunctions::InitPOSHTTPRIO() {
    try {
        const std::string file = ConfigFile();
        if (!fs::exists(file)) throw Exception("Config.ini config file is missing.");
        const TIniFile ini(file);
        if (URL.empty()) URL = ini.ReadString(kConfigSection, "url", "");
        iHTTPReceiveTimeoutInMs = StrToInt(ini.ReadString(kConfigSection, "httptimeout", "0"));
        RemoteProject = ini.ReadString(kConfigSection, "remoteproject", "");
        return true;
    } catch (const Exception& e) {
        DoDebug().Msg("GeneralFunction/InitPOSHTTPRIO Error : " + e.Message());
        throw;
    }
}

void TGeneralFunctions::IntializeLDSObjects(const std::string& AppName) {
    ReadConfig();

    const std::string cur = fs::current_path().string();
    LDSLocalPath = LdsFolder(cur, AppName, "Local");
    LDSDownloadPath = LdsFolder(cur, AppName, "Download");
    LDSUploadPath = LdsFolder(cur, AppName, "Upload");
    LDSHoldPath = LdsFolder(cur, AppName, "Hold");
    LDSArchivePath = LdsFolder(cur, AppName, "Archive");
    LDSConfigPath = LdsFolder(cur, AppName, "Config");
    // The transfer service pings the program's own folder, which may differ from the current one.
    ATSPingPath = LdsFolder(StartPath, AppName, "Ping");
    ATSDownloadPath = LdsFolder(cur, AppName, "ATSCDSDownload");
    ATSUploadPath = LdsFolder(cur, AppName, "ATSCDSUpload");
    ATSRequestFilePath = LdsFolder(cur, AppName, "ATSCDSRequest");
    for (const std::string* folder : {&LDSLocalPath, &LDSDownloadPath, &LDSUploadPath, &LDSHoldPath, &LDSArchivePath,
                                      &LDSConfigPath, &ATSPingPath, &ATSDownloadPath, &ATSUploadPath,
                                      &ATSRequestFilePath})
        CreateFolder(*folder);

    LocalDataSet = LDSLocalPath + "LocalDataSets" + ".LDS";
    LocalDataSetDTime = LDSLocalPath + "LocalDataSetsDTime" + ".LDS";
    LDSAutoGen = LDSLocalPath + "LocalAutoGen" + ".LDS";
    LDSUniqueStructFields = LDSConfigPath + "LDSUniqueStructFields" + ".LDS";
    LDSTstructData = LDSLocalPath + "LDSTstructData" + ".LDS";
    const std::pair<const std::string*, TStringList*> lists[] = {{&LocalDataSet, &localDataSetNames},
                                                                 {&LocalDataSetDTime, &LocalDataSetNamesWithDTime},
                                                                 {&LDSAutoGen, &LDSAutoGenList},
                                                                 {&LDSUniqueStructFields, &LDSUniqueStructFieldList}};
    for (const auto& [file, list] : lists)
        if (fs::exists(*file)) LoadList(*list, *file);

    PurgeLdsArchive();

    if (!fs::exists(LDSTstructData)) return;
    TDateTime written = 0;
    if (!os::LastWriteTime(LDSTstructData, written))
        throw EInOutError(EIO, "Cannot read the last write time of " + LDSTstructData);
    // The structure data is only good for the day it was fetched on.
    if (std::floor(written) == std::floor(Clock())) {
        LoadList(LDSTstructDataList, LDSTstructData);
        return;
    }
    std::error_code ec;
    fs::remove(LDSTstructData, ec);
    if (ec) throw EInOutError(ec.value(), "Cannot delete the file " + LDSTstructData + ": " + ec.message());
}

void TGeneralFunctions::PurgeLdsArchive() {
    const TDateTime now = Clock();
    for (const os::FileEntry& entry : os::MatchingEntries(LDSArchivePath + GetDayOf(now) + "/*.LDS")) {
        if (entry.isFolder) continue;
        db::Result archive = db::LoadResultFile(entry.path);
        if (archive.RowCount() == 0) continue;
        const int at = archive.ColumnIndex("kvldsdatadatetime");
        if (at >= 0) {
            for (int row = archive.RowCount() - 1; row >= 0; --row) {
                const std::optional<std::string>& text = archive.rows[row][at];
                // A record without a date cannot be judged old: it stays until one is given.
                if (!text || text->empty()) continue;
                if (now - ArchivedAt(archive.columns[at], *text, FormatSettings, entry.path) > kArchiveDays)
                    archive.rows.erase(archive.rows.begin() + row);
            }
        }
        db::SaveResultFile(archive, entry.path);
    }
}

}  // namespace kv
