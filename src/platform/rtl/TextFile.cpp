#include "platform/rtl/TextFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <unistd.h>

#include "platform/os/WriteAll.h"
#include "platform/rtl/Exception.h"

namespace kv {

namespace {

// The error number the failed call left, EIO when it left none.
int LastErrorCode() { return errno ? errno : EIO; }

void WriteAll(std::FILE* file, const std::string& data) {
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), file) != data.size()) {
        const int code = LastErrorCode();
        std::fclose(file);
        throw EInOutError(code);
    }
}

void Close(std::FILE* file) {
    if (std::fclose(file) != 0) throw EInOutError(LastErrorCode());
}

}  // namespace

void AppendTextLine(const std::string& path, const std::string& line) {
    // The file's own calls rather than a C stream's: the threads of a traced import append
    // a line each all the time, and every stream opened or closed waits on the library's
    // one lock over its list of streams.
    const int file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (file < 0) throw EInOutError(LastErrorCode());
    if (const int error = os::WriteAll(file, line + "\r\n")) {
        ::close(file);
        throw EInOutError(error);
    }
    if (::close(file) != 0) throw EInOutError(LastErrorCode());
}

std::string ReadWholeFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) throw EInOutError(LastErrorCode());
    std::string content;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, got);
    const bool failed = std::ferror(file);
    std::fclose(file);
    if (failed) throw EInOutError(EIO);
    return content;
}

void WriteFileAtomically(const std::string& path, const std::string& content) {
    std::string temp = path + ".tmp" + std::to_string(getpid()) + "_" +
                       std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    std::FILE* file = std::fopen(temp.c_str(), "wb");
    if (!file) throw EInOutError(LastErrorCode());
    WriteAll(file, content);
    Close(file);
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        int code = errno;
        std::remove(temp.c_str());
        throw EInOutError(code);
    }
}

}  // namespace kv
