// src/platform/os/HostNetwork.h
//
// The machine's own network facts: the IPv4 address its host name resolves to, and
// whether any network interface besides loopback is up with an address.
//
//   HostName() ──getaddrinfo(IPv4)──▶ first address, dotted ("192.168.1.20")
//   getifaddrs ──up, not loopback, has an address──▶ connected
#pragma once
#include <string>

namespace kv::os {

// False with the resolver's text in `error` when the host name cannot be read or
// resolves to no IPv4 address.
bool HostIPv4Address(std::string& address, std::string& error);

bool HasNetworkInterfaceUp();

}  // namespace kv::os
