// tests/support/TempDir.h
//
// A fresh, empty working folder for one test, removed with everything in it
// when the object goes. Tests that write files (logs, settings, data files) run there.
#pragma once
#include <string>

namespace kv::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return fPath; }
    // path() + "/" + name
    std::string file(const std::string& name) const;
    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::string fPath;
};

// The whole content of a file anywhere; raises when it cannot be read.
std::string ReadFile(const std::string& path);

// Runs the current thread's file operations in `dir` for the life of the object.
class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const std::string& dir);
    ~ScopedCurrentDir();

private:
    std::string fPrevious;
};

}  // namespace kv::test
