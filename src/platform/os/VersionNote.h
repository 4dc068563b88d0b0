// src/platform/os/VersionNote.h
//
// A Linux executable carries no version resource, so the program's version lives in
// a small note of our own beside it, named after the program with ".version" added
// ("kvimport" → "kvimport.version"), one "name=value" line per value:
//
//   FileVersion=9.10.6.0        four numbers of 0 to 65535 (major.minor.release.build)
//   ProductVersion=10.9
//   Comments=any text
//
// A note without a readable FileVersion counts as no note.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace kv::os {

struct VersionNote {
    std::array<std::uint16_t, 4> fileVersion{};
    std::string productVersion;
    std::string comments;
};

std::string VersionNotePath(const std::string& program);
// False when the note is missing or its FileVersion is not four such numbers.
bool ReadVersionNote(const std::string& program, VersionNote& note);

}  // namespace kv::os
