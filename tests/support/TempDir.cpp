/*
 * Creates a uniquely named folder under the system's temporary directory, reads and writes files
 * by name inside it, and undoes folder and working-directory changes in destructors that ignore
 * errors.
 */
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace kv::test {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kvtest-XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs a writable buffer, and pattern then holds
    // the real path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    fPath = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(fPath, ec);
}

std::string TempDir::file(const std::string& name) const { return fPath + "/" + name; }

void TempDir::write(const std::string& name, const std::string& content) const {
    // name may contain subfolders, which are made first: a/b.txt creates a.
    fs::create_directories(fs::path(file(name)).parent_path());
    std::ofstream out(file(name), std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + file(name));
}

std::string TempDir::read(const std::string& name) const { return ReadFile(file(name)); }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool TempDir::exists(const std::string& name) const { return fs::exists(file(name)); }

// The working directory belongs to the whole process, so nested objects must end in reverse order
// for each to restore the right one.
ScopedCurrentDir::ScopedCurrentDir(const std::string& dir) : fPrevious(fs::current_path().string()) {
    fs::current_path(dir);
}

ScopedCurrentDir::~ScopedCurrentDir() {
    std::error_code ec;
    fs::current_path(fPrevious, ec);
}

}  // namespace kv::test
