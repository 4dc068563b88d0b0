// The rules of the SMTP layer that need no server: which connection a port means and
// how an address list becomes the RCPT list. Sending is shown against the SMTP sink by
// the mailer's tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/net/Smtp.h"

namespace kv::net {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SmtpTest, ThePortDecidesTheConnection) {
    struct Case {
        int port;
        SmtpSecurity security;
    };
    for (const Case& c : {Case{25, SmtpSecurity::Plain}, Case{465, SmtpSecurity::ImplicitTls},
                          Case{587, SmtpSecurity::StartTls}, Case{2525, SmtpSecurity::Plain},
                          Case{4650, SmtpSecurity::Plain}}) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(SmtpSecurityForPort(c.port), c.security);
    }
}

TEST(SmtpTest, AddressListsSplitAtCommasAndSemicolons) {
    EXPECT_THAT(SplitAddressList(" a@x ; Bee <b@x>,c@x;; "), ElementsAre("a@x", "b@x", "c@x"));
    EXPECT_THAT(SplitAddressList(" ; "), IsEmpty());
}

TEST(SmtpTest, ANeverReachedServerIsAClearConnectionError) {
    SmtpServer server;
    server.host = "127.0.0.1";
    server.port = 1;  // nothing listens on port 1 of this machine
    SmtpMessage message;
    message.from = "a@x";
    message.to = "b@x";
    const SmtpResult result = SendSmtp(server, message);
    EXPECT_EQ(result.outcome, SmtpResult::Outcome::ConnectionFailed);
    EXPECT_THAT(result.text, ::testing::HasSubstr("Could not connect to the mail server 127.0.0.1:1"));
}

}  // namespace
}  // namespace kv::net
