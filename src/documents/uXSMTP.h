// src/documents/uXSMTP.h
//
// The mailer: sends one mail that an XML node describes, over SMTP or through the
// desktop mail client, with the documents it generates at send time attached. Address
// lists, subject and body lines may name evaluator variables (":name"), replaced per mail.
//
//   SendMail(node) ──msoutlook "true"──▶ GetClientMessageData ──flow──▶ SendMailByClient ──▶ mail client
//                  └─otherwise───────▶ VelmarMailClent ─▶ GetMessageData ──flow──▶ ConnectSMTP ──▶ net::SendSmtp
//
//   flow (by StructType and field references):
//     attachments (SubmitAttachments | AddClientAttachments) for a row
//       ──▶ assign (AssignMessage, or AssignData | AssignClientData with substitution)
//       ──▶ send; a report view without field references but with an attachment list
//           sends one mail per item of that list
//
// The SMTP account, host and port come from the session's settings (SetMailVars fills
// them); the CA file and the time-outs of the connection from kvprops.xml ("mailcafile",
// "mailconnecttimeout", "mailtimeout"). The password is never traced or logged.
//
// One object serves one mail action or one workflow mail step, on the caller's thread.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "engine/uWorkflowMailSender.h"
#include "platform/net/Smtp.h"
#include "platform/office/Outlook.h"
#include "platform/rtl/StringList.h"

namespace kv {

class TGeneralFunctions;
class TOmbrinQuery;

using TOnPrintDocForMail = std::function<void(bool PrintMode, int Row, TStringList& doclist)>;
using TOnGetImagesForAttachment =
    std::function<std::string(const std::string& AttachedImgs, const std::string& RefferedImgs)>;
using TOnFastReportPrint = std::function<std::string(double Recordid, const std::string& FormName,
                                                     const std::string& FileName, const std::string& spath)>;

inline constexpr char kNoAddress[] = "To address can't be empty";

class TXSMTP : public TWorkflowMailSender {
public:
    TXSMTP();
    ~TXSMTP() override;
    TXSMTP(const TXSMTP&) = delete;
    TXSMTP& operator=(const TXSMTP&) = delete;

    // "" after an SMTP send, "The mail has been sent" after a client send; failures raise.
    std::string SendMail(pugi::xml_node xmls) override;
    // Builds the attachment catalogue for a report row.
    virtual void LoadAttachmentList(int rowno);

    std::unique_ptr<net::SmtpMessage> MailMessage;  // only during an SMTP SendMail
    pugi::xml_node xn;
    std::string rStr;
    TStringList FileList, DelFileList, sl, sbody;
    std::string mailto, cc, bcc, subject, body;
    std::string DelimFiles;
    bool AppWasRunning = false, Compress = false, ChkAttach = false;
    std::unique_ptr<outlook::Application> Outlook;
    std::unique_ptr<outlook::MailItem> AMailItem;
    std::string PathName, KvpAttPath;
    std::string x__headtext1, x__headtext2, x__headtext3;
    bool IsEmailClient = false;
    std::string attachrenamelist;
    // The report view a mail is for (set by the caller; lent).
    const TStringList* ColNames = nullptr;
    const TStringList* AlignList = nullptr;
    std::string Heading1, Heading2, Heading3, ColumnsDatatype;
    std::string Send_Mail, attach;
    std::string StructCaption, AssTStruct, AssPTable;
    int CurRowno = 0;
    bool LoadAttach = false, AttachImg = true;
    std::unique_ptr<pugi::xml_document> Attachxml;
    int pivot = -1;
    TOmbrinQuery* iview = nullptr;
    TOnPrintDocForMail OnPrintDocForMail;
    TOnGetImagesForAttachment OnGetImagesForAttachment;
    TOnFastReportPrint OnFastReportPrint;

protected:
    // ---- Attachment steps, called at their points of the send
    virtual void LoadReportHeadings() {}
    virtual void SubmitAttachments(int row);
    virtual void AddClientAttachments(int row);
    virtual bool FindInAttachXml(const std::string& item);
    // Attaches every file of FileList to the message (or the client's mail item).
    virtual void DoAttachments();
    // Deletes the temporary files of DelFileList.
    virtual void DeleteTempFiles();

private:
    TGeneralFunctions& gf() const;
    void Trace(const std::string& line) const;
    void LogError(const std::string& operation, const std::string& message) const;
    std::string VarValue(const std::string& name) const;

    // SMTP path (uXSMTP.cpp)
    void VelmarMailClent();
    std::string GetMessageData();
    void AssignMessage();
    void AssignData(int row);
    void ConnectSMTP();
    net::SmtpServer MailServer() const;
    void ClearMessageParts();
    void SetPlainBody(const TStringList& lines);
    std::string SubstituteFieldValues(const std::string& text) const;
    std::string WorkflowHtml() const;

    // Reading the node and running the send flow (uXSMTP_flow.cpp)
    // The element's text; a missing element raises, naming it.
    std::string NodeText(const char* name) const;
    // False when the node's To list is empty.
    bool ReadMailTo();
    // Body lines into sl, then Cc, subject, Bcc when present and the attachment list.
    void ReadNodeFields();
    // An address list that begins with ":" names variables.
    static bool IsFieldReference(const std::string& list);
    bool HasFieldReferences() const;
    struct TFlowOps {
        std::function<void(int row)> attach;
        std::function<void(bool substitute, int row)> assign;
        std::function<bool()> send;
        bool clearParts = false;
    };
    bool RunSendFlow(const TFlowOps& ops);

    // Client path (uXSMTP_client.cpp)
    bool GetClientMessageData();
    void AssignClientData(int row);
    bool SendMailByClient();
};

}  // namespace kv
