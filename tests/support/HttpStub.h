// tests/support/HttpStub.h
//
// A local HTTP or HTTPS server for the HTTP client's tests, run in this test program on
// a free loopback port for the life of the object. It keeps every request it received.
//
//   /status/<code>    answers that status (its standard reason) with the body "status <code>"
//   /redirect/<n>     redirects to /redirect/<n-1>; /redirect/0 answers "arrived"
//   /slow/<ms>        answers "slow" after waiting that long
//   /lines            answers "first\r\nsecond" (no line end after the last line)
//   /latin1           answers "Grüße" in Latin-1, which is not UTF-8, naming no character set
//   /typed?type=<t>&body=<b>   answers the bytes <b> (URL-encoded) with the Content-Type <t>
//   /wsdl/<service>   a WSDL: service <service>, port ServiceSoap at /soap, target namespace
//                     kStubSoapNamespace, operation XCallMain (soapAction: the namespace + name)
//   /soap             answers XCallMain with "answer:" and its argument "a" as sent (escaped);
//                     an argument holding "fault" gets a SOAP fault "The service failed" (status 500);
//                     one holding "latin1" gets "answer:Grüße" in ISO-8859-1, said by the XML
//                     declaration alone
//   anything else     answers 200 with the request's body
//
// The HTTPS server presents a self-signed certificate for 127.0.0.1, made for it in a
// folder of its own; `caFile` is that certificate, for a client that is to trust it.
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace kv::test {

inline constexpr const char* kStubSoapNamespace = "http://stub.test/xcall/";

struct StubRequest {
    std::string method, target, body;  // target: path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    // The value of the first header of that name (any case); "" when none was sent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

class HttpStub {
public:
    enum class Kind { Http, Https };
    explicit HttpStub(Kind kind = Kind::Http);
    ~HttpStub();
    HttpStub(const HttpStub&) = delete;
    HttpStub& operator=(const HttpStub&) = delete;

    // "http://127.0.0.1:<port>" (or https) followed by `path`.
    std::string Url(const std::string& path) const;
    // The requests received so far, in the order they arrived.
    std::vector<StubRequest> Requests() const;
    std::string caFile;

private:
    struct Impl;
    std::unique_ptr<Impl> fImpl;
};

}  // namespace kv::test
