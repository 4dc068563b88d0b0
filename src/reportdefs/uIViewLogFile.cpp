// The writer's log file under an exclusive, non-blocking lock.
#include "reportdefs/uIViewLogFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/os/WriteAll.h"

namespace kv {

TIViewLogFile::~TIViewLogFile() {
    if (fFd >= 0) ::close(fFd);  // closing releases the lock
}

std::string TIViewLogFile::TryName(const std::string& name) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return "Cannot open " + name + ": " + std::strerror(errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return "Cannot open " + name + ": " + (error == EWOULDBLOCK ? "in use by another writer" : std::strerror(error));
    }
    if (::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        return "Cannot empty " + name + ": " + std::strerror(error);
    }
    fFd = fd;
    fName = name;
    return "";
}

std::string TIViewLogFile::Open() {
    std::string failure;
    for (int counter = 0; counter < kMaxNames; ++counter) {
        const std::string name = "iviewtbl" + (counter == 0 ? std::string() : std::to_string(counter)) + ".txt";
        const std::string error = TryName(name);
        if (error.empty()) return failure;
        failure = error;
    }
    return failure;
}

void TIViewLogFile::WriteLine(const std::string& line) {
    if (fFd < 0) return;
    // A log line that cannot be written must not hide the failure it reports.
    (void)os::WriteAll(fFd, line + "\r\n");
}

}  // namespace kv
