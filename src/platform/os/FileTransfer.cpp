#include "platform/os/FileTransfer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/os/WriteAll.h"
#include "platform/rtl/Exception.h"

namespace kv::os {

namespace fs = std::filesystem;

namespace {

std::error_code LastError() { return {errno, std::system_category()}; }

// Closes a descriptor when the scope ends.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::error_code CopyBytes(int in, int out) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return LastError();
        if (got == 0) return {};
        if (const int error = WriteAll(out, {buffer, static_cast<std::size_t>(got)}))
            return {error, std::system_category()};
    }
}

// Writes a copy of the regular file `from` into `to`, which this call creates: with
// `exclusive` it fails when `to` exists, otherwise `to` is a fresh temporary name.
// A copy that fails half-way is removed, so no torn file is left behind.
std::error_code CopyIntoNewFile(const std::string& from, std::string& to, bool exclusive) {
    Fd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat status {};
    if (in.fd < 0 || ::fstat(in.fd, &status) != 0) return LastError();
    Fd out{exclusive ? ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 07777)
                     : ::mkostemp(to.data(), O_CLOEXEC)};
    if (out.fd < 0) return LastError();
    std::error_code ec = CopyBytes(in.fd, out.fd);
    if (!ec && !exclusive && ::fchmod(out.fd, status.st_mode & 07777) != 0) ec = LastError();
    if (!ec && ::fsync(out.fd) != 0) ec = LastError();
    if (ec) ::unlink(to.c_str());
    return ec;
}

// Ends a move that made a new name for the file: a source that stays must not
// leave a second copy behind.
std::error_code DeleteSourceOfCopy(const std::string& from, const std::string& copy) {
    if (::unlink(from.c_str()) == 0) return {};
    const std::error_code ec = LastError();
    ::unlink(copy.c_str());
    return ec;
}

std::error_code MoveAcrossFileSystems(const std::string& from, const std::string& to, bool replace) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(from, ec))) return std::make_error_code(std::errc::cross_device_link);
    if (!replace) {
        std::string target = to;
        ec = CopyIntoNewFile(from, target, true);
        return ec ? ec : DeleteSourceOfCopy(from, to);
    }
    // Copied beside the target first, so a failed copy never costs the old target.
    std::string partial = to + ".moving-XXXXXX";
    ec = CopyIntoNewFile(from, partial, false);
    if (ec) return ec;
    if (::rename(partial.c_str(), to.c_str()) != 0) {
        ec = LastError();
        ::unlink(partial.c_str());
        return ec;
    }
    // The old target is gone by now; a source that cannot be deleted is reported
    // and the target keeps the moved content.
    return ::unlink(from.c_str()) == 0 ? std::error_code() : LastError();
}

std::error_code RenameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return LastError();
    // A file system without the flag: a hard link never replaces either.
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(from, ec))) return std::make_error_code(std::errc::invalid_argument);
    if (::link(from.c_str(), to.c_str()) != 0) return LastError();
    return DeleteSourceOfCopy(from, to);
}

}  // namespace

std::string SlashSeparated(const std::string& path) {
    std::string result = path;
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

void ForceDirectories(const std::string& folder) {
    if (folder.empty()) return;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw EInOutError(ec.value(), ec.message());
}

bool IsRootFolder(const std::string& path) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec))) return false;
    const fs::path real = fs::canonical(path, ec);
    return !ec && real == real.root_path();
}

std::error_code MoveEntry(const std::string& from, const std::string& to, bool replace) {
    std::error_code ec;
    if (!replace) ec = RenameWithoutReplacing(from, to);
    else if (::rename(from.c_str(), to.c_str()) != 0) ec = LastError();
    if (ec != std::errc::cross_device_link) return ec;
    return MoveAcrossFileSystems(from, to, replace);
}

}  // namespace kv::os
