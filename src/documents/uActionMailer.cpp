#include "documents/uActionMailer.h"

#include "actions/uDoCoreAction.h"
#include "documents/uPrintDocs.h"
#include "engine/uDbCall.h"
#include "documents/uSendEMail.h"
#include "platform/rtl/Exception.h"

namespace kv {
namespace {

// The print-documents object an event runs on, ready at the moment of the event.
using TDocsAtEvent = std::function<TPrintDocs&()>;

TOnPrintDocForm PrintDocFormEvent(TDocsAtEvent docs) {
    return [docs](bool PrintMode, const std::string& PrintType, const std::string& FormName,
                  const std::string& FileName) {
        TPrintDocs& d = docs();
        // The print form never raises; the mail must still know that no file was made.
        d.PrintDocForm(PrintMode, PrintType, FormName, FileName);
        if (!d.ErrMsg.empty()) throw Exception(d.ErrMsg);
    };
}

TOnPrintPDFaws PrintPDFawsEvent(TDocsAtEvent docs) {
    return [docs](TRecordId Recordid, const std::string& FormName, const std::string& FileName) {
        return docs().PDFPrint(Recordid, FormName, FileName);
    };
}

// One print-documents object serves every attachment of the mail.
void BindPrintEvents(TXSMTP& smtp, TPrintDocs& docs, bool printDocForm) {
    const TDocsAtEvent same = [&docs]() -> TPrintDocs& { return docs; };
    if (printDocForm) smtp.OnPrintDocForm = PrintDocFormEvent(same);
    smtp.OnPrintPDFaws = PrintPDFawsEvent(same);
    smtp.OnFastReportPrint = [&docs](TRecordId Recordid, const std::string& FormName, const std::string& FileName,
                                     const std::string& spath) {
        return docs.FastReportPrint(Recordid, FormName, FileName, spath);
    };
}

}  // namespace

TActionMailer::TActionMailer() = default;
TActionMailer::~TActionMailer() = default;

std::string TActionMailer::SendMail(pugi::xml_node n) {
    smtp.Kvpro = Kvpro;
    smtp.Parser = Parser;
    smtp.RecId = RecId;
    smtp.StructName = StructName;
    smtp.StructType = StructType;
    smtp.AssTStruct = AssTStruct;
    if (CurRowno >= 0) smtp.CurRowno = CurRowno;
    smtp.OnGetImagesForAttachment = OnGetImagesForAttachment;
    if (PrintDocs) {
        fPrintDocs = std::make_unique<TPrintDocs>();
        fPrintDocs->Kvp = Kvpro;
        fPrintDocs->storedata = PrintDocs->storedata;
        fPrintDocs->validate = PrintDocs->validate;
        fPrintDocs->CallFromIview = PrintDocs->CallFromIview;
        fPrintDocs->parser = PrintDocs->parser;
        fPrintDocs->Transid = PrintDocs->Transid;
        fPrintDocs->ForKvScript = PrintDocs->ForKvScript;
        BindPrintEvents(smtp, *fPrintDocs, PrintDocs->PrintDocFormEvent);
    }
    return smtp.SendMail(n);
}

void RunEMailDefinition(TDoCoreAction& engine, const std::string& EMailDefName) {
    TSendEMail mail(*engine.kvp);
    mail.MainParser = engine.CoreParser;
    mail.ForKvScript = engine.ForKvScript;
    mail.OnSendMail = [&engine](pugi::xml_node n) { return engine.SendMail(n); };
    mail.OnSetParser = [&engine](TOmbrinEVAL* tp) { engine.SetParser(tp); };
    mail.OnReSetParser = [&engine] { engine.ReSetParser(); };
    mail.OnSetStoreData = [&engine](TStoreData* sd, TValidate* val, TRecordId recid) {
        engine.DoSetStoreData(sd, val, recid);
    };
    mail.OnSetIviewProps = [&engine, &mail](void*, std::string ivname) {
        engine.DoSetIviewProps(
            [&mail](TActionMailSender& sender) -> TOmbrinEVAL* {
                auto* mailer = dynamic_cast<TActionMailer*>(&sender);
                if (!mailer) return nullptr;
                TOmbrinEVAL* parser = mail.AssignIviewProps(mailer->smtp);
                mailer->Parser = mailer->smtp.Parser;
                mailer->AssTStruct = mailer->smtp.AssTStruct;
                return parser;
            },
            ivname);
    };
    mail.SchJobid = engine.SchJobid;
    mail.ActionName = engine.name;
    mail.ScriptName = engine.Job_ScriptName;
    // The mail's record, validation and report evaluator go with the mail object: on every way
    // out the engine gets back the record it had, and nothing may ask the report afterwards.
    struct Restore {
        TDoCoreAction& engine;
        TStoreData* const storeData = engine.StoreData;
        TValidate* const validate = engine.Validate;
        const std::string sName = engine.sName, stype = engine.stype, recId = engine.RecId;
        ~Restore() {
            engine.AssignIviewProps = nullptr;
            engine.StoreData = storeData;
            engine.Validate = validate;
            engine.sName = sName;
            engine.stype = stype;
            engine.RecId = recId;
        }
    } restore{engine};
    mail.SendEMail(EMailDefName);
}

void BindWorkflowPrints(TDbCall& engine, TWorkflowRuntime& flow) {
    // Made once for the workflow, which the engine owns; it takes the engine's record,
    // validation (a gen-map target's for a while) and evaluator as they are at each print.
    auto docs = std::make_shared<TPrintDocs>();
    const TDocsAtEvent ready = [&engine, docs]() -> TPrintDocs& {
        docs->Kvp = engine.kvprovider;
        docs->Transid = engine.transid();
        docs->storedata = engine.StoreData.get();
        docs->validate = engine.Validate;
        docs->parser = engine.Parser.get();
        return *docs;
    };
    flow.OnPrintDocForm = PrintDocFormEvent(ready);
    flow.OnPrintPDFaws = PrintPDFawsEvent(ready);
}

void BindActionMail() {
    ActionBindings().CreateMailSender = [] { return std::make_unique<TActionMailer>(); };
    ActionBindings().RunEMailDefinition = RunEMailDefinition;
    ActionBindings().CreatePrintDocs = [] { return std::make_unique<TPrintDocs>(); };
}

}  // namespace kv
