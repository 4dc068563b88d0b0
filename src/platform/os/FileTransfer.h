// src/platform/os/FileTransfer.h
//
// Moving files and folder entries the way the engine's file functions ask for it:
// with or without replacing the target, also across file systems, and with the
// operating system's own reason when it fails. Paths written by the projects use
// "\" as well as "/" between names; Linux knows only "/".
//
//   "in\\jobs.csv" ──SlashSeparated──▶ "in/jobs.csv"
//   MoveEntry(from, to, replace) ──rename / rename without replacing──▶ done
//                                └─other file system (files only)──▶ copy, then delete the source
#pragma once
#include <string>
#include <system_error>

namespace kv::os {

std::string SlashSeparated(const std::string& path);

// Creates the folder with every missing parent; raises EInOutError with the system's
// reason when that fails. An empty folder (the current one) needs nothing.
void ForceDirectories(const std::string& folder);

// Whether the path names the root folder ("/", "//", "/tmp/.."), which no deep delete
// may start from; a link to the root is only a link.
bool IsRootFolder(const std::string& path);

// Moves a file or folder to `to`. Without `replace` an existing target is never
// overwritten (the failure is then std::errc::file_exists), also when the move has
// to copy. A folder does not move to another file system (std::errc::cross_device_link).
// A move that fails leaves the source where it was.
std::error_code MoveEntry(const std::string& from, const std::string& to, bool replace);

}  // namespace kv::os
