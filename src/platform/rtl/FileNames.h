// src/platform/rtl/FileNames.h
//
// File names and paths that callers hand in. Only a plain name may be joined to a
// folder the system chooses (the session's start path, a target folder): a name with
// a folder part, "." or ".." would reach a file elsewhere. A whole path a caller names
// is taken only inside the roots the installation allows, after links and ".." are
// resolved, so neither can lead out of them. An extension that becomes part of a file
// name is letters and digits only.
//
//   caller's name ──PlainFileNameError──▶ "" or the reason
//                 ──FileInFolder(folder)──▶ folder/name, or an Exception with the reason
//   caller's path ──PathInsideRoots(roots, base)──▶ the resolved path, or nothing
//   stored type   ──FileExtensionError──▶ "" or the reason
//
// Some files are named after an application, a user or a report, the names joined to
// fixed texts as they stand (Views\<app><report>.niv). Such a name must not hold a
// separator or "..", or the file would lie outside its folder. The fixed texts are
// written with "\" as the system has always written them, and read here as "/".
//
//   NamedPath(folder).Text("Views\\").Name("application", app).Name("report", r).Text(".niv")
//       ──Path()──▶ "<folder>Views/<app><r>.niv", or an Exception naming the refused name
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace kv {

// Empty when `name` is a plain file name: not empty, no "/", "\" or NUL, not "." or "..".
std::string PlainFileNameError(const std::string& name);

// Raises an Exception with PlainFileNameError's reason when `name` is not plain.
void RequirePlainFileName(const std::string& name);

// The path of the plain file name `name` inside `folder`; raises as RequirePlainFileName.
std::string FileInFolder(const std::string& folder, const std::string& name);

// `path` made absolute from `base` (the current folder when empty), with links and "..", as far as they exist, resolved;
// nothing when it lies outside every one of `roots` (resolved the same way).
std::optional<std::string> PathInsideRoots(const std::string& path, const std::vector<std::string>& roots,
                                           const std::string& base);

// `folder` with a "/" at its end; an empty folder stays empty.
std::string WithTrailingSlash(const std::string& folder);

// The folder part of `path` up to and with its last "/" or "\"; "" for a bare name.
std::string FolderPart(const std::string& path);
// What follows the last "/" or "\" of `path`.
std::string FileNamePart(const std::string& path);
// The extension with its dot, from the last dot of the file-name part; "" when none.
std::string ExtensionOf(const std::string& path);

// Empty when `name` is a relative path that stays below the folder it is joined to: not
// empty, not absolute (no leading separator, no drive letter), no ".." part, no NUL.
std::string RelativePathError(const std::string& name);

// Empty when `ext` is a file extension of ASCII letters and digits, without the ".".
std::string FileExtensionError(const std::string& ext);

// Raises an Exception with FileExtensionError's reason.
void RequireFileExtension(const std::string& ext);

class NamedPath {
public:
    explicit NamedPath(const std::string& folder);
    // A fixed text of the system: a folder name with its separator, an extension.
    NamedPath& Text(const std::string& fixed);
    // A name joined as it stands; `what` says whose it is in the error ("report").
    // An empty name is joined as nothing.
    NamedPath& Name(const std::string& what, const std::string& name);
    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
};

}  // namespace kv
