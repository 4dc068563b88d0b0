// Reading the mail node and the send flow that both paths share.
//
//   node ──ReadMailTo / ReadNodeFields──▶ mailto, sl (body lines), cc, subject, bcc, attach
//   StructType × field references ──RunSendFlow──▶ attach(row) ─▶ assign(substitute, row) ─▶ send
#include "documents/uXSMTP.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace kv {

std::string TXSMTP::NodeText(const char* name) const {
    pugi::xml_node node = xn.child(name);
    if (!node) throw Exception(std::string("The mail node has no ") + name + " element");
    return node.text().get();
}

bool TXSMTP::ReadMailTo() {
    mailto = Trim(NodeText("mailto"));
    return !mailto.empty();
}

void TXSMTP::ReadNodeFields() {
    for (pugi::xml_node line : xn.child("body").children()) sl.Add(line.text().get());
    body = sl.Text();
    cc = Trim(NodeText("cc"));
    subject = Trim(NodeText("subject"));
    // Without a bcc element the object keeps the list of its previous mail.
    if (pugi::xml_node list = xn.child("bcc")) bcc = Trim(list.text().get());
    pugi::xml_node list = xn.child("edAttach");
    if (!list) list = xn.child("attach");
    attach = list ? Trim(list.text().get()) : "";
    fAttachAsWritten = attach;
}

bool TXSMTP::IsFieldReference(const std::string& list) { return !list.empty() && list[0] == ':'; }

bool TXSMTP::HasFieldReferences() const {
    return IsFieldReference(mailto) || IsFieldReference(cc) || IsFieldReference(bcc) || Pos(":", subject) > 0 ||
           Pos(":", attach) > 0 || Pos(":", body) > 0;
}

bool TXSMTP::RunSendFlow(const TFlowOps& ops) {
    const bool references = HasFieldReferences();
    if (StructType == "tstruct") {
        ops.attach(0);
        ops.assign(references, 0);
        return ops.send();
    }
    if (references || attach.empty()) {
        ops.attach(CurRowno);
        ops.assign(references, CurRowno);
        const bool sent = ops.send();
        if (references && ops.clearParts) ClearMessageParts();
        return sent;
    }
    // One mail per item of the list, each after a walk over the whole list.
    bool sent = false;
    for (const std::string& item : AttachItems(attach)) {
        // The files of the previous mail are gone: its parts must not travel again.
        if (ops.clearParts) ClearMessageParts();
        ops.attach(FindInAttachXml(item) || item[0] == '*' ? CurRowno : 1);
        ops.assign(false, CurRowno);
        sent = ops.send();
    }
    return sent;
}

}  // namespace kv
