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
#include <vector>

#include <pugixml.hpp>

#include "engine/uWorkflowMailSender.h"
#include "platform/net/Smtp.h"
#include "platform/office/Outlook.h"
#include "platform/rtl/StringList.h"

namespace kv {

class TGeneralFunctions;
class TOmbrinQuery;
namespace ui {
class StringGrid;
}

using TOnPrintDocForMail = std::function<void(bool PrintMode, int Row, TStringList& doclist)>;
using TOnGetImagesForAttachment =
    std::function<std::string(const std::string& AttachedImgs, const std::string& RefferedImgs)>;
using TOnFastReportPrint = std::function<std::string(TRecordId Recordid, const std::string& FormName,
                                                     const std::string& FileName, const std::string& spath)>;

inline constexpr char kNoAddress[] = "To address can't be empty";

// The items of an attachment list: split at ";", trimmed, up to the first empty one.
std::vector<std::string> AttachItems(const std::string& list);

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
    const ui::StringGrid* sg = nullptr;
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
    // The stored file `filename` of record `recordid` of the structure's attachment table,
    // written to `target`; false, and nothing written, when the table has no such file. A
    // record id that is no number raises.
    bool ReadStoredAttachment(const std::string& structure, const std::string& recordid, const std::string& filename,
                              const std::string& target);
    // ---- Attachment steps, called at their points of the send (uXSMTP_attach.cpp)
    virtual void LoadReportHeadings();
    virtual void SubmitAttachments(int row);
    virtual void AddClientAttachments(int row);
    virtual bool FindInAttachXml(const std::string& item);
    // The report view as a page or a Word document, listed in both lists.
    virtual void MakeReportHtml();
    virtual void MakeReportWordDoc();
    // Renames, compresses and attaches every file of FileList (uXSMTP_files.cpp).
    virtual void DoAttachments();
    // Deletes the temporary files of DelFileList and the mail's own folder.
    virtual void DeleteTempFiles();
    // Archives a file or a folder; index -100 only lists the archive for deletion, an index
    // of 0 or more also puts it in place of that entry of FileList. "" when nothing was made.
    std::string ZipFile(const std::string& path, int index);
    // Lists a generated file in FileList and DelFileList.
    void AddGenerated(const std::string& path, const std::vector<std::string>& alsoDelete = {});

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

    // Catalogue (uXSMTP_catalogue.cpp)
    void LoadWholeCatalogue(int rowno, pugi::xml_node root, const std::vector<std::string>& items);
    void LoadPatternItem(int rowno, pugi::xml_node root, const std::string& item);
    bool CheckAttachFiles();
    void GetPrintFormsList(const std::string& sname, const std::string& filter, pugi::xml_node root);
    void GetPDFsList(const std::string& structure, const std::string& filter, pugi::xml_node root);
    void GetFastReportsList(const std::string& structure, const std::string& filter, pugi::xml_node root,
                            const std::string& output);
    void AddFormEntries(const std::string& sql, const std::vector<std::pair<std::string, std::string>>& params,
                        const std::string& prefix, pugi::xml_node root);
    void AddAttachmentList(int row, pugi::xml_node root, const std::string& filter);
    void AddAttachmentFolderList(const std::string& folder, pugi::xml_node root);
    void AddEntry(pugi::xml_node root, const std::string& element, const std::string& text);
    // The catalogue entry an item matches (extension and case aside); "" when none.
    std::string FindEntry(const std::string& item);
    void AskImages(const std::string& attached, const std::string& referred);
    void AddFolderFiles(const std::string& folder);
    std::string CatalogueStructure() const;

    // The attachment walk (uXSMTP_attach.cpp)
    void WalkAttachments(int row, bool client);
    void AttachFormItem(const std::string& item, bool client, std::string& previousExt);
    void AttachReportItem(const std::string& item, int row, bool client);
    void AttachRowDocuments(const std::string& list, int row);
    void AttachPdfForm(const std::string& name, TRecordId recid, bool client);
    void AttachReportTemplate(const std::string& name, TRecordId recid, bool withRecIdPrefix, bool reportView,
                              std::string* previousExt);
    void PrintDocForMail(int row, const std::string& structure, const std::string& recid, const std::string& name);
    // Runs one generator; an unbound one skips the item, a failing one is logged and leaves it out.
    bool Generate(const std::string& what, bool bound, const std::function<void()>& make);
    void PrepareAttachFile(const std::string& filename, const std::string& structure, const std::string& recordid,
                           bool client);
    // A plain file item: as written for items of the definition; inside the allowed folders for
    // items that came from data. Raises "Cannot find file " + item otherwise.
    std::string PlainFileItem(const std::string& item) const;
    std::string GridCell(const std::string& column, int row) const;
    std::string GridRecordId(int row);
    // The record id of a text; 0 when it is no number.
    TRecordId RecIdNumber(const std::string& recid) const;
    std::string MailFolder();
    // Where a new archive `name` goes: `beside` when nothing is there yet, else the mail's own
    // folder, else a folder of its own inside that one, so that no archive replaces another.
    std::string NewArchivePath(const std::string& beside, const std::string& name);

    // The final pass (uXSMTP_files.cpp)
    void RenameAttachment(int p, const std::string& newName);
    void AttachFile(const std::string& path);

    std::string fAttachAsWritten;  // the list before it was lower-cased, for the case of plain paths
    bool fListFromData = false;    // the walked list came from the evaluator's values
    std::string fMailFolder;       // the folder of this mail's copies of stored attachments
    std::vector<std::string> fArchiveFolders;  // folders of their own inside it, one archive each
};

}  // namespace kv
