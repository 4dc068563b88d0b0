// The evaluator's functions on files and folders of the machine it runs on. A function
// of this kind passes no error to the expression: it writes the error line and the
// trace line, both with the function's own prefix, and gives the empty value. Only
// the failures a caller cannot go on from are raised: clonedir's missing source and
// the folders that clonedir and xcopyfile could not create.
//
//   argument ──":" names a variable──▶ its value ──"\" and "/" separate──▶ path
//            ──std::filesystem / os::MoveEntry──▶ done, or prefix + reason ──▶ error log, trace
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "expr/UParse.h"
#include "expr/UParse_builtins.h"
#include "platform/office/WorkbookCsv.h"
#include "platform/os/FileTransfer.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "platform/rtl/TextLineReader.h"
#include "session/uGeneralFunctions.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

// Windows refuses longer file names; the projects' rules were written against that limit.
constexpr int kMaxPathLength = 255;

// A folder and a file name as one path; an empty folder leaves the name relative to
// the current folder.
std::string InFolder(const std::string& folder, const std::string& file) {
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder + file;
    return folder + "/" + file;
}

std::string FolderOf(const std::string& path) { return fs::path(path).parent_path().string(); }

std::string WithoutTrailingSlash(std::string path) {
    if (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}

std::string WithTrailingSlash(const std::string& path) { return path.back() == '/' ? path : path + "/"; }

bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

void Report(TEVAL& ev, const std::string& prefix, const std::string& message) {
    ev.Session().DoDebug().Log(prefix + message);
    ev.Session().DoDebug().Msg(prefix + message);
}

// Runs a file function's work; a failure becomes its prefixed error and trace lines.
template <typename Work>
std::string Reported(TEVAL& ev, const std::string& prefix, Work work) {
    try {
        work();
    } catch (const Exception& e) {
        Report(ev, prefix, e.Message());
    }
    return "";
}

void ThrowIf(const std::error_code& ec) {
    if (ec) throw EInOutError(ec.value(), ec.message());
}

bool IsTrue(const std::string& flag) { return LowerCase(flag) == "true"; }

}  // namespace

namespace builtin {

#define KV_BUILTIN(fn) std::string fn(TEVAL& ev, const std::string& name, const TParamArray& p)

std::string ArgOrVariable(TEVAL& ev, const std::string& arg) {
    return !arg.empty() && arg[0] == ':' ? ev.GetVarValue(arg.substr(1)) : arg;
}

namespace {

std::string PathArg(TEVAL& ev, const std::string& arg) { return os::SlashSeparated(ArgOrVariable(ev, arg)); }

}  // namespace

KV_BUILTIN(CreateFile) {
    std::string file = PathArg(ev, p[0]);
    const std::string text = ArgOrVariable(ev, p[1]), flag = ArgOrVariable(ev, p[2]);
    return Reported(ev, "Error in CreateFile : ", [&] {
        if (FolderOf(file).empty()) file = InFolder(os::SlashSeparated(ev.Session().StartPath), file);
        os::ForceDirectories(FolderOf(file));
        if (Exists(file) && ev.Session().IsFileInUse(file))
            throw Exception(file + " File is being accessed by some other process.");
        if (IsTrue(flag)) WriteFileAtomically(file, text + "\r\n");
        else AppendTextLine(file, text);
    });
}

KV_BUILTIN(RemoveFile) {
    const std::string file = PathArg(ev, p[0]);
    if (!Exists(file) || ::unlink(file.c_str()) == 0) return "";
    const std::error_code ec(errno, std::system_category());
    // A permission failure is what a read-only mark causes; that file is deleted after all.
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) {
        ev.Session().DeleteReadOnlyFile(file);
        return "";
    }
    Report(ev, "Error in RemoveFile : ", ec.message());
    return "";
}

KV_BUILTIN(CloneFile) {
    const std::string sourceText = ArgOrVariable(ev, p[0]);
    const std::string source = os::SlashSeparated(sourceText), target = PathArg(ev, p[1]);
    const bool keep = IsTrue(ArgOrVariable(ev, p[2]));
    return Reported(ev, "Error in CloneFile : ", [&] {
        if (!Exists(source)) throw Exception("Source file :" + sourceText + " deos not exits");
        os::ForceDirectories(FolderOf(target));
        if (Utf16Length(target) > kMaxPathLength)
            throw Exception(
                "The file name (filepath+filename) is larger than is supported by the file system.It should have "
                "lesss than 255 characters.");
        std::error_code ec;
        fs::copy_file(source, target, keep ? fs::copy_options::none : fs::copy_options::overwrite_existing, ec);
        ThrowIf(ec);
    });
}

KV_BUILTIN(CloneDir) {
    const std::string source = WithoutTrailingSlash(PathArg(ev, p[0]));
    const std::string target = WithoutTrailingSlash(PathArg(ev, p[1]));
    std::error_code ec;
    if (!fs::is_directory(source, ec)) throw Exception("Source directory does not found.");
    os::ForceDirectories(target);
    TKvProvider::CopyFiles(source, target);
    return "";
}

KV_BUILTIN(XCopyFile) {
    const std::string sourceText = ArgOrVariable(ev, p[0]);
    const std::string source = os::SlashSeparated(sourceText), target = PathArg(ev, p[1]);
    // "false" asks to replace the target; any other flag keeps an existing one.
    const bool replace = LowerCase(ArgOrVariable(ev, p[2])) == "false";
    os::ForceDirectories(FolderOf(target));
    return Reported(ev, "Error in XCopy : ", [&] {
        if (!Exists(source)) throw Exception("Source file (" + sourceText + ") does not exists.");
        const std::error_code ec = os::MoveEntry(source, target, replace);
        if (!replace && ec == std::errc::file_exists) return;
        ThrowIf(ec);
    });
}

KV_BUILTIN(XCopyDir) {
    const std::string sourceText = ArgOrVariable(ev, p[0]), targetText = ArgOrVariable(ev, p[1]);
    const std::string prefix = "XCopyDir Error : ";
    return Reported(ev, prefix, [&] {
        std::error_code ec;
        if (sourceText.empty() || !fs::is_directory(os::SlashSeparated(sourceText), ec))
            throw Exception("SourceDir (" + sourceText + ") does not exist.");
        if (targetText.empty()) throw Exception("TargetDir (" + targetText + ") does not exist.");
        const std::string source = WithTrailingSlash(os::SlashSeparated(sourceText));
        const std::string target = WithTrailingSlash(os::SlashSeparated(targetText));
        os::ForceDirectories(target);
        // Listed first, so that moving entries out never disturbs the listing.
        std::vector<std::string> names;
        for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        ThrowIf(ec);
        for (const std::string& name : names) {
            try {
                if (Utf16Length(target + name) > kMaxPathLength)
                    throw Exception(
                        "The file name (filepath+filename) is larger than is supported by the file system.It should "
                        "have less than 255 characters.");
                ThrowIf(os::MoveEntry(source + name, target + name, true));
            } catch (const Exception& e) {
                ev.Session().DoDebug().Msg(source + name + " file is not Moved to " + target + name);
                Report(ev, prefix, e.Message());
            }
        }
    });
}

KV_BUILTIN(DeleteDir) {
    const std::string folder = WithoutTrailingSlash(PathArg(ev, p[0]));
    return Reported(ev, "DeleteDir Error : ", [&] {
        std::error_code ec;
        if (folder.empty() || !fs::is_directory(folder, ec)) return;
        if (os::IsRootFolder(folder)) throw Exception("The root folder is never deleted");
        // A folder that holds only thumbnail caches (deleted while checking) needs no
        // deep delete; the deep delete removes links, never what they point to.
        if (!ev.Session().IsDirectoryEmpty(folder)) fs::remove_all(folder, ec);
        ThrowIf(ec);
        if (Exists(folder)) fs::remove(folder, ec);
        ThrowIf(ec);
    });
}

KV_BUILTIN(GetCsvHeader) {
    std::string header;
    // Read as the csv import reads the file: by its byte-order mark (a "Unicode text" export
    // is UTF-16), else as UTF-8 or, when it is none, the Windows code page it was saved in.
    Reported(ev, "GetCsvHeader Error : ", [&] {
        TextLineReader reader(os::SlashSeparated(p[0]));
        std::string line;
        if (reader.ReadLine(line)) header = line;
    });
    return header;
}

#undef KV_BUILTIN

}  // namespace builtin

std::string TEVAL::ConvertExcelToCSVFile(const std::string& eFilePath, const std::string& eFileName,
                                         const std::string& tfilepath, const std::string& tfilename) {
    const std::string error = office::ConvertWorkbookToCsv(InFolder(eFilePath, eFileName),
                                                           InFolder(tfilepath, tfilename), gf.FormatSettings);
    if (!error.empty()) Report(*this, "ConvertExcelToCSVFile Error : ", error);
    return error;
}

}  // namespace kv
