// tests/support/TestSettings.h
//
// Where the local test servers listen. The values come from scripts/services.conf,
// the same file scripts/services reads, so tests and servers never disagree.
#pragma once
#include <string>

namespace kv::test {

struct ServerSettings {
    std::string pgHost, pgPort, pgUser, pgPassword;
    std::string myHost, myPort, myUser, myPassword;
    std::string redisHost, redisPort;
    // The SMTP sink's test account and the recipient it refuses.
    std::string smtpHost, smtpUser, smtpPassword, smtpReject;
    // The FTP server's test account and the folder that is its root.
    std::string ftpHost, ftpPort, ftpUser, ftpPassword, ftpRoot;
};

// Parsed once from scripts/services.conf; an environment variable of the same name wins.
const ServerSettings& Servers();

// Folder of the source tree and of the build tree (for fixtures and built programs).
std::string SourceDir();
std::string BinaryDir();
std::string FixturePath(const std::string& relative);

}  // namespace kv::test
