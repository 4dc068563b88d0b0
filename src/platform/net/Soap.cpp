/*
 * Calls one operation of a SOAP service in two HTTP exchanges. Invoke fetches the service
 * description, and ReadWsdlPort takes the address, namespace and actions from it; SoapEnvelope
 * then writes the call, which is posted to that address. The answer is searched for a fault first
 * and for the result afterwards. Elements are matched by their names without prefixes, since a
 * server may choose these freely. Nothing is kept between calls, so the description is read anew
 * each time.
 */
#include "platform/net/Soap.h"

#include <cstring>
#include <sstream>

#include <pugixml.hpp>

#include "platform/net/Http.h"
#include "platform/rtl/Exception.h"

namespace kv::net {

namespace {

// The namespace of SOAP 1.1, which goes with the "text/xml" type and the SOAPAction header that
// Invoke sends.
const char kEnvelopeNs[] = "http://schemas.xmlsoap.org/soap/envelope/";

// The name without its namespace prefix.
const char* LocalName(pugi::xml_node n) {
    // The result points into the document's own memory and is valid as long as the document is.
    const char* colon = std::strchr(n.name(), ':');
    return colon ? colon + 1 : n.name();
}

// Returns the first match among the direct children, or an empty node. An empty parent has no
// children, so calls can be nested and a missing step shows up as an empty result at the end.
pugi::xml_node Child(pugi::xml_node parent, const char* local, const char* attribute = nullptr,
                     const std::string& value = "") {
    for (pugi::xml_node c : parent.children())
        if (c.type() == pugi::node_element && std::strcmp(LocalName(c), local) == 0 &&
            (!attribute || value == c.attribute(attribute).value()))
            return c;
    return {};
}

// Searches at any depth and returns the first match in document order.
pugi::xml_node Descendant(pugi::xml_node root, const std::string& local) {
    return root.find_node([&](pugi::xml_node n) { return n.type() == pugi::node_element && local == LocalName(n); });
}

std::string WithoutPrefix(const std::string& qname) {
    // References inside a description carry a prefix while the names they refer to do not:
    // "tns:CalcSoap" has to become "CalcSoap" to be found.
    const std::size_t colon = qname.find(':');
    return colon == std::string::npos ? qname : qname.substr(colon + 1);
}

HttpResponse Send(HttpRequest request, const SoapClient& client) {
    request.connectTimeoutMs = client.connectTimeoutMs;
    request.readTimeoutMs = client.readTimeoutMs;
    return SendHttp(request);
}

}  // namespace

SoapPort ReadWsdlPort(const std::string& wsdl, const std::string& service, const std::string& port) {
    pugi::xml_document doc;
    if (!doc.load_string(wsdl.c_str())) throw Exception("The service description is no XML");
    const pugi::xml_node definitions = doc.document_element();
    const pugi::xml_node portNode = Child(Child(definitions, "service", "name", service), "port", "name", port);
    // Also reached when the service itself is missing, as the inner lookup then yields an empty
    // node.
    if (!portNode) throw Exception("The service description has no port " + port + " of service " + service);
    SoapPort result;
    result.address = Child(portNode, "address").attribute("location").value();
    if (result.address.empty()) throw Exception("The port " + port + " of service " + service + " has no address");
    result.targetNamespace = definitions.attribute("targetNamespace").value();
    const std::string binding = WithoutPrefix(portNode.attribute("binding").value());
    for (pugi::xml_node op : Child(definitions, "binding", "name", binding).children()) {
        // The binding also holds elements that are no operations, such as the one naming its
        // transport.
        if (std::strcmp(LocalName(op), "operation") != 0) continue;
        // The inner element has the same local name, "operation", but belongs to the SOAP
        // extension and carries the action. An empty action is not stored, so Invoke falls back to
        // the one it builds.
        const std::string action = Child(op, "operation").attribute("soapAction").value();
        if (!action.empty()) result.soapActions.emplace_back(op.attribute("name").value(), action);
    }
    return result;
}

std::string SoapEnvelope(const std::string& ns, const std::string& operation, const SoapArguments& arguments) {
    pugi::xml_document doc;
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "utf-8";
    pugi::xml_node envelope = doc.append_child("soap:Envelope");
    envelope.append_attribute("xmlns:soap") = kEnvelopeNs;
    pugi::xml_node call = envelope.append_child("soap:Body").append_child(operation.c_str());
    // Declared as the default namespace, so the arguments below, written without a prefix, belong
    // to it too.
    call.append_attribute("xmlns") = ns.c_str();
    // Arguments are written in the given order, and pugixml escapes their text when saving: "a<b"
    // goes out as "a&lt;b".
    for (const auto& [name, text] : arguments) call.append_child(name.c_str()).text() = text.c_str();
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw);
    return out.str();
}

std::string SoapClient::Invoke(const std::string& operation, const SoapArguments& arguments) const {
    HttpRequest get;
    get.url = WSDLLocation;
    const HttpResponse wsdl = Send(get, *this);
    if (!wsdl.Success()) throw Exception("The service description could not be read: " + wsdl.statusLine);
    const SoapPort port = ReadWsdlPort(wsdl.Text(), Service, Port);
    // The description's namespace takes precedence; the client's own one serves when it names
    // none.
    const std::string ns = port.targetNamespace.empty() ? DefaultNamespace : port.targetNamespace;
    std::string action = ns + operation;
    for (const auto& [name, given] : port.soapActions)
        if (name == operation) action = given;

    HttpRequest post;
    post.method = "POST";
    post.url = port.address;
    post.headers = {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", "\"" + action + "\""}};
    post.body = SoapEnvelope(ns, operation, arguments);
    const HttpResponse answer = Send(post, *this);

    // Read as UTF-8 whatever its declaration still says: Text() has converted it.
    pugi::xml_document doc;
    const std::string text = answer.Text();
    const bool isXml =
        static_cast<bool>(doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8));
    // Comes before the status check because SOAP 1.1 sends faults with status 500; in the other
    // order the caller would see the status line and lose the server's explanation.
    if (const pugi::xml_node fault = isXml ? Descendant(doc, "Fault") : pugi::xml_node())
        throw Exception(Child(fault, "faultstring").child_value());
    if (!answer.Success()) throw Exception(answer.statusLine);
    // The result element is named after the operation, "AddResult" for "Add".
    const pugi::xml_node result = isXml ? Descendant(doc, operation + "Result") : pugi::xml_node();
    // A missing result is an error, while one that is present but empty returns "".
    if (!result) throw Exception("The answer of " + operation + " holds no result");
    return result.child_value();
}

}  // namespace kv::net
