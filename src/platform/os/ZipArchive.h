// src/platform/os/ZipArchive.h
//
// Writes a zip archive in the process, from files named by full paths, so that no
// command line, current folder or exit code decides what the archive holds.
//
//   {(file path, entry name)…} ──WriteZipArchive(archive)──▶ a fresh archive (an old one is replaced)
//                                                       └──▶ Exception naming the archive; nothing left behind
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace kv::os {

struct ZipEntry {
    std::string file;  // full path of the file to store
    std::string name;  // its name inside the archive
};

void WriteZipArchive(const std::string& archive, const std::vector<ZipEntry>& entries);

}  // namespace kv::os
