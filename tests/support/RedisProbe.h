// tests/support/RedisProbe.h
//
// Looks at the local test Redis server directly, past the client under test.
#pragma once
#include <string>

namespace kv::test {

// The server as the cache functions name it: "host:port".
std::string RedisServer();
// "kvtest:<process>:<running test>:", so that parallel runs never share keys.
std::string RedisKeyPrefix();

// TTL as the server reports it: -1 for a key without expiry, -2 for a missing key,
// -3 when the server gave no answer.
long long RedisTtl(const std::string& key);

}  // namespace kv::test
