// src/upgrade/uUpdateMgr_files.cpp
//
// The manager's files: the upgrade-script patches kept per database kind, and the
// project's local structure cache.
//
//   CheckforPatches: <start>KvpDefStructs/{Oracle|MySQL|MS SQL}/Patches/ScriptsForUpgrade/
//                    (any other kind: the relative Patches/ScriptsForUpgrade/)
//                    + <kind>_UpgradeScripts_<version>.sql per patch version a < d >= c
//   ExecutePatchFilesList ──RunPatches(path)──▶ the host
//   DeleteLocalStructs: <start>Structures/<AppName>/* files (an AppName that leads elsewhere is refused)
#include <filesystem>

#include "platform/rtl/Exception.h"
#include "platform/ui/Dialogs.h"
#include "upgrade/uUpdateMgr.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

std::string PatchBase(const std::string& startPath, const std::string& kind) {
    if (kind == "oracle") return startPath + "KvpDefStructs/Oracle/";
    if (kind == "mysql" || kind == "mariadb") return startPath + "KvpDefStructs/MySQL/";
    if (kind == "ms sql") return startPath + "KvpDefStructs/MS SQL/";
    return "";
}

}  // namespace

bool TupdateMgr::CheckforPatches() {
    // A second call must not list a patch twice: it would run twice.
    PatchFiles.clear();
    MissingPatchFiles.clear();
    const TVersionNumbers n = ReadVersionNumbers(gf());
    std::string folder, missing;
    if (n.a < n.b) {
        const std::string kind = UpgradeKind(kvp);
        const std::string base = PatchBase(gf().StartPath, kind);
        if (!fs::is_directory(base + "Patches/ScriptsForUpgrade"))
            fs::create_directories(base + "Patches/ScriptsForUpgrade");
        folder = base + "Patches/ScriptsForUpgrade/";
        Step();
        for (const std::string& version : patchlist) {
            const double d = gf().GetNumericVerNo(version);
            if (n.c > d || n.a >= d) continue;
            Trace(">> Updating version " + version);
            Step();
            const std::string file = kind + "_UpgradeScripts_" + version + ".sql";
            if (fs::exists(folder + file))
                PatchFiles.push_back(folder + file);
            else
                MissingPatchFiles.push_back(file);
        }
    }
    if (MissingPatchFiles.empty()) return true;
    for (const std::string& file : MissingPatchFiles) missing += "\n" + file;
    // One line each: a CR alone would write the names over each other on a terminal.
    ui::ShowMessage("Following files are missing under " + folder + "\n" + missing + "\n" + "\n" +
                    "Please place the files to continue the process.");
    return false;
}

void TupdateMgr::ExecutePatchFilesList() {
    if (!RunPatches) throw Exception("The patch files cannot run: the host has bound no patch runner (RunPatches)");
    for (const std::string& path : PatchFiles) RunPatches(path);
}

void TupdateMgr::DeleteLocalStructs() {
    const fs::path folder = gf().StructureCacheFolder();
    if (!fs::is_directory(folder)) return;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        Step();
        if (entry.is_directory()) continue;
        std::error_code ignored;
        fs::remove(entry.path(), ignored);
    }
}

}  // namespace kv
