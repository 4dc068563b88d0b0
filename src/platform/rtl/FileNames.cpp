/*
 * Checks the names and paths that callers hand in, and splits or builds paths from them. The
 * functions ending in Error return an empty string for accepted text and otherwise a full
 * sentence, which the Require functions raise as an Exception. FileInFolder checks the name before
 * it joins it, while PathInsideRoots resolves the path and the roots through one helper and then
 * compares them. The splitting functions and NamedPath work on the text alone and do not touch the
 * disk.
 */
#include "platform/rtl/FileNames.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/rtl/Exception.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

// An absolute path ignores the base. When weakly_canonical reports an error, the absolute path is
// normalised as text instead, so no filesystem error leaves through this call.
fs::path Resolved(const std::string& path, const fs::path& base) {
    const fs::path absolute = fs::path(path).is_absolute() ? fs::path(path) : base / path;
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(absolute, ec);
    return (ec ? absolute : resolved).lexically_normal();
}

// Compares whole parts, not characters, so "/data/rootless" is not inside "/data/root". The root
// itself counts as inside. Both paths must come from Resolved, since a ".." left in the target
// would be compared as an ordinary part.
bool Inside(const fs::path& target, const fs::path& root) {
    auto t = target.begin();
    for (const fs::path& part : root) {
        if (part.empty()) continue;  // a trailing separator of the root
        if (t == target.end() || *t != part) return false;
        ++t;
    }
    return true;
}

std::string WithSlashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

}  // namespace

std::string PlainFileNameError(const std::string& name) {
    // The length 3 keeps the NUL in the search set; built from the literal alone, the string would
    // end before it.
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
    return (fs::path(folder) / name).string();
}

std::optional<std::string> PathInsideRoots(const std::string& path, const std::vector<std::string>& roots,
                                           const std::string& base) {
    // System calls end a path at its first NUL, so the path compared here would not be the one
    // opened later.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    const fs::path from = base.empty() ? fs::current_path() : fs::path(base);
    const fs::path target = Resolved(path, from);
    // Relative roots start from the same folder as the path. The first root that holds the target
    // is enough, and an empty list accepts nothing.
    for (const std::string& root : roots)
        if (Inside(target, Resolved(root, from))) return target.string();
    return std::nullopt;
}

std::string FileExtensionError(const std::string& ext) {
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold. A dot is refused as well: "txt" passes, ".txt" does not.
    const bool plain = !ext.empty() && std::all_of(ext.begin(), ext.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0;
    });
    return plain ? "" : "Invalid file extension \"" + ext + "\": only letters and digits are accepted.";
}

void RequireFileExtension(const std::string& ext) {
    const std::string error = FileExtensionError(ext);
    if (!error.empty()) throw Exception(error);
}

NamedPath::NamedPath(const std::string& folder) : fPath(WithSlashes(folder)) {}

NamedPath& NamedPath::Text(const std::string& fixed) {
    fPath += WithSlashes(fixed);
    return *this;
}

NamedPath& NamedPath::Name(const std::string& what, const std::string& name) {
    // Any ".." is refused, even inside a longer name such as "a..b". The check comes before the
    // append, so a refused name leaves fPath as it was.
    if (name.find_first_of(std::string("/\\\0", 3)) != std::string::npos || name.find("..") != std::string::npos)
        throw Exception("The " + what + " name \"" + name +
                        "\" cannot name a file: it holds a path separator or \"..\".");
    fPath += name;
    return *this;
}

std::string WithTrailingSlash(const std::string& folder) {
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

std::string FolderPart(const std::string& path) {
    const std::size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? "" : path.substr(0, at + 1);
}

std::string FileNamePart(const std::string& path) {
    const std::size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string ExtensionOf(const std::string& path) {
    const std::string name = FileNamePart(path);
    // Searching the file-name part alone keeps a dot in a folder name out: "v1.2/readme" has no
    // extension, and "a.tar.gz" gives ".gz".
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? "" : name.substr(dot);
}

std::string RelativePathError(const std::string& name) {
    const std::string reason = "Invalid file name \"" + name + "\": ";
    if (name.empty()) return reason + "it is empty.";
    if (name.find('\0') != std::string::npos) return reason + "it holds a NUL character.";
    const bool drive = name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
    if (name[0] == '/' || name[0] == '\\' || drive) return reason + "a path from the root is not accepted.";
    // Looks at each part between separators. In "a/../b" the second part runs from 2 to 4 and is
    // refused, while "a..b" is one part of four characters and passes. The last part ends at the
    // size, which puts the next start beyond it and stops the loop.
    std::size_t from = 0;
    while (from <= name.size()) {
        const std::size_t end = std::min(name.find_first_of("/\\", from), name.size());
        if (name.compare(from, end - from, "..") == 0 && end - from == 2) return reason + "it leads out of its folder.";
        from = end + 1;
    }
    return "";
}

}  // namespace kv
