#include "platform/rtl/TextFile.h"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <thread>
#include <unistd.h>

#include "platform/rtl/Exception.h"

namespace kv {

namespace {

void WriteAll(std::FILE* file, const std::string& data) {
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), file) != data.size()) {
        int code = errno ? errno : EIO;
        std::fclose(file);
        throw EInOutError(code);
    }
}

void Close(std::FILE* file) {
    if (std::fclose(file) != 0) throw EInOutError(errno ? errno : EIO);
}

}  // namespace

void AppendTextLine(const std::string& path, const std::string& line) {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (!file) throw EInOutError(errno ? errno : EIO);
    WriteAll(file, line + "\r\n");
    Close(file);
}

std::string ReadWholeFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) throw EInOutError(errno ? errno : EIO);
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
    if (!file) throw EInOutError(errno ? errno : EIO);
    WriteAll(file, content);
    Close(file);
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        int code = errno;
        std::remove(temp.c_str());
        throw EInOutError(code);
    }
}

}  // namespace kv
