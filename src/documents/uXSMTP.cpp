// The SMTP path of the mailer: the message is built from the node, the send flow fills it
// (plainly or with the evaluator's values), and ConnectSMTP hands it to net::SendSmtp.
//
//   SendMail ─▶ VelmarMailClent ─▶ GetMessageData ─▶ RunSendFlow ─▶ AssignMessage | AssignData
//                                                               └─▶ ConnectSMTP ─▶ SendSmtp ─▶ server
//   refusals: login ─▶ "SMTP authentication failed"; a reply ─▶ its text "\r\n" its enhanced code
#include "documents/uXSMTP.h"


#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

// Used when "mailconnecttimeout" in the local properties is blank or no number;
// kTransferTimeoutSeconds does the same for "mailtimeout".
const long kConnectTimeoutSeconds = 30;
const long kTransferTimeoutSeconds = 120;

// Raises the refusal of one send in the text the callers report.
void RaiseSmtpFailure(const net::SmtpResult& result) {
    using Outcome = net::SmtpResult::Outcome;
    // A failed login gets a fixed text, so the server's own reply does not reach the caller in
    // this case.
    if (result.outcome == Outcome::AuthFailed) throw Exception("SMTP authentication failed");
    if (result.outcome == Outcome::Rejected && !result.enhancedCode.empty())
        throw Exception(result.text + "\r\n" + result.enhancedCode);
    // Takes every other unsent outcome, and also a rejection that came without an enhanced code,
    // so that no stray line break ends the message.
    throw Exception(result.text);
}

}  // namespace

TXSMTP::TXSMTP() = default;

TXSMTP::~TXSMTP() {
    // Catches up on files that a failed send left behind, since ConnectSMTP deletes them only
    // after success. During destruction the virtual call runs this class's DeleteTempFiles, not an
    // override in a derived class.
    try {
        DeleteTempFiles();
    } catch (...) {
        // a file that cannot go now stays; destruction must not fail
    }
}

// Trace and LogError come through here too, so without a Kvpro even a trace line raises.
TGeneralFunctions& TXSMTP::gf() const {
    if (!Kvpro) throw Exception("The mailer has no structure store");
    return *Kvpro->dbm->gf;
}

void TXSMTP::Trace(const std::string& line) const { gf().DoDebug().Msg(line); }

void TXSMTP::LogError(const std::string& operation, const std::string& message) const {
    gf().DoDebug().Log(gf().Kvp_logstr + "\\uXSMTP\\" + operation + " - " + message);
}

std::string TXSMTP::VarValue(const std::string& name) const { return Parser ? Parser->GetVarValue(name) : ""; }

std::string TXSMTP::SendMail(pugi::xml_node xmls) {
    FileList.Clear();
    sl.Clear();
    std::string result;
    PathName = gf().StartPath;
    const std::string trimmed = Trim(PathName);
    // Later code appends file names straight to PathName, so it must end in a separator: "/srv/kv"
    // becomes "/srv/kv/".
    if (trimmed.empty() || (trimmed.back() != '/' && trimmed.back() != '\\')) PathName += "/";
    if (iview) LoadReportHeadings();
    // A non-empty value makes PrepareAttachFile copy stored attachments from this folder; an empty
    // one makes it read them from the attachment table.
    if (Parser) KvpAttPath = Parser->GetVarValue("KvpAttachmentPath");
    xn = xmls;
    // A missing element reads as empty text, which means no compression.
    Compress = LowerCase(xn.child("ChkCompress").text().get()) == "true";
    pugi::xml_node rename = xn.child("attachrenamelist");
    attachrenamelist = rename ? rename.text().get() : "";

    if (LowerCase(NodeText("msoutlook")) == "true") {
        Trace("Sending mail through Outlook");
        IsEmailClient = true;
        // A mail the client did not send must not count as sent.
        if (!GetClientMessageData()) throw Exception(rStr);
        result = "The mail has been sent";
    } else {
        Trace("Sending mail through SMTP");
        IsEmailClient = false;
        VelmarMailClent();
        Trace(result);
    }
    return result;
}

// Owns the message for the length of one send. GetMessageData reports a missing To address as a
// returned text and other failures as exceptions; both leave here as exceptions.
void TXSMTP::VelmarMailClent() {
    Trace("VelmarMailClent function strats");
    MailMessage = std::make_unique<net::SmtpMessage>();
    std::string result;
    try {
        result = GetMessageData();
    } catch (...) {
        // The member would otherwise keep a half-filled message after the exception has left.
        MailMessage.reset();
        throw;
    }
    MailMessage.reset();
    Trace("VelmarMailClent function ends");
    if (!result.empty()) throw Exception(result);
}

std::string TXSMTP::GetMessageData() {
    Trace("GetMessageData function starts");
    if (!ReadMailTo()) {
        Trace(kNoAddress);
        return kNoAddress;
    }
    ReadNodeFields();
    MailMessage->body = body;
    ClearMessageParts();
    // Must come before the flow, because the attachment walk looks its items up in the catalogue.
    if (Parser && !attach.empty()) LoadAttachmentList(CurRowno);
    if (Send_Mail == "smtp")
        for (const std::string& file : FileList.Items()) MailMessage->attachments.push_back(file);
    RunSendFlow({[this](int row) { SubmitAttachments(row); },
                 [this](bool substitute, int row) { substitute ? AssignData(row) : AssignMessage(); },
                 [this] {
                     // ConnectSMTP raises on failure, so reaching the next line already means the
                     // mail was accepted, and true is the only answer needed.
                     ConnectSMTP();
                     return true;
                 },
                 true});
    Trace("GetMessageData function ends");
    return "";
}

// The variant without substitution: address lists, subject and body lines go in as the node gave
// them. The sender set here is decided anew in ConnectSMTP.
void TXSMTP::AssignMessage() {
    Trace("Assigning data to MailMessage");
    MailMessage->from = gf().MailFrom;
    MailMessage->to = mailto;
    MailMessage->cc = cc;
    MailMessage->bcc = bcc;
    MailMessage->subject = subject;
    MailMessage->body = sl.Text();
    if (!fromworkflow) SetPlainBody(sl);
}

void TXSMTP::SetPlainBody(const TStringList& lines) {
    MailMessage->charset = "UTF-8";
    MailMessage->contentType = "text/plain";
    MailMessage->body = lines.Text();
}

void TXSMTP::ClearMessageParts() {
    MailMessage->attachments.clear();
    MailMessage->contentType = "text/plain";
}

// The row is not needed because the values come from Parser. An address list is substituted only
// when it counts as a field reference, while the subject and each body line are substituted as
// soon as they hold a colon anywhere.
void TXSMTP::AssignData(int /*row*/) {
    Trace("AssignData function strats");
    MailMessage->to = IsFieldReference(mailto) ? Trim(SubstituteFieldValues(mailto)) : mailto;
    MailMessage->cc = IsFieldReference(cc) ? SubstituteFieldValues(cc) : cc;
    MailMessage->bcc = IsFieldReference(bcc) ? SubstituteFieldValues(bcc) : bcc;
    MailMessage->subject = Pos(":", subject) > 0 ? SubstituteFieldValues(subject) : subject;
    // The result goes into sbody and sl keeps the lines with their ":name" marks, so that a flow
    // sending several mails can fill the same lines again with other values.
    sbody.Clear();
    for (const std::string& line : sl.Items()) sbody.Add(Pos(":", line) > 0 ? SubstituteFieldValues(line) : line);
    if (fromworkflow) {
        // The workflow's frame is HTML: the lines become breaks unless the body is a page already.
        MailMessage->body = WorkflowHtml();
        MailMessage->contentType = "text/html";
        MailMessage->charset = "UTF-8";
    } else {
        SetPlainBody(sbody);
    }
    Trace("AssignData function ends");
}

std::string TXSMTP::WorkflowHtml() const {
    std::string text = sbody.Text();
    if (Pos("<html>", text) == 0) text = StringReplace(text, "\n", "<br>", rfReplaceAll);
    return (mlstlst ? mlstlst->Text() : "") + text + (mlenlst ? mlenlst->Text() : "");
}

// A name runs from the colon to the next space or line feed, so punctuation right behind it
// belongs to the name. With ordno = 17, "Order :ordno is ready" has its colon at 6 and the space
// at 12; out becomes "Order 17", rest " is ready", and the next pass finds no colon and returns
// both. Inserted values are not scanned again.
std::string TXSMTP::SubstituteFieldValues(const std::string& text) const {
    std::string out, rest = text;
    for (;;) {
        const std::size_t colon = rest.find(':');
        if (colon == std::string::npos) return out + rest;
        const std::size_t end = rest.find_first_of(" \n", colon + 1);
        const std::string name = rest.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
        std::string value = Parser ? Parser->GetVarValue(name) : "";
        // LastVarType belongs to the GetVarValue call just above, so no other lookup may come
        // between. An empty type means an unknown name: the colon is kept and the scan goes on
        // behind it, which leaves "10:30" as it is.
        if (!Parser || Parser->LastVarType.empty()) {
            out += rest.substr(0, colon + 1);
            rest.erase(0, colon + 1);
            continue;
        }
        if (Parser->LastVarType == "n" && FormatNumber) value = FormatNumber(name, value);
        out += rest.substr(0, colon) + value;
        rest.erase(0, colon + 1 + name.size());
    }
}

net::SmtpServer TXSMTP::MailServer() const {
    TGeneralFunctions& g = gf();
    net::SmtpServer server;
    server.host = g.MailHost;
    // A blank port means 25; a text that is no number raises here, before any connection is tried.
    server.port = Trim(g.MailPort).empty() ? 25 : StrToInt(Trim(g.MailPort));
    server.security = net::SmtpSecurityForPort(server.port);
    auto local = [&g](const char* name) { return Trim(g.FindNode(g.LocalProps, name).text().get()); };
    server.caFile = local("mailcafile");
    server.connectTimeoutSeconds = StrToIntDef(local("mailconnecttimeout"), kConnectTimeoutSeconds);
    server.transferTimeoutSeconds = StrToIntDef(local("mailtimeout"), kTransferTimeoutSeconds);
    return server;
}

void TXSMTP::ConnectSMTP() {
    Trace("ConnectSMTP function strats");
    TGeneralFunctions& g = gf();
    const std::string transparent = LowerCase(VarValue("transparent_mailauth"));
    Trace("transparent_mailauth:" + transparent);
    // Kvp_FromMailId goes before the session's sender. AssignData sets no sender, so mails with
    // substitution get theirs only here.
    const std::string fromId = Trim(VarValue("Kvp_FromMailId"));
    MailMessage->from = fromId.empty() ? g.MailFrom : fromId;
    // Has to run before SendSmtp, since it turns the entries of FileList into attachments of the
    // message.
    DoAttachments();

    net::SmtpServer server = MailServer();
    Trace("Connecting to SMTP");
    Trace("Host=" + server.host + " port=" + std::to_string(server.port) + " user=" + g.MailUserId);
    // The login is filled in only when both user and password are set and transparent_mailauth is
    // not "true"; otherwise the server record is passed on without them.
    if (!g.MailUserId.empty() && !g.MailPassword.empty() && transparent != "true") {
        server.user = g.MailUserId;
        server.password = g.MailPassword;
        if (server.security == net::SmtpSecurity::Plain)
            LogError("ConnectSMTP", "The mail account " + server.user + " logs in to " + server.host + ":" +
                                        std::to_string(server.port) + " over a connection without TLS");
    }
    Trace("  About to send mail");
    const net::SmtpResult result = net::SendSmtp(server, *MailMessage);
    if (!result.Sent()) RaiseSmtpFailure(result);
    // The attachments are named by path, so their files must exist until SendSmtp has returned.
    // Clearing FileList keeps them out of the next mail of the same flow.
    DeleteTempFiles();
    FileList.Clear();
    Trace("  After send mail");
    Trace("ConnectSMTP function ends");
}

}  // namespace kv
