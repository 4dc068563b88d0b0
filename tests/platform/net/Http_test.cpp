// The HTTP client against a local HTTP and HTTPS server: what a request carries, statuses as
// answers, redirects, certificate checks, time-outs and the query encoding.
#include "platform/net/Http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/rtl/Exception.h"
#include "support/FailureOf.h"
#include "support/HttpStub.h"

namespace kv::net {
namespace {

using test::FailureOf;

using test::HttpStub;

// A request to `url`, changed by `set`.
HttpRequest To(const std::string& url, const std::function<void(HttpRequest&)>& set = nullptr) {
    HttpRequest request;
    request.url = url;
    // The default nullptr makes an empty std::function, and calling that would throw, so it is
    // tested first.
    if (set) set(request);
    return request;
}

TEST(Http, EachMethodSendsItsHeadersAndOnlyGetGoesWithoutBody) {
    HttpStub stub;
    for (const char* method : {"GET", "POST", "PUT", "PATCH"}) {
        HttpRequest request;
        request.method = method;
        request.url = stub.Url("/echo");
        // The body is set for GET as well, to show that it is left out of the request instead of
        // being sent along.
        request.body = "{\"a\":\"é\"}";
        request.userAgent = "Velmar";
        request.headers = {{"Accept", "text/plain"}, {"X-Key", "1"}};
        const HttpResponse response = SendHttp(request);
        // The stub serves all four methods in turn, so the request just sent is the last one it
        // recorded.
        const test::StubRequest seen = stub.Requests().back();
        EXPECT_EQ(seen.method, method);
        EXPECT_EQ(seen.Header("User-Agent"), "Velmar");
        EXPECT_EQ(seen.Header("Accept"), "text/plain");  // replaces the client's own
        EXPECT_EQ(seen.Header("X-Key"), "1");
        // With an Expect header a client may hold back the body until the server sends an interim
        // answer.
        EXPECT_FALSE(seen.HasHeader("Expect"));
        // The method becomes a std::string because == between two char pointers would compare
        // addresses, not text.
        const std::string body = std::string(method) == "GET" ? "" : request.body;
        EXPECT_EQ(seen.body, body) << method;
        EXPECT_EQ(response.body, body) << method;
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
        // Written in lower case on purpose: header names are matched without regard to case.
        EXPECT_EQ(response.Header("content-type"), "text/plain");
    }
}

TEST(Http, AnErrorStatusIsAnAnswerWithTheServersStatusLine) {
    HttpStub stub;
    // SendHttp returns normally for a 500; it is Success that tells the caller the request failed.
    const HttpResponse response = SendHttp(To(stub.Url("/status/500"), [](HttpRequest& r) { r.method = "POST"; }));
    EXPECT_EQ(response.status, 500);
    EXPECT_FALSE(response.Success());
    EXPECT_EQ(response.statusLine, "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(response.body, "status 500");
}

TEST(Http, RedirectsAreFollowedUpToTheLimit) {
    HttpStub stub;
    const auto fifteen = [](HttpRequest& r) { r.maxRedirects = 15; };
    // Fifteen redirects use up the limit of 15 exactly and still arrive. With 16 the call raises,
    // and its message names the limit.
    EXPECT_EQ(SendHttp(To(stub.Url("/redirect/15"), fifteen)).body, "arrived");
    EXPECT_EQ(SendHttp(To(stub.Url("/redirect/1"))).status, 302);  // without a limit a redirect is the answer
    EXPECT_NE(FailureOf([&] { SendHttp(To(stub.Url("/redirect/16"), fifteen)); }).find("15"), std::string::npos);
}

TEST(Http, HttpsChecksTheServersCertificate) {
    HttpStub stub(HttpStub::Kind::Https);
    const HttpResponse trusted =
        SendHttp(To(stub.Url("/x"), [&](HttpRequest& r) {
        r.method = "POST";
        r.body = "tls";
        r.tls12Only = true;
        // The stub's own authority file makes its certificate acceptable. The second request below
        // leaves this out and must fail on the certificate.
        r.caFile = stub.caFile;
    }));
    EXPECT_EQ(trusted.body, "tls");
    const auto tls12 = [](HttpRequest& r) { r.tls12Only = true; };
    const std::string failure = FailureOf([&] { SendHttp(To(stub.Url("/x"), tls12)); });
    EXPECT_NE(failure.find("certificate"), std::string::npos) << failure;
    // Just the first request was recorded: the connection broke off before the second one was
    // sent.
    EXPECT_EQ(stub.Requests().size(), 1u);
}

TEST(Http, NoAnswerRaisesTheTransportsMessage) {
    HttpStub stub;
    std::string refusedUrl;
    {
        // This stub is destroyed at the closing brace, which leaves an address where its server no
        // longer answers.
        HttpStub gone;
        refusedUrl = gone.Url("/x");
    }
    EXPECT_NE(FailureOf([&] { SendHttp(To(refusedUrl, [](HttpRequest& r) { r.connectTimeoutMs = 2000; })); }), "");
    const auto start = std::chrono::steady_clock::now();
    // The answer would take 1500 ms and the limit is 300. Finishing in under 1400 ms shows that
    // the client gave up while waiting, and did not merely reject a late answer.
    EXPECT_EQ(FailureOf([&] { SendHttp(To(stub.Url("/slow/1500"), [](HttpRequest& r) { r.readTimeoutMs = 300; })); }),
              "Read timed out after 300 ms");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
    EXPECT_EQ(SendHttp(To(stub.Url("/slow/100"), [](HttpRequest& r) { r.readTimeoutMs = 2000; })).body, "slow");
    // A file address is no HTTP request, so it must raise and not give back the content of a local
    // file.
    EXPECT_NE(FailureOf([] { SendHttp(To("file:///etc/hostname")); }), "");
}

TEST(Http, QueryParametersAreEncodedButTheirSeparatorsStay) {
    // In the third case the = after q stays as a separator, while +, /, ?, # and % become %2B,
    // %2F, %3F, %23 and %25. A letter outside ASCII is encoded byte by byte, so é gives %C3%A9.
    struct Case {
        const char *params, *encoded;
    } cases[] = {
        {"a=1 b", "a=1%20b"},
        {"a=1&b=x-y_z.~", "a=1&b=x-y_z.~"},
        {"q=a+b/c?d#e%", "q=a%2Bb%2Fc%3Fd%23e%25"},
        {"n=é", "n=%C3%A9"},
    };
    for (const Case& c : cases) EXPECT_EQ(EncodeQueryParams(c.params), c.encoded) << c.params;
}

// The text of an answer is read in the character set it names; an answer that names
// none, UTF-8 or a set unknown here keeps its bytes.
TEST(Http, TheTextOfAnAnswerIsReadInTheCharacterSetItNames) {
    using namespace std::string_literals;
    // Text declared as ISO-8859-1 is read as windows-1252, as browsers do, so byte 80 gives the
    // euro sign. The UTF-16 case starts with the byte-order mark FF FE, which sets the byte order
    // and is not part of the text; its literal needs the s suffix to keep the zero bytes. Some
    // literals are split because a hex escape would otherwise take in a following e or d.
    struct Case {
        const char* type;
        std::string body;
        const char* text;
    } cases[] = {
        {"text/plain; charset=\"ISO-8859-1\"", "Gr\xFC\xDF" "e \x80", "Grüße €"},
        {"text/html;charset=windows-1250", "\xA3\xF3" "d\x9F", "Łódź"},
        {"application/json; charset=utf-16", "\xFF\xFE{\0}\0"s, "{}"},
        {"text/xml", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80</a>",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>€</a>"},
        {"text/xml; charset=utf-8", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>é</a>",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>é</a>"},  // the header rules
        {"text/plain", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\xE9",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\xE9"},  // read as XML only when said to be
        {"text/plain", "Gr\xFC\xDF" "e", "Gr\xFC\xDF" "e"},
        {"text/plain; charset=x-unknown", "Gr\xFC\xDF" "e", "Gr\xFC\xDF" "e"},
    };
    for (const Case& c : cases) {
        // The answer is put together by hand, since Text needs nothing but the headers and the
        // body.
        HttpResponse response;
        response.headers = {{"Content-Type", c.type}};
        response.body = c.body;
        EXPECT_EQ(response.Text(), c.text) << c.type;
    }
}

}  // namespace
}  // namespace kv::net
