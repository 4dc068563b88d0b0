/*
 * Keeps one libcurl handle as an FTP session. Connect makes the handle and sets the options that
 * last; the other operations go through Perform, which sets the options of one request, runs it
 * and takes back the pointers to its own locals. ChangeDir remembers its path in fFolders, and
 * later ChangeDir and MakeDir calls send the remembered paths again as CWD commands, whereas Put,
 * Get and Delete send their path without them. Server replies reach fLastReply through the debug
 * callback, and Perform chooses the error text from there.
 */
#include "platform/net/Ftp.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace kv::net {

namespace {

struct FileCloser {
    // unique_ptr skips its deleter for a null pointer, so a failed fopen does not reach fclose.
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Keeps the server's reply lines only: what the client sends (the password among it) is never looked at.
int OnDebug(CURL*, curl_infotype type, char* data, std::size_t size, void* lastReply) {
    if (type == CURLINFO_HEADER_IN) *static_cast<std::string*>(lastReply) = TrimRight(std::string(data, size));
    return 0;
}

void CheckCommandText(const std::string& text) {
    if (text.find_first_of("\r\n") != std::string::npos)
        throw Exception("The FTP path " + TrimRight(text) + " holds a line break");
}

// Host, port and path are set as separate parts, and the path is percent-encoded: "a b#1.csv"
// becomes "a%20b%231.csv", so the "#" does not start a fragment.
CurlPtr<CURLU> ServerUrl(const FtpClient& ftp, const std::string& remotePath) {
    CurlPtr<CURLU> url(curl_url());
    if (!url) throw Exception("The FTP library could not start");
    const std::string port = std::to_string(ftp.Port);
    if (curl_url_set(url.get(), CURLUPART_SCHEME, "ftp", 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_HOST, ftp.Host.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_PORT, port.c_str(), 0) != CURLUE_OK)
        throw Exception("Invalid FTP server " + ftp.Host);
    // The path after the URL's own "/" is sent as written, so "/in/a.csv" stays absolute.
    if (curl_url_set(url.get(), CURLUPART_PATH, ("/" + remotePath).c_str(), CURLU_URLENCODE) != CURLUE_OK)
        throw Exception("Invalid FTP path " + remotePath);
    return url;
}

}  // namespace

FtpClient::~FtpClient() { Disconnect(); }

// libcurl copies the account strings here, so a changed Username, Password or time-out counts from
// the next Connect, while Host and Port are read anew for each request.
void FtpClient::Connect() {
    InitCurlOnce();
    fCurl.reset(curl_easy_init());
    if (!fCurl) throw Exception("The FTP library could not start");
    fFolders.clear();
    CURL* c = fCurl.get();
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    // Keeps libcurl from using signals for its time-outs, which matters in a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERNAME, Username.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, Password.c_str());
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, ReadTimeoutSeconds);
    // Together with the next option this ends a transfer that stays below one byte per second for
    // ReadTimeoutSeconds; a slow one that still moves goes on.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, ReadTimeoutSeconds);
    // libcurl calls the debug function only in verbose mode; without this fLastReply would stay
    // empty.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, OnDebug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &fLastReply);
    try {
        // A request without commands or transfer forces the login now, so a wrong password raises
        // here. On failure the handle is dropped, and Connected() is false again.
        Perform({}, Transfer::None, "", nullptr);
    } catch (...) {
        fCurl.reset();
        throw;
    }
}

void FtpClient::Disconnect() {
    fCurl.reset();
    fFolders.clear();
}

void FtpClient::Put(const std::string& localPath, const std::string& remotePath) {
    const FilePtr file(std::fopen(localPath.c_str(), "rb"));
    if (!file) throw Exception("Cannot open file \"" + localPath + "\"");
    Perform({}, Transfer::Upload, remotePath, file.get());
}

void FtpClient::Get(const std::string& remotePath, const std::string& localPath) {
    const std::string part = localPath + ".part";
    {
        FilePtr file(std::fopen(part.c_str(), "wb"));
        if (!file) throw Exception("Cannot create file \"" + localPath + "\"");
        try {
            Perform({}, Transfer::Download, remotePath, file.get());
        } catch (...) {
            // Closed before the removal, since some systems refuse to delete an open file.
            file.reset();
            std::filesystem::remove(part);
            throw;
        }
        // The deleter ignores what fclose returns, so the last buffered bytes are forced out here,
        // before the rename can replace the local file.
        if (std::fflush(file.get()) != 0) throw Exception("Cannot write file \"" + localPath + "\"");
    }
    std::filesystem::rename(part, localPath);
}

void FtpClient::Delete(const std::string& remotePath) { Perform({"DELE " + remotePath}, Transfer::None, "", nullptr); }

void FtpClient::ChangeDir(const std::string& remotePath) {
    std::vector<std::string> commands = FolderCommands();
    commands.push_back("CWD " + remotePath);
    Perform(commands, Transfer::None, "", nullptr);
    // Reached only when the server took the command, so a refused folder is not remembered.
    fFolders.push_back(remotePath);
}

void FtpClient::MakeDir(const std::string& name) {
    // The folder is named again on every command, so a connection that libcurl had to
    // open anew still makes it in the right place.
    std::vector<std::string> commands = FolderCommands();
    commands.push_back("MKD " + name);
    Perform(commands, Transfer::None, "", nullptr);
}

// After ChangeDir("in") and ChangeDir("new"), MakeDir("x") sends CWD in, CWD new, MKD x.
std::vector<std::string> FtpClient::FolderCommands() const {
    std::vector<std::string> commands;
    for (const std::string& folder : fFolders) commands.push_back("CWD " + folder);
    return commands;
}

void FtpClient::Perform(const std::vector<std::string>& commands, Transfer transfer, const std::string& remotePath,
                        FILE* file) {
    if (!fCurl) throw Exception("Not connected");
    for (const std::string& command : commands) CheckCommandText(command);
    CheckCommandText(remotePath);
    CURL* c = fCurl.get();
    CurlPtr<curl_slist> quote;
    for (const std::string& command : commands) {
        curl_slist* grown = curl_slist_append(quote.get(), command.c_str());
        if (!grown) throw Exception("The FTP library could not take the command");
        // The append returns the head of the same list once it has an entry, so the old pointer is
        // let go of first; reset alone would free the list just grown.
        quote.release();
        quote.reset(grown);
    }
    const CurlPtr<CURLU> url = ServerUrl(*this, remotePath);
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_CURLU, url.get());
    curl_easy_setopt(c, CURLOPT_QUOTE, quote.get());
    // The handle remembers options between requests, so each of these is set either way; otherwise
    // a Delete after a Put would still count as an upload.
    curl_easy_setopt(c, CURLOPT_NOBODY, transfer == Transfer::None ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_UPLOAD, transfer == Transfer::Upload ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_READDATA, transfer == Transfer::Upload ? file : nullptr);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, transfer == Transfer::Download ? file : nullptr);
    if (transfer == Transfer::Upload) {
        // The size is found by seeking to the end; the rewind makes the upload start at the first
        // byte.
        std::fseek(file, 0, SEEK_END);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(std::ftell(file)));
        std::rewind(file);
    }
    // Cleared so that a reply to an earlier request is not reported as the reason for this
    // failure.
    fLastReply.clear();
    const CURLcode code = curl_easy_perform(c);
    // The error buffer, command list and URL die with this call while the handle lives on, so it
    // must not keep pointers to them.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(c, CURLOPT_QUOTE, nullptr);
    curl_easy_setopt(c, CURLOPT_CURLU, nullptr);
    if (code == CURLE_OK) return;
    // FTP replies that begin with 4 or 5 are refusals: "550 No such file" is raised as it stands.
    // With no reply, or one such as "226 Done", libcurl's own message is used.
    const bool refused = !fLastReply.empty() && (fLastReply[0] == '4' || fLastReply[0] == '5');
    throw Exception(refused ? fLastReply : std::string(*error ? error : curl_easy_strerror(code)));
}

}  // namespace kv::net
