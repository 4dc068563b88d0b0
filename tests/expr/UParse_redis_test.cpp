/*
 * Runs the cache functions settoredis, getfromredis and deletefromredis as expression calls
 * against a real Redis server. Results are checked through the evaluator's Value and ErrorMsg, and
 * through RedisTtl, which looks at the key itself. Each key written starts with the fixture's
 * prefix, which lets the destructor remove them with one pattern.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "expr/UParse.h"
#include "expr/UParseSession.h"
#include "platform/rtl/Text.h"
#include "support/RedisProbe.h"

namespace kv {
namespace {

using test::RedisTtl;
using ::testing::HasSubstr;

// The cache functions as expressions against the local test server, with keys under
// a prefix of the test's own.
class RedisFunctions : public ::testing::Test {
protected:
    RedisFunctions() : server(test::RedisServer()), prefix(test::RedisKeyPrefix()) {}
    ~RedisFunctions() override { session.gf.DeleteKeyFromRedis(server, prefix + "*", ""); }

    // Puts the server's address in place of the word SERVER, so calls can be written without
    // knowing it.
    bool Run(const std::string& call) { return ev.Evaluate(StringReplace(call, "SERVER", server, rfReplaceAll)); }

    test::EvalSession session;
    TEVAL ev{TEvalServices{session.gf}};
    const std::string server, prefix;
};

TEST_F(RedisFunctions, SetsWithOrWithoutExpiryReadsAndDeletesByPattern) {
    ASSERT_TRUE(Run("settoredis({SERVER}, {" + prefix + "kept}, {v 1}, {}, 0)")) << ev.ErrorMsg;
    ASSERT_TRUE(Run("settoredis({SERVER}, {" + prefix + "short}, {v2}, {}, 120)")) << ev.ErrorMsg;
    ASSERT_TRUE(Run("settoredis({SERVER}, {" + prefix + "other}, {v3}, {}, 0)")) << ev.ErrorMsg;
    // Redis answers -1 for a key without expiry and -2 for a key that does not exist.
    EXPECT_EQ(RedisTtl(prefix + "kept"), -1);
    // Some of the 120 seconds may have passed already, hence the lower bound.
    EXPECT_GT(RedisTtl(prefix + "short"), 100);
    ASSERT_TRUE(Run("getfromredis({SERVER}, {" + prefix + "kept}, {})"));
    EXPECT_EQ(ev.Value, "v 1");
    ASSERT_TRUE(Run("getfromredis({SERVER}, {" + prefix + "missing}, {})"));
    EXPECT_EQ(ev.Value, "");

    // The pattern ends in t, so it takes kept and short but leaves other.
    ASSERT_TRUE(Run("deletefromredis({SERVER}, {" + prefix + "*t}, {})"));
    EXPECT_EQ(RedisTtl(prefix + "kept"), -2);
    EXPECT_EQ(RedisTtl(prefix + "short"), -2);
    EXPECT_EQ(RedisTtl(prefix + "other"), -1);
}

TEST_F(RedisFunctions, AServerThatIsDownOrABadExpiryFailsTheExpression) {
    // Nothing listens on port 1 of the loopback address.
    EXPECT_FALSE(ev.Evaluate("getfromredis({127.0.0.1:1}, {k}, {})"));
    EXPECT_THAT(ev.ErrorMsg, HasSubstr("Connection refused"));
    EXPECT_FALSE(ev.Evaluate("settoredis({127.0.0.1:1}, {k}, {v}, {}, 0)"));
    EXPECT_THAT(ev.ErrorMsg, HasSubstr("Connection refused"));
    EXPECT_FALSE(Run("settoredis({SERVER}, {" + prefix + "k}, {v}, {}, {ten})"));
    EXPECT_EQ(ev.ErrorMsg, "'ten' is not a valid integer value");
    // The bad expiry stops the call before anything is stored.
    EXPECT_EQ(RedisTtl(prefix + "k"), -2);
}

}  // namespace
}  // namespace kv
