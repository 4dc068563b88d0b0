// The final attachment pass and the mail's temporary files.
//
//   FileList[p] ──rename (field p+1 of attachrenamelist, ":var" from the evaluator)──▶ same folder, new name
//               ──compress (ChkCompress, or a report page above 525000 bytes on SMTP)──▶ <folder><base>.zip
//               a folder ──compress──▶ <the mail's own folder><name>.zip
//               ──▶ message attachment (SMTP) | mail item attachment (client)
//   after the send and at destruction: DelFileList's files, then the mail's own folder, are removed
//
// A rename never replaces an existing file and takes only a plain name, since the name
// reaches the mail's headers. Archives are written in the process (libzip) from full paths,
// fresh each time; where a file of the archive's name exists already (the user's, or the
// archive of another file or folder of the same name), the archive goes into the mail's own
// folder, or a folder of its own inside it, and keeps its name. A file that is missing when
// it should be attached is logged and left out.
#include <stdlib.h>

#include <filesystem>

#include "documents/uXSMTP.h"
#include "expr/UOmbrinEVAL.h"
#include "platform/os/Files.h"
#include "platform/os/ZipArchive.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

const std::uintmax_t kLargestPlainPage = 525000;

bool IsArchive(const fs::path& path) { return path.extension() == ".zip" || path.extension() == ".rar"; }

// Size in bytes, -1 when there is no such file.
long long FileSizeOf(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    return ec ? -1 : static_cast<long long>(size);
}

}  // namespace

void TXSMTP::DoAttachments() {
    Trace("Executing DoAttachments...");
    try {
        const int count = FileList.Count();
        for (int p = 0; p < count; ++p) {
            std::string newName = gf().GetNthString(attachrenamelist, p + 1, ';');
            if (newName.starts_with(":") && Parser) newName = Parser->GetVarValue(newName.substr(1));
            if (!newName.empty()) RenameAttachment(p, newName);
            const std::string file = FileList[p];
            const std::string ext = LowerCase(fs::path(file).extension().string());
            const bool page = StructType == "iview" && (ext == ".htm" || ext == ".html");
            const long long size = FileSizeOf(file);
            const bool plain = IsEmailClient ? !Compress
                                             : !Compress && (!page || size <= static_cast<long long>(kLargestPlainPage));
            AttachFile(plain ? file : ZipFile(file, p));
        }
    } catch (const std::exception& e) {
        Trace(std::string("DoAttachments : ") + e.what());
        LogError("DoAttachments", std::string("The remaining attachments were not attached: ") + e.what());
    }
}

void TXSMTP::AttachFile(const std::string& path) {
    if (path.empty()) return;
    if (!fs::is_regular_file(path)) {
        LogError("DoAttachments", "The attachment " + path + " was not made");
        return;
    }
    if (IsEmailClient) {
        if (AMailItem) AMailItem->Attach(path);
    } else if (MailMessage) {
        MailMessage->attachments.push_back(path);
    }
}

void TXSMTP::RenameAttachment(int p, const std::string& newName) {
    const fs::path from(FileList[p]);
    std::string name = newName;
    if (fs::path(name).extension().empty()) name += from.extension().string();
    const std::string to = (from.parent_path() / name).string();
    std::string reason = PlainFileNameError(name);
    if (reason.empty() && name.find("..") != std::string::npos) reason = "the name holds \"..\"";
    if (reason.empty() && name.find_first_of("\r\n") != std::string::npos) reason = "the name holds a line break";
    if (reason.empty()) reason = os::RenameNoReplace(from.string(), to);
    if (!reason.empty()) {
        Trace("Failed to rename the file from " + from.filename().string() + " to " + to);
        LogError("DoAttachments", "The attachment " + from.string() + " keeps its name: " + reason);
        return;
    }
    const int listed = DelFileList.IndexOf(FileList[p]);
    if (listed >= 0) DelFileList[listed] = to;
    FileList[p] = to;
}

std::string TXSMTP::ZipFile(const std::string& path, int index) {
    Trace("ZipFile function strats");
    const fs::path source(path);
    std::string result;
    bool made = false;
    try {
        if (source.has_extension()) {
            if (IsArchive(source)) {
                result = path;
            } else {
                // An archive of that name, the user's or one this mail made of another file,
                // stays as it is.
                const std::string name = source.stem().string() + ".zip";
                result = NewArchivePath((source.parent_path() / name).string(), name);
                os::WriteZipArchive(result, {{path, source.filename().string()}});
                Trace(source.filename().string() + "  file was compressed SuccessFully.");
                made = true;
            }
        } else if (!gf().IsDirectoryEmpty(path)) {
            // The folder's own name, with "." and ".." resolved, names the archive and its entries.
            const fs::path folder = fs::weakly_canonical(path);
            const std::string name = folder.filename().string();
            if (name.empty()) throw Exception("the folder has no name to give its archive");
            Trace(name + "  folder compressing .....");
            std::vector<os::ZipEntry> entries;
            for (const fs::directory_entry& entry : fs::directory_iterator(folder))
                if (entry.is_regular_file())
                    entries.push_back({entry.path().string(), name + "/" + entry.path().filename().string()});
            std::sort(entries.begin(), entries.end(),
                      [](const os::ZipEntry& a, const os::ZipEntry& b) { return a.name < b.name; });
            // Beside the folder a file of that name may be the user's: the archive goes into
            // the mail's own folder, where it is the mail's alone.
            result = NewArchivePath("", name + ".zip");
            os::WriteZipArchive(result, entries);
            Trace(name + "  DIRECTORY was compressed SuccessFully.");
            made = true;
        }
    } catch (const std::exception& e) {
        LogError("ZipFile", "The attachment " + path + " was not compressed: " + e.what());
        result.clear();
    }
    if (made) DelFileList.Add(result);
    if (index >= 0) {
        FileList.Insert(index, result);
        FileList.Delete(index + 1);
    }
    Trace("ZipFile function ends");
    return result;
}

std::string TXSMTP::NewArchivePath(const std::string& beside, const std::string& name) {
    if (!beside.empty() && !fs::exists(beside)) return beside;
    const std::string own = MailFolder() + name;
    if (!fs::exists(own)) return own;
    std::string pattern = MailFolder() + "zip-XXXXXX";
    if (!mkdtemp(pattern.data())) throw Exception("Could not create a folder for the archive " + name);
    fArchiveFolders.push_back(pattern);
    return pattern + "/" + name;
}

void TXSMTP::DeleteTempFiles() {
    for (const std::string& file : DelFileList.Items()) {
        std::error_code ec;
        if (!fs::is_directory(file, ec)) fs::remove(file, ec);
    }
    for (const std::string& folder : fArchiveFolders) {
        std::error_code ec;
        fs::remove(folder, ec);  // only when empty, as the mail's folder below
    }
    fArchiveFolders.clear();
    if (!fMailFolder.empty()) {
        std::error_code ec;
        fs::remove(fMailFolder, ec);  // only when empty: nothing else of the mail lives there
        if (!fs::exists(fMailFolder, ec)) fMailFolder.clear();
    }
}

}  // namespace kv
