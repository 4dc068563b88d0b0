// src/platform/office/Outlook.h
//
// The mail client a user's desktop would drive by automation: its running instance or a
// new one, a mail item with recipients, subject, plain or HTML body and attachments,
// sent at once. No such client exists on this platform: no instance is ever running and
// starting one fails with a clear error, which the mailer's client path reports.
//
//   GetRunningApplication() ──▶ nullptr (none running)
//   CreateApplication()     ──▶ EOutlookUnavailable
//   Application::CreateMailItem() ──▶ MailItem: To, CC, BCC, Subject, Body | HTMLBody, Attach, Send
#pragma once
#include <memory>
#include <string>

#include "platform/rtl/Exception.h"

namespace kv::outlook {

class EOutlookUnavailable : public Exception {
public:
    using Exception::Exception;
};

class MailItem {
public:
    virtual ~MailItem() = default;
    std::string To, CC, BCC, Subject, Body, HTMLBody;
    virtual void Attach(const std::string& path) = 0;
    virtual void Send() = 0;
};

class Application {
public:
    virtual ~Application() = default;
    virtual std::unique_ptr<MailItem> CreateMailItem() = 0;
};

// The instance that already runs; nullptr when none does.
std::unique_ptr<Application> GetRunningApplication();
// Starts a new instance; raises EOutlookUnavailable when the client cannot start.
std::unique_ptr<Application> CreateApplication();

}  // namespace kv::outlook
