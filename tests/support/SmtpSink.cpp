/*
 * Runs a Python mail server as a child process and turns the mails it stores into structs a test
 * can check. The constructor copies the account settings, makes a temporary folder and starts the
 * child, which reports back through that folder: a "ready" file once it is up, then one numbered
 * JSON file per mail. Take reads those files from where the last call stopped. The destructor ends
 * the child before it deletes the folder.
 */
#include "support/SmtpSink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/TestSettings.h"

namespace kv::test {

namespace {

// Binding to port 0, left so by the zeroed address, makes the system pick an unused port, which
// getsockname then reads back. The socket is closed again so that the sink can bind the port
// itself.
int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("no free port for the SMTP sink");
    close(s);
    return ntohs(addr.sin_port);
}

// JSON null, like any other value that is not a string, becomes an empty string instead of an
// exception.
std::string Text(const nlohmann::json& value) { return value.is_string() ? value.get<std::string>() : ""; }

}  // namespace

// If the constructor throws, the static stays uninitialised and the next call tries again with a
// new folder.
SmtpSink& SmtpSink::Shared() {
    static SmtpSink sink;
    return sink;
}

SmtpSink::SmtpSink() {
    const ServerSettings& s = Servers();
    host = s.smtpHost;
    user = s.smtpUser;
    password = s.smtpPassword;
    reject = s.smtpReject;
    // A writable array, because mkdtemp replaces the X characters in place with the name it chose.
    char pattern[] = "/tmp/kv-smtp-sink-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("cannot make the SMTP sink's folder");
    fDir = pattern;
    caFile = fDir + "/certs/ca.pem";
    // The ports are free when chosen but only taken when the sink binds them, and in
    // between another program may take one: then the sink ends at once and is started
    // again on other ports.
    for (int attempt = 1; attempt <= 5; ++attempt)
        if (Start()) return;
    throw std::runtime_error("the SMTP sink did not start; see " + fDir + "/sink.log");
}

bool SmtpSink::Start() {
    fPlain = FreePort();
    fTls = FreePort();
    fStartTls = FreePort();
    const std::vector<std::string> args = {"/usr/bin/python3", SourceDir() + "/scripts/smtp-sink.py",
                                           "--dir", fDir, "--host", host,
                                           "--plain", std::to_string(fPlain), "--tls", std::to_string(fTls),
                                           "--starttls", std::to_string(fStartTls), "--user", user,
                                           "--password", password, "--reject", reject};
    fPid = fork();
    if (fPid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The sink goes with this program, and keeps none of its output channels open.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const std::string log = fDir + "/sink.log";
        // Truncating means the log holds the output of the latest attempt alone.
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
        execv(argv[0], argv.data());
        // Reached only when execv fails. It skips the exit handlers and buffered output copied
        // from the parent; the parent then sees the child end and Start returns false.
        _exit(127);
    }
    // A generous limit: on a loaded machine starting the interpreter alone can take seconds.
    for (int i = 0; i < 1200; ++i) {
        // Checked up to 1200 times with 50 ms between, so the wait lasts about 60 seconds at most.
        if (std::filesystem::exists(fDir + "/ready")) return true;
        // With WNOHANG this returns 0 while the child runs. Once it returns the pid, the child is
        // reaped and the number may be reused, so fPid is reset to keep the destructor from
        // signalling it.
        if (waitpid(fPid, nullptr, WNOHANG) == fPid) {
            fPid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(fPid, SIGTERM);
    waitpid(fPid, nullptr, 0);
    fPid = -1;
    return false;
}

SmtpSink::~SmtpSink() {
    // The guard matters, as kill with -1 would signal every process this user may signal.
    if (fPid > 0) {
        kill(fPid, SIGTERM);
        waitpid(fPid, nullptr, 0);
    }
    // The overload with an error code reports failure without throwing, as a destructor must not.
    std::error_code ec;
    std::filesystem::remove_all(fDir, ec);
}

// Any name other than "tls" and "starttls" gives the plain port.
int SmtpSink::Port(const std::string& listener) const {
    if (listener == "tls") return fTls;
    if (listener == "starttls") return fStartTls;
    return fPlain;
}

std::vector<SinkMail> SmtpSink::Take() {
    std::vector<SinkMail> mails;
    // fNext outlives the call and stops at the first number without a file: with 1.json and 2.json
    // present, two mails are returned and the next call begins at 3.
    for (;; ++fNext) {
        std::ifstream in(fDir + "/mail/" + std::to_string(fNext) + ".json");
        if (!in) break;
        const nlohmann::json j = nlohmann::json::parse(in);
        SinkMail m;
        // Indexing a const JSON object does not add missing keys, so each key read here must be in
        // the file, if only as null.
        m.from = Text(j["from"]);
        m.listener = Text(j["listener"]);
        m.login = Text(j["login"]);
        m.contentType = Text(j["content_type"]);
        for (const auto& r : j["rcpt"]) m.rcpt.push_back(r.get<std::string>());
        for (const auto& [name, value] : j["headers"].items()) m.headers[name] = value.get<std::string>();
        for (const auto& p : j["parts"])
            m.parts.push_back({Text(p["type"]), Text(p["charset"]), Text(p["filename"]), Text(p["text"])});
        mails.push_back(m);
    }
    return mails;
}

std::string PartBytes(const SinkPart& part) {
    if (!part.charset.empty()) return part.text;
    std::string bytes;
    for (std::size_t i = 0; i < part.text.size(); ++i) {
        const auto c = static_cast<unsigned char>(part.text[i]);
        // A byte from 0x80 up arrives as two UTF-8 bytes and is joined again: C3 A9 gives (03 <<
        // 6) | 29 = E9. The last byte is copied as it is, so ++i never runs past the end.
        bytes += c < 0x80 || i + 1 == part.text.size()
                     ? static_cast<char>(c)
                     : static_cast<char>(((c & 0x1F) << 6) | (part.text[++i] & 0x3F));
    }
    return bytes;
}

}  // namespace kv::test
