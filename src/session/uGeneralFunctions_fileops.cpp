// File services of the engine's expressions and report runs: listing a folder by age,
// the "c__" compressed copies of files, deleting files marked read-only, whether a
// file is in use, and file names made safe from characters no file name may hold.
//
//   "c__orders.csv" ──TCompress──▶ "orders.csv.partial" ──whole?──▶ rename to "orders.csv"
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "platform/os/Files.h"
#include "platform/os/ProcessTable.h"
#include "platform/rtl/Text.h"
#include "session/uCompress.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

const std::string kCompressedPrefix = "c__";

struct InvalidChar {
    char character;
    const char* token;
};
constexpr InvalidChar kInvalidFileNameChars[] = {
    {'/', "~fsl~"}, {'\\', "~bsl~"}, {':', "~cln~"}, {'*', "~ast~"},   {'?', "~que~"},
    {'"', "~dq~"},  {'<', "~lt~"},   {'>', "~gt~"},  {'|', "~pipe~"},
};

// Position of the name within a path with "/" or "\\" as separator.
std::size_t NameStart(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? 0 : separator + 1;
}

// The compressed form begins with the length of what it expands to (low 32 bits,
// little-endian); false when the file is too short to hold it.
bool ReadExpandedLength(const std::string& compressed, std::uint32_t& length) {
    std::ifstream in(compressed, std::ios::binary);
    unsigned char bytes[4];
    if (!in.read(reinterpret_cast<char*>(bytes), 4)) return false;
    length = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t(bytes[3]) << 24;
    return true;
}

bool ExpandedWhole(const std::string& compressed, const std::string& expanded) {
    std::uint32_t length = 0;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(expanded, ec);
    return !ec && ReadExpandedLength(compressed, length) && static_cast<std::uint32_t>(size) == length;
}

}  // namespace

void TGeneralFunctions::GetSortedFileList(TStringList& fl, const std::string& fpath) const {
    struct Entry {
        std::string name;
        TDateTime written = 0;
    };
    std::vector<Entry> entries;
    for (const os::FileEntry& found : os::MatchingEntries(fpath)) {
        Entry entry{fs::path(found.path).filename().string()};
        os::LastWriteTime(found.path, entry.written);
        entries.push_back(std::move(entry));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.written < b.written; });
    fl.Clear();
    for (const Entry& entry : entries) fl.Add(entry.name);
}

bool TGeneralFunctions::CheckIfCompressedFile(const std::string& PFileName) const {
    return PFileName.compare(NameStart(PFileName), kCompressedPrefix.size(), kCompressedPrefix) == 0;
}

std::string TGeneralFunctions::DeCompressFile(const std::string& PFileName) {
    std::error_code ec;
    if (!fs::exists(PFileName, ec)) return PFileName;
    const std::size_t nameStart = NameStart(PFileName);
    const std::string target = PFileName.substr(0, nameStart) + PFileName.substr(nameStart + kCompressedPrefix.size());
    // Expanded beside the target first, so that a damaged file never costs an earlier copy.
    const std::string partial = target + ".partial";
    TCompress(&DoDebug()).DecompressFile(PFileName, partial);
    if (!ExpandedWhole(PFileName, partial)) {
        fs::remove(partial, ec);
        throw Exception("The compressed file " + PFileName + " could not be decompressed");
    }
    fs::rename(partial, target, ec);
    if (ec) {
        fs::remove(partial, ec);
        throw Exception("The compressed file " + PFileName + " could not be decompressed into " + target);
    }
    return target;
}

void TGeneralFunctions::DeleteReadOnlyFile(const std::string& ReadOnlyFile) {
    try {
        if (!os::IsReadOnly(ReadOnlyFile)) return;
        DoDebug().Msg("Removing ReadOnly mode from the file");
        os::ClearReadOnly(ReadOnlyFile);
        DoDebug().Msg("Deleting the file again");
        if (::unlink(ReadOnlyFile.c_str()) != 0) throw EInOutError(errno);
        DoDebug().Msg("File has been deleted successfully.");
    } catch (const Exception& e) {
        DoDebug().Msg("Error while deleting file " + ReadOnlyFile);
        DoDebug().Msg("Error : " + e.Message());
        DoDebug().Log("uGeneralFunction\\DeleteReadOnlyFile - Error : " + e.Message());
    }
}

bool TGeneralFunctions::IsFileInUse(const std::string& FileName) const {
    std::error_code ec;
    if (!fs::is_regular_file(FileName, ec)) return false;
    // Linux has no share modes: a file counts as in use when any process holds it
    // open, or when it could not be opened for reading and writing at all.
    if (os::HeldOpenByAnyProcess(FileName)) return true;
    const int fd = ::open(FileName.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return true;
    ::close(fd);
    return false;
}

bool TGeneralFunctions::IsValidFileNameText(const std::string& S) const {
    return !S.empty() && std::none_of(std::begin(kInvalidFileNameChars), std::end(kInvalidFileNameChars),
                                      [&S](const InvalidChar& c) { return S.find(c.character) != std::string::npos; });
}

std::string TGeneralFunctions::ReplaceInvalidFileNameChars(const std::string& FileName) const {
    if (IsValidFileNameText(FileName)) return FileName;
    std::string name = FileName;
    for (const InvalidChar& c : kInvalidFileNameChars)
        name = StringReplace(name, std::string(1, c.character), c.token, TReplaceFlags::rfReplaceAll);
    return name;
}

}  // namespace kv
