#include "platform/rtl/FileNames.h"

#include <filesystem>

#include "platform/rtl/Exception.h"

namespace kv {

std::string PlainFileNameError(const std::string& name) {
    const bool plain = !name.empty() && name != "." && name != ".." &&
                       name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
    return plain ? "" : "Invalid file name \"" + name + "\": only a file name without a folder is accepted.";
}

void RequirePlainFileName(const std::string& name) {
    const std::string error = PlainFileNameError(name);
    if (!error.empty()) throw Exception(error);
}

std::string FileInFolder(const std::string& folder, const std::string& name) {
    RequirePlainFileName(name);
    return (std::filesystem::path(folder) / name).string();
}

}  // namespace kv
