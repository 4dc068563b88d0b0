/*
 * Looks up the addresses and accounts of the test servers by key, first in the environment and
 * then in a key=value file of the source tree, and keeps them for the rest of the process. The
 * first call of Servers() reads the file and fills the settings; later calls answer the same
 * object. An unreadable file or a key found in neither place raises, and the next call then starts
 * afresh.
 */
#include "support/TestSettings.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>

namespace kv::test {

namespace {

// The split is at the first =, so A=b=c gives A the value b=c. Nothing is trimmed, so spaces
// around the = stay in the key or value, and a repeated key keeps its last value.
std::map<std::string, std::string> ReadConf() {
    const std::string path = SourceDir() + "/scripts/services.conf";
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

std::string Setting(const std::map<std::string, std::string>& conf, const char* name) {
    if (const char* env = std::getenv(name)) return env;
    auto it = conf.find(name);
    if (it == conf.end()) throw std::runtime_error(std::string("services.conf lacks ") + name);
    return it->second;
}

}  // namespace

const ServerSettings& Servers() {
    // The file has to be readable even when the environment supplies all the values, because it is
    // read before the first lookup.
    static const ServerSettings settings = [] {
        auto conf = ReadConf();
        ServerSettings s;
        s.pgHost = Setting(conf, "KV_PG_HOST");
        s.pgPort = Setting(conf, "KV_PG_PORT");
        s.pgUser = Setting(conf, "KV_PG_USER");
        s.pgPassword = Setting(conf, "KV_PG_PASSWORD");
        s.myHost = Setting(conf, "KV_MY_HOST");
        s.myPort = Setting(conf, "KV_MY_PORT");
        s.myUser = Setting(conf, "KV_MY_USER");
        s.myPassword = Setting(conf, "KV_MY_PASSWORD");
        s.redisHost = Setting(conf, "KV_REDIS_HOST");
        s.redisPort = Setting(conf, "KV_REDIS_PORT");
        s.smtpHost = Setting(conf, "KV_SMTP_HOST");
        s.smtpUser = Setting(conf, "KV_SMTP_USER");
        s.smtpPassword = Setting(conf, "KV_SMTP_PASSWORD");
        s.smtpReject = Setting(conf, "KV_SMTP_REJECT");
        s.ftpHost = Setting(conf, "KV_FTP_HOST");
        s.ftpPort = Setting(conf, "KV_FTP_PORT");
        s.ftpUser = Setting(conf, "KV_FTP_USER");
        s.ftpPassword = Setting(conf, "KV_FTP_PASSWORD");
        s.ftpRoot = Setting(conf, "KV_FTP_ROOT");
        return s;
    }();
    return settings;
}

std::string SourceDir() { return KV_SOURCE_DIR; }
std::string BinaryDir() { return KV_BINARY_DIR; }
std::string FixturePath(const std::string& relative) { return SourceDir() + "/tests/fixtures/" + relative; }

}  // namespace kv::test
