#include "documents/uActionMailer.h"

#include "actions/uDoCoreAction.h"
#include "documents/uSendEMail.h"
#include "platform/rtl/Exception.h"

namespace kv {
namespace {

[[noreturn]] void NotAvailable(const std::string& name) { throw Exception(name + " is not available yet"); }

}  // namespace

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
        if (PrintDocs->PrintDocFormEvent)
            smtp.OnPrintDocForm = [](bool, const std::string&, const std::string&, const std::string&) {
                NotAvailable("PrintDocForm");
            };
        smtp.OnPrintPDFaws = [](double, const std::string&, const std::string&) -> std::string {
            NotAvailable("PDFPrint");
        };
        smtp.OnFastReportPrint = [](double, const std::string&, const std::string&,
                                    const std::string&) -> std::string { NotAvailable("FastReportPrint"); };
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
    mail.OnSetStoreData = [&engine](TStoreData* sd, double recid) { engine.DoSetStoreData(sd, recid); };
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
    // The report's evaluator goes with the mail object: nothing may ask it afterwards.
    struct Forget {
        TDoCoreAction& engine;
        ~Forget() { engine.AssignIviewProps = nullptr; }
    } forget{engine};
    mail.SendEMail(EMailDefName);
}

void BindActionMail() {
    ActionBindings().CreateMailSender = [] { return std::make_unique<TActionMailer>(); };
    ActionBindings().RunEMailDefinition = RunEMailDefinition;
}

}  // namespace kv
