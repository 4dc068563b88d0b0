#include "platform/os/ProcessTable.h"

#include <malloc.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/rtl/Text.h"

namespace kv::os {

namespace fs = std::filesystem;

namespace {

bool IsProcessFolder(const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    return !name.empty() && IsDigits(name);
}

// Calls `visit` with each process's /proc folder until it answers true.
bool AnyProcess(const std::function<bool(const fs::path&)>& visit) {
    std::error_code ec;
    fs::directory_iterator it("/proc", ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (IsProcessFolder(*it) && visit(it->path())) return true;
    return false;
}

// The executable's full path; a process whose link cannot be read (another
// account's, or a kernel thread) names it by the first word of its command line.
std::string ExecutableOf(const fs::path& process) {
    std::error_code ec;
    const fs::path exe = fs::read_symlink(process / "exe", ec);
    if (!ec) return exe.string();
    std::ifstream cmdline(process / "cmdline", std::ios::binary);
    std::string first;
    std::getline(cmdline, first, '\0');
    return first;
}

}  // namespace

bool ProgramRuns(const std::string& exeFileName) {
    return AnyProcess([&exeFileName](const fs::path& process) {
        const std::string exe = ExecutableOf(process);
        if (exe.empty()) return false;
        return SameText(exe, exeFileName) || SameText(fs::path(exe).filename().string(), exeFileName);
    });
}

bool HeldOpenByAnyProcess(const std::string& path) {
    std::error_code ec;
    const fs::path target = fs::canonical(path, ec);
    if (ec) return false;
    return AnyProcess([&target](const fs::path& process) {
        std::error_code listError;
        fs::directory_iterator it(process / "fd", listError), end;
        for (; !listError && it != end; it.increment(listError)) {
            std::error_code linkError;
            if (fs::read_symlink(it->path(), linkError) == target && !linkError) return true;
        }
        return false;
    });
}

void TrimHeap() { ::malloc_trim(0); }

}  // namespace kv::os
