// API calls as a script makes them through the action, on PostgreSQL and MariaDB, with the
// details table the action makes: every call's row ends with its status and end time,
// also against a server that never answers and with an answer that is not UTF-8, and no
// log shows the credentials of the URL.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "actions/uKvExecAPI.h"
#include "platform/net/Http.h"
#include "platform/rtl/Base64.h"
#include "structstore/KvProviderSession.h"
#include "support/HttpStub.h"
#include "support/SilentListener.h"

namespace kv {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// `text` as one value of a URL's query: its "=" and "&" encoded too.
std::string QueryValue(const std::string& text) {
    std::string value;
    for (const char c : net::EncodeQueryParams(text)) value += c == '=' ? "%3D" : c == '&' ? "%26" : std::string(1, c);
    return value;
}

class ApiCallTest : public ::testing::TestWithParam<test::Server> {
protected:
    // Calls the API that the script's variables describe; its answer.
    std::string Call(const std::string& url, const std::string& params = "") {
        ev.RegisterVar("ExecAPIURL", 'c', url);
        ev.RegisterVar("ExecAPIParameterString", 'c', params);
        ev.RegisterVar("ExecAPIMethod", 'c', "get");
        TKvExecAPI api(s.store.get());
        api.MainParser = &ev;
        const std::string answer = api.KvExecuteAPI("");
        id = api.NowStringId;
        return answer;
    }
    // A text column of the last call's row.
    std::string Logged(const std::string& column) const {
        return s.Scalar("select coalesce(" + column + ", '(null)') from kvapijobdetails where requestid = '" + id + "'");
    }
    // The details table as the action makes it, for calls made straight through ExecuteAPI.
    void MakeDetailsTable() const {
        s.Exec(APIDetailsTableText(GetParam() == test::Server::PostgreSQL ? "postgre" : "mysql"));
    }
    // Whether the last call's row says how and when the call ended.
    bool Ended() const {
        return s.Scalar("select count(*) from kvapijobdetails where requestid = '" + id +
                        "' and status is not null and endtime >= starttime") == "1";
    }

    test::StoreSession s{GetParam()};
    TOmbrinEVAL ev{TEvalServices{*s.dbm->gf, s.dbm.get(), s.store.get()}};
    test::HttpStub stub;
    std::string id;
};

TEST_P(ApiCallTest, ACallToAServerThatNeverAnswersFailsAfterItsTimeLimit) {
    ev.APIReadTimeoutMs = 400;  // the engine's default, shortened
    struct Case {
        const char *timeout, *reason;
    } cases[] = {
        {"", "Read timed out after 400 ms"},
        {"0", "Read timed out after 400 ms"},
        {"-1", "Read timed out after 400 ms"},  // no limit at all would never end
        {"900", "Read timed out after 900 ms"},  // a limit that is set keeps its meaning
    };
    for (const Case& c : cases) {
        auto silent = std::make_unique<test::SilentListener>();
        ev.RegisterVar("Kvp_RequestTimeOut", 'c', c.timeout);
        auto call = std::async(std::launch::async, [&] { return Call("http://" + silent->Address() + "/orders"); });
        if (call.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the call still waits after 20 s with the time-out \"" << c.timeout << "\"";
            silent.reset();  // the closed port ends the call
        }
        EXPECT_EQ(call.get(), c.reason);
        EXPECT_EQ(Logged("status") + " " + Logged("responsestr"), std::string("Fail ") + c.reason);
        EXPECT_TRUE(Ended()) << c.timeout;
    }
}

TEST_P(ApiCallTest, CredentialsOfTheUrlAreMaskedInTheRowTheTraceAndTheErrorLog) {
    const std::string password = "Pw0rd-of-alice", key = "K3y-of-shop";
    const std::string url = "http://alice:" + password + "@" + stub.Url("/orders").substr(7);
    Call(url, "api_key=" + key + "&page=2");
    // What goes out is what the script gave.
    const test::StubRequest seen = stub.Requests().at(0);
    EXPECT_EQ(seen.target, "/orders?api_key=" + key + "&page=2");
    EXPECT_EQ(seen.Header("Authorization"), "Basic " + Base64Encode("alice:" + password));
    EXPECT_EQ(Logged("url"), "http://alice:*****@" + stub.Url("/orders").substr(7));
    EXPECT_EQ(Logged("params"), "api_key=*****&page=2");
    EXPECT_EQ(Logged("status"), "Success");

    // A credential parameter written into the URL itself.
    Call(stub.Url("/orders?page=2&access_token=" + key));
    EXPECT_EQ(stub.Requests().at(1).target, "/orders?page=2&access_token=" + key);
    EXPECT_EQ(Logged("url"), stub.Url("/orders?page=2&access_token=*****"));

    // A later error line that quotes the URL does not show its password either.
    s.dbm->gf->DoDebug().Log("Cannot reach " + url);
    EXPECT_THAT(s.ErrorLog(), HasSubstr("Cannot reach http://alice:*****@"));
    EXPECT_THAT(s.Trace(), HasSubstr("http://alice:*****@"));  // the traced insert
    EXPECT_THAT(s.Trace(), HasSubstr("api_key=*****&page=2"));
    for (const std::string& log : {s.Trace(), s.ErrorLog()}) {
        EXPECT_THAT(log, Not(HasSubstr(password)));
        EXPECT_THAT(log, Not(HasSubstr(key)));
    }
}

// Credentials the call still sends: "pass" and "auth" as whole names (longer names that
// merely begin so are no credentials), and a token written as the URL's user name.
TEST_P(ApiCallTest, ShortCredentialNamesAndATokenAsTheUrlsUserNameAreMasked) {
    const std::string token = "T0ken-of-shop", auth = "Au7h-of-shop", pass = "Pa55-of-shop";
    const std::string host = stub.Url("/orders").substr(7);
    const std::string url = "http://" + token + "@" + host;
    Call(url, "auth=" + auth + "&author=Ann&passenger=Bob&pass=" + pass);
    const test::StubRequest seen = stub.Requests().at(0);
    EXPECT_EQ(seen.target, "/orders?auth=" + auth + "&author=Ann&passenger=Bob&pass=" + pass);
    EXPECT_EQ(seen.Header("Authorization"), "Basic " + Base64Encode(token + ":"));
    EXPECT_EQ(Logged("url"), "http://*****@" + host);
    EXPECT_EQ(Logged("params"), "auth=*****&author=Ann&passenger=Bob&pass=*****");
    EXPECT_EQ(Logged("status"), "Success");
    s.dbm->gf->DoDebug().Log("Cannot reach " + url);
    EXPECT_THAT(s.ErrorLog(), HasSubstr("Cannot reach http://*****@"));
    for (const std::string& log : {s.Trace(), s.ErrorLog()})
        for (const std::string& secret : {token, auth, pass}) EXPECT_THAT(log, Not(HasSubstr(secret)));
}

// Body parameters are stored as the call splits them, a password among them masked; a
// details table made before it had their column keeps its rows without them.
TEST_P(ApiCallTest, ACallWithBodyParametersKeepsItsRowWithItsPasswordMasked) {
    const std::string password = "Pw-of-alice-77";
    const std::string params = "grant_type=password,username=alice,password=" + password;
    MakeDetailsTable();
    id = "b1";
    EXPECT_EQ(ev.ExecuteAPI(id, stub.Url("/lines"), "", "post", "", "", "", "login", params), "first\r\nsecond");
    EXPECT_EQ(stub.Requests().at(0).body, "grant_type=password&username=alice&password=" + password);  // sent as given
    EXPECT_EQ(Logged("bparams"), "grant_type=password,username=alice,password=*****");
    EXPECT_EQ(Logged("status"), "Success");
    EXPECT_THAT(s.Trace(), HasSubstr("password=*****"));

    s.Exec("alter table kvapijobdetails drop column bparams");
    id = "b2";
    ev.ExecuteAPI(id, stub.Url("/lines"), "", "post", "", "", "", "login", params);
    EXPECT_EQ(Logged("status") + " " + Logged("act_script_name"), "Success login");
    EXPECT_THAT(s.ErrorLog(), Not(HasSubstr("StoreAPIDetails")));
    for (const std::string& log : {s.Trace(), s.ErrorLog()}) EXPECT_THAT(log, Not(HasSubstr(password)));
}

// A login body built from a decrypted password goes out as built; its row keeps it with
// the password masked and nothing else changed, and the answer as the server sent it.
TEST_P(ApiCallTest, ARequestTextKeepsNoDecryptedTextInItsRow) {
    TGeneralFunctions& gf = *s.dbm->gf;
    gf.KvProps->load_string("<root><cipherkey>00112233445566778899AABBCCDDEEFF</cipherkey></root>");
    gf.LocalProps = gf.KvProps->document_element();
    const std::string password = "Pw-of-alice-93";
    ASSERT_TRUE(ev.Evaluate("decryptstr({" + gf.EncryptStr(password) + "})")) << ev.ErrorMsg;
    const std::string body = "{\"user\": \"alice\", \"password\": \"" + ev.Value + "\", \"key\": \"k1\"}";
    MakeDetailsTable();
    id = "j1";
    EXPECT_EQ(ev.ExecuteAPI(id, stub.Url("/echo"), "login", "post", "", "", body), body);
    EXPECT_EQ(stub.Requests().at(0).body, body);
    EXPECT_EQ(Logged("requeststr"), "{\"user\": \"alice\", \"password\": \"*****\", \"key\": \"k1\"}");
    EXPECT_EQ(Logged("responsestr"), body);
    EXPECT_EQ(Logged("status"), "Success");
}

// Headers whose names hold "auth" anywhere are credentials, by a rule of headers alone:
// parameters keep theirs, where "author" is a name like any other.
TEST_P(ApiCallTest, HeadersNamedForAuthAreMaskedInTheRowTheTraceAndTheErrorLog) {
    const std::string headers = "X-Auth=Xa-7781,X-Auth-User=Xu-7782,Auth-Id=Ai-7783,X-Trace=7";
    MakeDetailsTable();
    id = "h1";
    ev.ExecuteAPI(id, stub.Url("/lines"), "", "post", "author=Ann", headers, "x");
    const test::StubRequest seen = stub.Requests().at(0);
    EXPECT_EQ(seen.Header("X-Auth") + " " + seen.Header("X-Auth-User") + " " + seen.Header("Auth-Id"),
              "Xa-7781 Xu-7782 Ai-7783");
    EXPECT_EQ(Logged("header"), "X-Auth=*****,X-Auth-User=*****,Auth-Id=*****,X-Trace=7");
    EXPECT_EQ(Logged("params"), "author=Ann");
    EXPECT_THAT(s.Trace(), HasSubstr("X-Auth=*****,X-Auth-User=*****,Auth-Id=*****"));  // the traced insert
    // A row the table refuses logs its failure; the header stays masked there too.
    s.RefuseInserts("kvapijobdetails", "new.requestid = 'h2'");
    id = "h2";
    ev.ExecuteAPI(id, stub.Url("/lines"), "", "post", "", headers, "x");
    EXPECT_THAT(s.ErrorLog(), HasSubstr("StoreAPIDetails - "));
    for (const std::string& log : {s.Trace(), s.ErrorLog()})
        for (const char* secret : {"Xa-7781", "Xu-7782", "Ai-7783"}) EXPECT_THAT(log, Not(HasSubstr(secret)));
}

// The id is cut once, to the width the table has, for the row and for finding it again
// (two ids alike up to that width share a row); the call goes out all the same.
TEST_P(ApiCallTest, ARequestIdLongerThanItsColumnKeepsAndEndsItsRow) {
    MakeDetailsTable();
    const std::string longId = "order-sync-" + std::string(49, '7');
    EXPECT_EQ(ev.ExecuteAPI(longId, stub.Url("/lines"), "", "post", "", "", "x"), "first\r\nsecond");
    EXPECT_EQ(stub.Requests().size(), 1u);
    id = longId.substr(0, 50);
    EXPECT_EQ(Logged("jobid"), id);
    EXPECT_EQ(Logged("status"), "Success");
    EXPECT_TRUE(Ended());
    EXPECT_THAT(s.ErrorLog(), Not(HasSubstr("uOmbrinEval")));
}

// Texts wider than their columns are cut after masking: the row is kept.
TEST_P(ApiCallTest, AUrlAndParametersWiderThanTheirColumnsKeepTheRow) {
    const std::string url = stub.Url("/" + std::string(600, 'u')), params = "p=" + std::string(2100, 'p');
    Call(url, params);
    EXPECT_EQ(stub.Requests().at(0).target, "/" + std::string(600, 'u') + "?" + params);  // sent whole
    EXPECT_EQ(Logged("url"), url.substr(0, 500));
    EXPECT_EQ(Logged("params"), params.substr(0, 2000));
    EXPECT_EQ(Logged("status"), "Success");
    EXPECT_TRUE(Ended());
}

TEST_P(ApiCallTest, AnAnswerThatIsNotUtf8IsStoredWithItsBadBytesReplaced) {
    EXPECT_EQ(Call(stub.Url("/latin1")), "Gr\xFC\xDF" "e\r\n");  // the script gets the bytes that came
    EXPECT_EQ(Logged("responsestr"), "Gr\xEF\xBF\xBD\xEF\xBF\xBD" "e\r\n");
    EXPECT_EQ(Logged("status"), "Success");
    EXPECT_TRUE(Ended());
}

// An answer in the character set its Content-Type or its XML declaration names comes out
// in the letters that were sent, to the script and to the row, as a browser shows it.
TEST_P(ApiCallTest, AnAnswerInTheCharacterSetItNamesGivesItsLetters) {
    struct Case {
        const char *type, *body, *text;
    };
    for (const Case& c : {Case{"text/plain; charset=ISO-8859-1", "Gr\xFC\xDF" "e", "Grüße"},
                          Case{"application/json; charset=\"windows-1252\"", "{\"p\":\"5 \x80\"}", "{\"p\":\"5 €\"}"},
                          Case{"application/xml", "<?xml version='1.0' encoding='iso-8859-1'?><a>caf\xE9</a>",
                               "<?xml version='1.0' encoding='iso-8859-1'?><a>café</a>"},
                          Case{"text/plain; charset=utf-8", "Grüße", "Grüße"}}) {
        const std::string url = stub.Url("/typed?type=" + QueryValue(c.type) + "&body=" + QueryValue(c.body));
        EXPECT_EQ(Call(url), std::string(c.text) + "\r\n") << c.type;
        EXPECT_EQ(Logged("responsestr"), std::string(c.text) + "\r\n") << c.type;
        EXPECT_EQ(ev.ExecuteAPI(id + "p", url, "", "post", "", "", "x"), c.text) << c.type;
    }
}

TEST_P(ApiCallTest, AnAnswerTheRowRefusesStillEndsTheRow) {
    Call(stub.Url("/lines"));
    s.Refuse("update", "kvapijobdetails", "new.responsestr is not null");
    EXPECT_EQ(Call(stub.Url("/lines")), "first\r\nsecond\r\n");
    EXPECT_EQ(Logged("status") + " " + Logged("responsestr"), "Success (null)");
    EXPECT_TRUE(Ended());
    EXPECT_THAT(s.ErrorLog(), HasSubstr("\\uOmbrinEval\\UpdateResponse - update refused"));
}

INSTANTIATE_TEST_SUITE_P(Servers, ApiCallTest, ::testing::Values(test::Server::PostgreSQL, test::Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

}  // namespace
}  // namespace kv
