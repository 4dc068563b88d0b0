// The "xcall" task: a request built from the task's pieces, sent to the platform's own
// web service.
//
//   node: name (WSDL address), first child: l0, l1, … ──joined──▶ request XML
//     ──each child of its root whose text is ":<var>" takes CoreParser's <var>──▶ one line
//   HTTPRIO1 (this call's SOAP client) ──ServiceSoap.XCallMain(request)──▶ the answer: result
//   any failure ──Error_msg, error-log line──▶ its message is the result
#include "actions/uDoCoreAction.h"
#include "actions/xcallservice.h"
#include "platform/rtl/Exception.h"
#include "platform/xml/XmlNodes.h"

namespace kv {
namespace {

// The pieces "l0", "l1", … of `parts`, as many as it has children; a missing one is empty.
std::string JoinPieces(pugi::xml_node parts) {
    const std::size_t count = ActionSteps(parts).size();
    std::string request;
    for (std::size_t i = 0; i < count; ++i) request += parts.child(("l" + std::to_string(i)).c_str()).child_value();
    return request;
}

}  // namespace

std::string TDoCoreAction::doXCall(pugi::xml_node n) {
    Error_msg.clear();
    try {
        net::SoapClient HTTPRIO1;
        HTTPRIO1.WSDLLocation = n.child("name").child_value();
        HTTPRIO1.Service = "Service";
        HTTPRIO1.Port = "ServiceSoap";
        HTTPRIO1.DefaultNamespace = kXCallNamespace;
        HTTPRIO1.connectTimeoutMs = NetConnectTimeoutSeconds * 1000;
        HTTPRIO1.readTimeoutMs = NetReadTimeoutSeconds * 1000;

        pugi::xml_document request;
        const std::string text = JoinPieces(FirstElement(n));
        const pugi::xml_parse_result parsed = request.load_string(text.c_str(), pugi::parse_default | pugi::parse_declaration);
        if (!parsed || !request.document_element())
            throw Exception(std::string("The request is no XML: ") + parsed.description());
        for (pugi::xml_node c : request.document_element().children()) {
            const std::string value = c.child_value();
            if (c.type() == pugi::node_element && value.rfind(':', 0) == 0)
                c.text() = CoreParser->GetVarValue(value.substr(1)).c_str();
        }
        const std::string answer = ServiceSoap(HTTPRIO1).XCallMain(XmlText(request));
        Trace("XCall Value : " + answer);
        return answer;
    } catch (const std::exception& e) {
        Error_msg = e.what();
        return LogError("doXCall", Error_msg);
    }
}

}  // namespace kv
