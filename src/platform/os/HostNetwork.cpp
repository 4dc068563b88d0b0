/*
 * Answers two independent questions about the machine's network from the C library's resolver and
 * its interface list. Each function hands the list it receives to a unique_ptr with the matching
 * release function, so every later return frees it.
 */
#include "platform/os/HostNetwork.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

#include <memory>

#include "platform/os/Machine.h"

namespace kv::os {

bool HostIPv4Address(std::string& address, std::string& error) {
    const std::string host = HostName();
    if (host.empty()) {
        error = "the host name cannot be read";
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found); rc != 0) {
        error = ::gai_strerror(rc);
        return false;
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, ::freeaddrinfo);
    char text[INET_ADDRSTRLEN] = {};
    // Only the first result is used. The AF_INET hint makes this cast valid, since the resolver
    // then returns IPv4 addresses only.
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    if (!::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text)) {
        error = "the address of " + host + " cannot be written";
        return false;
    }
    address = text;
    return true;
}

bool HasNetworkInterfaceUp() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, ::freeifaddrs);
    for (const ifaddrs* it = list; it; it = it->ifa_next) {
        // An interface without an address has a null ifa_addr, so that test must come before the
        // family is read below.
        if (!it->ifa_addr || !(it->ifa_flags & IFF_UP) || (it->ifa_flags & IFF_LOOPBACK)) continue;
        const int family = it->ifa_addr->sa_family;
        if (family == AF_INET || family == AF_INET6) return true;
    }
    return false;
}

}  // namespace kv::os
