// src/documents/uActionMailer.h
//
// The action engine's mail sender and e-mail-definition runner, bound by the program:
//
//   engine ──CreateMailSender──▶ TActionMailer ──its fields, print events──▶ TXSMTP.SendMail
//   engine ──RunEMailDefinition(name)──▶ TSendEMail over the engine's store, evaluator and
//     callbacks (SendMail, SetParser, ReSetParser, DoSetStoreData, DoSetIviewProps)
//
// The print-document object the sender's print events go to is not part of this system
// yet: each of those events fails with "<name> is not available yet", which the sender
// logs, leaving that attachment out.
#pragma once
#include <string>

#include "actions/uActionMail.h"
#include "documents/uXSMTP.h"

namespace kv {

class TActionMailer : public TActionMailSender {
public:
    std::string SendMail(pugi::xml_node n) override;
    TXSMTP smtp;
};

// Binds the action engine's mail sender and e-mail-definition runner.
void BindActionMail();

// Runs the e-mail definition through a TSendEMail wired to the engine.
void RunEMailDefinition(TDoCoreAction& engine, const std::string& EMailDefName);

}  // namespace kv
