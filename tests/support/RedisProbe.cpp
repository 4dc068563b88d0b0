/*
 * Builds per-test key names and reads a key's remaining lifetime over a connection opened for that
 * call.
 */
#include "support/RedisProbe.h"

#include <gtest/gtest.h>
#include <hiredis/hiredis.h>
#include <unistd.h>

#include "support/TestSettings.h"

namespace kv::test {

std::string RedisServer() { return Servers().redisHost + ":" + Servers().redisPort; }

// Needs a running test: outside one, current_test_info() is null.
std::string RedisKeyPrefix() {
    return "kvtest:" + std::to_string(::getpid()) + ":" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ":";
}

long long RedisTtl(const std::string& key) {
    redisContext* context = ::redisConnect(Servers().redisHost.c_str(), std::stoi(Servers().redisPort));
    if (!context) return -3;
    auto* reply = static_cast<redisReply*>(::redisCommand(context, "TTL %b", key.data(), key.size()));
    // A refused connection still returns a context; the command on it then yields null, hence -3.
    const long long ttl = reply ? reply->integer : -3;
    ::freeReplyObject(reply);
    ::redisFree(context);
    return ttl;
}

}  // namespace kv::test
