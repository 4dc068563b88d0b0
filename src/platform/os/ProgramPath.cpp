/*
 * Both functions follow the /proc/self/exe link anew on each call; when it cannot be read, the
 * file name is empty and the folder "./".
 */
#include "platform/os/ProgramPath.h"

#include <filesystem>

namespace kv {

std::string ProgramFile() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? "" : exe.string();
}

std::string ProgramFolder() {
    const std::string exe = ProgramFile();
    if (exe.empty()) return "./";
    return std::filesystem::path(exe).parent_path().string() + "/";
}

}  // namespace kv
