/*
 * Talks to a Redis server over one blocking hiredis connection, one command and one reply at a
 * time. ConnectRedis opens the connection, sets its time-outs and passes the context to a
 * HiredisClient, which frees it when destroyed. The client's commands go through Command, which
 * turns a missing reply or an error reply into ERedisError, so the callers handle just the replies
 * that succeeded.
 */
#include "platform/net/Redis.h"

#include <hiredis/hiredis.h>

namespace kv::net {

namespace {

constexpr int kRedisTimeoutSeconds = 5;

// Lets a Reply free the whole reply, nested elements included, also when an exception passes.
struct ReplyFree {
    void operator()(redisReply* reply) const { ::freeReplyObject(reply); }
};
using Reply = std::unique_ptr<redisReply, ReplyFree>;

class HiredisClient final : public RedisClient {
public:
    // Takes over the context, so the caller must not free it afterwards.
    explicit HiredisClient(redisContext* context) : fContext(context) {}
    ~HiredisClient() override { ::redisFree(fContext); }

    void Auth(const std::string& password) override { Command({"AUTH", password}); }
    void Set(const std::string& key, const std::string& value) override { Command({"SET", key, value}); }
    void Expire(const std::string& key, int seconds) override {
        Command({"EXPIRE", key, std::to_string(seconds)});
    }
    bool Get(const std::string& key, std::string& value) override {
        const Reply reply = Command({"GET", key});
        value.clear();
        // Nil means that the key does not exist. A key holding an empty string takes the other
        // path and returns true with "".
        if (reply->type == REDIS_REPLY_NIL) return false;
        value.assign(reply->str, reply->len);
        return true;
    }
    std::vector<std::string> Keys(const std::string& pattern) override {
        const Reply reply = Command({"KEYS", pattern});
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < reply->elements; ++i)
            keys.emplace_back(reply->element[i]->str, reply->element[i]->len);
        return keys;
    }
    void Del(const std::string& key) override { Command({"DEL", key}); }

private:
    Reply Command(const std::vector<std::string>& args) {
        // The pointers lead into `args`, which therefore must stay unchanged until the call
        // returns.
        std::vector<const char*> argv;
        std::vector<std::size_t> lengths;
        for (const std::string& arg : args) {
            argv.push_back(arg.data());
            lengths.push_back(arg.size());
        }
        Reply reply(static_cast<redisReply*>(
            ::redisCommandArgv(fContext, static_cast<int>(args.size()), argv.data(), lengths.data())));
        // No reply means that the connection failed, and the reason is in the context. hiredis
        // does not allow such a context to be used again, so a new client is needed.
        if (!reply) throw ERedisError(fContext->errstr);
        if (reply->type == REDIS_REPLY_ERROR) throw ERedisError(std::string(reply->str, reply->len));
        return reply;
    }

    redisContext* fContext;
};

}  // namespace

std::unique_ptr<RedisClient> ConnectRedis(const std::string& host, int port) {
    const timeval timeout{kRedisTimeoutSeconds, 0};
    redisContext* context = ::redisConnectWithTimeout(host.c_str(), port, timeout);
    if (!context) throw ERedisError("Cannot allocate a Redis connection");
    if (context->err) {
        // The text lives inside the context and has to be copied before the context is freed.
        const std::string message = context->errstr;
        ::redisFree(context);
        throw ERedisError(message);
    }
    // A server that stops answering fails a command instead of holding the caller.
    if (::redisSetTimeout(context, timeout) != REDIS_OK) {
        const std::string message = context->errstr;
        ::redisFree(context);
        throw ERedisError(message);
    }
    return std::make_unique<HiredisClient>(context);
}

}  // namespace kv::net
