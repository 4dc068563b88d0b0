// tests/support/SilentListener.h
//
// A loopback TCP port that takes connections (the kernel completes them into the
// backlog) and never answers: what a hung server looks like to a client, as opposed
// to a refused port.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace kv::test {

class SilentListener {
public:
    SilentListener() {
        fSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fSocket < 0 || ::bind(fSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fSocket, 4) != 0 || ::getsockname(fSocket, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            ADD_FAILURE() << "no loopback listener";
        fPort = ntohs(addr.sin_port);
    }
    ~SilentListener() {
        if (fSocket >= 0) ::close(fSocket);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int Port() const { return fPort; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(fPort); }

private:
    int fSocket = -1;
    int fPort = 0;
};

}  // namespace kv::test
