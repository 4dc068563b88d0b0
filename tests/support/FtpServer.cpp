/*
 * Gives a test a folder of its own under the FTP root, and a loopback socket that listens but
 * never accepts; the destructors release both.
 */
#include "support/FtpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "support/TestSettings.h"

namespace kv::test {

int FtpPort() { return std::stoi(Servers().ftpPort); }

FtpFolder::FtpFolder() {
    static std::atomic<int> next{0};
    remote = "/t" + std::to_string(::getpid()) + "-" + std::to_string(++next);
    local = Servers().ftpRoot + remote;
    // A process id can come round again, so a folder left by an earlier run is cleared first.
    std::filesystem::remove_all(local);
    std::filesystem::create_directories(local);
}

FtpFolder::~FtpFolder() {
    // The overload with an error code does not throw on a failed removal, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(local, ignored);
}

SilentServer::SilentServer() {
    fSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address asks for port 0, so the system picks a free one and getsockname reads it
    // back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fSocket < 0 || ::bind(fSocket, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fSocket, 8) != 0 ||
        ::getsockname(fSocket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("the silent server could not listen");
    port = ntohs(address.sin_port);
}

SilentServer::~SilentServer() { ::close(fSocket); }

}  // namespace kv::test
