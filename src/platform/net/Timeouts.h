// src/platform/net/Timeouts.h
//
// How long the engine's network clients wait when their caller names no limit of its
// own: the FTP tasks, the web-service calls and the HTTP API calls. A call against a
// server that takes the connection and never answers ends with a failure after these,
// instead of holding its worker for good.
#pragma once

namespace kv::net {

inline constexpr long kDefaultConnectTimeoutSeconds = 30;
// The longest wait for a reply, or for data to move once connected.
inline constexpr long kDefaultReadTimeoutSeconds = 120;

}  // namespace kv::net
