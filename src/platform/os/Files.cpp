/*
 * Answers the engine's questions about files with std::filesystem and POSIX calls. A text of
 * folder and mask is cut by SplitPattern, listed by MatchingEntries, and that list is what
 * DeleteMatchingFiles works through. The permission and time functions read the file's status
 * afresh on each call, so no state is kept between them. Failures come back as a bool, a reason
 * text or a shorter list.
 */
#include "platform/os/Files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <ctime>
#include <filesystem>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Mask.h"
#include "platform/rtl/Text.h"

namespace kv::os {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;

bool NameMatches(const std::string& name, const std::string& mask) {
    // The users' "*.*" means every file, names without a dot included.
    if (mask == "*.*") return true;
    // A mask that MatchesMask rejects by raising matches no name, so the listing goes on instead
    // of failing.
    try {
        return MatchesMask(name, mask);
    } catch (const Exception&) {
        return false;
    }
}

}  // namespace

void SplitPattern(const std::string& folderAndMask, std::string& folder, std::string& mask) {
    const int split = LastDelimiter("\\/", folderAndMask);
    mask = Copy(folderAndMask, split + 1, static_cast<int>(folderAndMask.size()));
    if (split == 0) folder = ".";
    else if (split == 1) folder = "/";
    else folder = Copy(folderAndMask, 1, split - 1);
}

std::vector<FileEntry> MatchingEntries(const std::string& folderAndMask) {
    std::string folder, mask;
    SplitPattern(folderAndMask, folder, mask);
    std::vector<FileEntry> found;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!NameMatches(name, mask)) continue;
        FileEntry entry{it->path().string(), it->is_directory(ec), 0};
        if (!entry.isFolder) entry.size = it->file_size(ec);
        // file_size answers the largest possible number on failure. A dangling link is therefore
        // still listed, but with size 0.
        if (ec) entry.size = 0;
        ec.clear();
        found.push_back(std::move(entry));
    }
    return found;
}

void DeleteMatchingFiles(const std::string& folderAndMask) {
    // The list is complete before the first file goes, so deleting never disturbs a running
    // directory iteration. A link to a folder counts as a folder and stays.
    for (const FileEntry& entry : MatchingEntries(folderAndMask)) {
        std::error_code ec;
        if (!entry.isFolder) fs::remove(entry.path, ec);
    }
}

// Judges the mode bits alone, not the caller's own rights: 0444 is read-only, 0464 is not, because
// one write bit is enough.
bool IsReadOnly(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return true;
    return (st.st_mode & kAnyWrite) == 0;
}

bool ClearReadOnly(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    // Adds the owner's bit and keeps the others, so 0444 becomes 0644.
    return ::chmod(path.c_str(), st.st_mode | S_IWUSR) == 0;
}

bool LastWriteTime(const std::string& path, TDateTime& value) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    std::tm local{};
    if (!::localtime_r(&st.st_mtim.tv_sec, &local)) return false;
    const int msec = static_cast<int>(st.st_mtim.tv_nsec / 1000000);
    TDateTime date = 0, time = 0;
    // The C library counts years from 1900 and months from 0, hence the two corrections. `value`
    // is written only once both parts are encoded.
    if (!TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date) ||
        !TryEncodeTime(local.tm_hour, local.tm_min, local.tm_sec, msec, time))
        return false;
    value = date + time;
    return true;
}

std::string RenameNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return "";
    // These two errors are how a file system or kernel without the flag answers. Others, such as
    // an existing target, are final.
    if (errno != EINVAL && errno != ENOSYS) return std::strerror(errno);
    // A file system without the flag: a hard link fails on an existing name just the same.
    if (link(from.c_str(), to.c_str()) != 0) return std::strerror(errno);
    unlink(from.c_str());
    return "";
}

std::string WritableFolderError(const std::string& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return ec.message();
    // A folder that exists may still refuse files (permissions, a read-only mount): only a
    // file made there tells, and an unnamed one leaves nothing behind.
    int file = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    // These errors mean that unnamed files are not supported here, so a named one is tried.
    // Others, such as a missing permission, already answer the question.
    if (file < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        const std::string probe = (fs::path(folder) / (".kvprobe" + std::to_string(::getpid()))).string();
        file = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (file >= 0) ::unlink(probe.c_str());
    }
    // errno still belongs to the last failed open, because the unlink above runs only after a
    // successful one.
    if (file < 0) return std::strerror(errno);
    ::close(file);
    return "";
}

}  // namespace kv::os
