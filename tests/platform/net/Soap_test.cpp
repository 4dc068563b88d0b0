// The SOAP client: what it reads of a WSDL, the envelope it sends, and a call against the
// local HTTP stub's service, with its fault and its failures.
#include "platform/net/Soap.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "support/FailureOf.h"
#include "support/HttpStub.h"

namespace kv::net {
namespace {

using test::FailureOf;

using test::HttpStub;

// A client of the stub's service "Service" at its port ServiceSoap.
SoapClient StubClient(const HttpStub& stub) {
    // WSDLLocation is the address of the service description; the address that calls are posted to
    // comes out of that description.
    SoapClient client;
    client.WSDLLocation = stub.Url("/wsdl/Service");
    client.Service = "Service";
    client.Port = "ServiceSoap";
    return client;
}

TEST(Soap, AWsdlGivesThePortsAddressNamespaceAndSoapActions) {
    const std::string wsdl =
        "<definitions xmlns=\"http://schemas.xmlsoap.org/wsdl/\" xmlns:s=\"http://schemas.xmlsoap.org/wsdl/soap/\">"
        "<binding name=\"B\"><operation name=\"Op\"><s:operation soapAction=\"urn:x#Op\"/></operation>"
        "<operation name=\"Plain\"/></binding>"
        "<service name=\"Other\"><port name=\"P\" binding=\"B\"><s:address location=\"http://other\"/></port></service>"
        "<service name=\"S\"><port name=\"P\" binding=\"t:B\"><s:address location=\"http://here/x\"/></port></service>"
        "</definitions>";
    // Both services have a port named P, so the service name must decide, and the prefix in "t:B"
    // must be ignored to find binding B. The definitions name no target namespace, which gives an
    // empty one, and the operation Plain declares no action, so a single action is listed.
    const SoapPort port = ReadWsdlPort(wsdl, "S", "P");
    EXPECT_EQ(port.address, "http://here/x");
    EXPECT_EQ(port.targetNamespace, "");
    ASSERT_EQ(port.soapActions.size(), 1u);
    EXPECT_EQ(port.soapActions[0], std::make_pair(std::string("Op"), std::string("urn:x#Op")));
    EXPECT_NE(FailureOf([&] { ReadWsdlPort(wsdl, "Service", "P"); }).find("no port P of service Service"),
              std::string::npos);
    // The whole message is compared, which shows that none of the unreadable two-line input is
    // repeated in it.
    EXPECT_EQ(FailureOf([] { ReadWsdlPort("first\r\nsecond", "S", "P"); }), "The service description is no XML");
}

TEST(Soap, TheEnvelopeIsDocumentLiteralOnOneLineWithItsArgumentsEscaped) {
    // The characters <, > and & are escaped, but the quote stays as it is, because it needs no
    // escape in element text.
    EXPECT_EQ(SoapEnvelope("urn:n/", "Op", {{"a", "<x>&\"é"}}),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope"
              " xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><Op xmlns=\"urn:n/\">"
              "<a>&lt;x&gt;&amp;\"é</a></Op></soap:Body></soap:Envelope>");
}

TEST(Soap, ACallPostsToThePortWithItsSoapActionAndGivesTheResult) {
    HttpStub stub;
    SoapClient client = StubClient(stub);
    // The description names a namespace of its own and the request carries that one, so this value
    // must not show up in the call.
    client.DefaultNamespace = "http://unused/";
    EXPECT_EQ(client.Invoke("XCallMain", {{"a", "hi"}}), "answer:hi");
    // The description is fetched before the call is posted, so the POST is the last request
    // recorded.
    const test::StubRequest post = stub.Requests().back();
    EXPECT_EQ(post.target, "/soap");
    // The action is the namespace followed by the method name, sent inside double quotes.
    EXPECT_EQ(post.Header("SOAPAction"), std::string("\"") + test::kStubSoapNamespace + "XCallMain\"");
    EXPECT_EQ(post.Header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_NE(post.body.find(std::string("<XCallMain xmlns=\"") + test::kStubSoapNamespace + "\"><a>hi</a>"),
              std::string::npos);

    // The stub answers this argument with a fault, whose text alone becomes the exception's
    // message.
    EXPECT_EQ(FailureOf([&] { client.Invoke("XCallMain", {{"a", "fault"}}); }), "The service failed");
    // The client has already made calls, yet the new location takes effect: the next Invoke fails
    // on fetching the description.
    client.WSDLLocation = stub.Url("/status/404");
    EXPECT_NE(FailureOf([&] { client.Invoke("XCallMain", {{"a", "x"}}); }).find("404"), std::string::npos);
    client.WSDLLocation = stub.Url("/slow/1500");
    // The description takes 1500 ms to arrive, so the read limit of 300 ms covers fetching it as
    // well as the call itself.
    client.readTimeoutMs = 300;
    EXPECT_NE(FailureOf([&] { client.Invoke("XCallMain", {{"a", "x"}}); }).find("timed out"), std::string::npos);
}

// An answer whose XML declaration names ISO-8859-1 (and whose Content-Type names no
// character set) gives its letters.
TEST(Soap, AnAnswerInTheEncodingItsDeclarationNamesGivesItsLetters) {
    HttpStub stub;
    // The argument selects the stub's Latin-1 answer, where ü and ß are single bytes. The expected
    // text is UTF-8, so the bytes must have been converted and not passed on.
    EXPECT_EQ(StubClient(stub).Invoke("XCallMain", {{"a", "latin1"}}), "answer:Grüße");
}

}  // namespace
}  // namespace kv::net
