#include "platform/rtl/FileNames.h"

#include <algorithm>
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

namespace {

std::string WithSlashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

}  // namespace

NamedPath::NamedPath(const std::string& folder) : fPath(WithSlashes(folder)) {}

NamedPath& NamedPath::Text(const std::string& fixed) {
    fPath += WithSlashes(fixed);
    return *this;
}

NamedPath& NamedPath::Name(const std::string& what, const std::string& name) {
    if (name.find_first_of(std::string("/\\\0", 3)) != std::string::npos || name.find("..") != std::string::npos)
        throw Exception("The " + what + " name \"" + name +
                        "\" cannot name a file: it holds a path separator or \"..\".");
    fPath += name;
    return *this;
}

}  // namespace kv
