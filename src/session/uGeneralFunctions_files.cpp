// Files, folders, the program's name and version, and the session's automatic-number
// records. The operating-system side lives in platform/os; here are the rules the
// engine gives those calls.
#include <algorithm>
#include <filesystem>

#include "platform/os/Files.h"
#include "platform/os/Machine.h"
#include "platform/os/Process.h"
#include "platform/os/ProgramPath.h"
#include "platform/os/VersionNote.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

// Both kinds count as separators, since paths built here use both: StructureCacheFolder writes a
// backslash, FileSize a slash.
constexpr const char* kSeparators = "\\/";

bool EndsWithSeparator(const std::string& path) {
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// Looks for the last dot or separator and asks whether it is the dot: "data/x.txt" has an
// extension, "v1.2/data" has none because the slash comes later. LastDelimiter counts from 1,
// hence the index dot - 1.
bool HasExtension(const std::string& path) {
    const int dot = LastDelimiter(std::string(".") + kSeparators, path);
    return dot > 0 && path[dot - 1] == '.';
}

std::string VersionText(const std::array<std::uint16_t, 4>& parts) {
    std::string text;
    for (std::uint16_t part : parts) text += (text.empty() ? "" : ".") + IntToStr(part);
    return text;
}

}  // namespace

std::string TGeneralFunctions::GetLocalSystemName() const { return Trim(os::HostName()); }

std::string TGeneralFunctions::GetRealExeName() const { return ProgramFile(); }

// The "Compiled on" moment is the file's last write time. The fields exeverno and AppVarComments
// change only when a version note was read; after either early return they keep their former
// values.
std::string TGeneralFunctions::GetVersion(const std::string& sFileName) {
    TDateTime written = 0;
    if (!os::LastWriteTime(sFileName, written)) return "";
    std::string text = "[Compiled on " + DateTimeToStr(written, FormatSettings);
    os::VersionNote note;
    if (!os::ReadVersionNote(sFileName, note)) return text;
    exeverno = VersionText(note.fileVersion);
    text += "] [File Version : " + exeverno + "]";
    AppVarComments = note.comments;
    return text + "] [Product Version : " + note.productVersion + "][" + note.comments + "]";
}

void TGeneralFunctions::DeleteFilesFromFolder(const std::string& PathWithPattern) const {
    os::DeleteMatchingFiles(PathWithPattern);
}

bool TGeneralFunctions::FileIsReadOnly(const std::string& FileName) const { return os::IsReadOnly(FileName); }

bool TGeneralFunctions::RemoveReadOnly(const std::string& FileName) const {
    if (!FileIsReadOnly(FileName)) return true;
    return os::ClearReadOnly(FileName) && !FileIsReadOnly(FileName);
}

// This is more than a test: each thumbs.db met on the way is deleted, even if a later entry then
// makes the answer false.
bool TGeneralFunctions::IsDirectoryEmpty(const std::string& directory) const {
    std::error_code ec;
    fs::directory_iterator it(directory, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // Thumbnail caches that a file browser leaves behind do not keep a folder alive.
        if (!SameText(it->path().filename().string(), "thumbs.db")) return false;
        std::error_code ignored;
        fs::remove(it->path(), ignored);
    }
    return true;
}

// Removes the folder and then climbs: after "a/b/c" it tries "a/b", then "a", and stops at the
// first one that is missing, holds something or cannot be removed.
void TGeneralFunctions::DeleteDirectories(const std::string& DirName) const {
    std::string name = DirName;
    while (!name.empty()) {
        std::error_code ec;
        if (!fs::is_directory(name, ec) || !IsDirectoryEmpty(name)) return;
        // With the separator left on, cutting "a/b/" at its last one would give "a/b" again,
        // already removed, and the climb would end there.
        if (EndsWithSeparator(name)) name.pop_back();
        if (!fs::remove(name, ec) || ec) return;
        name = Copy(name, 1, LastDelimiter(kSeparators, name) - 1);
    }
}

// The closing separator matters: DeleteStructureResource appends its patterns directly to this
// text.
std::string TGeneralFunctions::StructureCacheFolder() const {
    return NamedPath(StartPath).Text("Structures\\").Name("application", AppName).Text("\\").Path();
}

void TGeneralFunctions::DeleteStructureResource() const {
    const std::string folder = StructureCacheFolder();
    DeleteFilesFromFolder(folder + "*.res");
    DeleteFilesFromFolder(folder + "*.cls");
}

bool TGeneralFunctions::ShellExecute_WithInfo(const std::string& FileWithPathName) const {
    std::error_code ec;
    if (!fs::exists(FileWithPathName, ec)) return false;
    // The callback reads AppTerminate afresh at every call, so a change made during the wait is
    // seen.
    return os::RunAndWait({os::DocumentOpener(GetRegistry("fileopener")), FileWithPathName},
                          [this] { return AppTerminate; });
}

std::int64_t TGeneralFunctions::FileSize(const std::string& fileName) const {
    std::string pattern = fileName;
    if (!HasExtension(pattern)) pattern += (EndsWithSeparator(pattern) ? "" : "/") + std::string("*.*");
    std::int64_t total = 0;
    for (const os::FileEntry& entry : os::MatchingEntries(pattern)) total += static_cast<std::int64_t>(entry.size);
    return total;
}

void TGeneralFunctions::ClearAutoGenData(bool DelModRec) {
    if (!AutoGenData) return;
    // Without DelModRec only the "mod" records survive; with it none do. Empty pointers go in both
    // cases, and they are tested before RType is read.
    std::erase_if(*AutoGenData, [DelModRec](const std::unique_ptr<TAutoGenRec>& rec) {
        return DelModRec || !rec || rec->RType != "mod";
    });
}

std::string TGeneralFunctions::EncryptPassword(const std::string& Org_Md5_pwd, const std::string& Access_code) const {
    return Org_Md5_pwd;
}

}  // namespace kv
