// The bulk mail job end to end on PostgreSQL and MariaDB: queued rows go through the
// engine's mail task and the real mailer to the SMTP sink, and each row records what
// became of it in the kind's own status update.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "actions/uDoCoreAction.h"
#include "documents/uActionMailer.h"
#include "platform/rtl/Text.h"
#include "structstore/StoreFixtures.h"
#include "support/SmtpSink.h"

namespace kv {
namespace {

using ::testing::HasSubstr;
using test::Server;
using test::SmtpSink;

// Runs each test once per server. The constructor prepares the sender, the mail settings and two
// due jobs, so a test only has to run BulkEmail and compare the sink's mails with the rows left in
// the table.
class BulkEmailToSink : public test::OnBothServers<test::StoreSession> {
protected:
    BulkEmailToSink() {
        // PostgreSQL has no datetime type, so the job table's date columns take their type from
        // the server under test.
        const std::string when = kind == Server::PostgreSQL ? "timestamp" : "datetime";
        Exec("create table kvusers (username varchar(30), email varchar(60))");
        Exec("insert into kvusers values ('admin', 'kv@example.test')");
        // Points the project's mail settings at the sink's plain port, so the real mailer delivers
        // there.
        Exec("update kvprops set props = '<root><props><mail><host>" + sink.host +
             "</host><port>" + IntToStr(sink.Port("plain")) + "</port></mail></props></root>' where name = 'app'");
        Exec("create table kvp_mailjobs (jobid varchar(20), transid varchar(30), recordid numeric(16),"
             " iviewname varchar(30), mailto varchar(60), mailcc varchar(60), subject varchar(60), body varchar(200),"
             " attachments varchar(100), status numeric(1), jobdate " + when + ", errormessage varchar(2000),"
             " senton " + when + ", schjobid varchar(20))");
        // Both jobs start with status 0. J1 has an ordinary recipient, while J2 goes to the
        // address the sink rejects, which gives one success and one failure per pass.
        Exec("insert into kvp_mailjobs (jobid, transid, recordid, iviewname, mailto, mailcc, subject, body, attachments,"
             " status, jobdate) values ('J1', '', 0, '', 'ann@example.test', '', 'Hello', 'Hi', '', 0, '2026-01-01'),"
             " ('J2', '', 0, '', '" + sink.reject + "', '', 'Lost', 'x', '', 0, '2026-01-02')");
        BindActionMail();
        // The sink is shared between tests; taking its mails here keeps earlier ones out of this
        // test's counts.
        sink.Take();
    }
    // The bindings outlive the fixture, so they are cleared to keep this mail setup from reaching
    // later tests.
    ~BulkEmailToSink() override { ActionBindings() = {}; }

    SmtpSink& sink = SmtpSink::Shared();
};

INSTANTIATE_TEST_SUITE_P(Servers, BulkEmailToSink, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return test::ServerName(info.param); });

TEST_P(BulkEmailToSink, ASentMailIsDoneAndARefusedOneFailedWithTheServersText) {
    TDoCoreAction a(*store);
    a.SchJobid = "S1";
    a.BulkEmail();
    const std::vector<test::SinkMail> mails = sink.Take();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].from, "kv@example.test");
    EXPECT_EQ(mails[0].headers.at("Subject"), "Hello");
    EXPECT_EQ(Scalar("select status from kvp_mailjobs where jobid = 'J1'"), "1");
    // The refused J2 is counted too: senton and schjobid are filled for a failed attempt, so only
    // status tells delivery (1) from failure (2).
    EXPECT_EQ(Scalar("select count(*) from kvp_mailjobs where senton is not null and schjobid = 'S1'"), "2");
    EXPECT_EQ(Scalar("select status from kvp_mailjobs where jobid = 'J2'"), "2");
    EXPECT_FALSE(Scalar("select errormessage from kvp_mailjobs where jobid = 'J2'").empty());
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoCoreAction\\PrepareMailNode - "));
}

// J1's mail goes out, but no status of J1 can be written: the row is logged by name and
// stays due, and the rows after it go and are recorded.
TEST_P(BulkEmailToSink, ARowWhoseStatusCannotBeWrittenIsLoggedAndTheRowsAfterItRun) {
    // J3 is dated after J1 and J2, so there is a deliverable job behind both the unrecordable row
    // and the refused one.
    Exec("insert into kvp_mailjobs (jobid, transid, recordid, iviewname, mailto, mailcc, subject, body, attachments,"
         " status, jobdate) values ('J3', '', 0, '', 'bob@example.test', '', 'Later', 'x', '', 0, '2026-01-03')");
    // The condition looks at the row's old values, so updates of J1 fail while J2 and J3 can still
    // be recorded.
    RefuseUpdates("kvp_mailjobs", "old.jobid = 'J1'");
    TDoCoreAction a(*store);
    a.BulkEmail();
    const std::vector<test::SinkMail> mails = sink.Take();
    // J1's mail has already left when its status update fails, hence two mails: Hello from J1 and
    // Later from J3.
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(mails[0].headers.at("Subject"), "Hello");
    EXPECT_EQ(mails[1].headers.at("Subject"), "Later");
    // Still 0 although the mail was delivered, so another pass would send Hello a second time.
    EXPECT_EQ(Scalar("select status from kvp_mailjobs where jobid = 'J1'"), "0");
    EXPECT_EQ(Scalar("select status from kvp_mailjobs where jobid = 'J2'"), "2");
    EXPECT_EQ(Scalar("select status from kvp_mailjobs where jobid = 'J3'"), "1");
    EXPECT_THAT(ErrorLog(),
                HasSubstr("\\uDoCoreAction\\BulkEmail - the status of mail job J1 could not be recorded: "));
    EXPECT_THAT(ErrorLog(), HasSubstr("update refused; the row stays due and is mailed again on a later pass"));
}

}  // namespace
}  // namespace kv
