// src/platform/os/Files.h
//
// File services the engine asks the operating system for, in the shape it asks for
// them: a folder with a user's mask ("*.res", "*.*"), a read-only mark, the time a
// file was last written. Linux has no read-only attribute: a file counts as marked
// read-only when nobody has the permission to write it, and clearing the mark gives
// its owner that permission back.
//
//   "/x/Structures/app/*.res" ──SplitPattern──▶ folder "/x/Structures/app", mask "*.res"
//                              ──MatchingEntries──▶ entries directly in the folder
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/DateTime.h"

namespace kv::os {

struct FileEntry {
    std::string path;
    bool isFolder = false;
    std::uintmax_t size = 0;  // 0 for a folder
};

// The folder part (without its final separator; "." when there is none) and the mask.
void SplitPattern(const std::string& folderAndMask, std::string& folder, std::string& mask);
// The entries that lie directly in the folder and whose names match the mask ("*.*"
// matches every name, with or without a dot; letters compare without regard to case).
// A folder that cannot be listed has none.
std::vector<FileEntry> MatchingEntries(const std::string& folderAndMask);
// Deletes the matching files (never folders); failures are passed over.
void DeleteMatchingFiles(const std::string& folderAndMask);

// A file that cannot be found counts as read-only.
bool IsReadOnly(const std::string& path);
// Gives the owner write permission; false when that failed.
bool ClearReadOnly(const std::string& path);

// Local time of the last write; false when the file's status cannot be read.
bool LastWriteTime(const std::string& path, TDateTime& value);

// Moves a file to a new name unless that name exists already; the reason when it failed, else "".
std::string RenameNoReplace(const std::string& from, const std::string& to);

// Makes `folder` with its missing parents and tries a file in it (made and removed at
// once), as the running user; "" when a file can be written there, else the reason.
std::string WritableFolderError(const std::string& folder);

}  // namespace kv::os
