// tests/support/FtpServer.h
//
// The FTP server of scripts/services (scripts/ftp-server.py), as the tests reach it: its
// test account, a folder of one test's own under the account's root (seen both as a
// remote path and as a local folder, removed with the object), and a server that takes
// connections but never answers, for the time-outs.
#pragma once
#include <string>

namespace kv::test {

int FtpPort();

class FtpFolder {
public:
    FtpFolder();  // "/t<pid>-<n>" under the root, made empty
    ~FtpFolder();
    FtpFolder(const FtpFolder&) = delete;
    FtpFolder& operator=(const FtpFolder&) = delete;

    std::string remote;  // "/t123-1"
    std::string local;   // the same folder on this machine
    // remote + "/" + name, and its local twin
    std::string Remote(const std::string& name) const { return remote + "/" + name; }
    std::string Local(const std::string& name) const { return local + "/" + name; }
};

// A loopback port whose connections are taken (by the listen queue) and never answered.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int port = 0;

private:
    int fSocket = -1;
};

}  // namespace kv::test
