// ExecuteAPI against a local HTTP and HTTPS server, with its call log in a PostgreSQL
// session: what each method sends, the headers, the answers of error statuses, requests
// that cannot be made or sent, and the log row written before and completed after.
#include <gtest/gtest.h>

#include "expr/UOmbrinEVAL.h"
#include "platform/rtl/Text.h"
#include "structstore/KvProviderSession.h"
#include "support/HttpStub.h"

namespace kv {
namespace {

using test::HttpStub;

class ExecuteAPITest : public ::testing::Test {
protected:
    ExecuteAPITest() {
        s.Exec("create table kvapijobdetails (jobid varchar(20), starttime timestamp, requestid varchar(20),"
               " sessionid varchar(40), username varchar(20), context varchar(10), act_script_name varchar(30),"
               " url varchar(200), servicename varchar(30), method varchar(10), params varchar(100),"
               " bparams varchar(100), header varchar(200), requeststr text, schjobid varchar(20),"
               " responsestr text, status varchar(10), endtime timestamp)");
        s.dbm->gf->SessionId = "web-session";
        s.dbm->gf->d_sessionid = "job-session";
    }
    // A column of the log row of the request id.
    std::string Logged(const std::string& column, const std::string& id = "r1") const {
        return s.Scalar("select coalesce(" + column + "::text, '(null)') from kvapijobdetails where requestid = '" +
                        id + "'");
    }

    test::StoreSession s{test::Server::PostgreSQL};
    TOmbrinEVAL ev{TEvalServices{*s.dbm->gf, s.dbm.get(), s.store.get()}};
    HttpStub stub;
};

TEST_F(ExecuteAPITest, AGetEncodesItsParametersAndAnswersItsBodyLineByLine) {
    ASSERT_TRUE(ev.Evaluate("executeapi({r1}, {" + stub.Url("/lines") + "}, {svc}, {GET}, {a=1 b}, {}, {ignored})"));
    EXPECT_EQ(ev.Value, "first\r\nsecond\r\n");
    const test::StubRequest seen = stub.Requests().at(0);
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, "/lines?a=1%20b");
    EXPECT_EQ(seen.body, "");
    EXPECT_EQ(seen.Header("User-Agent"), "Velmar");
    EXPECT_EQ(seen.Header("Accept"), "*/*");
    EXPECT_EQ(seen.Header("Cache-Control"), "no-cache");
    EXPECT_EQ(seen.Header("Content-Type"), "application/json");
    EXPECT_EQ(Logged("status"), "Success");
    EXPECT_EQ(Logged("responsestr"), "first\r\nsecond\r\n");
    EXPECT_EQ(Logged("jobid"), "r1");
    EXPECT_EQ(Logged("url"), stub.Url("/lines"));  // before the parameters
    EXPECT_EQ(Logged("method"), "get");
    EXPECT_EQ(Logged("params"), "a=1 b");
    EXPECT_EQ(Logged("servicename"), "svc");
    EXPECT_EQ(Logged("requeststr"), "ignored");
    EXPECT_EQ(Logged("username"), "admin");
    EXPECT_EQ(Logged("context") + " " + Logged("sessionid"), "Web web-session");
    EXPECT_EQ(Logged("schjobid"), "(null)");
    EXPECT_EQ(Logged("act_script_name") + Logged("bparams"), "(null)(null)");  // empty arguments
    EXPECT_EQ(s.Scalar("select count(*) from kvapijobdetails where starttime <= endtime"), "1");
}

TEST_F(ExecuteAPITest, OtherMethodsSendTheRequestTextWithTheirParametersAsWritten) {
    struct Case {
        const char *method, *sent;
    } cases[] = {{"put", "PUT"}, {"Patch", "PATCH"}, {"POST", "POST"}, {"delete", "POST"}};
    for (const Case& c : cases) {
        const std::string result =
            ev.ExecuteAPI(c.method, stub.Url("/echo"), "svc", c.method, "x=1&y=2", "", "{\"név\":1}");
        EXPECT_EQ(result, "{\"név\":1}") << c.method;
        const test::StubRequest seen = stub.Requests().back();
        EXPECT_EQ(seen.method, c.sent);
        EXPECT_EQ(seen.target, "/echo?x=1&y=2");
        EXPECT_EQ(Logged("method", c.method), LowerCase(c.method));
    }
}

TEST_F(ExecuteAPITest, HeaderItemsSetTheContentTypeTheAcceptedTypesAndHeadersOfTheirOwn) {
    ev.ExecuteAPI("r1", stub.Url("/echo"), "svc", "post", "", "contenttype=text/xml,accept=text/plain,X-Key=1", "<a/>");
    test::StubRequest seen = stub.Requests().back();
    EXPECT_EQ(seen.Header("Content-Type"), "text/xml");
    EXPECT_EQ(seen.Header("Accept"), "text/plain");
    EXPECT_EQ(seen.Header("X-Key"), "1");
    // The log keeps the header list without the values of credentials.
    EXPECT_EQ(Logged("header"), "contenttype=text/xml,accept=text/plain,X-Key=*****");

    // Body parameters replace the request text; their content type is the request's own.
    ev.ExecuteAPI("r2", stub.Url("/echo"), "svc", "post", "", "X-Trace=7",
                  "dropped", "script", "contenttype=application/x-www-form-urlencoded, user=a \"note=b c\"");
    seen = stub.Requests().back();
    EXPECT_EQ(seen.body, "user=a&note=b c");
    EXPECT_EQ(seen.Header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(seen.Header("X-Trace"), "7");
    EXPECT_FALSE(seen.HasHeader("Authorization"));  // no login is given to answer with
    EXPECT_EQ(Logged("act_script_name", "r2"), "script");
    // Stored as the call splits them.
    EXPECT_EQ(Logged("bparams", "r2"), "contenttype=application/x-www-form-urlencoded,user=a,\"note=b c\"");
}

TEST_F(ExecuteAPITest, AnErrorStatusIsAnsweredByItsTextAndTheCallFails) {
    struct Case {
        const char *path, *result;
    } cases[] = {
        {"/status/400", "Invalid request"},
        {"/status/500", "HTTP/1.1 500 Internal Server Error"},
        {"/status/404", "HTTP/1.1 404 Not Found"},
    };
    for (const Case& c : cases) {
        s.Exec("delete from kvapijobdetails");
        EXPECT_EQ(ev.ExecuteAPI("r1", stub.Url(c.path), "svc", "get", "", "", ""), c.result);
        EXPECT_EQ(Logged("status") + " " + Logged("responsestr"), std::string("Fail ") + c.result);
    }
}

TEST_F(ExecuteAPITest, ACallThatCannotBeMadeOrSentIsLoggedAsFailed) {
    std::string refused;
    {
        HttpStub gone;
        refused = gone.Url("/x");
    }
    HttpStub tls(HttpStub::Kind::Https);
    // The time limit covers connecting and the TLS handshake too: only the slow answer
    // gets a short one, which a busy machine cannot overrun on the other calls.
    struct Case {
        std::string id, url, timeoutMs, inResult;
    } cases[] = {
        {"refused", refused, "10000", "127.0.0.1"},
        {"untrusted", tls.Url("/x"), "10000", "certificate"},  // the certificate check stays on
        {"slow", stub.Url("/slow/1500"), "300", "Read timed out after 300 ms"},
    };
    for (const Case& c : cases) {
        ev.RegisterVar("Kvp_RequestTimeOut", 'c', c.timeoutMs);
        const std::string result = ev.ExecuteAPI(c.id, c.url, "svc", "post", "", "", "body");
        EXPECT_NE(result.find(c.inResult), std::string::npos) << c.id << ": " << result;
        EXPECT_EQ(Logged("status", c.id), "Fail");
        EXPECT_EQ(Logged("responsestr", c.id), result);
    }
    EXPECT_TRUE(tls.Requests().empty());

    ev.RegisterVar("Kvp_RequestTimeOut", 'c', "soon");
    const std::size_t sent = stub.Requests().size();
    ASSERT_TRUE(ev.Evaluate("executeapi({r1}, {" + stub.Url("/echo") + "}, {svc}, {post}, {}, {}, {body})"));
    EXPECT_EQ(ev.Value, "'soon' is not a valid integer value");
    EXPECT_EQ(stub.Requests().size(), sent);
    EXPECT_EQ(Logged("status") + " " + Logged("responsestr"), "Fail " + ev.Value);
}

TEST_F(ExecuteAPITest, AScheduledScriptRecordsItsJobAndSession) {
    ev.ForKvScript = true;
    ev.SchJobid = "J7";
    ev.ExecuteAPI("r1", stub.Url("/echo"), "svc", "post", "", "", "x");
    EXPECT_EQ(Logged("context") + " " + Logged("sessionid") + " " + Logged("schjobid"), "Job job-session J7");
}

// The id is cut to the width this table gives it, not to that of the table the action makes.
TEST_F(ExecuteAPITest, ARequestIdIsCutToTheWidthOfItsColumn) {
    EXPECT_EQ(ev.ExecuteAPI("nightly-orders-0001-of-0007", stub.Url("/echo"), "svc", "post", "", "", "x"), "x");
    EXPECT_EQ(Logged("jobid", "nightly-orders-0001-") + " " + Logged("status", "nightly-orders-0001-"),
              "nightly-orders-0001- Success");
}

TEST_F(ExecuteAPITest, FailuresOfTheCallLogAreOnlyLogged) {
    s.Exec("drop table kvapijobdetails");
    EXPECT_EQ(ev.ExecuteAPI("r1", stub.Url("/echo"), "svc", "post", "", "", "still sent"), "still sent");
    EXPECT_EQ(stub.Requests().size(), 1u);
    const std::string log = s.ErrorLog();
    EXPECT_NE(log.find("\\uOmbrinEval\\StoreAPIDetails - "), std::string::npos) << log;
    EXPECT_NE(log.find("\\uOmbrinEval\\UpdateResponse - "), std::string::npos) << log;
}

}  // namespace
}  // namespace kv
