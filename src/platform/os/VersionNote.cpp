/*
 * Loads a program's note as name=value lines and checks the file version first, so a refused note
 * leaves the product version and comments as they were.
 */
#include "platform/os/VersionNote.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"

namespace kv::os {

namespace {

// Numbers are stored as they are read, so a refusal can leave some changed: 9.10.6.70000 fails at
// 70000 with 9, 10 and 6 already stored, while 9.10.6 fails the count before any is.
bool ReadFileVersion(const std::string& text, std::array<std::uint16_t, 4>& parts) {
    TStringList items;
    items.Delimiter = '.';
    items.StrictDelimiter = true;
    items.SetDelimitedText(Trim(text));
    if (items.Count() != 4) return false;
    for (int i = 0; i < 4; ++i) {
        int value = 0;
        if (!TryStrToInt(items[i], value) || value < 0 || value > 0xFFFF) return false;
        parts[i] = static_cast<std::uint16_t>(value);
    }
    return true;
}

}  // namespace

std::string VersionNotePath(const std::string& program) { return program + ".version"; }

bool ReadVersionNote(const std::string& program, VersionNote& note) {
    TStringList lines;
    try {
        lines.LoadFromFile(VersionNotePath(program));
    } catch (const Exception&) {
        return false;
    }
    if (!ReadFileVersion(lines.Values("FileVersion"), note.fileVersion)) return false;
    note.productVersion = lines.Values("ProductVersion");
    note.comments = lines.Values("Comments");
    return true;
}

}  // namespace kv::os
