// src/platform/net/Ftp.h
//
// An FTP client over libcurl that works like a connected client: set the server and the
// account, Connect (the login), then put, get, delete and make folders until Disconnect.
//
//   Host, Port, Username, Password ──Connect──▶ curl handle: login checked (one control connection)
//   Put(local, remote) ─STOR─▶   Get(remote, local) ─RETR─▶ "<local>.part" ──renamed──▶ local
//   Delete(path) ─DELE─▶   ChangeDir(path) ─CWD─▶ remembered   MakeDir(name) ─CWDs, MKD─▶
//   Disconnect ──▶ QUIT, handle freed
//
// Each command names its remote path whole (no walking folder by folder), in passive
// mode, binary. User and password go to libcurl as options, never into a URL. A path
// holding a line break is refused, so no remote path can add a command of its own. A
// failure raises with the server's refusing reply when there is one, else the transport's
// message; a connection or a reply that stalls longer than the time-outs fails.
#pragma once
#include <string>
#include <vector>

#include "platform/net/Curl.h"
#include "platform/net/Timeouts.h"

namespace kv::net {

class FtpClient {
public:
    FtpClient() = default;
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    std::string Host, Username, Password;
    int Port = 21;
    long ConnectTimeoutSeconds = kDefaultConnectTimeoutSeconds;
    long ReadTimeoutSeconds = kDefaultReadTimeoutSeconds;  // longest wait for a reply or for data to move

    bool Connected() const { return fCurl != nullptr; }
    void Connect();
    // Replaces the remote file, writing it from the start.
    void Put(const std::string& localPath, const std::string& remotePath);
    // Replaces the local file only once the whole remote file has arrived.
    void Get(const std::string& remotePath, const std::string& localPath);
    void Delete(const std::string& remotePath);
    // Later folder commands run in this folder (relative to the previous one when relative).
    void ChangeDir(const std::string& remotePath);
    void MakeDir(const std::string& name);
    void Disconnect();

private:
    enum class Transfer { None, Upload, Download };
    // One exchange on the control connection: the commands, then the transfer of `remotePath`.
    void Perform(const std::vector<std::string>& commands, Transfer transfer, const std::string& remotePath,
                 FILE* file);
    std::vector<std::string> FolderCommands() const;

    CurlPtr<CURL> fCurl;
    std::vector<std::string> fFolders;  // the ChangeDir paths since Connect, in order
    std::string fLastReply;             // the server's latest reply line
};

}  // namespace kv::net
