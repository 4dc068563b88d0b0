// src/platform/os/ZipArchive.h
//
// Writes a zip archive in the process, from files named by full paths or from bytes
// held in memory, so that no command line, current folder or exit code decides what
// the archive holds.
//
//   {(file path, entry name)…} ──WriteZipArchive(archive)──┐
//   {(entry name, bytes)…}     ──WriteZipContents(archive)─┴─▶ a fresh archive (an old one is replaced),
//                                                              or an Exception naming it; nothing left behind
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace kv::os {

struct ZipEntry {
    std::string file;  // full path of the file to store
    std::string name;  // its name inside the archive
};

struct ZipContent {
    std::string name;   // its name inside the archive
    std::string bytes;  // what the entry holds
};

void WriteZipArchive(const std::string& archive, const std::vector<ZipEntry>& entries);
void WriteZipContents(const std::string& archive, const std::vector<ZipContent>& contents);

}  // namespace kv::os
