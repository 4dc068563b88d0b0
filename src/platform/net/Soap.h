// src/platform/net/Soap.h
//
// A SOAP 1.1 client for document/literal services described by a WSDL, over the HTTP
// client of this folder.
//
//   WSDLLocation ──GET──▶ WSDL: service Service / port Port ──▶ address, binding
//                               target namespace, each operation's soapAction
//   Invoke(operation, arguments) ──POST envelope (UTF-8), SOAPAction──▶ address
//        ◀── <operation>Result text     a SOAP fault, an error status or no answer: raised
//
// The namespace of the operation's element is the WSDL's target namespace, or
// DefaultNamespace when the WSDL names none; an operation without a soapAction of its
// own takes the namespace followed by its name. Argument texts are escaped as XML text.
// An answer is read in the character set it names (HTTP charset, else its XML
// declaration), so the result is UTF-8.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/net/Timeouts.h"

namespace kv::net {

// What a call needs of one port of a WSDL.
struct SoapPort {
    std::string address;
    std::string targetNamespace;                                   // "" when the WSDL names none
    std::vector<std::pair<std::string, std::string>> soapActions;  // operation, its soapAction
};

// Raises when the text is no WSDL or lacks the service or the port.
SoapPort ReadWsdlPort(const std::string& wsdl, const std::string& service, const std::string& port);

using SoapArguments = std::vector<std::pair<std::string, std::string>>;  // element name, text

// The request envelope of a document/literal call, on one line.
std::string SoapEnvelope(const std::string& ns, const std::string& operation, const SoapArguments& arguments);

class SoapClient {
public:
    std::string WSDLLocation, Service, Port;
    std::string DefaultNamespace;
    long connectTimeoutMs = kDefaultConnectTimeoutSeconds * 1000;
    long readTimeoutMs = kDefaultReadTimeoutSeconds * 1000;  // longest wait without any data moving

    std::string Invoke(const std::string& operation, const SoapArguments& arguments) const;
};

}  // namespace kv::net
