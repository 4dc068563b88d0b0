#include "support/ProjectSql.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "support/TestDatabase.h"
#include "support/TestSettings.h"

namespace fs = std::filesystem;

namespace kv::test {

void InstallProjectSql(const PgTestDatabase& db) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(SourceDir() + "/sql/postgres"))
        if (entry.path().extension() == ".sql") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        try {
            db.Exec(text.str());
        } catch (const std::exception& e) {
            throw std::runtime_error(file.filename().string() + ": " + e.what());
        }
    }
}

}  // namespace kv::test
