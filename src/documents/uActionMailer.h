// src/documents/uActionMailer.h
//
// The action engine's mail sender, e-mail-definition runner and print-documents objects,
// bound by the program:
//
//   engine ──CreateMailSender──▶ TActionMailer ──its fields──▶ TXSMTP.SendMail
//            print events (print form, PDF, report template) ──▶ one TPrintDocs per mail
//   engine ──RunEMailDefinition(name)──▶ TSendEMail over the engine's store, evaluator and
//     callbacks (SendMail, SetParser, ReSetParser, DoSetStoreData, DoSetIviewProps); the
//     engine's own record (StoreData, Validate, sName, stype, RecId) is back afterwards
//   engine ──CreatePrintDocs()──▶ TPrintDocs for one task
//   transaction engine ──BindWorkflowPrints──▶ its workflow's OnPrintDocForm, OnPrintPDFaws ──▶
//     one TPrintDocs over the engine's store, validation and evaluator at each print
//
// A print form that made nothing fails its event with the print's error text, which the
// sender logs, leaving that attachment out.
#pragma once
#include <memory>
#include <string>

#include "actions/uActionMail.h"
#include "documents/uXSMTP.h"

namespace kv {

class TDbCall;
class TPrintDocs;
class TWorkflowRuntime;

class TActionMailer : public TActionMailSender {
public:
    TActionMailer();
    ~TActionMailer() override;
    std::string SendMail(pugi::xml_node n) override;
    TXSMTP smtp;

private:
    std::unique_ptr<TPrintDocs> fPrintDocs;  // what the print events of the mail run on
};

// Binds the action engine's mail sender, e-mail-definition runner and print documents.
void BindActionMail();

// Runs the e-mail definition through a TSendEMail wired to the engine.
void RunEMailDefinition(TDoCoreAction& engine, const std::string& EMailDefName);

// Binds the print form and PDF form events of a transaction engine's approval workflow, so
// that its mails carry the forms their workflow lists; the program sets it as
// DbCallBindings().BindWorkflowPrints.
void BindWorkflowPrints(TDbCall& engine, TWorkflowRuntime& flow);

}  // namespace kv
