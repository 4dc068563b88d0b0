/*
 * Runs one database kind's SQL scripts from the source tree against a test database, both
 * overloads sharing one folder walk.
 */
#include "support/ProjectSql.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "support/TestDatabase.h"
#include "support/TestSettings.h"

namespace fs = std::filesystem;

namespace kv::test {

namespace {

void RunFolder(const std::string& kind, const std::function<void(const std::string&)>& exec) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(SourceDir() + "/sql/" + kind))
        if (entry.path().extension() == ".sql") files.push_back(entry.path());
    // Directory iteration has no set order, so the sort fixes it; names compare as text, which
    // puts 10.sql before 9.sql.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        try {
            exec(text.str());
        } catch (const std::exception& e) {
            // The first failure ends the loop, so later files do not run; only the message is
            // kept, not the exception's type.
            throw std::runtime_error(file.filename().string() + ": " + e.what());
        }
    }
}

}  // namespace

void InstallProjectSql(const PgTestDatabase& db) {
    RunFolder("postgres", [&db](const std::string& text) { db.Exec(text); });
}

void InstallProjectSql(const MyTestDatabase& db) {
    RunFolder("mysql", [&db](const std::string& text) { db.Exec(text); });
}

}  // namespace kv::test
