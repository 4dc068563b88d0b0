// src/platform/net/Redis.h
//
// A Redis client with the commands the engine's cache uses. Every command goes to
// the server as separate binary-safe arguments, never as one formatted line, so a
// key or value holding blanks, quotes, line breaks or NUL bytes stays one value.
//
//   ConnectRedis(host, port) ──TCP──▶ server
//   client.Set/Get/... ──argv──▶ reply ──error reply──▶ ERedisError(server's text)
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Exception.h"

namespace kv::net {

// A failed connection (the client library's text) or an error reply (the server's).
class ERedisError : public Exception {
public:
    using Exception::Exception;
};

class RedisClient {
public:
    virtual ~RedisClient() = default;
    virtual void Auth(const std::string& password) = 0;
    virtual void Set(const std::string& key, const std::string& value) = 0;
    virtual void Expire(const std::string& key, int seconds) = 0;
    // False, with `value` emptied, when the key does not exist.
    virtual bool Get(const std::string& key, std::string& value) = 0;
    virtual std::vector<std::string> Keys(const std::string& pattern) = 0;
    virtual void Del(const std::string& key) = 0;
};

// A client connected over plain TCP. Connecting and every command wait at most five
// seconds, so a dead or silent server fails rather than holding the caller.
std::unique_ptr<RedisClient> ConnectRedis(const std::string& host, int port);

}  // namespace kv::net
