// The Redis cache of the expression language: store, read, delete and count keys on a
// server that each call names. Every call connects anew (and authenticates when given
// a password); the connection stays in FRedis until the next call replaces it.
//
//   "host[:port]", scrambled pwd ──ConnectRedis──▶ FRedis ──SET/EXPIRE/GET/KEYS/DEL──▶ server
//                                               └─failure──▶ redis_errmsg, FRedis empty
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

constexpr int kDefaultRedisPort = 6379;

}  // namespace

void TGeneralFunctions::ConnectRedis(const std::string& server, const std::string& pwd) {
    redis_errmsg.clear();
    const std::size_t colon = server.find(':');
    const std::string host = server.substr(0, colon);
    // A port that is no number is the caller's mistake, not a connection failure:
    // it raises before the session's client is touched.
    const int port = colon == std::string::npos ? kDefaultRedisPort : StrToInt(server.substr(colon + 1));
    try {
        std::string password;
        if (!pwd.empty()) {
            std::string dtid, mid;
            if (!SplitScrambledPassword(pwd, dtid, mid))
                throw Exception("The Redis password is not in the scrambled form");
            password = Get_Password(dtid, mid);
        }
        FRedis = RedisConnector(host, port);
        if (!password.empty()) FRedis->Auth(password);
    } catch (const Exception& e) {
        FRedis.reset();
        redis_errmsg = e.Message();
    }
}

net::RedisClient& TGeneralFunctions::ConnectedRedis(const std::string& server, const std::string& pwd,
                                                    const std::string& notReadyText) {
    ConnectRedis(server, pwd);
    if (!FRedis) throw Exception(redis_errmsg.empty() ? notReadyText : redis_errmsg);
    return *FRedis;
}

void TGeneralFunctions::SetValuesToRedis(const std::string& HostName, const std::string& KeyName,
                                         const std::string& KeyValue, const std::string& pwd, int timeout) {
    net::RedisClient& redis = ConnectedRedis(HostName, pwd, "InMemory DB Redis not ready to connect...");
    redis.Set(KeyName, KeyValue);
    if (timeout != 0) redis.Expire(KeyName, timeout);
}

std::string TGeneralFunctions::GetValuesFromRedis(const std::string& Hostname, const std::string& KeyName,
                                                  const std::string& pwd) {
    std::string value;
    ConnectedRedis(Hostname, pwd, "Inmemory DB Redis not ready to connect...").Get(KeyName, value);
    return value;
}

void TGeneralFunctions::DeleteKeyFromRedis(const std::string& Hostname, const std::string& KeyName,
                                           const std::string& pwd) {
    net::RedisClient& redis = ConnectedRedis(Hostname, pwd, "Inmemory DB Redis not ready to connect...");
    for (const std::string& key : redis.Keys(KeyName)) redis.Del(key);
}

int TGeneralFunctions::GetRedisKeyCount(const std::string& Hostname, const std::string& KeyName,
                                        const std::string& pwd) {
    const auto keys = ConnectedRedis(Hostname, pwd, "Inmemory DB Redis not not ready to connect...").Keys(KeyName + "*");
    return static_cast<int>(keys.size());
}

}  // namespace kv
