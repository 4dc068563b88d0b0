// The client path of the mailer: the same node and send flow, with the desktop mail
// client doing the sending. A client that cannot start is logged, shown, and reported to
// the caller as a failure, so that no unsent mail counts as sent.
//
//   GetClientMessageData ─▶ RunSendFlow ─▶ AddClientAttachments ─▶ AssignClientData ─▶ SendMailByClient
//   SendMailByClient: running instance | new instance ─▶ mail item (To, Subject, body, CC, BCC,
//                     attachments) ─▶ Send ─▶ DeleteTempFiles
#include <exception>

#include "documents/uXSMTP.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Dialogs.h"

namespace kv {

namespace {

const char kClientMissing[] = "MS Outlook not installed...";

}  // namespace

bool TXSMTP::GetClientMessageData() {
    Trace("GetClientMessageData function strats");
    if (!ReadMailTo()) {
        rStr = kNoAddress;
        Trace(rStr);
        return false;
    }
    ReadNodeFields();
    sbody = sl;
    if (Parser && !attach.empty()) LoadAttachmentList(CurRowno);
    bool sent = false;
    RunSendFlow({[this](int row) { AddClientAttachments(row); },
                 [this](bool substitute, int row) {
                     if (substitute) AssignClientData(row);
                 },
                 [this, &sent] { return sent = SendMailByClient(); },
                 false});
    Trace("GetClientMessageData function ends");
    return sent;
}

void TXSMTP::AssignClientData(int /*row*/) {
    Trace("AssignClientData function strats");
    if (IsFieldReference(mailto)) mailto = Trim(SubstituteFieldValues(mailto));
    if (!mailto.empty()) {
        if (IsFieldReference(cc)) cc = SubstituteFieldValues(cc);
        if (IsFieldReference(bcc)) bcc = SubstituteFieldValues(bcc);
        if (Pos(":", subject) > 0) subject = SubstituteFieldValues(subject);
        sbody.Clear();
        for (const std::string& line : sl.Items())
            sbody.Add(Pos(":", line) > 0 ? SubstituteFieldValues(line) : line);
    }
    Trace("AssignClientData function strats");
}

bool TXSMTP::SendMailByClient() {
    Trace("Sending mail through outlook");
    std::unique_ptr<outlook::Application> running = outlook::GetRunningApplication();
    if (!running || AppWasRunning) {
        try {
            Outlook = outlook::CreateApplication();
        } catch (const std::exception& e) {
            LogError("SendMailByClient", e.what());
            ui::ShowMessage(kClientMissing);
            rStr = kClientMissing;
            return false;
        }
    } else {
        Outlook = std::move(running);
        AppWasRunning = true;
    }
    auto release = [this] {
        FileList.Clear();
        sl.Clear();
        AMailItem.reset();
        Outlook.reset();
    };
    try {
        AMailItem = Outlook->CreateMailItem();
        AMailItem->To = mailto;
        AMailItem->Subject = subject;
        if (fromworkflow) AMailItem->HTMLBody = WorkflowHtml();
        else AMailItem->Body = sbody.Text();
        AMailItem->CC = cc;
        AMailItem->BCC = bcc;
        DoAttachments();
        AMailItem->Send();
        DeleteTempFiles();
    } catch (...) {
        release();
        throw;
    }
    release();
    return true;
}

}  // namespace kv
