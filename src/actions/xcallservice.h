// src/actions/xcallservice.h
//
// `ServiceSoap`, the web service of the platform's own kind that the "xcall" task calls:
// three operations, each taking and returning a text, called document/literal in UTF-8
// through a SOAP client pointed at the service's description.
//
//   ServiceSoap(client) ──XCallMain(a)──▶ client.Invoke("XCallMain", {a}) ──▶ the answer
//
// kXCallNamespace is the service's namespace for a description that names none.
#pragma once
#include <string>

#include "platform/net/Soap.h"

namespace kv {

inline constexpr const char* kXCallNamespace = "http://tempuri.org/";

class ServiceSoap {
public:
    explicit ServiceSoap(const net::SoapClient& client) : fClient(client) {}
    std::string HelloWorld() const { return fClient.Invoke("HelloWorld", {}); }
    std::string XCallMain(const std::string& a) const { return fClient.Invoke("XCallMain", {{"a", a}}); }
    std::string MD5(const std::string& a) const { return fClient.Invoke("MD5", {{"a", a}}); }

private:
    const net::SoapClient& fClient;
};

}  // namespace kv
