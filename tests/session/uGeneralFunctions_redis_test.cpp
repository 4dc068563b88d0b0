/*
 * Checks the Redis calls of TGeneralFunctions in two ways. RedisCache talks to the local test
 * server and proves what is stored, counted and deleted; RedisThroughAFake swaps the client
 * through RedisConnector and proves which commands are sent, in which order. Each operation gets
 * the server text and the password, connects, and keeps the client in FRedis. A failure raises an
 * error and leaves its text in redis_errmsg.
 */
#include <gtest/gtest.h>

#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"
#include "support/RedisProbe.h"
#include "support/TempDir.h"
#include "support/TestSettings.h"

namespace kv {
namespace {

using test::RedisTtl;
using test::Servers;
using namespace std::string_literals;

// The local test server, with keys under a prefix of the test's own.
class RedisCache : public ::testing::Test {
protected:
    RedisCache() : server(test::RedisServer()), prefix(test::RedisKeyPrefix()) {}
    // Runs while gf and the prefix are still alive, and removes what the test left. Keys stored
    // without expiry would otherwise stay on the server.
    ~RedisCache() override { gf.DeleteKeyFromRedis(server, prefix + "*", ""); }

    TGeneralFunctions gf;
    const std::string server, prefix;
};

TEST_F(RedisCache, StoresWithAndWithoutExpiryAndReadsBack) {
    gf.SetValuesToRedis(server, prefix + "short", "v1", "", 120);
    // Zero seconds means no expiry; RedisTtl then reports -1, the Redis answer for a key that does
    // not expire.
    gf.SetValuesToRedis(server, prefix + "kept", "v2", "", 0);
    EXPECT_EQ(gf.GetValuesFromRedis(server, prefix + "short", ""), "v1");
    EXPECT_EQ(gf.GetValuesFromRedis(server, prefix + "kept", ""), "v2");
    // Allows some of the 120 seconds to pass between storing and asking.
    EXPECT_GT(RedisTtl(prefix + "short"), 100);
    EXPECT_EQ(RedisTtl(prefix + "kept"), -1);
    EXPECT_EQ(gf.GetValuesFromRedis(server, prefix + "missing", ""), "");
    EXPECT_EQ(gf.redis_errmsg, "");
}

TEST_F(RedisCache, KeysAndValuesTravelAsTheyAre) {
    // The line break is followed by text that reads like a command of its own. Key and value have
    // to arrive as single arguments of one SET, so the key ending in "x" must not exist
    // afterwards.
    const std::string key = prefix + "a key \"with\" 'quotes'\r\nSET " + prefix + "x y";
    // The s suffix builds a std::string of the full length; a plain literal would end at the nul
    // and lose the text after it.
    const std::string value = "blank \"dq\" 'sq'\r\nGET y\0after nul"s;
    gf.SetValuesToRedis(server, key, value, "", 0);
    EXPECT_EQ(gf.GetValuesFromRedis(server, key, ""), value);
    EXPECT_EQ(gf.GetValuesFromRedis(server, prefix + "x", ""), "");
}

TEST_F(RedisCache, DeletesEveryKeyMatchingAPatternAndCountsByPrefix) {
    // "username" separates the two kinds of matching: it is outside the prefix "user:", so the
    // count is 2, but the pattern "user*" deletes it as well. Only "order:1" is left.
    for (const char* name : {"user:1", "user:2", "username", "order:1"})
        gf.SetValuesToRedis(server, prefix + name, "v", "", 0);
    EXPECT_EQ(gf.GetRedisKeyCount(server, prefix + "user:", ""), 2);
    gf.DeleteKeyFromRedis(server, prefix + "user*", "");
    EXPECT_EQ(gf.GetRedisKeyCount(server, prefix, ""), 1);
    EXPECT_EQ(gf.GetValuesFromRedis(server, prefix + "order:1", ""), "v");
}

TEST_F(RedisCache, ARefusedConnectionOrAuthenticationRaisesItsOwnText) {
    test::TempDir dir;
    std::string logs;
    // Catches the debug lines, and the log file goes to the temporary folder, so both can be
    // searched for the password.
    gf.DoDebug().Msg = [&logs](const std::string& line) { logs += line + "\n"; };
    gf.DoDebug().Kvp_logfname = dir.file("errors.txt");
    // One connection that is refused and two passwords the server rejects, the second of them not
    // made by EncryptPwd.
    struct Case {
        std::string server, pwd;
    } cases[] = {
        {Servers().redisHost + ":1", ""},
        // The test server has no password, so it refuses every AUTH.
        {server, gf.EncryptPwd("Secret#31")},
        {server, "not scrambled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server + " " + c.pwd);
        try {
            gf.SetValuesToRedis(c.server, prefix + "k", "v", c.pwd, 0);
            ADD_FAILURE() << "no error raised";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), gf.redis_errmsg);
            EXPECT_NE(e.Message(), "");
            // The "not ready" texts are the fallback for failures without a text of their own, so
            // one here would mean that the real cause was lost.
            EXPECT_EQ(e.Message().find("not ready"), std::string::npos) << e.Message();
            EXPECT_EQ(e.Message().find("Secret#31"), std::string::npos);
        }
        // A client that failed to connect or log in must not be kept.
        EXPECT_EQ(gf.FRedis, nullptr);
    }
    EXPECT_NE(gf.redis_errmsg, "");
    // The same object works again with a good server, and the empty value shows that none of the
    // failed calls stored anything.
    EXPECT_EQ(gf.GetValuesFromRedis(server, prefix + "k", ""), "");
    EXPECT_EQ(logs.find("Secret#31"), std::string::npos);
    EXPECT_FALSE(dir.exists("errors.txt") && dir.read("errors.txt").find("Secret#31") != std::string::npos);
}

// Records what the session asks of its client.
class FakeRedis final : public net::RedisClient {
public:
    // Keeps a reference to the list of the fixture, so the commands of several clients end up in
    // one sequence.
    explicit FakeRedis(std::vector<std::string>& calls) : fCalls(calls) {}
    void Auth(const std::string& password) override { fCalls.push_back("AUTH " + password); }
    void Set(const std::string& key, const std::string& value) override { fCalls.push_back("SET " + key); }
    void Expire(const std::string& key, int seconds) override { fCalls.push_back("EXPIRE " + key); }
    bool Get(const std::string& key, std::string& value) override { return false; }
    // Finds no keys, so a delete that goes through this client has nothing to pass on to Del.
    std::vector<std::string> Keys(const std::string& pattern) override {
        fCalls.push_back("KEYS " + pattern);
        return {};
    }
    void Del(const std::string& key) override { fCalls.push_back("DEL " + key); }

private:
    std::vector<std::string>& fCalls;
};

class RedisThroughAFake : public ::testing::Test {
protected:
    RedisThroughAFake() {
        // Notes the connection before it may throw, so refused attempts are in the list too. The
        // flag is read at each connect, which lets a test set it after construction.
        gf.RedisConnector = [this](const std::string& host, int port) -> std::unique_ptr<net::RedisClient> {
            calls.push_back("CONNECT " + host + " " + std::to_string(port));
            if (refuseSilently) throw Exception("");
            return std::make_unique<FakeRedis>(calls);
        };
    }
    TGeneralFunctions gf;
    // Declared after gf and so destroyed before it, while gf may still hold a FakeRedis. The fake
    // must therefore not write to the list from a destructor.
    std::vector<std::string> calls;
    bool refuseSilently = false;
};

TEST_F(RedisThroughAFake, TheServerTextNamesHostAndPortAndThePasswordIsReadBack) {
    // The scrambled password reaches AUTH in plain form, with its non-ASCII letter intact. Each
    // operation opens a connection of its own, and without a port 6379 is used. An empty password
    // sends no AUTH, and zero seconds send no EXPIRE.
    gf.SetValuesToRedis("cachehost:6380", "k", "v", gf.EncryptPwd("Pässword 1"), 0);
    gf.DeleteKeyFromRedis("cachehost", "none*", "");
    EXPECT_EQ(calls, (std::vector<std::string>{"CONNECT cachehost 6380", "AUTH Pässword 1", "SET k",
                                               "CONNECT cachehost 6379", "KEYS none*"}));
}

TEST_F(RedisThroughAFake, AFailureWithoutTextRaisesEachOperationsOwnMessage) {
    // The connector now throws an exception with an empty text, which makes each operation fall
    // back on its own message. The texts differ between operations and are compared in full.
    refuseSilently = true;
    struct Case {
        std::function<void()> call;
        std::string message;
    } cases[] = {
        {[this] { gf.SetValuesToRedis("h", "k", "v", "", 0); }, "InMemory DB Redis not ready to connect..."},
        {[this] { gf.GetValuesFromRedis("h", "k", ""); }, "Inmemory DB Redis not ready to connect..."},
        {[this] { gf.DeleteKeyFromRedis("h", "k", ""); }, "Inmemory DB Redis not ready to connect..."},
        {[this] { gf.GetRedisKeyCount("h", "k", ""); }, "Inmemory DB Redis not not ready to connect..."},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no error raised for " << c.message;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

TEST_F(RedisThroughAFake, APortThatIsNoNumberRaisesAndKeepsThePreviousClient) {
    gf.SetValuesToRedis("cachehost", "k", "v", "", 5);
    const net::RedisClient* previous = gf.FRedis.get();
    ASSERT_NE(previous, nullptr);
    // The port is read before the old client is given up: no second CONNECT appears, and FRedis
    // still points to the same client.
    EXPECT_THROW(gf.GetValuesFromRedis("cachehost:x", "k", ""), EConvertError);
    EXPECT_EQ(gf.FRedis.get(), previous);
    EXPECT_EQ(calls, (std::vector<std::string>{"CONNECT cachehost 6379", "SET k", "EXPIRE k"}));
}

}  // namespace
}  // namespace kv
